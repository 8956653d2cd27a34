// One JSON value as one line of corvalin's output, with every text in it as
// platform::jsonText gives it, so that a file name that is not UTF-8 still
// names its file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvalin {

// The value on one line, ending in "\n". Its texts are rewritten in place,
// so it is taken by value: a caller done with it moves it in.
std::string jsonLine(nlohmann::ordered_json value);

}  // namespace corvalin
