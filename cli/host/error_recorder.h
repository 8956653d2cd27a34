// The error callback our hosts hand to the plug-in: it records every message
// as UTF-8 text, so that a path with any characters survives on every platform.
// Nothing is thrown back into the plug-in: a message that memory does not
// suffice for is remembered as that, for the host to raise once the plug-in
// has returned.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "host/records.h"

namespace corvalin {

class ErrorRecorder final : public ErrorCallback {
public:
    void* CORVALIN_CALL lookupExtendedApi(const char* name) override;
    void CORVALIN_CDECL setError(const char* format, ...) override;
    void CORVALIN_CALL setErrorOutOfMemory() override;
    uint32_t CORVALIN_CALL cpuFeatureFlags() override;

    const std::vector<std::string>& messages() const { return messages_; }
    // Whether a message could not be kept for want of memory.
    bool ranOutOfMemory() const { return ranOutOfMemory_; }
    void clear() {
        messages_.clear();
        ranOutOfMemory_ = false;
    }

    // The context to pass to createDriver; it points at this recorder.
    const DriverContext* context() const { return &context_; }

private:
    void keep(const char* format, va_list arguments);

    std::vector<std::string> messages_;
    bool ranOutOfMemory_ = false;
    DriverContext context_{10, this};
};

}  // namespace corvalin
