// The class behind diagnose(): one object per file, holding the walk, what
// the editor is served and the findings made so far. Each concern's findings
// are made in a file of its own (structure_findings.cpp, codec_findings.cpp,
// picture_findings.cpp, timing_findings.cpp, mp3_findings.cpp,
// pcm_findings.cpp, metadata_findings.cpp), the two summary lines in
// editor_summary.cpp; run() in diagnosis.cpp calls them in turn. Only the
// inspect library includes this header.
#pragma once

#include "analysis/flv_format.h"
#include "inspect/diagnosis.h"
#include "inspect/finding_ids.h"
#include "inspect/finding_text.h"
#include "inspect/sync_plan.h"

namespace corvalin::inspect {

namespace f = corvalin::flv;

// The largest picture side the plug-in's decoder takes.
constexpr int32_t LargestDecodedSide = 4096;

constexpr uint16_t WaveFormatPcm = 1;
constexpr uint16_t WaveFormatMpegLayer3 = 0x55;

class Diagnoser {
public:
    Diagnoser(const FileWalk& walk, const EditorView& editor) : walk_(walk), editor_(editor) {}

    Diagnosis run();

private:
    Finding& add(uint64_t offset, Level level, const char* id, std::string message);
    Diagnosis finish();

    // The highest audio or video timestamp seen, in ms, with the time H.264
    // frames are shown at.
    uint32_t highestTimestamp() const;
    uint32_t lowestFirstTimestamp() const;
    // A video frame's length in ms: the smallest step between two frames.
    double videoStepMs() const { return walk_.video.smallestStep; }
    // What the tags span, in seconds, with one frame added for the last.
    double measuredSeconds() const;
    // The plug-in serves the file's sound decoded, as 16-bit PCM.
    bool decodedSound() const {
        return walk_.decidedSoundFormat != 0xFF && isDecodedSoundFormat(walk_.decidedSoundFormat);
    }
    // A finite number of onMetaData, or null.
    const Amf0Value* metaNumber(const char* name) const;

    // structure_findings.cpp
    void header();
    void structure();
    void cutShort(uint64_t offset, uint64_t available, uint32_t dataSize, uint8_t type);
    std::string damagedHeaderText(uint8_t type, uint32_t dataSize) const;
    void tagsFoundAgain();
    void damagedTag();
    double secondsLost(uint64_t offset, uint64_t lost, bool atLeast) const;
    void emptyTags(const StreamFacts& stream, const char* kind, const char* skipped,
                   const char* flagsOnly);
    void commandFrames();

    // editor_summary.cpp
    void summaries();
    void alignFrames(const ServedVideo& served);
    void planTime();

    // codec_findings.cpp
    void codecs();

    // picture_findings.cpp
    void pictures();
    void vp6Crop();
    // The coded size of VP6 whose size-adjustment byte asks to cut it, or
    // nothing.
    std::optional<PictureSize> vp6CodedSize() const;
    void beforeKeyFrame();

    // pcm_findings.cpp
    void pcm();

    // timing_findings.cpp
    void timing();
    void startOffset();
    bool atFirstSoundTag(uint64_t offset) const;
    std::string longerThanAllowed() const;
    std::string noClockReason() const;
    void soundGaps();
    void servedAsPlanned();
    void decreasing(const StreamFacts& stream, const char* kind, const char* consequence);
    void jump(const StreamFacts& stream, const char* kind);

    // mp3_findings.cpp
    void mp3();
    void rate();

    // metadata_findings.cpp
    void metadata();
    template <typename Mismatch>
    void dataRate(const char* name, const char* kind, uint64_t bytes, double seconds,
                  Mismatch& mismatch);

    const FileWalk& walk_;
    const EditorView& editor_;
    Diagnosis out_;
    bool cut_ = false;  // the file is cut short: its duration and size fall short
    size_t firstInsertedBefore_ = 0;
    SyncPlan plan_;  // how the plug-in keeps picture and sound in time
    int64_t largestErrorSample_ = 0;
    uint64_t largestErrorOffset_ = 0;
};

}  // namespace corvalin::inspect
