/*
 * Passes wide formatting to vswprintf, which returns a negative number when the text does not fit.
 */
#include "cli/platform/wide_format.h"

#include <cwchar>

namespace corvalin::platform {

int formatWide(wchar_t* buffer, size_t size, const wchar_t* format, va_list arguments) {
    return std::vswprintf(buffer, size, format, arguments);
}

}  // namespace corvalin::platform
