#include "file_stream.h"

#include <cstdio>
#include <string>

#include "host/wide_text.h"

#if defined(_WIN32)
#include <share.h>
#endif

namespace corvalin {

namespace {

std::FILE* stream(void* handle) { return static_cast<std::FILE*>(handle); }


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
