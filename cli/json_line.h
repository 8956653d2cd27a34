// One JSON value as one line of corvalin's output, with every text in it as
// platform::jsonText gives it, so that a file name that is not UTF-8 still
// names its file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvalin {

// The value on one line, ending in "\n".
std::string jsonLine(const nlohmann::ordered_json& value);

}  // namespace corvalin
