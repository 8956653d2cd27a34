/*
 * Finds and adds separators in Windows paths, counting a drive's colon as one.
 */
#include "cli/platform/paths.h"

namespace corvalin::platform {

char pathSeparator() { return '\\'; }

size_t lastSeparator(const std::string& path) { return path.find_last_of("\\/:"); }

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    // "C:" and "a" give "C:a"; a backslash would lead to the drive's root.
    return last == '\\' || last == '/' || last == ':' ? folder + name : folder + '\\' + name;
}

}  // namespace corvalin::platform
