// The names of doctor's findings and of the numbers the summary totals from
// them. Both are stable: scripts match on them, so each is written here once
// and the findings, the summary and the help take it from here.
#pragma once

namespace corvalin::inspect {

namespace ids {
// the header
constexpr char HeaderFlags[] = "header-flags";
constexpr char DataOffset[] = "data-offset";
// the structure
constexpr char Truncated[] = "truncated";
constexpr char TagsFoundAgain[] = "tags-found-again";
constexpr char DamagedTag[] = "damaged-tag";
constexpr char PrevTagSize[] = "prev-tag-size";
constexpr char UnknownTag[] = "unknown-tag";
constexpr char TrailingBytes[] = "trailing-bytes";
constexpr char EmptyTags[] = "empty-tags";
constexpr char CommandFrames[] = "command-frames";
constexpr char ReadError[] = "read-error";
// the codecs
constexpr char VideoCodecUnsupported[] = "video-codec-unsupported";
constexpr char AudioCodecUnsupported[] = "audio-codec-unsupported";
constexpr char CodecChange[] = "codec-change";
constexpr char VideoNotDecodable[] = "video-not-decodable";
constexpr char PcmByteOrder[] = "pcm-byte-order";
// the pictures
constexpr char PictureSize[] = "picture-size";
constexpr char PictureSizeChange[] = "picture-size-change";
constexpr char Vp6Crop[] = "vp6-crop";
constexpr char FramesBeforeKeyFrame[] = "frames-before-key-frame";
// the timing
constexpr char TimestampsDecreasing[] = "timestamps-decreasing";
constexpr char TimestampJump[] = "timestamp-jump";
constexpr char EmptyFrames[] = "empty-frames";
constexpr char SyncError[] = "sync-error";
constexpr char ExtendedTimestamp[] = "extended-timestamp";
constexpr char FrameCount[] = "frame-count";
constexpr char StartOffset[] = "start-offset";
constexpr char SoundGap[] = "sound-gap";
constexpr char SoundOverrun[] = "sound-overrun";
constexpr char SyncCount[] = "sync-count";
// MP3
constexpr char Mp3BytesLost[] = "mp3-bytes-lost";
constexpr char Mp3Resync[] = "mp3-resync";
constexpr char Mp3FramesAcrossTags[] = "mp3-frames-across-tags";
constexpr char Id3Tag[] = "id3-tag";
constexpr char Mp3FormatChange[] = "mp3-format-change";
constexpr char Mp3RateMismatch[] = "mp3-rate-mismatch";
// the metadata
constexpr char MetadataMissing[] = "metadata-missing";
constexpr char MetadataMismatch[] = "metadata-mismatch";
constexpr char MetadataDamaged[] = "metadata-damaged";
constexpr char MetadataObject[] = "metadata-object";
// the file as a whole
constexpr char NotFlv[] = "not-flv";
constexpr char CannotOpen[] = "cannot-open";
constexpr char NotOpened[] = "not-opened";
// the decoding, with --decode only
constexpr char PictureDamaged[] = "picture-damaged";
constexpr char SoundDamaged[] = "sound-damaged";
}  // namespace ids

// Every id, under the heading help doctor lists it by.
struct FindingName {
    const char* group;
    const char* id;
};
constexpr FindingName FindingNames[] = {
    {"header", ids::HeaderFlags},
    {"header", ids::DataOffset},
    {"structure", ids::Truncated},
    {"structure", ids::TagsFoundAgain},
    {"structure", ids::DamagedTag},
    {"structure", ids::PrevTagSize},
    {"structure", ids::UnknownTag},
    {"structure", ids::TrailingBytes},
    {"structure", ids::EmptyTags},
    {"structure", ids::CommandFrames},
    {"structure", ids::ReadError},
    {"codecs", ids::VideoCodecUnsupported},
    {"codecs", ids::AudioCodecUnsupported},
    {"codecs", ids::CodecChange},
    {"codecs", ids::VideoNotDecodable},
    {"codecs", ids::PcmByteOrder},
    {"pictures", ids::PictureSize},
    {"pictures", ids::PictureSizeChange},
    {"pictures", ids::Vp6Crop},
    {"pictures", ids::FramesBeforeKeyFrame},
    {"timing", ids::TimestampsDecreasing},
    {"timing", ids::TimestampJump},
    {"timing", ids::EmptyFrames},
    {"timing", ids::SyncError},
    {"timing", ids::ExtendedTimestamp},
    {"timing", ids::FrameCount},
    {"timing", ids::StartOffset},
    {"timing", ids::SoundGap},
    {"timing", ids::SoundOverrun},
    {"timing", ids::SyncCount},
    {"MP3", ids::Mp3BytesLost},
    {"MP3", ids::Mp3Resync},
    {"MP3", ids::Mp3FramesAcrossTags},
    {"MP3", ids::Id3Tag},
    {"MP3", ids::Mp3FormatChange},
    {"MP3", ids::Mp3RateMismatch},
    {"metadata", ids::MetadataMissing},
    {"metadata", ids::MetadataMismatch},
    {"metadata", ids::MetadataDamaged},
    {"metadata", ids::MetadataObject},
    {"the file", ids::NotFlv},
    {"the file", ids::CannotOpen},
    {"the file", ids::NotOpened},
    {"decoding", ids::PictureDamaged},
    {"decoding", ids::SoundDamaged},
};

// The numbers of a finding that the summary adds up, by their JSON names.
namespace number {
constexpr char SecondsLost[] = "secondsLost";  // truncated: the time the lost bytes held
constexpr char Seconds[] = "seconds";  // mp3-bytes-lost: the sound lost; decoding: the first's time
constexpr char Pictures[] = "pictures";  // picture-damaged: the pictures rejected or concealed
constexpr char Frames[] = "frames";      // sound-damaged: the sound frames rejected or concealed
constexpr char FirstFrame[] = "firstFrame";
constexpr char FirstSample[] = "firstSample";
}  // namespace number

}  // namespace corvalin::inspect
