// The interface tables the editor calls, slot by slot. Each interface is an
// abstract class whose virtual functions are the slots in table order; the
// destructors are protected and non-virtual so that no slot is spent on them.
// Every identifier is four characters, the first in the most significant byte.
#pragma once

#include "abi.h"
#include "records.h"

namespace corvalin {

constexpr uint32_t fourCharacterId(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
           (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

// Slots 0..2 of every table.
class Xunk {
public:
    static constexpr uint32_t id = fourCharacterId('X', 'u', 'n', 'k');
    virtual int32_t CORVALIN_CALL addRef() = 0;
    virtual int32_t CORVALIN_CALL release() = 0;
    virtual void* CORVALIN_CALL findInterface(uint32_t interfaceId) = 0;

protected:
    ~Xunk() = default;
};

class Xifl;
class Xvds;
class Xads;

// The options object of the host's interface; this plug-in never makes one.
class InputOptions;

// Input-file driver.
class Xifd : public Xunk {
public:
    static constexpr uint32_t id = fourCharacterId('X', 'i', 'f', 'd');
    virtual int32_t CORVALIN_CALL detectSignature(const void* header, int32_t headerSize,
                                                  const void* footer, int32_t footerSize,
                                                  int64_t fileSize) = 0;
    virtual bool CORVALIN_CALL createInputFile(uint32_t flags, Xifl** out) = 0;

protected:
    ~Xifd() = default;
};

// Input file.
class Xifl : public Xunk {
public:
    static constexpr uint32_t id = fourCharacterId('X', 'i', 'f', 'l');
    virtual bool CORVALIN_CALL promptOptions(HostWindow parent, InputOptions** out) = 0;
    virtual bool CORVALIN_CALL createOptions(const void* data, uint32_t length,
                                             InputOptions** out) = 0;
    virtual void CORVALIN_CALL open(const wchar_t* path, InputOptions* options) = 0;
    virtual bool CORVALIN_CALL append(const wchar_t* path) = 0;
    virtual void CORVALIN_CALL showInfo(HostWindow parent) = 0;
    virtual bool CORVALIN_CALL getVideoSource(int32_t index, Xvds** out) = 0;
    virtual bool CORVALIN_CALL getAudioSource(int32_t index, Xads** out) = 0;

protected:
    ~Xifl() = default;
};

// Stream source, the primary interface of both sources.
class Xsts : public Xunk {
public:
    static constexpr uint32_t id = fourCharacterId('X', 's', 't', 's');
    virtual void CORVALIN_CALL getStreamInfo(StreamDescription& out) = 0;
    virtual bool CORVALIN_CALL readSamples(int64_t start, uint32_t count, void* buffer,
                                           uint32_t bufferSize, uint32_t* bytesRead,
                                           uint32_t* samplesRead) = 0;
    virtual const void* CORVALIN_CALL getFormat() = 0;
    virtual int32_t CORVALIN_CALL getFormatSize() = 0;
    virtual int32_t CORVALIN_CALL getErrorMode() = 0;
    virtual void CORVALIN_CALL setErrorMode(int32_t mode) = 0;
    virtual bool CORVALIN_CALL isErrorModeSupported(int32_t mode) = 0;
    virtual bool CORVALIN_CALL isVariableRate() = 0;
    virtual int64_t CORVALIN_CALL timeToPosition(int64_t time) = 0;
    virtual int64_t CORVALIN_CALL positionToTime(int64_t position) = 0;

protected:
    ~Xsts() = default;
};

// Second stream-source interface (audio source).
class Xst2 : public Xunk {
public:
    static constexpr uint32_t id = fourCharacterId('X', 's', 't', '2');
    virtual void CORVALIN_CALL getStreamInfoV2(StreamDescriptionV2& out) = 0;

protected:
    ~Xst2() = default;
};

// Video source.
class Xvds : public Xunk {
public:
    static constexpr uint32_t id = fourCharacterId('X', 'v', 'd', 's');
    virtual void CORVALIN_CALL getVideoInfo(VideoDescription& out) = 0;
    virtual bool CORVALIN_CALL createDecoderModel(void** out) = 0;
    virtual bool CORVALIN_CALL createDecoder(void** out) = 0;
    virtual void CORVALIN_CALL getSampleInfo(int64_t sample, SampleDescription& out) = 0;
    virtual bool CORVALIN_CALL isKey(int64_t sample) = 0;
    virtual int64_t CORVALIN_CALL frameForSample(int64_t sample) = 0;
    virtual int64_t CORVALIN_CALL sampleForFrame(int64_t frame) = 0;
    virtual int64_t CORVALIN_CALL realFrame(int64_t frame) = 0;
    virtual int64_t CORVALIN_CALL samplePosition(int64_t sample) = 0;

protected:
    ~Xvds() = default;
};

// Video decoder: what createDecoder of the video source hands out. The host
// gives it each sample it reads and shows the frame buffer it answers.
class Xvde : public Xunk {
public:
    static constexpr uint32_t id = fourCharacterId('X', 'v', 'd', 'e');
    // Decodes one sample (byteCount bytes at input, with decodePadding() spare
    // bytes after them that the host does not zero) and answers the frame
    // buffer's data. A preroll frame is decoded only to reach the target.
    virtual const void* CORVALIN_CALL decodeFrame(const void* input, uint32_t byteCount,
                                                  bool isPreroll, int64_t sampleNumber,
                                                  int64_t targetFrame) = 0;
    virtual uint32_t CORVALIN_CALL decodePadding() = 0;
    virtual void CORVALIN_CALL reset() = 0;
    virtual bool CORVALIN_CALL isFrameBufferValid() = 0;
    virtual const Pixmap& CORVALIN_CALL frameBuffer() = 0;
    virtual bool CORVALIN_CALL setTargetFormat(int32_t format, bool dibAlignment) = 0;
    virtual bool CORVALIN_CALL setDecompressedFormat(const void* bitmapInfoHeader) = 0;
    virtual bool CORVALIN_CALL isDecodable(int64_t sampleNumber) = 0;
    virtual const void* CORVALIN_CALL frameBufferBase() = 0;

protected:
    ~Xvde() = default;
};

// corvalin's own interface, which the editor never asks for: what the
// decoding met so far. The video decoder answers it for the pictures it
// decoded, the audio source for the sound it decoded; corvalin doctor asks
// after reading every sample.
class Cdmg : public Xunk {
public:
    static constexpr uint32_t id = fourCharacterId('C', 'd', 'm', 'g');
    // Frames (pictures, or the codec's own frames or blocks of sound) that
    // the decoder rejected or concealed.
    virtual uint64_t CORVALIN_CALL damagedCount() = 0;
    // The served sample of the first of them and the file offset of its tag;
    // -1 for both while there is none.
    virtual int64_t CORVALIN_CALL firstDamagedSample() = 0;
    virtual int64_t CORVALIN_CALL firstDamagedOffset() = 0;

protected:
    ~Cdmg() = default;
};

// Audio source.
class Xads : public Xunk {
public:
    static constexpr uint32_t id = fourCharacterId('X', 'a', 'd', 's');
    virtual void CORVALIN_CALL getAudioInfo(void* info) = 0;

protected:
    ~Xads() = default;
};

static_assert(Xunk::id == 0x58756E6B);
static_assert(Xifd::id == 0x58696664);
static_assert(Xifl::id == 0x5869666C);
static_assert(Xsts::id == 0x58737473);
static_assert(Xst2::id == 0x58737432);
static_assert(Xvds::id == 0x58766473);
static_assert(Xads::id == 0x58616473);
static_assert(Xvde::id == 0x58766465);

#if defined(_WIN32) && !defined(_WIN64)
// The 32-bit editor calls every slot callee-cleans (__stdcall), the table
// pointer pushed first. A check that fails here is a slot not declared
// CORVALIN_CALL: the editor would pop the wrong number of bytes after it.
static_assert(abi::calleeCleans(&Xunk::addRef));
static_assert(abi::calleeCleans(&Xunk::release));
static_assert(abi::calleeCleans(&Xunk::findInterface));
static_assert(abi::calleeCleans(&Xifd::detectSignature));
static_assert(abi::calleeCleans(&Xifd::createInputFile));
static_assert(abi::calleeCleans(&Xifl::promptOptions));
static_assert(abi::calleeCleans(&Xifl::createOptions));
static_assert(abi::calleeCleans(&Xifl::open));
static_assert(abi::calleeCleans(&Xifl::append));
static_assert(abi::calleeCleans(&Xifl::showInfo));
static_assert(abi::calleeCleans(&Xifl::getVideoSource));
static_assert(abi::calleeCleans(&Xifl::getAudioSource));
static_assert(abi::calleeCleans(&Xsts::getStreamInfo));
static_assert(abi::calleeCleans(&Xsts::readSamples));
static_assert(abi::calleeCleans(&Xsts::getFormat));
static_assert(abi::calleeCleans(&Xsts::getFormatSize));
static_assert(abi::calleeCleans(&Xsts::getErrorMode));
static_assert(abi::calleeCleans(&Xsts::setErrorMode));
static_assert(abi::calleeCleans(&Xsts::isErrorModeSupported));
static_assert(abi::calleeCleans(&Xsts::isVariableRate));
static_assert(abi::calleeCleans(&Xsts::timeToPosition));
static_assert(abi::calleeCleans(&Xsts::positionToTime));
static_assert(abi::calleeCleans(&Xst2::getStreamInfoV2));
static_assert(abi::calleeCleans(&Xvds::getVideoInfo));
static_assert(abi::calleeCleans(&Xvds::createDecoderModel));
static_assert(abi::calleeCleans(&Xvds::createDecoder));
static_assert(abi::calleeCleans(&Xvds::getSampleInfo));
static_assert(abi::calleeCleans(&Xvds::isKey));
static_assert(abi::calleeCleans(&Xvds::frameForSample));
static_assert(abi::calleeCleans(&Xvds::sampleForFrame));
static_assert(abi::calleeCleans(&Xvds::realFrame));
static_assert(abi::calleeCleans(&Xvds::samplePosition));
static_assert(abi::calleeCleans(&Xads::getAudioInfo));
static_assert(abi::calleeCleans(&Xvde::decodeFrame));
static_assert(abi::calleeCleans(&Xvde::decodePadding));
static_assert(abi::calleeCleans(&Xvde::reset));
static_assert(abi::calleeCleans(&Xvde::isFrameBufferValid));
static_assert(abi::calleeCleans(&Xvde::frameBuffer));
static_assert(abi::calleeCleans(&Xvde::setTargetFormat));
static_assert(abi::calleeCleans(&Xvde::setDecompressedFormat));
static_assert(abi::calleeCleans(&Xvde::isDecodable));
static_assert(abi::calleeCleans(&Xvde::frameBufferBase));
static_assert(abi::calleeCleans(&Cdmg::damagedCount));
static_assert(abi::calleeCleans(&Cdmg::firstDamagedSample));
static_assert(abi::calleeCleans(&Cdmg::firstDamagedOffset));
#endif

}  // namespace corvalin
