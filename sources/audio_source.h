// The audio stream of one opened file, served one of three ways: PCM as
// whole blocks of nBlockAlign bytes out of the audio payloads joined in file
// order, MP3 as one MPEG audio frame per sample, both of which the host
// decodes; and the sound of the codecs the plug-in decodes (ADPCM,
// Nellymoser, G.711, Speex) as the 16-bit PCM samples of its decoder.
#pragma once

#include <memory>

#include "decoded_sound.h"
#include "stream_source.h"

namespace corvalin {

class FlvAudioSource final : public StreamSource<Xst2, Xads, Cdmg> {
public:
    // Takes no reference on the file that owns data; that file outlives the
    // source. Decoded sound gets its own decoders, and none is shared with
    // another source.
    explicit FlvAudioSource(FlvFileData* data);
    ~FlvAudioSource() override;

    void* CORVALIN_CALL findInterface(uint32_t interfaceId) override;

    // Xsts
    void CORVALIN_CALL getStreamInfo(StreamDescription& out) override;
    bool CORVALIN_CALL readSamples(int64_t start, uint32_t count, void* buffer, uint32_t bufferSize,
                                   uint32_t* bytesRead, uint32_t* samplesRead) override;
    const void* CORVALIN_CALL getFormat() override { return &data_->audioFormat; }
    int32_t CORVALIN_CALL getFormatSize() override;

    // Xst2
    void CORVALIN_CALL getStreamInfoV2(StreamDescriptionV2& out) override;

    // Xads. The host's record is neither read nor written.
    void CORVALIN_CALL getAudioInfo(void*) override {}

    // Cdmg: the decoder's rejected units in the reads so far; none for sound
    // the host decodes.
    uint64_t CORVALIN_CALL damagedCount() override;
    int64_t CORVALIN_CALL firstDamagedSample() override;
    int64_t CORVALIN_CALL firstDamagedOffset() override;

private:
    // Where a read starts in the file and what it delivers. A PCM block or an
    // MP3 frame that runs past the end of its tag is gathered from the tags
    // that follow: gatherFrom is then the index of the tag it begins in, and
    // position lies inside that tag.
    static constexpr size_t NotGathered = ~size_t(0);
    struct Span {
        uint64_t position = 0;
        uint32_t bytes = 0;
        uint32_t samples = 0;
        size_t gatherFrom = NotGathered;
    };
    // Where a served sample lies: in a run of silence, with the silent
    // samples the run has left from it and the file's sample the run stands
    // in front of, or at sample of the file's sound, with the samples of the
    // file's sound left before the next run.
    struct Place {
        bool silent;
        uint64_t sample;
        uint64_t left;
        bool firstOfRun = false;
    };
    Place placeOf(uint64_t served) const;
    bool deliverSilence(const Place& place, uint32_t count, void* buffer, uint32_t bufferSize,
                        uint32_t* bytesRead, uint32_t* samplesRead);
    void carryReservoir(const Place& place, uint8_t* frame);
    bool readFileFrame(uint64_t index, uint8_t* out, uint32_t& length);
    Span locateMp3(int64_t start) const;
    Span locatePcm(int64_t start, uint32_t count) const;
    bool deliverGathered(const Span& span, void* buffer, uint32_t bufferSize);
    bool deliverDecoded(int64_t start, uint32_t count, void* buffer, uint32_t bufferSize,
                        uint32_t* bytesRead, uint32_t* samplesRead);

    std::unique_ptr<DecodedSound> decoded_;
};

}  // namespace corvalin
