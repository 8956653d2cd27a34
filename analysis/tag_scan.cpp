// open: the one pass over an FLV file. It checks the file header, walks every
// tag reading only its header and first data byte (plus the bytes the picture
// probe and the MP3 splitter need), indexes the audio and video tags, and then
// runs the finishing steps in their fixed order. What went wrong it answers
// as a status; it knows nothing of the host.
//
// Where a tag claims more bytes than the file holds while the file goes on,
// the header may be damaged rather than the file cut short: the walk goes
// back to the last tag whose previous-tag size confirmed it, looks for the
// tags again from there (tag_search.h), leaves out what it read as tags in
// between and goes on. Where no confirmed tag follows, it ends there as it
// would have. A walk that reaches the end of the file is never changed.

#include "tag_scan.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>

#include "base/byte_order.h"
#include "decoded_sound.h"
#include "flv_format.h"
#include "frame_timing.h"
#include "mp3_frames.h"
#include "picture_probe.h"
#include "read_buffer.h"
#include "stream_formats.h"
#include "stream_sync.h"
#include "tag_search.h"

namespace corvalin {

namespace {

constexpr size_t InitialReadBufferSize = 4096;
// Decoded sound is served as 16-bit samples.
constexpr uint32_t DecodedBitsPerSample = 16;
// The probe needs no more than this many bytes of a video body.
constexpr uint32_t ProbeBytes = 16;

// The index arrays grow by what the walk has seen so far: once an array holds
// this many entries, it grows to the count that the rest of the file would
// add at the density met until here, with a sixteenth to spare.
constexpr size_t EstimateFrom = 512;
// An estimate never grows an array to more than four times what it holds, so
// a file whose dense start promises more than the rest keeps, over-allocates
// no worse than doubling would; nor beyond what the bytes left could hold.
// Only while that is less, it may reach a sixty-fourth of the file's bytes:
// little next to the file, and it spares a large file the chain of copies
// that growing four times at a time from a few thousand entries would make.
constexpr uint64_t EstimateGrowthLimit = 4;
constexpr uint64_t EstimateFileShare = 64;
// A tag takes its 11 header bytes, one data byte and the 4-byte previous-tag
// size; the shortest MPEG audio Layer III frame (8 kbit/s at 24 kHz) is 24
// bytes.
constexpr uint64_t SmallestTagBytes = 16;
constexpr uint64_t SmallestMp3FrameBytes = 24;

// Grows entries to hold `coming` more, with the density of entries in the
// consumed bytes of the file projected over the remaining ones. Below
// EstimateFrom entries the array grows as it would by itself.
template <typename Entry>
void growForEstimate(std::vector<Entry>& entries, size_t coming, int64_t consumed,
                     int64_t remaining, uint64_t leastBytesPerEntry) {
    const size_t count = entries.size();
    if (count < EstimateFrom || consumed <= 0) return;
    const double expected =
        double(count) * double(std::max<int64_t>(remaining, 0)) / double(consumed);
    const uint64_t possible = uint64_t(std::max<int64_t>(remaining, 0)) / leastBytesPerEntry;
    uint64_t more = uint64_t(std::min(expected + expected / 16, double(possible)));
    const uint64_t walked = uint64_t(consumed + std::max<int64_t>(remaining, 0));
    more = std::min<uint64_t>(more, std::max<uint64_t>((EstimateGrowthLimit - 1) * count,
                                                       walked / EstimateFileShare / sizeof(Entry)));
    more = std::max<uint64_t>(more, count / 8 + coming);
    entries.reserve(count + size_t(more));
}

// Makes room in entries for `coming` more. Nearly every call finds the room
// there already, so only that test is made for each tag.
template <typename Entry>
void makeRoom(std::vector<Entry>& entries, size_t coming, int64_t consumed, int64_t remaining,
              uint64_t leastBytesPerEntry) {
    if (entries.capacity() - entries.size() >= coming) [[likely]]
        return;
    growForEstimate(entries, coming, consumed, remaining, leastBytesPerEntry);
}

CodecKind videoCodecFor(uint8_t codecId) {
    switch (codecId) {
        case flv::VideoCodecH263:
            return VideoH263;
        case flv::VideoCodecScreen:
            return VideoScreen;
        case flv::VideoCodecVp6:
            return VideoVp6;
        case flv::VideoCodecVp6Alpha:
            return VideoVp6Alpha;
        case flv::VideoCodecScreen2:
            return VideoScreen2;
        default:
            return VideoNone;
    }
}

CodecKind audioCodecFor(uint8_t soundFormat) {
    switch (soundFormat) {
        case flv::SoundFormatPcm:
            return AudioPcm;
        case flv::SoundFormatAdpcm:
            return AudioAdpcm;
        case flv::SoundFormatMp3:
            return AudioMp3;
        case flv::SoundFormatNellymoser16kMono:
            return AudioNellymoser16kMono;
        case flv::SoundFormatNellymoser8kMono:
            return AudioNellymoser8kMono;
        case flv::SoundFormatNellymoser:
            return AudioNellymoser;
        case flv::SoundFormatG711ALaw:
            return AudioG711ALaw;
        case flv::SoundFormatG711MuLaw:
            return AudioG711MuLaw;
        case flv::SoundFormatSpeex:
            return AudioSpeex;
        default:
            return AudioNone;
    }
}

// Everything one walk learns that is not kept in the record.
class TagWalk {
public:
    explicit TagWalk(FlvFileData& data) : data_(data), buffer_(InitialReadBufferSize) {}

