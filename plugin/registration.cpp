// What the host learns when it loads the module: one input driver for Flash
// Video files, chosen by the file signature or by the file-name pattern, and
// the function that creates it. All of it is constant data but the
// description, which names the FFmpeg libraries linked in.
#include "decode/bundled_library.h"
#include "generated/version.h"
#include "host/wide_text.h"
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

constexpr const wchar_t* PlainDescription = L"Loads Flash Video files.";

const PluginInfo pluginInfo = {
    sizeof(PluginInfo),
    DriverName,
    L"Ardwyn",
    PlainDescription,
    PluginVersion,
    PluginTypeInputDriver,
    0,
    HostApiVersion,
    HostApiVersion,
    InputDriverApiVersion,
    InputDriverApiVersion,
    &driverDefinition,
};

// "Loads Flash Video files. Contains FFmpeg 5.1.9 (libavcodec ...), LGPL 2.1
// or later.", made once; the plain text where even that fails.
const wchar_t* description() {
    try {
        static const std::wstring text = fromUtf8("Loads Flash Video files. Contains " +
                                                  decode::bundledLibraryText() +
                                                  ", LGPL 2.1 or later.");
        return text.c_str();
    } catch (...) {
        return PlainDescription;
    }
}

const PluginInfo* const* pluginList() {
    static const PluginInfo described = [] {
        PluginInfo info = pluginInfo;
        info.description = description();
        return info;
    }();
    static const PluginInfo* const list[] = {&described, nullptr};
    return list;
}

}  // namespace

// The module's one export. The host may call it any number of times; the list
// is the same every time.
CORVALIN_EXPORT const PluginInfo* const* CORVALIN_CALL VDGetPluginInfo() { return pluginList(); }
#if defined(_WIN32) && !defined(_WIN64)
static_assert(abi::calleeCleans(&VDGetPluginInfo));
#endif

}  // namespace corvalin
