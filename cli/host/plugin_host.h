// What the editor does with the module before it reads a single sample: load
// it, find its input driver, check the records it relies on, choose files by
// the registered signature, and open a file through createDriver,
// createInputFile and open, taking both sources.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/host/error_recorder.h"
#include "cli/host/module_loader.h"
#include "host/interfaces.h"
#include "host/records.h"

namespace corvalin {

// The name of the module corvalin loads by default, beside its executable.
constexpr const char* DefaultModuleName = "Corvalin.vdplugin";

// Answers from the plug-in that break the contract between it and the host.
// They are collected rather than fatal, so that a check can name all of them.
class ProtocolLog {
public:
    void fail(std::string what) { failures_.push_back(std::move(what)); }
    bool require(bool condition, const std::string& what) {
        if (!condition) fail(what);
        return condition;
    }
    const std::vector<std::string>& failures() const { return failures_; }
    void clear() { failures_.clear(); }

private:
    std::vector<std::string> failures_;
};

// One file opened through the plug-in, with its sources. The references are
// given back in the editor's order: sources, file, driver.
class HostedFile {
public:
    ~HostedFile();
    HostedFile(const HostedFile&) = delete;
    HostedFile& operator=(const HostedFile&) = delete;

    // False when the plug-in made no driver or no input file.
    bool exists() const { return file_ != nullptr; }
    Xifl& file() { return *file_; }
    Xvds* video() { return video_; }
    Xsts* videoStream() { return videoStream_; }
    Xads* audio() { return audio_; }
    Xsts* audioStream() { return audioStream_; }
    Xst2* audioStream2() { return audioStream2_; }

    // Releases everything now; each of our references is the last one, so
    // every release must answer 0, which log records when it is given.
    void close(ProtocolLog* log);

private:
    friend class PluginHost;
    HostedFile() = default;

    Xifd* driver_ = nullptr;
    Xifl* file_ = nullptr;
    Xvds* video_ = nullptr;
    Xads* audio_ = nullptr;
    // Reached through findInterface, which takes no reference.
    Xsts* videoStream_ = nullptr;
    Xsts* audioStream_ = nullptr;
    Xst2* audioStream2_ = nullptr;
};

// The getFormatSize bytes at getFormat, or none where the source states no
// size. A size without a format is a breach, named in log ("the video source
// gives a format size but no format") when one is given.
std::vector<uint8_t> formatOf(Xsts& stream, const char* name = nullptr, ProtocolLog* log = nullptr);

class PluginHost {
public:
    // The module beside the running executable or, where the editor keeps its
    // plug-ins, in plugins32 or plugins64 (by this build) or plugins beside
    // it: the first of these that exists, and the one beside it when none
    // does, so that the message names that one.
    static std::string defaultModulePath();

    // Loads the module, finds its input driver and checks the records. On
    // failure error names the path and what is wrong.
    bool load(const std::string& modulePath, std::string& error);

    const PluginInfo& pluginInfo() const { return *info_; }
    const InputDriverDefinition& driverDefinition() const { return *definition_; }

    // Matches the file's first bytes against the registered (value, mask)
    // pairs. Gives the reason for the refusal when they differ, without the
    // path ("not opened: its first 4 bytes ..."); nothing when they match
    // or when the file cannot be read at all, which is left to the plug-in so
    // that its own message reaches the user.
    std::optional<std::string> refusal(const std::string& path) const;
    // Whether the file can be read and its first bytes match the pairs: a
    // file the editor would open with this driver.
    bool matchesSignature(const std::string& path) const;

    // createDriver, createInputFile, open and both sources. Messages the
    // plug-in reports through the error callback land in error; the file is
    // handed back anyway so that it is released properly. A driver or input
    // file that the plug-in refused to make is a breach in log().
    // Throws std::bad_alloc where a message could not be kept for want of
    // memory.
    std::unique_ptr<HostedFile> open(const std::string& path, std::string& error);

    ProtocolLog& log() { return log_; }

private:
    // Whether the first bytes of the file match the pairs; nothing when it
    // cannot be read.
    std::optional<bool> signatureMatch(const std::string& path) const;

    LoadedModule module_;
    const PluginInfo* info_ = nullptr;
    const InputDriverDefinition* definition_ = nullptr;
    ErrorRecorder recorder_;
    ProtocolLog log_;
};

}  // namespace corvalin
