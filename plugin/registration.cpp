// What the host learns when it loads the module: one input driver for Flash
// Video files, chosen by the file signature or by the file-name pattern, and
// the function that creates it. All of it is constant data.
#include "generated/version.h"
#include "input_file.h"

namespace corvalin {

namespace {

using namespace plugin_constants;

// The host reads the plug-in version as one byte each of major, minor and
// revision from the top, and a build number in the lowest byte, left 0.
static_assert(CORVALIN_VERSION_MAJOR < 256 && CORVALIN_VERSION_MINOR < 256 &&
              CORVALIN_VERSION_PATCH < 256);
constexpr uint32_t PluginVersion = (uint32_t(CORVALIN_VERSION_MAJOR) << 24) |
                                   (uint32_t(CORVALIN_VERSION_MINOR) << 16) |
                                   (uint32_t(CORVALIN_VERSION_PATCH) << 8);
constexpr int32_t DriverPriority = 0;

// Four (value, mask) pairs: the file starts with 'F', 'L', 'V' and version 1,
// the same test that open applies.
constexpr uint8_t FlvSignature[] = {'F', 0xFF, 'L', 0xFF, 'V', 0xFF, 0x01, 0xFF};

constexpr const wchar_t* DriverName = L"Tessaline";

const InputDriverDefinition driverDefinition = {
    sizeof(InputDriverDefinition),
    InputDriverFlagVideo | InputDriverFlagAudio,
    DriverPriority,
    sizeof FlvSignature,
    FlvSignature,
    L"*.flv",
    L"Flash Video (*.flv)|*.flv",
    DriverName,
    createDriver,
};

const PluginInfo pluginInfo = {
    sizeof(PluginInfo),
    DriverName,
    L"Ardwyn",
    L"Loads Flash Video files.",
    PluginVersion,
    PluginTypeInputDriver,
    0,
    HostApiVersion,
    HostApiVersion,
    InputDriverApiVersion,
    InputDriverApiVersion,
    &driverDefinition,
};

const PluginInfo* const pluginList[] = {&pluginInfo, nullptr};

}  // namespace

// The module's one export. The host may call it any number of times; the list
// is the same every time.
CORVALIN_EXPORT const PluginInfo* const* CORVALIN_CALL VDGetPluginInfo() { return pluginList; }
#if defined(_WIN32) && !defined(_WIN64)
static_assert(abi::calleeCleans(&VDGetPluginInfo));
#endif

}  // namespace corvalin
