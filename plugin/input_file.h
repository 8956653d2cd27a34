// The two objects between the host and the file analysis: the input driver the
// host creates through the registered create function, and one input file per
// file the user opens.
#pragma once

#include "analysis/flv_file_data.h"
#include "host/counted_object.h"

namespace corvalin {

class FormatDriver final : public CountedObject<Xifd> {
public:
    // The context belongs to the host and stays valid as long as the driver
    // and every file made from it.
    explicit FormatDriver(const DriverContext* context) : context_(context) {}

    int32_t CORVALIN_CALL addRef() override { return CountedObject::addRef(); }
    int32_t CORVALIN_CALL release() override { return CountedObject::release(); }
    void* CORVALIN_CALL findInterface(uint32_t interfaceId) override {
        return CountedObject::findInterface(interfaceId);
    }

    int32_t CORVALIN_CALL detectSignature(const void* header, int32_t headerSize,
                                          const void* footer, int32_t footerSize,
                                          int64_t fileSize) override;
    bool CORVALIN_CALL createInputFile(uint32_t flags, Xifl** out) override;

private:
    const DriverContext* context_;
};

class FlvFile final : public CountedObject<Xifl> {
public:
    // The context is the driver's, which the host keeps valid for the file too.
    explicit FlvFile(const DriverContext* context) : context_(context) {}

    int32_t CORVALIN_CALL addRef() override { return CountedObject::addRef(); }
    int32_t CORVALIN_CALL release() override { return CountedObject::release(); }
    void* CORVALIN_CALL findInterface(uint32_t interfaceId) override {
        return CountedObject::findInterface(interfaceId);
    }

    bool CORVALIN_CALL promptOptions(HostWindow parent, InputOptions** out) override;
    bool CORVALIN_CALL createOptions(const void* data, uint32_t length,
                                     InputOptions** out) override;
    void CORVALIN_CALL open(const wchar_t* path, InputOptions* options) override;
    bool CORVALIN_CALL append(const wchar_t* path) override;
    void CORVALIN_CALL showInfo(HostWindow parent) override;
    bool CORVALIN_CALL getVideoSource(int32_t index, Xvds** out) override;
    bool CORVALIN_CALL getAudioSource(int32_t index, Xads** out) override;

    // What open learnt, for the report and for checks from our own code; the
    // host never sees it.
    const FlvFileData& data() const { return data_; }

private:
    const DriverContext* context_;
    // Owns the open file and the index; the sources point into it.
    FlvFileData data_;
};

// The create function of the input driver definition.
bool CORVALIN_CALL createDriver(const DriverContext* context, Xifd** out);

}  // namespace corvalin
