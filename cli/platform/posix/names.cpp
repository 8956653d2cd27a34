#include "cli/platform/names.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cwctype>

#include "base/wide_text.h"

namespace corvalin::platform {

std::string jsonText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t character = 0;
        const size_t length = utf8Character(text, i, character);
        if (length == 0) {
            // Octal with a leading 0, the one form that every printf's %b
            // reads (dash's, bash's, GNU's, busybox's); always three digits,
            // so that a digit after it stays a digit.
            const uint8_t byte = uint8_t(text[i]);
            out += {'\\', '0', char('0' + (byte >> 6)), char('0' + ((byte >> 3) & 7)),
                    char('0' + (byte & 7))};
            ++i;
            continue;
        }
        if (text[i] == '\\') out += '\\';
        out.append(text, i, length);
        i += length;
    }
    return out;
}

std::string caseFolded(const std::string& text) {
    // The letters of every script, as the C library's UTF-8 locale maps them;
    // ASCII alone where that locale is missing.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    std::wstring wide = fromUtf8(text);
    for (wchar_t& c : wide) {
        if (utf8)
            c = wchar_t(::towupper_l(wint_t(c), utf8));
        else if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
    }
    return toUtf8(wide);
}

}  // namespace corvalin::platform
