// The error callback our hosts hand to the plug-in: it records every message
// as UTF-8 text, so that a path with any characters survives on every platform.
#pragma once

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
    void clear() { messages_.clear(); }

    // The context to pass to createDriver; it points at this recorder.
    const DriverContext* context() const { return &context_; }

private:
    std::vector<std::string> messages_;
    DriverContext context_{10, this};
};

}  // namespace corvalin