    // Returns false when the file is not FLV; the message is the caller's.
    bool run(int64_t fileSize) {
        fileSize_ = fileSize;
        FileStream& file = data_.file;
        const uint8_t* header = buffer_.fill(file, flv::FileHeaderSize);
        // A file shorter than the signature reads as zeros here and fails.
        if (readBig32(header) != flv::SignatureVersion1) {
            buffer_.release();
            return false;
        }
        int64_t position =
            int64_t(readBig32(header + flv::DataOffsetField)) + flv::PreviousTagSizeBytes;
        firstTag_ = position;
        confirm(position);
        // The previous-tag size that confirms the tag the walk read last, as
        // the file holds it, so that it is compared as it lies. At the first
        // tag and at a tag found again there is none; should the bytes in
        // front of them match all the same, what they confirm is the state
        // the walk is in anyway.
        uint8_t confirming[flv::PreviousTagSizeBytes] = {};
        int64_t searchedFrom = -1;
        for (;;) {
            bool runsPast = false;  // an audio or video tag's data runs past the end
            while (fileSize - position >= int64_t(flv::TagHeadRead)) {
                // The previous-tag size in front of the tag, its header and
                // its flags byte, in one read.
                file.seek(position - flv::PreviousTagSizeBytes);
                const uint8_t* trailer = take(flv::PreviousTagSizeBytes + flv::TagHeadRead);
                const uint8_t* head = trailer + flv::PreviousTagSizeBytes;
                if (std::memcmp(trailer, confirming, sizeof confirming) == 0) confirm(position);
                const flv::TagHeader tag = flv::readTagHeader(head);
                const uint8_t flags = head[flv::FlagsByteField];
                if ((tag.type == flv::TagTypeAudio || tag.type == flv::TagTypeVideo) &&
                    tag.dataSize != 0) {
                    const int64_t bodySize = int64_t(tag.dataSize) - 1;
                    // The bytes after the tag's data.
                    const int64_t after =
                        fileSize - position - int64_t(flv::TagHeadRead) - bodySize;
                    if (after < 0) {
                        runsPast = true;
                        break;
                    }
                    TagEntry entry{uint64_t(position) + flv::TagHeadRead, uint32_t(bodySize),
                                   tag.timestamp};
                    position_ = position;
                    if (tag.type == flv::TagTypeVideo)
                        videoTag(entry, flv::readVideoFlags(flags), uint32_t(bodySize));
                    else
                        audioTag(entry, flags, uint32_t(bodySize),
                                 after >= flv::PreviousTagSizeBytes);
                }
                writeBig32(confirming, tag.dataSize + flv::TagHeaderSize);
                position += int64_t(tag.dataSize) + flv::TagOverhead;
            }
            // A tag of another type whose data runs past the end leaves the
            // position more than a previous-tag size beyond it.
            if (!runsPast && position - fileSize <= flv::PreviousTagSizeBytes) break;
            // A cut, or a damaged header. Each search begins further on than
            // the one before.
            if (confirmedEnd_ == searchedFrom) break;
            searchedFrom = confirmedEnd_;
            const int64_t found = findTagAgain(file, confirmedEnd_, fileSize);
            if (found < 0) break;
            rollBack();
            position = found;
        }
        buffer_.release();
        finishMp3();
        finishDecoded();
        return true;
    }

    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
    AudioProperties audio;

private:
    // The first tag with a known codec id decides the codec for all; later
    // tags are cut by that codec's skip bytes, whatever their own id says.
    // A command frame is indexed where it stands, with its timestamp, but
    // as an empty frame: the editor repeats the picture before instead of
    // handing a byte of command to the decoder.
    //
    // VP6 keeps the size-adjustment byte of the frame the size is read
    // from, and VP6 with alpha the length of every colour frame.
    void videoTag(TagEntry entry, flv::VideoFlags flags, uint32_t bodySize) {
        if (data_.videoCodec == VideoNone) {
            const CodecKind codec = videoCodecFor(flags.codecId);
            if (codec != VideoNone) {
                keepDecisions();
                data_.videoCodec = codec;
            }
        }
        const bool alpha = data_.videoCodec == VideoVp6Alpha;
        uint32_t colourLength = 0;
        if (flags.frameType == flv::FrameTypeCommand) {
            entry.sizeAndFlags = 0;
        } else {
            const uint32_t skip = videoSkipBytes(data_.videoCodec);
            const bool probing = (videoWidth == 0 || videoHeight == 0) && bodySize > skip;
            if (probing || (alpha && bodySize > skip)) {
                const uint32_t wanted = probing ? ProbeBytes : skip;
                const uint32_t count = bodySize < wanted ? bodySize : wanted;
                const uint8_t* bytes = take(count);
                if (probing) {
                    int32_t width = videoWidth, height = videoHeight;
                    probePictureSize(data_.videoCodec, bytes + skip, count - skip, width, height);
                    const uint8_t adjustment = skip != 0 ? bytes[0] : data_.vp6SizeAdjustment;
                    if (width != videoWidth || height != videoHeight ||
                        adjustment != data_.vp6SizeAdjustment) {
                        keepDecisions();
                        videoWidth = width;
                        videoHeight = height;
                        data_.vp6SizeAdjustment = adjustment;
                    }
                }
                if (alpha) colourLength = readBig24(bytes + flv::Vp6SkipBytes);
            }
            entry.payloadOffset += skip;
            entry.sizeAndFlags = bodySize > skip ? bodySize - skip : 0;
            if (flags.frameType == flv::FrameTypeKey) entry.sizeAndFlags |= KeyFrameFlag;
        }
        makeRoom(data_.videoTags, 1, consumed(), remaining(), SmallestTagBytes);
        data_.videoTags.push_back(entry);
        if (alpha) {
            // One beside each entry, the room growing with the entries'; tags
            // before the first of a known codec have no colour frame.
            std::vector<uint32_t>& lengths = data_.colourFrameLengths;
            const std::vector<TagEntry>& tags = data_.videoTags;
            if (lengths.capacity() < tags.capacity()) [[unlikely]]
                lengths.reserve(tags.capacity());
            if (lengths.size() + 1 != tags.size()) [[unlikely]]
                lengths.resize(tags.size() - 1, 0);
            lengths.push_back(colourLength);
        }
    }

