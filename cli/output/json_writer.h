// JSON written as it is made, in the compact form of nlohmann's dump with no
// indent, into anything that takes appended text: a std::string, or
// StandardOutput for what grows with the file. The writer itself allocates
// nothing; texts come in already escaped (jsonString), whole numbers and the
// literals are written in place. No tree of the whole is ever built: a tree
// of nlohmann's allocates as it is destroyed, and memory that has run out
// there ends the program.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvalin {

// text as one JSON string, carried as platform::jsonText says, so that a
// file name that is not UTF-8 still names its file.
std::string jsonString(const std::string& text);
// A measure as nlohmann writes a double: the shortest digits that read back
// as the same number, "null" for one that is not finite.
std::string jsonNumber(double value);

template <typename Out>
class JsonWriter {
public:
    explicit JsonWriter(Out& out) : out_(out) {}

    JsonWriter& beginObject() { return open('{'); }
    JsonWriter& endObject() { return close('}'); }
    JsonWriter& beginArray() { return open('['); }
    JsonWriter& endArray() { return close(']'); }

    // The name of the next member: plain letters, written as they are.
    JsonWriter& key(std::string_view name) {
        element();
        out_.append("\"");
        out_.append(name);
        out_.append("\":");
        afterKey_ = true;
        return *this;
    }

    JsonWriter& null() { return raw("null"); }
    JsonWriter& boolean(bool value) { return raw(value ? "true" : "false"); }
    template <typename Integer>
    JsonWriter& number(Integer value) {
        static_assert(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>);
        char digits[24];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
        return raw(std::string_view(digits, size_t(end.ptr - digits)));
    }
    // A value already in JSON: a text made by jsonString, or a number as
    // nlohmann writes it.
    JsonWriter& raw(std::string_view json) {
        element();
        out_.append(json);
        return *this;
    }

private:
    static constexpr size_t DeepestNesting = 8;

    // The comma in front of every element but a container's first.
    void element() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (depth_ > 0 && filled_[depth_ - 1]) out_.append(",");
        if (depth_ > 0) filled_[depth_ - 1] = true;
    }
    JsonWriter& open(char bracket) {
        element();
        out_.append(std::string_view(&bracket, 1));
        filled_[depth_++] = false;
        return *this;
    }
    JsonWriter& close(char bracket) {
        --depth_;
        out_.append(std::string_view(&bracket, 1));
        return *this;
    }

    Out& out_;
    std::array<bool, DeepestNesting> filled_{};
    size_t depth_ = 0;
    bool afterKey_ = false;
};

}  // namespace corvalin
