// Everything in corvalin that differs between Windows and the rest: the
// command line, the standard streams, file names, the terminal test, the
// way the report text is taken from showInfo, and the files corvalin writes
// in place: positioned writes, renaming over a file, and the clean-up when the
// user interrupts. Inside the program every text
// and every path is UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvalin::platform {

// The arguments after the program name, as UTF-8. Windows hands us the wide
// command line, so that any file name survives.
std::vector<std::string> commandLine(int argc, char** argv);

// Binary standard streams on Windows, so that "\n" is written as "\n" and the
// output is byte for byte the same as on Linux.
void prepareStandardStreams();

// The line break of the file report as this platform shows it.
const char* reportLineBreak();

// The folder the running executable lies in, without a final separator.
std::string executableFolder();
// The character that separates folders in paths we build.
char pathSeparator();
// Where the last separator of path stands (on Windows also "\", "/" or the
// ":" of a drive), or npos: what comes before it is the folder, what comes
// after it the name.
size_t lastSeparator(const std::string& path);

// fopen by a UTF-8 name; mode as for fopen ("rb", "wb").
std::FILE* openFile(const std::string& path, const char* mode);

bool isTerminal(std::FILE* stream);

// True where showInfo needs a display (a message box): there the report is
// only taken when the user asks for it.
bool reportNeedsDisplay();

// Calls show, which is the input file's showInfo, and returns the report text
// it produced: what it wrote to standard output, or on Windows the text of the
// message box it showed (the box stays until the user closes it). Nothing when
// the text could not be taken.
std::optional<std::string> captureReport(const std::function<void()>& show);

// What tells files apart whatever path reaches them: the device and inode,
// or on Windows the volume serial number and the file index.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Nothing when there is no such file (or it cannot be looked at).
std::optional<FileIdentity> fileIdentity(const std::string& path);
bool pathExists(const std::string& path);
bool isFolder(const std::string& path);

// What a folder holds, without "." and "..". A link to a file counts as the
// file (a dangling one too, so that opening it says what is wrong); a link
// to a folder, and on Windows a junction, is a FolderLink; devices, pipes
// and sockets are Other.
enum class EntryKind { File, Folder, FolderLink, Other };
struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
};
// False with error when the folder cannot be read.
bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& error);

// folder and name with one separator between them.
std::string joinPath(const std::string& folder, const std::string& name);
// Makes the folder and the folders above it that are missing; each one made
// is appended to made, so that the caller can take them away again.
bool makeFolders(const std::string& path, std::vector<std::string>& made, std::string& error);
// Removes a folder when it is empty.
bool removeEmptyFolder(const std::string& path);

// The text with its letters in one case, as a file system that ignores case
// compares names: the system's upper-case mapping of every letter.
std::string caseFolded(const std::string& text);

// What tells a file that was written to from the same file unchanged: its
// size, and the time it was last written in the system's own units
// (nanoseconds since 1970, or 100 ns since 1601 on Windows).
struct FileState {
    uint64_t size = 0;
    int64_t modified = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

// The state of the file a path names, through links. Nothing when there is
// no such file (or it cannot be looked at).
std::optional<FileState> fileState(const std::string& path);

// Where a file written at path lands, as cp and shell redirection write it:
// where path is a symbolic link, the file it points at (through every link
// in turn, and whether or not that file exists yet); otherwise path itself.
// On Windows a link whose target is missing is not followed.
std::string linkTarget(const std::string& path);

// A file opened for writing; InvalidFile when there is none.
using FileHandle = intptr_t;
constexpr FileHandle InvalidFile = -1;

// Makes a new file, failing when the name exists. The file may be removed by
// name while it is open (on Windows too), which the interrupt clean-up needs.
FileHandle createNewFile(const std::string& path, std::string& error);
// Writes all count bytes at offset.
bool writeFileAt(FileHandle file, uint64_t offset, const void* bytes, size_t count,
                 std::string& error);
bool closeFile(FileHandle file, std::string& error);
// Renames from over to, replacing a file that is there.
bool replaceFile(const std::string& from, const std::string& to, std::string& error);
bool removeFile(const std::string& path);

unsigned long processId();

// While a path is set, Ctrl-C and a request to end the process (SIGINT,
// SIGTERM, SIGHUP, and SIGPIPE from a closed standard stream; the console's
// control events on Windows) remove that file
// before the process ends as it would have; a signal that the process was
// started to ignore stays ignored. An empty path clears it.
void removeOnInterrupt(const std::string& path);

// For a job of many files that should end between two of them: from now on
// the first Ctrl-C or request to end (a Ctrl-C or Ctrl-Break event on
// Windows) is only recorded, for the job to see in interruptReceived(); a
// second one, and on Windows the closing of the console, ends the process
// at once as above, removing the file set by removeOnInterrupt.
void deferInterrupts();
// The signal recorded since deferInterrupts (on Windows 1 for a console
// event), or 0.
int interruptReceived();
// Ends the process the way the recorded interrupt would have ended it.
[[noreturn]] void endAsInterrupted();

}  // namespace corvalin::platform