    // The first audio flags byte decides the properties, and the first known
    // sound format the codec; once it is MP3, every audio tag's payload goes
    // on the MP3 stream that is cut into frames, and once it is a codec the
    // plug-in decodes, every tag's samples are counted in that codec.
    // trailer: the file holds the previous-tag size after the tag.
    void audioTag(TagEntry entry, uint8_t flags, uint32_t bodySize, bool trailer) {
        if (data_.audioCodec == AudioNone) {
            const flv::AudioFlags first = flv::readAudioFlags(flags);
            const CodecKind codec = audioCodecFor(first.soundFormat);
            if (codec != AudioNone || first.sampleRate != audio.sampleRate ||
                first.bitsPerSample != audio.bitsPerSample ||
                first.channels != audio.channelCount) {
                keepDecisions();
                data_.audioCodec = codec;
                audio.sampleRate = first.sampleRate;
                audio.bitsPerSample = first.bitsPerSample;
                audio.channelCount = first.channels;
                if (decodesAudio(codec)) {
                    decodedFormat_ = decodedFormat(codec, first);
                    sound_.emplace(soundCodecOf(codec), decodedFormat_.channels);
                }
            }
        }
        if (sound_) decodedTag(bodySize);
        if (data_.audioCodec == AudioMp3) {
            // The previous-tag size after the body comes with it: where it
            // confirms the tag, no search can take the tag back, and the
            // splitter needs no copy to return to, nor the frames the tag
            // takes back.
            const uint8_t* body =
                take(size_t(bodySize) + (trailer ? size_t(flv::PreviousTagSizeBytes) : 0));
            uint8_t confirming[flv::PreviousTagSizeBytes];
            writeBig32(confirming, bodySize + 1 + flv::TagHeaderSize);
            const bool confirmed =
                trailer && std::memcmp(body + bodySize, confirming, sizeof confirming) == 0;
            if (!confirmed) [[unlikely]] {
                keepSplitter();
                keepFramesTakenBack(bodySize);
            }
            makeRoom(data_.mp3Frames,
                     (bodySize + Mp3StreamSplitter::CarryCapacity) / SmallestMp3FrameBytes + 1,
                     consumed(), remaining(), SmallestMp3FrameBytes);
            mp3_.addTag(body, bodySize, uint32_t(data_.audioTags.size()), data_.mp3Frames);
        }
        makeRoom(data_.audioTags, 1, consumed(), remaining(), SmallestTagBytes);
        data_.audioTags.push_back(entry);
    }

