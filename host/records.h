// The records that pass between the editor and the plug-in: the context the
// host creates a driver with, its error-reporting object, the descriptions the
// sources fill, and the registration records the module hands out.
#pragma once

#include "abi.h"

namespace corvalin {

// The host's error-reporting object. The plug-in calls only setError; the
// other slots exist so that the table has the host's shape.
class ErrorCallback {
public:
    virtual void* CORVALIN_CALL lookupExtendedApi(const char* name) = 0;
    // Variadic slots are always caller-cleans. "%ls" takes a zero-terminated
    // wchar_t string.
    virtual void CORVALIN_CDECL setError(const char* format, ...) = 0;
    virtual void CORVALIN_CALL setErrorOutOfMemory() = 0;
    virtual uint32_t CORVALIN_CALL cpuFeatureFlags() = 0;

protected:
    ~ErrorCallback() = default;
};

// What the host passes to createDriver. It stays valid as long as the driver
// and every input file made from it.
struct DriverContext {
    uint32_t apiVersion;
    ErrorCallback* errorCallback;
};
static_assert(offsetof(DriverContext, errorCallback) == sizeof(void*));

// Filled by getStreamInfo of both sources. Bytes 16..23 are the host's and
// are never written.
struct StreamDescription {
    uint32_t rateNumerator;
    uint32_t rateDenominator;
    int64_t sampleCount;
    uint8_t hostReserved[8];
};
static_assert(sizeof(StreamDescription) == 24);
static_assert(offsetof(StreamDescription, sampleCount) == 8);

// Filled by getStreamInfoV2 of the audio source.
struct StreamDescriptionV2 {
    StreamDescription info;
    uint32_t streamFlags;
    uint32_t codecHint;  // the host's; never written
};
static_assert(offsetof(StreamDescriptionV2, streamFlags) == 24);
static_assert(sizeof(StreamDescriptionV2) == 32);

// Filled by getVideoInfo. The host's record may be longer; only these four
// fields are written.
struct VideoDescription {
    uint32_t videoFlags;
    int32_t pictureWidth;
    int32_t pictureHeight;
    uint8_t decoderModel;
};
static_assert(offsetof(VideoDescription, decoderModel) == 12);

// Filled by getSampleInfo. Bytes 2..7 are never written.
struct SampleDescription {
    char typeChar;
    uint8_t frameType;
    uint8_t hostReserved[6];
    int64_t bytePosition;
};
static_assert(offsetof(SampleDescription, bytePosition) == 8);

// The picture a decoder hands the host: the frame buffer its slots point at.
// data, pitch and the two further planes describe one picture in the layout
// that format names; the host keeps a reference to the record and reads it
// whenever a frame has been decoded. pitch is negative for a bottom-up
// bitmap, whose data then points at its top row, the last in memory.
struct Pixmap {
    void* data;
    const uint32_t* palette;
    int32_t w;
    int32_t h;
    ptrdiff_t pitch;
    int32_t format;
    void* data2;  // Cb of a planar format
    ptrdiff_t pitch2;
    void* data3;  // Cr of a planar format
    ptrdiff_t pitch3;
};

// The host's numbers for the pixel formats of a Pixmap, as setTargetFormat
// takes them.
namespace pixel_format {
constexpr int32_t DecoderChoice = 0;  // the decoder's own choice
constexpr int32_t Xrgb1555 = 5;
constexpr int32_t Rgb565 = 6;
constexpr int32_t Rgb888 = 7;
constexpr int32_t Xrgb8888 = 8;
constexpr int32_t Uyvy = 10;
constexpr int32_t Yuyv = 11;
constexpr int32_t Yuv420Planar = 15;  // BT.601, limited range
}  // namespace pixel_format

class Xifd;

// The create function named in the input driver definition.
using CreateDriverFunction = bool(CORVALIN_CALL*)(const DriverContext* context, Xifd** out);

// Plug-in information record: twelve 32-bit fields on 32-bit Windows (48
// bytes); pointers widen on 64-bit targets.
struct PluginInfo {
    uint32_t size;
    const wchar_t* name;
    const wchar_t* author;
    const wchar_t* description;
    uint32_t version;
    uint32_t type;
    uint32_t flags;
    uint32_t apiVersionRequired;
    uint32_t apiVersionUsed;
    uint32_t typeApiVersionRequired;
    uint32_t typeApiVersionUsed;
    const void* typeInfo;
};

// Input driver definition: nine 32-bit fields on 32-bit Windows (36 bytes).
struct InputDriverDefinition {
    uint32_t size;
    uint32_t flags;
    int32_t priority;
    uint32_t signatureLength;
    const void* signature;
    const wchar_t* detectionPattern;
    const wchar_t* fileFilter;
    const wchar_t* driverName;
    CreateDriverFunction createDriver;
};

namespace plugin_constants {
constexpr uint32_t PluginTypeInputDriver = 2;
constexpr uint32_t HostApiVersion = 10;
constexpr uint32_t InputDriverApiVersion = 2;
constexpr uint32_t InputDriverFlagVideo = 1;
constexpr uint32_t InputDriverFlagAudio = 2;
}  // namespace plugin_constants

// The signature of VDGetPluginInfo: the null-terminated plug-in list.
using GetPluginInfoFunction = const PluginInfo* const*(CORVALIN_CALL*)();

#if defined(_WIN32) && !defined(_WIN64)
// Every record as the 32-bit editor lays it out: its size and the byte where
// each field begins. Its text is UTF-16.
static_assert(sizeof(wchar_t) == 2);

static_assert(sizeof(DriverContext) == 8);
static_assert(offsetof(DriverContext, apiVersion) == 0);
static_assert(offsetof(DriverContext, errorCallback) == 4);

static_assert(sizeof(StreamDescription) == 24);
static_assert(offsetof(StreamDescription, rateNumerator) == 0);
static_assert(offsetof(StreamDescription, rateDenominator) == 4);
static_assert(offsetof(StreamDescription, sampleCount) == 8);
static_assert(offsetof(StreamDescription, hostReserved) == 16);

static_assert(sizeof(StreamDescriptionV2) == 32);
static_assert(offsetof(StreamDescriptionV2, info) == 0);
static_assert(offsetof(StreamDescriptionV2, streamFlags) == 24);
static_assert(offsetof(StreamDescriptionV2, codecHint) == 28);

// The host's record goes on after these; only they are written.
static_assert(offsetof(VideoDescription, videoFlags) == 0);
static_assert(offsetof(VideoDescription, pictureWidth) == 4);
static_assert(offsetof(VideoDescription, pictureHeight) == 8);
static_assert(offsetof(VideoDescription, decoderModel) == 12);

static_assert(sizeof(SampleDescription) == 16);
static_assert(offsetof(SampleDescription, typeChar) == 0);
static_assert(offsetof(SampleDescription, frameType) == 1);
static_assert(offsetof(SampleDescription, hostReserved) == 2);
static_assert(offsetof(SampleDescription, bytePosition) == 8);

static_assert(sizeof(Pixmap) == 40);
static_assert(offsetof(Pixmap, data) == 0);
static_assert(offsetof(Pixmap, palette) == 4);
static_assert(offsetof(Pixmap, w) == 8);
static_assert(offsetof(Pixmap, h) == 12);
static_assert(offsetof(Pixmap, pitch) == 16);
static_assert(offsetof(Pixmap, format) == 20);
static_assert(offsetof(Pixmap, data2) == 24);
static_assert(offsetof(Pixmap, pitch2) == 28);
static_assert(offsetof(Pixmap, data3) == 32);
static_assert(offsetof(Pixmap, pitch3) == 36);

static_assert(sizeof(PluginInfo) == 48);
static_assert(offsetof(PluginInfo, size) == 0);
static_assert(offsetof(PluginInfo, name) == 4);
static_assert(offsetof(PluginInfo, author) == 8);
static_assert(offsetof(PluginInfo, description) == 12);
static_assert(offsetof(PluginInfo, version) == 16);
static_assert(offsetof(PluginInfo, type) == 20);
static_assert(offsetof(PluginInfo, flags) == 24);
static_assert(offsetof(PluginInfo, apiVersionRequired) == 28);
static_assert(offsetof(PluginInfo, apiVersionUsed) == 32);
static_assert(offsetof(PluginInfo, typeApiVersionRequired) == 36);
static_assert(offsetof(PluginInfo, typeApiVersionUsed) == 40);
static_assert(offsetof(PluginInfo, typeInfo) == 44);

static_assert(sizeof(InputDriverDefinition) == 36);
static_assert(offsetof(InputDriverDefinition, size) == 0);
static_assert(offsetof(InputDriverDefinition, flags) == 4);
static_assert(offsetof(InputDriverDefinition, priority) == 8);
static_assert(offsetof(InputDriverDefinition, signatureLength) == 12);
static_assert(offsetof(InputDriverDefinition, signature) == 16);
static_assert(offsetof(InputDriverDefinition, detectionPattern) == 20);
static_assert(offsetof(InputDriverDefinition, fileFilter) == 24);
static_assert(offsetof(InputDriverDefinition, driverName) == 28);
static_assert(offsetof(InputDriverDefinition, createDriver) == 32);

// The callbacks: the error object's slots, the create function and the
// export are called callee-cleans, except the variadic setError. A check
// that fails here is one declared without CORVALIN_CALL.
static_assert(abi::calleeCleans(&ErrorCallback::lookupExtendedApi));
static_assert(abi::callerCleans(&ErrorCallback::setError));
static_assert(abi::calleeCleans(&ErrorCallback::setErrorOutOfMemory));
static_assert(abi::calleeCleans(&ErrorCallback::cpuFeatureFlags));
static_assert(abi::calleeCleans(CreateDriverFunction{}));
static_assert(abi::calleeCleans(GetPluginInfoFunction{}));
#endif

}  // namespace corvalin
