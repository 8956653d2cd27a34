// printf into wide characters, which the systems spell differently.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace corvalin::platform {

// Formats into buffer, which holds size characters. The characters written
// when all of them fit with room for the terminating null to spare; otherwise
// a negative number or one of at least size - 1, and the caller tries again
// with a larger buffer.
int formatWide(wchar_t* buffer, size_t size, const wchar_t* format, va_list arguments);

}  // namespace corvalin::platform