    // The tag that ends before position is confirmed by its previous-tag
    // size (or position is where the tags begin): what the walk holds now is
    // what a search for the tags goes back to. Nearly every tag comes here,
    // so only the position is noted; what changes seldom is copied when it
    // is about to change (keepDecisions, keepSplitter), and a copy made for
    // an earlier confirmed tag no longer counts.
    void confirm(int64_t position) { confirmedEnd_ = position; }

    // Before a codec, the picture size or the audio properties change in a
    // tag that no previous-tag size confirms yet, they are copied as they
    // stand at the confirmed tag, once.
    void keepDecisions() {
        if (decisionsKeptAt_ == confirmedEnd_) return;
        kept_ = {
            data_.videoCodec, data_.audioCodec,        videoWidth,
            videoHeight,      data_.vp6SizeAdjustment, audio,
            sound_,           decodedFormat_,          data_.soundFirstTag,
        };
        decisionsKeptAt_ = confirmedEnd_;
    }

    // The same for the splitter, before it takes such a tag, and the frames
    // it has found.
    void keepSplitter() {
        if (splitterKeptAt_ == confirmedEnd_) return;
        if (!keptSplitter_) keptSplitter_ = std::make_unique<Mp3StreamSplitter>();
        *keptSplitter_ = mp3_;
        keptMp3Frames_ = data_.mp3Frames.size();
        takenBack_.clear();
        splitterKeptAt_ = confirmedEnd_;
    }

    // The splitter takes back what it found after an ID3v2 header once the
    // stream holds that tag whole, and the header may lie before the
    // confirmed tag: a tag that nothing confirms yet may take back some of
    // the kept frames. Before it does, those are copied, each the first time
    // it goes, so that going back to the confirmed tag finds them again. The
    // kept frames in front of them have not changed since they were kept.
    void keepFramesTakenBack(uint32_t bodySize) {
        const size_t untouched = keptMp3Frames_ - takenBack_.size();
        const size_t left = mp3_.framesLeftBy(bodySize, data_.mp3Frames.size());
        if (left >= untouched) return;
        const auto frames = data_.mp3Frames.begin();
        takenBack_.insert(takenBack_.begin(), frames + std::ptrdiff_t(left),
                          frames + std::ptrdiff_t(untouched));
    }

