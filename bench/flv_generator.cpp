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
    uint64_t count = 0;
    for (const SourceTag& tag : tags) {
        if (tag.type != type) continue;
        if (count == 0) first = tag.timestamp;
        last = tag.timestamp;
        ++count;
    }
    if (count < 2 || last <= first) return 40;
    return uint32_t((last - first) / (count - 1));
}

}  // namespace

bool generateFlv(const GeneratorRequest& request, GeneratedFlv& result, std::string& error) {
    result = {};
    std::ifstream in(request.source, std::ios::binary);
    const std::vector<uint8_t> source{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
    if (source.size() < 13 || source[0] != 'F' || source[1] != 'L' || source[2] != 'V') {
        error = "not an FLV file: " + request.source.string();
        return false;
    }
    const uint64_t dataOffset = readBig32(&source[flv::DataOffsetField]);
    if (dataOffset + PreviousTagSizeBytes > source.size()) {
        error = "FLV header points past the end: " + request.source.string();
        return false;
    }
    const std::vector<uint8_t> fileHeader(source.begin(),
                                          source.begin() + ptrdiff_t(dataOffset + 4));

    // Script tags go out once, at the front; audio and video tags repeat.
    std::vector<SourceTag> scripts;
    std::vector<SourceTag> media;
    for (uint64_t at = dataOffset + PreviousTagSizeBytes; at + TagHeaderBytes <= source.size();) {
        const uint8_t* p = &source[at];
        const flv::TagHeader header = flv::readTagHeader(p);
        const uint32_t size = header.dataSize;
        if (at + TagHeaderBytes + size > source.size()) break;
        SourceTag tag{header.type, header.timestamp, std::vector<uint8_t>(p, p + TagHeaderBytes),
                      std::vector<uint8_t>(p + TagHeaderBytes, p + TagHeaderBytes + size)};
        if (tag.type == TagVideo && request.videoDataBytes > tag.data.size())
            tag.data.resize(request.videoDataBytes, 0);
        (tag.type == TagAudio || tag.type == TagVideo ? media : scripts).push_back(std::move(tag));
        at += TagHeaderBytes + size + PreviousTagSizeBytes;
    }
    if (media.empty()) {
        error = "no audio or video tag in " + request.source.string();
        return false;
    }
    uint32_t firstVideo = 0, lastVideo = 0, firstAudio = 0, lastAudio = 0;
    const uint32_t videoStep = meanStep(media, TagVideo, firstVideo, lastVideo);
    const uint32_t audioStep = meanStep(media, TagAudio, firstAudio, lastAudio);
    // Both streams stay in order across a round's seam.
    const uint32_t shiftPerRound =
        std::max(lastVideo - firstVideo + videoStep, lastAudio - firstAudio + audioStep);

    // The stream's buffer outlives the stream, which flushes into it on close.
    std::vector<char> buffer(1 << 20);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(
        std::fopen(request.target.string().c_str(), "wb"), &std::fclose);
    if (!out) {
        error = "cannot write " + request.target.string();
        return false;
    }
    std::setvbuf(out.get(), buffer.data(), _IOFBF, buffer.size());
    uint64_t written = 0;
    auto put = [&](const void* bytes, size_t count) {
        std::fwrite(bytes, 1, count, out.get());
        written += count;
    };
    auto putTag = [&](const SourceTag& tag, uint32_t timestamp) {
        uint8_t header[TagHeaderBytes];
        std::copy(tag.header.begin(), tag.header.end(), header);
        writeBig24(header + flv::DataSizeField, uint32_t(tag.data.size()));
        writeBig24(header + flv::TimestampField, timestamp & 0xFFFFFF);
        header[flv::TimestampExtensionField] = uint8_t(timestamp >> 24);
        put(header, sizeof header);
        put(tag.data.data(), tag.data.size());
        uint8_t trailer[PreviousTagSizeBytes];
        writeBig32(trailer, uint32_t(TagHeaderBytes + tag.data.size()));
        put(trailer, sizeof trailer);
    };

    put(fileHeader.data(), fileHeader.size());
    for (const SourceTag& tag : scripts) putTag(tag, tag.timestamp);
    // Whole rounds keep the file's make-up the source's; padded video tags
    // are so large that the size is met tag by tag instead.
    const bool wholeRounds = request.videoDataBytes == 0;
    uint32_t shift = 0;
    while (written < request.targetBytes) {
        ++result.rounds;
        for (const SourceTag& tag : media) {
            if (!wholeRounds && written >= request.targetBytes) {
                result.lastRoundComplete = false;
                break;
            }
            putTag(tag, tag.timestamp + shift);
            ++(tag.type == TagVideo ? result.videoTags : result.audioTags);
        }
        shift += shiftPerRound;
    }
    if (std::fflush(out.get()) != 0 || std::ferror(out.get())) {
        error = "cannot write " + request.target.string();
        return false;
    }
    result.bytes = written;
    return true;
}

}  // namespace corvalin::bench
