// The one file type of the plug-in: a read-only stream opened by a wide path,
// without newline translation and without denying other processes read or
// write access, with absolute 64-bit positioning and plain reads. Everything
// that differs between operating systems in reading a file lives behind it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvalin {

class FileStream {
public:
    FileStream() = default;
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens path for reading, closing whatever was open before. False when
    // the operating system refuses.
    bool open(const wchar_t* path);
    void close();
    bool isOpen() const;

    // Absolute positioning from the start of the file, and to its end.
    bool seek(int64_t offset);
    bool seekToEnd();
    int64_t tell();

    // Reads up to count bytes at the current position and returns how many
    // arrived; fewer means the end of the file or a failing device.
    size_t read(void* buffer, size_t count);

private:
    void* handle_ = nullptr;  // the platform's stream
};

}  // namespace corvalin
