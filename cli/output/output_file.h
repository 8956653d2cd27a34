// A file that corvalin writes, made so that it is never seen half-done: the
// bytes go to a temporary file beside it, in pieces of about 1 MiB from a
// buffer of its own, and only commit renames that over the file's name. On
// any failure, on destruction without commit, and when the user interrupts
// the program, the temporary file is removed. A name that is a symbolic link
// is written through, as cp writes it: the file the link points at is
// replaced, and the link stays. Standard output, which cannot wait for the
// end, gets the same pieces as they fill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/platform/files.h"

namespace corvalin {

// Why out may not be written for a command that reads in: it is in (by
// another path too), it is a folder, or it exists and replace was not given.
// Nothing when it may be written.
std::optional<std::string> outputRefusal(const std::string& in, const std::string& out,
                                         bool replace);

class OutputFile {
public:
    static constexpr size_t BufferBytes = 1 << 20;

    explicit OutputFile(std::string path);
    // The bytes go to standard output, in the same pieces; nothing can be
    // rewritten once it is sent.
    struct StandardOutput {};
    explicit OutputFile(StandardOutput);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file in the folder of the path. False with error().
    bool create();

    // Appends count bytes.
    bool write(const void* bytes, size_t count);
    // Replaces bytes written before, buffered or already on disk.
    bool overwrite(uint64_t offset, const void* bytes, size_t count);
    // The bytes appended so far.
    uint64_t size() const { return flushed_ + used_; }

    // Room for count bytes at the end, to be filled in place and then taken
    // with filled(count): a read can land straight in the output. Nothing
    // when count is larger than the buffer or the file has failed.
    uint8_t* room(size_t count);
    void filled(size_t count) { used_ += count; }

    // Writes what is buffered, has it put on the disk and closes the file;
    // the path is left as it was. A failure removes the temporary file.
    bool finish();
    // Finishes the file and renames it over the path.
    bool commit();
    // Gives up: the temporary file is closed and removed.
    void discard();

    // What failed, with the path it failed on.
    const std::string& error() const { return error_; }
    // The system's reason alone, as "No space left on device".
    const std::string& cause() const { return cause_; }
    const std::string& path() const { return path_; }

private:
    bool open() const;
    // Writes count bytes after those flushed.
    bool put(const uint8_t* bytes, size_t count);
    bool flush();
    bool fail(const std::string& what, const std::string& reason);

    std::string path_;
    std::string target_;  // what commit replaces: path_, or the file the link path_ points at
    std::string temporaryPath_;
    platform::FileHandle file_ = platform::InvalidFile;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;       // bytes in the buffer
    uint64_t flushed_ = 0;  // bytes on disk before the buffer's first
    bool standardOutput_ = false;
    bool failed_ = false;
    bool finished_ = false;
    bool committed_ = false;
    std::string error_;
    std::string cause_;
};

}  // namespace corvalin
