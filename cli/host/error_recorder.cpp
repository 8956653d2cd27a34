#include "error_recorder.h"

#include <cstdarg>

#include "base/wide_text.h"
#include "cli/platform/wide_format.h"

namespace corvalin {

void* CORVALIN_CALL ErrorRecorder::lookupExtendedApi(const char*) { return nullptr; }

void CORVALIN_CDECL ErrorRecorder::setError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    try {
        keep(format, arguments);
    } catch (...) {
        ranOutOfMemory_ = true;
    }
    va_end(arguments);
}

// The message is formatted in wide characters, so that "%ls" copies the path
// unchanged instead of passing it through a narrow code page, and only then
// turned into UTF-8.
void ErrorRecorder::keep(const char* format, va_list arguments) {
    std::wstring wideFormat;
    for (const char* p = format; p && *p; ++p)
        wideFormat += wchar_t(static_cast<unsigned char>(*p));
    std::wstring text(256, L'\0');
    for (;;) {
        va_list copy;
        va_copy(copy, arguments);
        const int written =
            platform::formatWide(text.data(), text.size(), wideFormat.c_str(), copy);
        va_end(copy);
        if (written >= 0 && size_t(written) < text.size() - 1) {
            text.resize(size_t(written));
            break;
        }
        if (text.size() > (1u << 20)) {
            text = wideFormat;  // the message cannot be formatted; keep its format
            break;
        }
        text.assign(text.size() * 2, L'\0');
    }
    messages_.push_back(toUtf8(text));
}

void CORVALIN_CALL ErrorRecorder::setErrorOutOfMemory() {
    try {
        messages_.push_back("out of memory");
    } catch (...) {
        ranOutOfMemory_ = true;
    }
}

uint32_t CORVALIN_CALL ErrorRecorder::cpuFeatureFlags() { return 0; }

}  // namespace corvalin
