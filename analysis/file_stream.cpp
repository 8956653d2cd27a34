#include "file_stream.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <share.h>
#endif

namespace corvalin {

namespace {

std::FILE* stream(void* handle) { return static_cast<std::FILE*>(handle); }

#if !defined(_WIN32)
// wchar_t is UTF-32 here; the file system takes UTF-8 bytes.
std::string toUtf8(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) {
        uint32_t c = static_cast<uint32_t>(*text);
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
    return out;
}
#endif

}  // namespace

FileStream::~FileStream() { close(); }

bool FileStream::open(const wchar_t* path) {
    close();
#if defined(_WIN32)
    handle_ = _wfsopen(path, L"rb", _SH_DENYNO);
#else
    handle_ = std::fopen(toUtf8(path).c_str(), "rb");
#endif
    return handle_ != nullptr;
}

void FileStream::close() {
    if (handle_) std::fclose(stream(handle_));
    handle_ = nullptr;
}

bool FileStream::isOpen() const { return handle_ != nullptr; }

bool FileStream::seek(int64_t offset) {
    if (!handle_) return false;
#if defined(_WIN32)
    return _fseeki64(stream(handle_), offset, SEEK_SET) == 0;
#else
    return fseeko(stream(handle_), static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool FileStream::seekToEnd() {
    if (!handle_) return false;
#if defined(_WIN32)
    return _fseeki64(stream(handle_), 0, SEEK_END) == 0;
#else
    return fseeko(stream(handle_), 0, SEEK_END) == 0;
#endif
}

int64_t FileStream::tell() {
    if (!handle_) return -1;
#if defined(_WIN32)
    return _ftelli64(stream(handle_));
#else
    return static_cast<int64_t>(ftello(stream(handle_)));
#endif
}

size_t FileStream::read(void* buffer, size_t count) {
    if (!handle_ || count == 0) return 0;
    return std::fread(buffer, 1, count, stream(handle_));
}

}  // namespace corvalin
