#include "json_line.h"

#include "cli/json_writer.h"
#include "cli/platform/names.h"

namespace corvalin {

namespace {

using json = nlohmann::ordered_json;

void carryTexts(json& value) {
    if (value.is_string()) {
        value = platform::jsonText(value.get_ref<const std::string&>());
    } else if (value.is_structured()) {
        for (json& item : value) carryTexts(item);
    }
}

}  // namespace

std::string jsonString(const std::string& text) {
    return json(platform::jsonText(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string jsonLine(json value) {
    carryTexts(value);
    // What jsonText leaves is UTF-8; the handler only keeps a damaged text
    // from ending the program.
    return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace corvalin
