// The picture size that a video frame's own header states, as doctor reads
// it: Sorenson H.263 keeps it in the picture header at the frame's start,
// VP6 in its key frames only, as macroblock rows and columns. doctor reads
// these itself to compare frames with one another; the plug-in's size is
// what it serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvalin::inspect {

struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The size stated by the frame data of an H.263 frame, or of a VP6 frame
// after its skip bytes; nothing when the bytes hold no complete header that
// states one (a VP6 inter frame, an H.263 size code 7, too few bytes).
std::optional<PictureSize> h263PictureSize(const uint8_t* bytes, size_t count);
std::optional<PictureSize> vp6PictureSize(const uint8_t* bytes, size_t count);

// The bytes of a frame's data that the two readers need at most.
constexpr size_t PictureHeaderBytes = 16;

}  // namespace corvalin::inspect