    // Back to the confirmed tag: what was read as tags since leaves the index.
    // Their entries begin at least a header after the confirmed tag's end,
    // and every earlier one no later than there.
    void rollBack() {
        const uint64_t after = uint64_t(confirmedEnd_) + flv::TagHeadRead;
        for (std::vector<TagEntry>* tags : {&data_.videoTags, &data_.audioTags})
            while (!tags->empty() && tags->back().payloadOffset >= after) tags->pop_back();
        if (decisionsKeptAt_ == confirmedEnd_) {
            data_.videoCodec = kept_.videoCodec;
            data_.audioCodec = kept_.audioCodec;
            videoWidth = kept_.videoWidth;
            videoHeight = kept_.videoHeight;
            data_.vp6SizeAdjustment = kept_.vp6SizeAdjustment;
            audio = kept_.audio;
            sound_ = kept_.sound;
            decodedFormat_ = kept_.decodedFormat;
            data_.soundFirstTag = kept_.soundFirstTag;
        }
        // The colour frame lengths go with their video entries.
        if (data_.colourFrameLengths.size() > data_.videoTags.size())
            data_.colourFrameLengths.resize(data_.videoTags.size());
        // Each audio tag left has its decoded start; the first one gone
        // began where the samples counted stood at the confirmed tag.
        std::vector<uint64_t>& starts = data_.decodedTagStart;
        if (starts.size() > data_.audioTags.size()) {
            decodedSamples_ = starts[data_.audioTags.size()];
            starts.resize(data_.audioTags.size());
        }
        if (splitterKeptAt_ == confirmedEnd_) {
            mp3_ = *keptSplitter_;
            // No fewer are left than those untouched since they were kept.
            data_.mp3Frames.resize(keptMp3Frames_ - takenBack_.size());
            data_.mp3Frames.insert(data_.mp3Frames.end(), takenBack_.begin(), takenBack_.end());
        }
        // The walk is as it was at the confirmed tag again: nothing has
        // changed since that needs keeping.
        decisionsKeptAt_ = splitterKeptAt_ = -1;
    }

    // The flags byte has no rate code for 48, 32 or 24 kHz, so writers put
    // such MP3 under another; the frames say what they are. Where there is
    // no frame, the flags stand.
    void finishMp3() {
        if (data_.audioCodec != AudioMp3) return;
        mp3_.finish(data_.mp3Frames);
        audio.longestMp3Frame = mp3_.longestFrame();
        audio.firstMp3Header = mp3_.firstFrameHeader();
        if (data_.mp3Frames.empty()) return;
        mp3HeaderFormat(mp3_.firstFrameHeader(), audio.sampleRate, audio.channelCount);
    }

    // The samples of one tag of sound the plug-in decodes; the tags before
    // the one that decided the codec hold none of it, and neither do a
    // codec header's.
    // A Speex stream's first packets may set its format or be its header:
    // the counter is kept before it takes them from a tag that nothing
    // confirms yet.
    void decodedTag(uint32_t bodySize) {
        if (!sound_->settled()) keepDecisions();
        const uint32_t needed = sound_->bytesNeeded(bodySize);
        const uint8_t* body = needed != 0 ? take(needed) : nullptr;
        std::vector<uint64_t>& starts = data_.decodedTagStart;
        if (starts.capacity() < data_.audioTags.capacity())
            starts.reserve(data_.audioTags.capacity());
        const auto tag = uint32_t(data_.audioTags.size());
        starts.resize(tag, decodedSamples_);
        starts.push_back(decodedSamples_);
        const codec::SoundPacketCounter::Packet packet = sound_->addPacket(body, bodySize);
        if (packet.header) data_.soundFirstTag = tag + 1;
        decodedSamples_ += packet.samples;
    }

