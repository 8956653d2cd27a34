/*
 * Formats wide text through the Windows C runtime.
 */
#include "cli/platform/wide_format.h"

#include <cstdio>

namespace corvalin::platform {

int formatWide(wchar_t* buffer, size_t size, const wchar_t* format, va_list arguments) {
    // _vsnwprintf adds no terminator to text that fills its count.
    return _vsnwprintf(buffer, size - 1, format, arguments);
}

}  // namespace corvalin::platform
