/*
 * Loads a small FLV file into memory as separate tags and writes them to a new file under new
 * timestamps, either round after round or with a gap in the sound. readSource splits the source
 * into file header, script tags and media tags before a target is opened, so a bad source leaves
 * the target untouched. FlvOut patches sizes and timestamps into a copy of each tag's header and
 * counts the bytes, and that count tells generateFlv when to stop. Callers check opened() before
 * the first put and call finish() last, since write errors surface there.
 */
#include "flv_generator.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "analysis/flv_format.h"
#include "base/byte_order.h"

namespace corvalin::bench {

namespace {

// The file format's numbers, named once for the scan and used here as well.
constexpr uint8_t TagAudio = flv::TagTypeAudio;
constexpr uint8_t TagVideo = flv::TagTypeVideo;
constexpr size_t TagHeaderBytes = flv::TagHeaderSize;
constexpr size_t PreviousTagSizeBytes = flv::PreviousTagSizeBytes;

// The raw header is kept so that the bytes putTag does not patch, such as the type, reach the
// target unchanged. Its size field may be smaller than data once readSource has padded a video
// tag, so putTag takes the size from data.
struct SourceTag {
    uint8_t type;
    uint32_t timestamp;
    std::vector<uint8_t> header;  // the 11 header bytes as in the source
    std::vector<uint8_t> data;
};

// The mean step between consecutive timestamps of one kind of tag, so that
// the next round starts one step after this one ends.
uint32_t meanStep(const std::vector<SourceTag>& tags, uint8_t type, uint32_t& first,
                  uint32_t& last) {
    // Timestamps 0, 33, 67 and 100 give 100 / 3 = 33, rounded down. Without a tag of this type,
    // first and last keep the values the caller gave them.
    uint64_t count = 0;
    for (const SourceTag& tag : tags) {
        if (tag.type != type) continue;
        if (count == 0) first = tag.timestamp;
        last = tag.timestamp;
        ++count;
    }
    // One tag alone, or a span that does not grow, has no step to measure, so 40 ms stands in. The
    // test also keeps the divisor below from being 0.
    if (count < 2 || last <= first) return 40;
    return uint32_t((last - first) / (count - 1));
}

// The source's file header, its script tags and its audio and video tags.
struct SourceFile {
    // Runs up to the first tag, so it includes the 4-byte previous tag size that stands before it.
    std::vector<uint8_t> fileHeader;
    std::vector<SourceTag> scripts;
    std::vector<SourceTag> media;
};

bool readSource(const std::filesystem::path& path, uint32_t videoDataBytes, SourceFile& file,
                std::string& error) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> source{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
    // A path that cannot be opened reads as no bytes and fails here too. The length comes first in
    // the test, so that the signature and the offset field are read only when 13 bytes, a 9-byte
    // header and a 4-byte size, are there.
    if (source.size() < 13 || source[0] != 'F' || source[1] != 'L' || source[2] != 'V') {
        error = "not an FLV file: " + path.string();
        return false;
    }
    // Held in 64 bits, so that adding 4 to an offset near the 32-bit limit cannot wrap round and
    // pass the next test.
    const uint64_t dataOffset = readBig32(&source[flv::DataOffsetField]);
    if (dataOffset + PreviousTagSizeBytes > source.size()) {
        error = "FLV header points past the end: " + path.string();
        return false;
    }
    file.fileHeader.assign(source.begin(), source.begin() + ptrdiff_t(dataOffset + 4));
    for (uint64_t at = dataOffset + PreviousTagSizeBytes; at + TagHeaderBytes <= source.size();) {
        const uint8_t* p = &source[at];
        const flv::TagHeader header = flv::readTagHeader(p);
        const uint32_t size = header.dataSize;
        // A tag cut off by the end of the file is dropped and ends the scan; the tags before it
        // are kept. The last tag may lack the size that follows it, since only header and data are
        // tested.
        if (at + TagHeaderBytes + size > source.size()) break;
        SourceTag tag{header.type, header.timestamp, std::vector<uint8_t>(p, p + TagHeaderBytes),
                      std::vector<uint8_t>(p + TagHeaderBytes, p + TagHeaderBytes + size)};
        // Padding only lengthens: with videoDataBytes at 1000, a tag of 300 bytes gains 700 zeros
        // and one of 1500 stays as it is.
        if (tag.type == TagVideo && videoDataBytes > tag.data.size())
            tag.data.resize(videoDataBytes, 0);
        (tag.type == TagAudio || tag.type == TagVideo ? file.media : file.scripts)
            .push_back(std::move(tag));
        // Steps by the size in the source, not by the padded one, or the scan would lose the tag
        // boundaries. A tag with 100 data bytes moves at by 11 + 100 + 4 = 115.
        at += TagHeaderBytes + size + PreviousTagSizeBytes;
    }
    if (file.media.empty()) {
        error = "no audio or video tag in " + path.string();
        return false;
    }
    return true;
}

// The target, written through a buffer of 1 MiB, tag by tag.
class FlvOut {
public:
    explicit FlvOut(const std::filesystem::path& path)
        : buffer_(1 << 20), file_(std::fopen(path.string().c_str(), "wb"), &std::fclose) {
        // setvbuf has to come before the first write to the stream.
        if (file_) std::setvbuf(file_.get(), buffer_.data(), _IOFBF, buffer_.size());
    }
    bool opened() const { return file_ != nullptr; }
    uint64_t written() const { return written_; }