    // Decoded sound is served as 16-bit PCM in the decoder's format, which a
    // Speex header sets where one comes first.
    void finishDecoded() {
        if (!sound_) {
            // A decision a search took back may have left starts behind.
            std::vector<uint64_t>().swap(data_.decodedTagStart);
            return;
        }
        data_.decodedSamples = decodedSamples_;
        data_.audioRefused = sound_->refused() ? 1 : 0;
        data_.audioDecoded = data_.audioRefused ? 0 : 1;
        data_.speexMode = int32_t(sound_->speexMode());
        if (sound_->hasSpeexHeader() && !sound_->refused())
            decodedFormat_ = {uint32_t(sound_->speexHeader().rate),
                              uint32_t(sound_->speexHeader().channels)};
        audio.sampleRate = decodedFormat_.sampleRate;
        audio.channelCount = decodedFormat_.channels;
        audio.bitsPerSample = DecodedBitsPerSample;
    }

    // count bytes at the file's position. Where the stream holds them whole
    // they are used where they lie; otherwise, and when fewer arrive, they go
    // through the read buffer, which grows to fit and zeroes what is missing.
    const uint8_t* take(size_t count) {
        size_t arrived = 0;
        const uint8_t* bytes = data_.file.view(count, &arrived);
        if (bytes && arrived == count) [[likely]]
            return bytes;
        return buffer_.fillAfterView(data_.file, count, bytes ? arrived : 0);
    }

    // The bytes from the first tag to the current one, and those after it.
    int64_t consumed() const { return position_ - firstTag_; }
    int64_t remaining() const { return fileSize_ - position_; }

    // What changes seldom, as it stood where the last confirmed tag ended.
    struct Decisions {
        CodecKind videoCodec;
        CodecKind audioCodec;
        int32_t videoWidth;
        int32_t videoHeight;
        uint8_t vp6SizeAdjustment;
        AudioProperties audio;
        // The counter of decoded sound changes only while a Speex stream's
        // header and comment may still come.
        std::optional<codec::SoundPacketCounter> sound;
        DecodedFormat decodedFormat;
        uint32_t soundFirstTag;
    };

