// Paths as the system spells them: the separators between folders, and
// paths built from a folder and a name. Inside the program every path is
// UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace corvalin::platform {

// The character that separates folders in paths we build.
char pathSeparator();
// Where the last separator of path stands (on Windows also "\", "/" or the
// ":" of a drive), or npos: what comes before it is the folder, what comes
// after it the name.
size_t lastSeparator(const std::string& path);

// folder and name with one separator between them.
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace corvalin::platform
