// Files opened by a UTF-8 name, and the files corvalin writes in place:
// made new, written at positions, put on the disk, renamed over the file
// they replace, removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace corvalin::platform {

// fopen by a UTF-8 name; mode as for fopen ("rb", "wb").
std::FILE* openFile(const std::string& path, const char* mode);

// A file opened for writing; InvalidFile when there is none.
using FileHandle = intptr_t;
constexpr FileHandle InvalidFile = -1;

// Makes a new file, failing when the name exists. The file may be removed by
// name while it is open (on Windows too), which the interrupt clean-up needs.
FileHandle createNewFile(const std::string& path, std::string& error);
// Writes all count bytes at offset.
bool writeFileAt(FileHandle file, uint64_t offset, const void* bytes, size_t count,
                 std::string& error);
// Has the system put everything written to the file on the disk (fsync,
// FlushFileBuffers), so that a crash after a rename cannot leave the name
// over a file that is short.
bool syncFile(FileHandle file, std::string& error);
bool closeFile(FileHandle file, std::string& error);
// Renames from over to, replacing a file that is there.
bool replaceFile(const std::string& from, const std::string& to, std::string& error);

// Closing a file given up on and removing a file allocate nothing, so that
// a temporary file is removed also while memory runs out.
void abandonFile(FileHandle file);
bool removeFile(const std::string& path);

}  // namespace corvalin::platform
