/*
 * Answers questions about the running program and other processes through the Windows API, and
 * switches standard output and error to binary. Text from the system arrives as UTF-16 and leaves
 * as UTF-8.
 */
#include "cli/platform/program.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>

#include <cstdio>

#include "base/wide_text.h"

namespace corvalin::platform {

std::vector<std::string> commandLine(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return arguments;
    // Starts at 1 to leave out the program name.
    for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

void prepareStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::string executableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return ".";
        // A path that does not fit is cut and the full buffer size returned, so only a smaller
        // length is complete. Otherwise the buffer doubles, from 260 to 520 and so on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::string(".") : toUtf8(path.substr(0, cut));
}

unsigned long processId() { return GetCurrentProcessId(); }

bool processRunning(unsigned long id) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(id));
    // Other errors, such as denied access, mean that the process may exist, so it counts as
    // running.
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
    // A handle may outlive its process; a process that ended is signalled.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

}  // namespace corvalin::platform
