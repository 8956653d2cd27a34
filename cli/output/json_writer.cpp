#include "json_writer.h"

#include <nlohmann/json.hpp>

#include "cli/platform/names.h"

namespace corvalin {

namespace {

using json = nlohmann::ordered_json;

// What jsonText leaves is UTF-8; the handler only keeps a damaged text from
// ending the program.
std::string dumped(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string jsonString(const std::string& text) { return dumped(platform::jsonText(text)); }

std::string jsonNumber(double value) { return dumped(value); }

}  // namespace corvalin
