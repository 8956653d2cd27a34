/*
 * Decides whether an output path may be written, watches an input for changes, and writes an
 * output through a temporary file that is renamed into place. create has to succeed before any
 * bytes are taken. Bytes from write, or placed through room, gather in one buffer that flush puts
 * on disk at flushed_, so the file's end is flushed_ + used_. The first failure sticks in failed_
 * and blocks further writing. commit flushes, closes and renames in that order; without it the
 * destructor discards the temporary file.
 */
#include "output_file.h"

#include <algorithm>
#include <cstring>

namespace corvalin {

namespace {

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
    // A path that cannot be looked up has no identity, so a new output passes. The comparison
    // comes before the test of replace, so --force cannot allow writing over the input, even when
    // out is a link to it.
    const std::optional<platform::FileIdentity> input = platform::fileIdentity(in);
    const std::optional<platform::FileIdentity> output = platform::fileIdentity(out);
    if (input && output && *input == *output)
        return out + " is the input file " + in + "; it cannot be written over while it is read";
    if (!replace && platform::pathExists(out)) return out + " exists; give --force to replace it";
    return std::nullopt;
}

InputWatch::InputWatch(std::string path)
    : path_(std::move(path)), start_(platform::fileState(path_)) {}

std::optional<std::string> InputWatch::change(const std::string& out) const {
    const std::optional<platform::FileState> now = platform::fileState(path_);
    // Two absent states compare equal, so an input missing both times counts as unchanged.
    if (now == start_) return std::nullopt;
    return path_ + " changed while it was read (" +
           (start_ ? std::to_string(start_->size) + " bytes" : std::string("no file")) +
           " at the start, " + (now ? std::to_string(now->size) : std::string("no file")) +
           " now); " + out + " was not written";
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)), target_(path_) {}

OutputFile::~OutputFile() {
    if (!committed_) discard();
}

bool OutputFile::fail(const std::string& what, const std::string& reason) {
    // Keeps the first message: later calls on a failed file would otherwise hide the cause behind
    // "not open".
    if (!failed_) error_ = "cannot " + what + ": " + reason;
    failed_ = true;
    return false;
}

bool OutputFile::create() {
    // The temporary file goes beside the link's target, not beside the link, so the rename stays
    // within one folder. For data/a.bin and process 4711 the first name is
    // data/.a.bin.corvalin-4711-0.tmp.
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
    std::string reason;
    // A hidden name of our own; another run's leftovers are never reused.
    for (unsigned attempt = 0; attempt < 100 && file_ == platform::InvalidFile; ++attempt) {
        temporaryPath_ = folder + "." + name + ".corvalin-" +
                         std::to_string(platform::processId()) + "-" + std::to_string(attempt) +
                         ".tmp";
        // Set first, so that an interrupt between the two cannot leave the file.
        platform::removeOnInterrupt(temporaryPath_);
        file_ = platform::createNewFile(temporaryPath_, reason);
        // Only a name already taken is worth another number; a missing folder or a denied right
        // would fail the same way each time.
        if (file_ == platform::InvalidFile && platform::pathExists(temporaryPath_)) continue;
        if (file_ == platform::InvalidFile) break;
    }
    if (file_ == platform::InvalidFile) {
        platform::removeOnInterrupt("");
        temporaryPath_.clear();
        return fail("write a file in " + (folder.empty() ? std::string(".") : folder), reason);
    }
    buffer_.resize(BufferBytes);
    return true;
}

bool OutputFile::flush() {
    if (failed_) return false;
    if (used_ == 0) return true;
    std::string reason;
    if (!platform::writeFileAt(file_, flushed_, buffer_.data(), used_, reason))
        return fail("write " + temporaryPath_, reason);
    flushed_ += used_;
    used_ = 0;
    return true;
}

bool OutputFile::write(const void* bytes, size_t count) {
    if (failed_ || file_ == platform::InvalidFile) return fail("write " + path_, "not open");
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // With 1,000,000 bytes buffered, a write of 3,000,000 first copies 48,576 to fill and
        // flush the buffer, then sends the other 2,951,424 straight out. Buffered bytes must go
        // first to keep the order.
        if (used_ == 0 && count >= buffer_.size()) {
            // A piece of a buffer or more goes straight out.
            std::string reason;
            if (!platform::writeFileAt(file_, flushed_, next, count, reason))
                return fail("write " + temporaryPath_, reason);
            flushed_ += count;
            return true;
        }
        // This is 0 when filled left the buffer exactly full; the flush below then makes room and
        // the loop goes on.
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
    if (failed_ || file_ == platform::InvalidFile) return fail("write " + path_, "not open");
    // Written as a subtraction, since offset + count could overflow.
    if (offset > size() || count > size() - offset)
        return fail("write " + temporaryPath_, "a rewrite past the end");
    const auto* next = static_cast<const uint8_t*>(bytes);
    if (offset < flushed_) {
        // The range may straddle disk and buffer: with flushed_ at 1,048,576, ten bytes at
        // 1,048,570 put six on disk and four at the buffer's start.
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
    if (failed_ || file_ == platform::InvalidFile || count > buffer_.size()) return nullptr;
    // A flush moves the end back to the buffer's start, so a pointer from an earlier call no
    // longer marks the end.
    if (buffer_.size() - used_ < count && !flush()) return nullptr;
    return buffer_.data() + used_;
}

bool OutputFile::commit() {
    if (committed_) return true;
    if (!flush()) {
        discard();
        return false;
    }
    std::string reason;
    const bool closed = platform::closeFile(file_, reason);
    // Cleared even when closing failed, so that discard does not close the handle a second time.
    file_ = platform::InvalidFile;
    if (!closed) {
        fail("write " + temporaryPath_, reason);
        discard();
        return false;
    }
    if (!platform::replaceFile(temporaryPath_, target_, reason)) {
        fail("rename " + temporaryPath_ + " to " + target_, reason);
        discard();
        return false;
    }
    committed_ = true;
    platform::removeOnInterrupt("");
    return true;
}

void OutputFile::discard() {
    if (file_ != platform::InvalidFile) {
        std::string ignored;
        platform::closeFile(file_, ignored);
        file_ = platform::InvalidFile;
    }
    if (!temporaryPath_.empty()) {
        platform::removeFile(temporaryPath_);
        // Dropped only after the removal, so an interrupt in between still finds the path to
        // remove.
        platform::removeOnInterrupt("");
        temporaryPath_.clear();
    }
    failed_ = true;
}

}  // namespace corvalin
