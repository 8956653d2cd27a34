// What a program or module file is built for, from its first bytes: the
// machine in a Windows PE header, or in an ELF header. corvalin where uses it
// to tell which build of the editor can load a module, as the editor itself
// reads a module's PE header before it loads it. Reads no file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvalin {

namespace binary_constants {

// The DOS header in front of every PE file: "MZ", and at 0x3C the offset of
// the PE signature, which the 20-byte file header follows.
constexpr uint16_t DosMagic = 0x5A4D;  // "MZ", little-endian
constexpr size_t DosHeaderSize = 64;
constexpr size_t PeHeaderOffsetField = 0x3C;
constexpr uint32_t PeSignature = 0x00004550;  // "PE\0\0", little-endian
constexpr size_t PeSignatureSize = 4;
constexpr size_t PeFileHeaderSize = 20;  // machine is its first field

constexpr uint16_t PeMachineI386 = 0x014C;
constexpr uint16_t PeMachineAmd64 = 0x8664;
constexpr uint16_t PeMachineArmNt = 0x01C4;
constexpr uint16_t PeMachineArm64 = 0xAA64;

// The ELF identification: 0x7F "ELF", the class, the byte order; e_machine
// follows e_type at 18.
constexpr uint8_t ElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr size_t ElfDataOffset = 5;
constexpr uint8_t ElfLittleEndian = 1;
constexpr uint8_t ElfBigEndian = 2;
constexpr size_t ElfMachineOffset = 18;

constexpr uint16_t ElfMachine386 = 3;
constexpr uint16_t ElfMachineArm = 40;
constexpr uint16_t ElfMachineX8664 = 62;
constexpr uint16_t ElfMachineAarch64 = 183;

}  // namespace binary_constants

enum class BinaryFormat { Unknown, Pe, Elf };

struct BinaryKind {
    BinaryFormat format = BinaryFormat::Unknown;
    uint16_t machine = 0;  // the PE file header's machine, or the ELF header's e_machine
    friend bool operator==(const BinaryKind&, const BinaryKind&) = default;
};

// How much of a file identifyBinary needs at most: linkers put the PE header
// within the first few hundred bytes, and one placed past this is not a file
// we know.
constexpr size_t BinaryHeadBytes = 64 * 1024;

// bytes are the file's first size bytes (all of it when it is shorter than
// BinaryHeadBytes). A file too short for its header, or with a header that
// points past its end, is Unknown.
BinaryKind identifyBinary(const uint8_t* bytes, size_t size);

// 32 or 64: the build of the Windows editor that loads a module of this kind,
// and that a program of this kind is; 0 for anything else.
int windowsBits(const BinaryKind& kind);

// The kind in a few words: "32-bit Windows (i386)", "64-bit Windows (x86-64)",
// "Windows on ARM64", "ELF x86-64", "not a program or module we know".
std::string describeBinary(const BinaryKind& kind);

}  // namespace corvalin
