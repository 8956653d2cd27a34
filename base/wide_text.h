// Paths and the host's strings are wchar_t on both sides of the module
// boundary: UTF-16 on Windows, UTF-32 on Linux. These convert them to and from
// UTF-8, the encoding of Linux file names and of everything our programs print.
//
// A Linux file name is bytes, and need not be UTF-8 (Latin-1 names from old
// archives are common). So that every name survives the trip through wide
// text, where wchar_t holds 32 bits each byte that is not part of a UTF-8
// character becomes one of the 128 lone low surrogates U+DC80..U+DCFF and
// turns back into that byte: no valid UTF-8 holds a surrogate, so nothing
// else maps to them. Windows names are UTF-16 already and keep the
// replacement character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvalin {

// Where wchar_t holds 32 bits: the stand-ins for bytes that are not UTF-8.
constexpr bool EscapesBytes = sizeof(wchar_t) == 4;
constexpr uint32_t FirstByteStandIn = 0xDC80;
constexpr uint32_t LastByteStandIn = 0xDCFF;
constexpr uint32_t ByteStandInBase = 0xDC00;

inline void appendUtf8(std::string& out, uint32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

inline std::string toUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            // A high surrogate followed by a low one is one character; a lone
            // surrogate becomes the replacement character.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                uint32_t low = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        if (EscapesBytes && c >= FirstByteStandIn && c <= LastByteStandIn) {
            out += char(c - ByteStandInBase);
            continue;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Each code point as one or two wide characters, handed to put.
template <typename Put>
inline void putWide(Put& put, uint32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            c -= 0x10000;
            put(wchar_t(0xD800 + (c >> 10)));
            put(wchar_t(0xDC00 + (c & 0x3FF)));
            return;
        }
    }
    put(wchar_t(c));
}

// The length of the UTF-8 character that begins at text[at], with its code
// point in c; 0 when no valid character begins there (a stray continuation
// byte, a character cut short, an overlong form, a surrogate, a code point
// past U+10FFFF).
inline size_t utf8Character(std::string_view text, size_t at, uint32_t& c) {
    const uint8_t lead = static_cast<uint8_t>(text[at]);
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    if (length == 0 || at + length > text.size()) return 0;
    c = length == 1   ? lead
        : length == 2 ? (lead & 0x1F)
        : length == 3 ? (lead & 0x0F)
                      : (lead & 0x07);
    for (size_t k = 1; k < length; ++k) {
        const uint8_t next = static_cast<uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

// Each byte of malformed UTF-8 becomes its stand-in (see above), or on Windows
// the replacement character; each wide character is handed to put.
template <typename Put>
inline void decodeUtf8(std::string_view text, Put put) {
    size_t i = 0;
    while (i < text.size()) {
        uint32_t c = 0;
        const size_t length = utf8Character(text, i, c);
        if (length == 0) {
            const uint8_t lead = static_cast<uint8_t>(text[i]);
            putWide(put, EscapesBytes ? ByteStandInBase + lead : 0xFFFD);
            ++i;
            continue;
        }
        putWide(put, c);
        i += length;
    }
}

inline std::wstring fromUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    decodeUtf8(text, [&out](wchar_t c) { out += c; });
    return out;
}

}  // namespace corvalin
