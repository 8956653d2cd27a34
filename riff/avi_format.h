// The codes, flags and record sizes of AVI files and of their OpenDML
// extension, with the format's own names.
#pragma once

#include <cstdint>

#include "riff/riff_writer.h"

namespace corvalin::avi::format {

constexpr FourCc Riff = fourCc("RIFF");
constexpr FourCc List = fourCc("LIST");
constexpr FourCc FormAvi = fourCc("AVI ");   // the first RIFF of a file
constexpr FourCc FormAvix = fourCc("AVIX");  // every further RIFF
constexpr FourCc Hdrl = fourCc("hdrl");      // the headers
constexpr FourCc Avih = fourCc("avih");      // the main header
constexpr FourCc Strl = fourCc("strl");      // one stream's headers
constexpr FourCc Strh = fourCc("strh");      // stream header
constexpr FourCc Strf = fourCc("strf");      // stream format
constexpr FourCc Indx = fourCc("indx");      // OpenDML super index
constexpr FourCc Odml = fourCc("odml");      // OpenDML header list
constexpr FourCc Dmlh = fourCc("dmlh");      // OpenDML header
constexpr FourCc Movi = fourCc("movi");      // the data
constexpr FourCc Idx1 = fourCc("idx1");      // the legacy index of the first RIFF
constexpr FourCc Vids = fourCc("vids");      // strh fccType of video
constexpr FourCc Auds = fourCc("auds");      // strh fccType of audio

// Record sizes, without the chunk header.
constexpr uint32_t MainHeaderBytes = 56;         // AVIMAINHEADER
constexpr uint32_t StreamHeaderBytes = 56;       // AVISTREAMHEADER
constexpr uint32_t OdmlHeaderBytes = 248;        // AVIEXTHEADER: dwGrandFrames and reserved words
constexpr uint32_t IndexHeaderBytes = 24;        // the common head of indx and ix## chunks
constexpr uint32_t SuperIndexEntryBytes = 16;    // qwOffset, dwSize, dwDuration
constexpr uint32_t StandardIndexEntryBytes = 8;  // dwOffset, dwSize
constexpr uint32_t LegacyIndexEntryBytes = 16;   // ckid, dwFlags, dwChunkOffset, dwChunkLength

// avih dwFlags.
constexpr uint32_t AvifHasIndex = 0x10;
constexpr uint32_t AvifIsInterleaved = 0x100;

// idx1 dwFlags: the chunk is a key frame.
constexpr uint32_t AviifKeyframe = 0x10;

// bIndexType of the OpenDML indexes.
constexpr uint8_t AviIndexOfIndexes = 0;  // indx: entries point at ix## chunks
constexpr uint8_t AviIndexOfChunks = 1;   // ix##: entries point at data chunks

// In an ix## entry's dwSize, bit 31 marks a chunk that is not a key frame.
constexpr uint32_t StandardIndexDeltaFrame = 0x80000000u;

// strh dwQuality: the default quality.
constexpr uint32_t DefaultQuality = 0xFFFFFFFFu;

}  // namespace corvalin::avi::format