    // written_ grows by the bytes asked for even when fwrite fails, so a loop that waits for a
    // size still ends on a full disk.
    void put(const void* bytes, size_t count) {
        std::fwrite(bytes, 1, count, file_.get());
        written_ += count;
    }
    void putTag(const SourceTag& tag, uint32_t timestamp) {
        uint8_t header[TagHeaderBytes];
        std::copy(tag.header.begin(), tag.header.end(), header);
        writeBig24(header + flv::DataSizeField, uint32_t(tag.data.size()));
        // The low 24 bits and the top 8 go to separate fields: 0x01000005 is stored as 5 with an
        // extension of 1.
        writeBig24(header + flv::TimestampField, timestamp & 0xFFFFFF);
        header[flv::TimestampExtensionField] = uint8_t(timestamp >> 24);
        put(header, sizeof header);
        put(tag.data.data(), tag.data.size());
        uint8_t trailer[PreviousTagSizeBytes];
        writeBig32(trailer, uint32_t(TagHeaderBytes + tag.data.size()));
        put(trailer, sizeof trailer);
    }
    // The stream's error flag stays set after a failed fwrite, so this one test covers the earlier
    // puts as well as the flush.
    bool finish() { return std::fflush(file_.get()) == 0 && !std::ferror(file_.get()); }

private:
    // The stream's buffer outlives the stream, which flushes into it on close.
    std::vector<char> buffer_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    uint64_t written_ = 0;
};

}  // namespace

bool generateFlv(const GeneratorRequest& request, GeneratedFlv& result, std::string& error) {
    result = {};
    SourceFile source;
    if (!readSource(request.source, request.videoDataBytes, source, error)) return false;
    const std::vector<SourceTag>& media = source.media;
    uint32_t firstVideo = 0, lastVideo = 0, firstAudio = 0, lastAudio = 0;
    const uint32_t videoStep = meanStep(media, TagVideo, firstVideo, lastVideo);
    const uint32_t audioStep = meanStep(media, TagAudio, firstAudio, lastAudio);
    // Both streams stay in order across a round's seam.
    const uint32_t shiftPerRound =
        std::max(lastVideo - firstVideo + videoStep, lastAudio - firstAudio + audioStep);

    FlvOut out(request.target);
    if (!out.opened()) {
        error = "cannot write " + request.target.string();
        return false;
    }
    out.put(source.fileHeader.data(), source.fileHeader.size());
    for (const SourceTag& tag : source.scripts) out.putTag(tag, tag.timestamp);
    // Whole rounds keep the file's make-up the source's; padded video tags
    // are so large that the size is met tag by tag instead.
    const bool wholeRounds = request.videoDataBytes == 0;
    uint32_t shift = 0;
    // If header and scripts take 100 bytes and a round 400, a target of 1000 is passed after three
    // rounds, at 1300 bytes. A target no larger than the header and scripts gives no round.
    while (out.written() < request.targetBytes) {
        ++result.rounds;
        for (const SourceTag& tag : media) {
            if (!wholeRounds && out.written() >= request.targetBytes) {
                result.lastRoundComplete = false;
                break;
            }
            out.putTag(tag, tag.timestamp + shift);
            ++(tag.type == TagVideo ? result.videoTags : result.audioTags);
        }
        // One shift serves both kinds of tag, which keeps sound and picture together. Video from 0
        // to 1000 with a step of 40 needs 1040, audio from 0 to 1010 with a step of 26 needs 1036,
        // so both move by 1040.
        shift += shiftPerRound;
    }
    if (!out.finish()) {
        error = "cannot write " + request.target.string();
        return false;
    }
    result.bytes = out.written();
    return true;
}

bool generatePausedFlv(const PauseRequest& request, GeneratedFlv& result, std::string& error) {
    result = {};
    SourceFile source;
    if (!readSource(request.source, 0, source, error)) return false;
    // These pointers and those in firstSecond point into source.media, which must not change while
    // they are in use.
    const SourceTag* firstPicture = nullptr;
    const SourceTag* smallestPicture = nullptr;
    std::vector<const SourceTag*> firstSecond;
    for (const SourceTag& tag : source.media) {
        if (tag.type == TagVideo) {
            if (!firstPicture) firstPicture = &tag;
            if (!smallestPicture || tag.data.size() < smallestPicture->data.size())
                smallestPicture = &tag;
        } else if (tag.timestamp < 1000) {
            firstSecond.push_back(&tag);
        }
    }
    if (!firstPicture || firstSecond.empty()) {
        error = "no video, or no sound in the first second, in " + request.source.string();
        return false;
    }
    FlvOut out(request.target);
    if (!out.opened()) {
        error = "cannot write " + request.target.string();
        return false;
    }
    out.put(source.fileHeader.data(), source.fileHeader.size());
    // The second pass starts where the first second ends plus the pause: with pauseMs at 3000, a
    // tag at 20 comes again at 4020.
    const uint64_t soundAgain = 1000 + uint64_t(request.pauseMs);
    size_t sound = 0;  // of the tags of the first second, twice over
    for (uint64_t at = 0; at <= request.pictureSpanMs; at += request.pictureStepMs) {
        const uint64_t next = at + request.pictureStepMs;
        // sound carries over from picture to picture, so each sound tag is written once per pass.
        // Tags due before the next picture go out ahead of the current one; the first that is due
        // later ends the loop and waits.
        for (; sound < 2 * firstSecond.size(); ++sound) {
            const bool again = sound >= firstSecond.size();
            const SourceTag& tag = *firstSecond[sound % firstSecond.size()];
            const uint64_t stamp = tag.timestamp + (again ? soundAgain : 0);
            if (stamp >= next) break;
            out.putTag(tag, uint32_t(stamp));
            ++result.audioTags;
        }
        out.putTag(at == 0 ? *firstPicture : *smallestPicture, uint32_t(at));
        ++result.videoTags;
    }
    if (!out.finish()) {
        error = "cannot write " + request.target.string();
        return false;
    }
    result.bytes = out.written();
    return true;
}

}  // namespace corvalin::bench