    FlvFileData& data_;
    ReadBuffer buffer_;
    Mp3StreamSplitter mp3_;
    // Where the last confirmed tag's previous-tag size ends.
    int64_t confirmedEnd_ = 0;
    // What was kept, and for the confirmed tag that ends where: a copy is
    // good while no later tag has been confirmed.
    Decisions kept_{};
    int64_t decisionsKeptAt_ = -1;
    std::unique_ptr<Mp3StreamSplitter> keptSplitter_;
    size_t keptMp3Frames_ = 0;
    // The last of the kept frames, those a tag read since took back.
    std::vector<Mp3FrameEntry> takenBack_;
    int64_t splitterKeptAt_ = -1;
    std::optional<codec::SoundPacketCounter> sound_;
    DecodedFormat decodedFormat_;
    uint64_t decodedSamples_ = 0;
    int64_t fileSize_ = 0;
    int64_t firstTag_ = 0;
    int64_t position_ = 0;
};

// The timing analysis inserted empty frames among the entries of videoTags;
// the colour frame lengths, one per scanned entry, move up with their
// entries, and each empty frame gets none. Built in place from the back.
void alignColourFrameLengths(const std::vector<TagEntry>& videoTags,
                             std::vector<uint32_t>& lengths) {
    if (lengths.empty() || lengths.size() == videoTags.size()) return;
    size_t read = lengths.size();
    lengths.resize(videoTags.size(), 0);
    for (size_t write = videoTags.size(); write-- > 0;) {
        const TagEntry& entry = videoTags[write];
        const bool inserted = entry.payloadOffset == 0 && entry.sizeAndFlags == 0;
        lengths[write] = inserted || read == 0 ? 0 : lengths[--read];
    }
}

// VP6 codes whole macroblocks of 16x16 pixels; the adjustment byte says how
// many of the last columns and rows are the encoder's filler, and the
// picture shown is the rest.
void cutVp6Filler(CodecKind codec, uint8_t adjustment, int32_t& width, int32_t& height) {
    if (codec != VideoVp6 && codec != VideoVp6Alpha) return;
    if (width <= 0 || height <= 0) return;
    width -= adjustment >> 4;
    height -= adjustment & 0x0F;
}

// Back to the state of a new record, the open file aside. Frees the arrays
// and throws nothing.
void clearResults(FlvFileData& data) {
    data.videoCodec = VideoNone;
    data.videoFormat = {};
    std::vector<TagEntry>().swap(data.videoTags);
    data.videoBytes = 0;
    data.frameRate = 0.0;
    data.actualFrameRate = 0.0;
    data.maxSyncError = 0.0;
    data.audioCodec = AudioNone;
    std::vector<TagEntry>().swap(data.audioTags);
    std::vector<Mp3FrameEntry>().swap(data.mp3Frames);
    std::vector<uint64_t>().swap(data.audioTagStart);
    data.audioFormat = {};
    data.audioIsMp3 = 0;
    data.audioBytes = 0;
    data.maxAudioTagSize = 0;
    data.samplesPerMp3Frame = 0;
    data.leadInFrames = 0;
    data.leadInStart = 0;
    std::vector<SilenceRun>().swap(data.silence);
    data.silentSamples = 0;
    data.silentMp3Header = 0;
    data.silentMp3FrameLength = 0;
    data.audioDecoded = 0;
    data.audioRefused = 0;
    std::vector<uint64_t>().swap(data.decodedTagStart);
    data.decodedSamples = 0;
    data.soundFirstTag = 0;
    data.speexMode = 0;
    data.vp6SizeAdjustment = 0;
    std::vector<uint32_t>().swap(data.colourFrameLengths);
}

OpenStatus openAndScan(FlvFileData& data, const wchar_t* path) {
    // The host opens an input file once; should it ever open one again, the
    // second open starts over rather than adding to the first index.
    data.file.close();
    clearResults(data);

    if (!path || !data.file.open(path)) return OpenStatus::CannotOpen;
    data.file.seekToEnd();
    const int64_t fileSize = data.file.tell();
    data.file.seek(0);

    TagWalk walk(data);
    if (!walk.run(fileSize)) return OpenStatus::NotFlv;

    // The byte total is taken before the timing analysis may insert empty
    // frames; both headers are stored only once everything else is done.
    data.videoBytes = totalVideoBytes(data.videoTags);
    analyzeFrameTiming(data.videoTags, data.frameRate, data.actualFrameRate, data.maxSyncError);
    alignColourFrameLengths(data.videoTags, data.colourFrameLengths);
    cutVp6Filler(data.videoCodec, data.vp6SizeAdjustment, walk.videoWidth, walk.videoHeight);
    const BITMAPINFOHEADER videoFormat =
        videoFormatHeader(data.videoCodec, walk.videoWidth, walk.videoHeight);
    fillAudioTotals(data);
    const AudioFormat audioFormat = audioFormatHeader(data, walk.audio);
    data.videoFormat = videoFormat;
    data.audioFormat = audioFormat;
    // The editor plays the two streams from their first samples on; this
    // needs the frame timing and the audio totals.
    keepStreamsInTime(data, walk.audio.firstMp3Header);
    return OpenStatus::Opened;
}

}  // namespace

// Rewinds over the bytes a short view delivered and reads them again.
const uint8_t* ReadBuffer::fillAfterView(FileStream& file, size_t count, size_t arrived) {
    if (arrived != 0) file.seek(file.tell() - int64_t(arrived));
    growTo(count);
    return fill(file, count);
}

OpenStatus open(FlvFileData& data, const wchar_t* path) noexcept {
    try {
        return openAndScan(data, path);
    } catch (...) {
        // Only allocations throw in here. No stream is offered from a half-built
        // index, and the record stays one its owner can destroy.
        clearResults(data);
        return OpenStatus::OutOfMemory;
    }
}

}  // namespace corvalin
