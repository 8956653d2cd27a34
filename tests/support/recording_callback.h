// An error callback that keeps every message it is given, formatted, so that
// a test can compare the text the host would show.
#pragma once

#include <cstdarg>
#include <cwchar>
#include <string>
#include <vector>

#include "base/wide_text.h"
#include "host/records.h"

namespace corvalin::test {

class RecordingCallback final : public ErrorCallback {
public:
    void* CORVALIN_CALL lookupExtendedApi(const char*) override { return nullptr; }

    // Formatted in wide characters, so that "%ls" takes the path unchanged.
    void CORVALIN_CDECL setError(const char* format, ...) override {
        formats.push_back(format ? format : "");
        std::wstring wideFormat;
        for (const char* p = format; p && *p; ++p)
            wideFormat += wchar_t(static_cast<unsigned char>(*p));
        std::wstring text(4096, L'\0');
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vswprintf(text.data(), text.size(), wideFormat.c_str(), arguments);
        va_end(arguments);
        text.resize(written < 0 ? 0 : size_t(written));
        messages.push_back(toUtf8(text));
    }

    void CORVALIN_CALL setErrorOutOfMemory() override { ++outOfMemoryCalls; }
    uint32_t CORVALIN_CALL cpuFeatureFlags() override { return 0; }

    const DriverContext* context() const { return &context_; }

    std::vector<std::string> formats;
    std::vector<std::string> messages;
    int outOfMemoryCalls = 0;

private:
    DriverContext context_{10, this};
};

}  // namespace corvalin::test
