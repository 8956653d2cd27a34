#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "cli/output/messages.h"
#include "cli/platform/file_info.h"
#include "cli/platform/folders.h"
#include "cli/platform/interrupts.h"
#include "cli/platform/paths.h"
#include "cli/platform/program.h"

namespace corvalin {

namespace {

// The temporary files are named ".NAME.corvalin-PROCESS-ATTEMPT.tmp".
constexpr const char* TemporaryMark = ".corvalin-";
constexpr const char* TemporaryEnd = ".tmp";

// The process whose temporary file name is one of ours, or 0 when the name
// is not one.
unsigned long temporaryOwner(const std::string& name) {
    const size_t end = name.size() - std::min(name.size(), std::strlen(TemporaryEnd));
    if (name.size() < 2 || name[0] != '.' || name.compare(end, std::string::npos, TemporaryEnd))
        return 0;
    const size_t mark = name.rfind(TemporaryMark, end);
    if (mark == std::string::npos || mark < 2) return 0;
    const std::string numbers =
        name.substr(mark + std::strlen(TemporaryMark), end - mark - std::strlen(TemporaryMark));
    // Process numbers are 32 bits on every system.
    auto number = [](const std::string& text) -> std::optional<uint32_t> {
        uint64_t value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + uint64_t(c - '0');
            if (value > 0xFFFFFFFFu) return std::nullopt;
        }
        if (text.empty()) return std::nullopt;
        return uint32_t(value);
    };
    const size_t dash = numbers.find('-');
    if (dash == std::string::npos || !number(numbers.substr(dash + 1))) return 0;
    return number(numbers.substr(0, dash)).value_or(0);
}

// Removes the temporary files of ours in folder that a run which ended before
// it was done left behind (kill -9, a crash, a power cut), once per folder and
// run, and says so. One whose process still runs is another run's, at work.
void removeLeftovers(const std::string& folder) {
    static std::set<std::string> swept;
    if (!swept.insert(folder).second) return;
    std::vector<platform::FolderEntry> entries;
    std::string ignored;
    if (!platform::listFolder(folder, entries, ignored)) return;
    for (const platform::FolderEntry& entry : entries) {
        if (entry.kind != platform::EntryKind::File) continue;
        const unsigned long owner = temporaryOwner(entry.name);
        if (owner == 0 || owner == platform::processId() || platform::processRunning(owner))
            continue;
        const std::string path = folder + entry.name;
        if (platform::removeFile(path))
            complain("removed " + path + ", a temporary file that corvalin process " +
                     std::to_string(owner) + " left behind when it ended before it was done");
    }
}

// The folder part of a path, with its final separator, or "" for the
// current folder.
std::string folderPart(const std::string& path) {
    const size_t cut = platform::lastSeparator(path);
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

std::optional<std::string> outputRefusal(const std::string& in, const std::string& out,
                                         bool replace) {
    if (platform::isFolder(out)) return out + " is a folder; name the file to write";
    const std::optional<platform::FileIdentity> input = platform::fileIdentity(in);
    const std::optional<platform::FileIdentity> output = platform::fileIdentity(out);
    if (input && output && *input == *output)
        return out + " is the input file " + in + "; it cannot be written over while it is read";
    if (!replace && platform::pathExists(out)) return out + " exists; give --force to replace it";
    return std::nullopt;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)), target_(path_) {}

OutputFile::OutputFile(StandardOutput) : path_("standard output"), standardOutput_(true) {}

OutputFile::~OutputFile() {
    if (!committed_) discard();
}

bool OutputFile::fail(const std::string& what, const std::string& reason) {
    if (!failed_) {
        error_ = "cannot " + what + ": " + reason;
        cause_ = reason;
    }
    failed_ = true;
    return false;
}

bool OutputFile::create() {
    if (standardOutput_) {
        buffer_.resize(BufferBytes);
        return true;
    }
    target_ = platform::linkTarget(path_);
    const std::string folder = folderPart(target_);
    std::string name = target_.substr(folder.size());
    // A long name is cut, at the start of a character, so that the temporary
    // name stays within the 255 bytes (UTF-16 units on Windows) of a folder
    // entry: any name OUT may have, its temporary file may have too.
    constexpr size_t LongestName = 200;
    if (name.size() > LongestName) {
        size_t cut = LongestName;
        while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    removeLeftovers(folder);
    std::string reason;
    // A hidden name of our own; another run's leftovers are never reused.
    for (unsigned attempt = 0; attempt < 100 && file_ == platform::InvalidFile; ++attempt) {
        temporaryPath_ = folder + "." + name + TemporaryMark +
                         std::to_string(platform::processId()) + "-" + std::to_string(attempt) +
                         TemporaryEnd;
        // Set first, so that an interrupt between the two cannot leave the file.
        if (!platform::removeOnInterrupt(temporaryPath_)) {
            reason = "too many files written at once";
            break;
        }
        file_ = platform::createNewFile(temporaryPath_, reason);
        if (file_ != platform::InvalidFile) break;
        platform::keepOnInterrupt(temporaryPath_);
        if (!platform::pathExists(temporaryPath_)) break;
    }
    if (file_ == platform::InvalidFile) {
        temporaryPath_.clear();
        return fail("write a file in " + (folder.empty() ? std::string(".") : folder), reason);
    }
    buffer_.resize(BufferBytes);
    return true;
}

bool OutputFile::put(const uint8_t* bytes, size_t count) {
    std::string reason;
    if (standardOutput_) {
        if (std::fwrite(bytes, 1, count, stdout) == count) {
            flushed_ += count;
            return true;
        }
        return fail("write to standard output", std::strerror(errno));
    }
    if (!platform::writeFileAt(file_, flushed_, bytes, count, reason))
        return fail("write " + temporaryPath_, reason);
    flushed_ += count;
    return true;
}

bool OutputFile::flush() {
    if (failed_) return false;
    if (used_ == 0) return true;
    if (!put(buffer_.data(), used_)) return false;
    used_ = 0;
    return true;
}

bool OutputFile::open() const {
    return standardOutput_ ? !buffer_.empty() : file_ != platform::InvalidFile;
}

bool OutputFile::write(const void* bytes, size_t count) {
    if (failed_ || !open()) return fail("write " + path_, "not open");
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // A piece of a buffer or more goes straight out.
        if (used_ == 0 && count >= buffer_.size()) return put(next, count);
        const size_t piece = std::min(count, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, next, piece);
        used_ += piece;
        next += piece;
        count -= piece;
        if (used_ == buffer_.size() && !flush()) return false;
    }
    return true;
}

bool OutputFile::overwrite(uint64_t offset, const void* bytes, size_t count) {
    if (failed_ || !open()) return fail("write " + path_, "not open");
    if (offset > size() || count > size() - offset)
        return fail("write " + temporaryPath_, "a rewrite past the end");
    const auto* next = static_cast<const uint8_t*>(bytes);
    if (offset < flushed_) {
        if (standardOutput_) return fail("write to standard output", "a rewrite of bytes sent");
        const size_t onDisk = size_t(std::min<uint64_t>(count, flushed_ - offset));
        std::string reason;
        if (!platform::writeFileAt(file_, offset, next, onDisk, reason))
            return fail("write " + temporaryPath_, reason);
        next += onDisk;
        offset += onDisk;
        count -= onDisk;
    }
    if (count) std::memcpy(buffer_.data() + (offset - flushed_), next, count);
    return true;
}

uint8_t* OutputFile::room(size_t count) {
    if (failed_ || !open() || count > buffer_.size()) return nullptr;
    if (buffer_.size() - used_ < count && !flush()) return nullptr;
    return buffer_.data() + used_;
}

bool OutputFile::finish() {
    if (finished_) return true;
    if (!flush()) {
        discard();
        return false;
    }
    if (standardOutput_) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            fail("write to standard output", std::strerror(errno));
            discard();
            return false;
        }
        finished_ = true;
        return true;
    }
    std::string reason;
    // On the disk before the rename: after a crash the name holds the whole
    // file or the file before, never a short one that a batch run again
    // would skip as done.
    if (!platform::syncFile(file_, reason)) {
        fail("write " + temporaryPath_, reason);
        discard();
        return false;
    }
    const bool closed = platform::closeFile(file_, reason);
    file_ = platform::InvalidFile;
    if (!closed) {
        fail("write " + temporaryPath_, reason);
        discard();
        return false;
    }
    finished_ = true;
    return true;
}

bool OutputFile::commit() {
    if (committed_) return true;
    if (!finish()) return false;
    if (!standardOutput_) {
        std::string reason;
        if (!platform::replaceFile(temporaryPath_, target_, reason)) {
            fail("rename " + temporaryPath_ + " to " + target_, reason);
            discard();
            return false;
        }
        platform::keepOnInterrupt(temporaryPath_);
    }
    committed_ = true;
    return true;
}

// Allocates nothing: it runs in the destructor, also while memory runs out.
void OutputFile::discard() {
    if (file_ != platform::InvalidFile) {
        platform::abandonFile(file_);
        file_ = platform::InvalidFile;
    }
    if (!temporaryPath_.empty()) {
        platform::removeFile(temporaryPath_);
        platform::keepOnInterrupt(temporaryPath_);
        temporaryPath_.clear();
    }
    failed_ = true;
}

}  // namespace corvalin
