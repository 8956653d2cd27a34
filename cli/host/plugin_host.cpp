/*
 * Finds a plug-in module, checks the records it offers and opens files through it. load has to
 * succeed before a signature is compared or a file is opened, since those steps use definition_
 * unchecked. open then builds a HostedFile step by step, gathering the plug-in's messages in
 * recorder_ and breaches in log_. A HostedFile calls into the module to release its references, so
 * it has to be gone before the module is unloaded or replaced.
 */
#include "plugin_host.h"

#include <cstdio>
#include <new>

#include "base/wide_text.h"
#include "cli/platform/files.h"
#include "cli/platform/paths.h"
#include "cli/platform/program.h"

namespace corvalin {

namespace {

std::string nameOf(const wchar_t* text) { return text ? toUtf8(text) : std::string("(unnamed)"); }

std::string hexByte(uint8_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    return {digits[value >> 4], digits[value & 15]};
}

bool fileExists(const std::string& path) {
    std::FILE* file = platform::openFile(path, "rb");
    if (file) std::fclose(file);
    return file != nullptr;
}

}  // namespace

std::vector<uint8_t> formatOf(Xsts& stream, const char* name, ProtocolLog* log) {
    const int32_t size = stream.getFormatSize();
    const auto* format = static_cast<const uint8_t*>(stream.getFormat());
    if (size <= 0) return {};
    if (!format) {
        if (log)
            log->fail(std::string("the ") + name + " source gives a format size but no format");
        return {};
    }
    return std::vector<uint8_t>(format, format + size);
}

HostedFile::~HostedFile() { close(nullptr); }

// Each pointer is nulled once released, so a second call, such as the destructor's after an
// explicit close, releases nothing again.
void HostedFile::close(ProtocolLog* log) {
    auto giveBack = [log](auto*& object, const char* what) {
        if (!object) return;
        const int32_t count = object->release();
        object = nullptr;
        if (log && count != 0)
            log->fail(std::string("the last release of the ") + what + " answered " +
                      std::to_string(count) + " instead of 0");
    };
    // These three hold no reference of their own and must not outlive the sources, so they are
    // cleared, not released, before the sources go.
    videoStream_ = nullptr;
    audioStream_ = nullptr;
    audioStream2_ = nullptr;
    giveBack(video_, "video source");
    giveBack(audio_, "audio source");
    giveBack(file_, "input file");
    giveBack(driver_, "driver");
}

std::string PluginHost::defaultModulePath() {
    const std::string folder = platform::executableFolder() + platform::pathSeparator();
    const std::string beside = folder + DefaultModuleName;
    if (fileExists(beside)) return beside;
    for (const char* editorFolder : {sizeof(void*) == 8 ? "plugins64" : "plugins32", "plugins"}) {
        const std::string candidate =
            folder + editorFolder + platform::pathSeparator() + DefaultModuleName;
        if (fileExists(candidate)) return candidate;
    }
    return beside;
}

bool PluginHost::load(const std::string& modulePath, std::string& error) {
    using namespace plugin_constants;
    // Both pointers lead to what the previous module handed out, and module_.load is about to
    // close that module, so they go first.
    info_ = nullptr;
    definition_ = nullptr;
    if (!module_.load(fromUtf8(modulePath), error)) return false;

    const std::string where = "the module " + modulePath;
    const PluginInfo* const* list = module_.pluginList();
    if (!list) {
        error = where + ": VDGetPluginInfo returned no plug-in list";
        return false;
    }
    // The editor walks the null-terminated list and takes the input drivers.
    for (const PluginInfo* const* entry = list; *entry && !info_; ++entry)
        if ((*entry)->type == PluginTypeInputDriver) info_ = *entry;
    if (!info_) {
        error = where + " offers no input driver";
        return false;
    }
    const PluginInfo& info = *info_;
    if (info.size != sizeof(PluginInfo)) {
        error = where + ": its plug-in information record says " + std::to_string(info.size) +
                " bytes, this host's record has " + std::to_string(sizeof(PluginInfo));
        return false;
    }
    // What counts is the version required, not the one used: a plug-in that uses a newer API
    // passes as long as it can do with this host's. One that uses less than it requires
    // contradicts itself and is refused.
    if (info.apiVersionRequired > HostApiVersion || info.apiVersionUsed < info.apiVersionRequired ||
        info.typeApiVersionRequired > InputDriverApiVersion ||
        info.typeApiVersionUsed < info.typeApiVersionRequired) {
        error = where + ": it needs plug-in API version " +
                std::to_string(info.apiVersionRequired) + " (uses " +
                std::to_string(info.apiVersionUsed) + ") and input-driver API version " +
                std::to_string(info.typeApiVersionRequired) + " (uses " +
                std::to_string(info.typeApiVersionUsed) + "); this host offers " +
                std::to_string(HostApiVersion) + " and " + std::to_string(InputDriverApiVersion);
        return false;
    }
    definition_ = static_cast<const InputDriverDefinition*>(info.typeInfo);
    if (!definition_) {
        error = where + ": its input driver has no definition record";
        return false;
    }
    const InputDriverDefinition& definition = *definition_;
    if (definition.size != sizeof(InputDriverDefinition)) {
        error = where + ": its input driver definition says " + std::to_string(definition.size) +
                " bytes, this host's record has " + std::to_string(sizeof(InputDriverDefinition));
        // From here on a failure clears definition_ again, so that it stays set only after every
        // check has passed.
        definition_ = nullptr;
        return false;
    }
    if (!definition.createDriver) {
        error = where + ": its input driver definition has no create function";
        definition_ = nullptr;
        return false;
    }
    // Each pair takes two bytes, so a length of 8 describes the first 4 bytes of a file, and 7
    // could not be split. A length of 0 needs no pointer and passes.
    if (definition.signatureLength % 2 != 0 ||
        (definition.signatureLength && !definition.signature)) {
        error = where + ": its signature of " + std::to_string(definition.signatureLength) +
                " bytes is not a list of (value, mask) pairs";
        definition_ = nullptr;
        return false;
    }
    return true;
}

std::optional<bool> PluginHost::signatureMatch(const std::string& path) const {
    const InputDriverDefinition& definition = *definition_;
    const size_t pairs = definition.signatureLength / 2;
    const auto* signature = static_cast<const uint8_t*>(definition.signature);

    std::FILE* file = platform::openFile(path, "rb");
    if (!file) return std::nullopt;
    std::vector<uint8_t> head(pairs);
    const size_t got = std::fread(head.data(), 1, pairs, file);
    std::fclose(file);

    // A file shorter than the pattern is no match, while an empty pattern matches any file that
    // opens.
    bool matches = got == pairs;
    for (size_t i = 0; matches && i < pairs; ++i) {
        const uint8_t value = signature[2 * i];
        const uint8_t mask = signature[2 * i + 1];
        // Only the bits set in the mask count, on both sides. With value 0x46 and mask 0xdf a file
        // byte of 0x66 gives 0x46 and matches; a mask of 0 accepts any byte.
        matches = (head[i] & mask) == (value & mask);
    }
    return matches;
}

bool PluginHost::matchesSignature(const std::string& path) const {
    return signatureMatch(path).value_or(false);
}

std::optional<std::string> PluginHost::refusal(const std::string& path) const {
    const InputDriverDefinition& definition = *definition_;
    const size_t pairs = definition.signatureLength / 2;
    // Without pairs there is nothing to refuse by, and the file is not even opened.
    if (pairs == 0) return std::nullopt;
    const auto* signature = static_cast<const uint8_t*>(definition.signature);
    if (signatureMatch(path).value_or(true)) return std::nullopt;

    std::string expected;
    for (size_t i = 0; i < pairs; ++i) {
        if (i) expected += ' ';
        // Only the values are shown, not their masks, so a byte listed here may be one the file is
        // free to differ in.
        expected += hexByte(signature[2 * i]);
    }
    return "not opened: its first " + std::to_string(pairs) +
           " bytes do not match the signature of the " + nameOf(definition.driverName) +
           " input driver (" + expected + ")";
}

std::unique_ptr<HostedFile> PluginHost::open(const std::string& path, std::string& error) {
    error.clear();
    recorder_.clear();
    // The constructor is open only to HostedFile and its friend PluginHost, so std::make_unique
    // could not call it. From here on the destructor gives back whatever has been taken, also when
    // an exception leaves this function.
    std::unique_ptr<HostedFile> hosted(new HostedFile);

    if (!definition_->createDriver(recorder_.context(), &hosted->driver_) || !hosted->driver_) {
        log_.fail("createDriver did not hand out a driver");
        // Whatever a failed call left in the pointer is not counted as a reference of ours, so it
        // is dropped to keep close from releasing it.
        hosted->driver_ = nullptr;
        return hosted;
    }
    if (!hosted->driver_->createInputFile(0, &hosted->file_) || !hosted->file_) {
        log_.fail("createInputFile did not hand out an input file");
        hosted->file_ = nullptr;
        return hosted;
    }

    const std::wstring widePath = fromUtf8(path);
    hosted->file_->open(widePath.c_str(), nullptr);
    // A message the recorder had no memory for: memory has run out here.
    if (recorder_.ranOutOfMemory()) throw std::bad_alloc();
    for (const std::string& message : recorder_.messages()) {
        if (!error.empty()) error += '\n';
        error += message;
    }
    // After a message no source is asked for, so video() and audio() are null although exists() is
    // true.
    if (!error.empty()) return hosted;

    // Lacking a video source is no breach; only an answer that contradicts its pointer, or a
    // source without Xsts, is logged.
    if (hosted->file_->getVideoSource(0, &hosted->video_)) {
        if (log_.require(hosted->video_ != nullptr,
                         "getVideoSource answered true without a source")) {
            hosted->videoStream_ = static_cast<Xsts*>(hosted->video_->findInterface(Xsts::id));
            log_.require(hosted->videoStream_ != nullptr, "the video source does not answer Xsts");
        }
    } else {
        log_.require(hosted->video_ == nullptr, "getVideoSource answered false but left a pointer");
        hosted->video_ = nullptr;
    }
    if (hosted->file_->getAudioSource(0, &hosted->audio_)) {
        if (log_.require(hosted->audio_ != nullptr,
                         "getAudioSource answered true without a source")) {
            hosted->audioStream_ = static_cast<Xsts*>(hosted->audio_->findInterface(Xsts::id));
            // A null here is not logged: audioStream2() may be null even when audio() is not.
            hosted->audioStream2_ = static_cast<Xst2*>(hosted->audio_->findInterface(Xst2::id));
            log_.require(hosted->audioStream_ != nullptr, "the audio source does not answer Xsts");
        }
    } else {
        log_.require(hosted->audio_ == nullptr, "getAudioSource answered false but left a pointer");
        hosted->audio_ = nullptr;
    }
    return hosted;
}

}  // namespace corvalin
