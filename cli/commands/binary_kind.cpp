/*
 * Tells which machine a program or module was built for from the first bytes of its file. The
 * first bytes choose between the PE and the ELF reader, and each gives back the machine number
 * only after its size checks hold; anything else comes out as the default Unknown kind. The
 * resulting kind is then turned into the editor's bitness or into words, with no further look at
 * the bytes.
 */
#include "binary_kind.h"

#include <cstdio>
#include <cstring>

#include "base/byte_order.h"

namespace corvalin {

using namespace binary_constants;

namespace {

BinaryKind identifyPe(const uint8_t* bytes, size_t size) {
    if (size < DosHeaderSize) return {};
    // 64-bit arithmetic: the offset is any 32-bit value the file holds.
    const uint64_t signatureAt = readLittle32(bytes + PeHeaderOffsetField);
    // Covers the whole file header, so the machine read just after the signature also lies inside
    // the buffer.
    if (signatureAt + PeSignatureSize + PeFileHeaderSize > size) return {};
    if (readLittle32(bytes + signatureAt) != PeSignature) return {};
    return {BinaryFormat::Pe, readLittle16(bytes + signatureAt + PeSignatureSize)};
}

BinaryKind identifyElf(const uint8_t* bytes, size_t size) {
    // The machine field takes bytes 18 and 19, so 20 bytes are needed; this also covers the byte
    // order at 5.
    if (size < ElfMachineOffset + 2) return {};
    const uint8_t* machine = bytes + ElfMachineOffset;
    switch (bytes[ElfDataOffset]) {
        case ElfLittleEndian:
            return {BinaryFormat::Elf, readLittle16(machine)};
        case ElfBigEndian:
            return {BinaryFormat::Elf, readBig16(machine)};
        default:
            return {};
    }
}

}  // namespace

BinaryKind identifyBinary(const uint8_t* bytes, size_t size) {
    // The size is tested first, so a file of no or one byte is never read past its end.
    if (size >= 2 && readLittle16(bytes) == DosMagic) return identifyPe(bytes, size);
    if (size >= sizeof ElfMagic && std::memcmp(bytes, ElfMagic, sizeof ElfMagic) == 0)
        return identifyElf(bytes, size);
    return {};
}

int windowsBits(const BinaryKind& kind) {
    if (kind.format != BinaryFormat::Pe) return 0;
    if (kind.machine == PeMachineI386) return 32;
    if (kind.machine == PeMachineAmd64) return 64;
    // Both ARM machines end here too, though they are PE files.
    return 0;
}

std::string describeBinary(const BinaryKind& kind) {
    char number[32];
    switch (kind.format) {
        case BinaryFormat::Pe:
            switch (kind.machine) {
                case PeMachineI386:
                    return "32-bit Windows (i386)";
                case PeMachineAmd64:
                    return "64-bit Windows (x86-64)";
                case PeMachineArmNt:
                    return "Windows on 32-bit ARM";
                case PeMachineArm64:
                    return "Windows on ARM64";
            }
            // A PE machine without a name above leaves the inner switch and is shown in
            // hexadecimal, padded to four digits: 0x200 becomes "0x0200".
            std::snprintf(number, sizeof number, "0x%04x", unsigned(kind.machine));
            return std::string("Windows, machine ") + number;
        case BinaryFormat::Elf:
            switch (kind.machine) {
                case ElfMachine386:
                    return "ELF i386";
                case ElfMachineX8664:
                    return "ELF x86-64";
                case ElfMachineArm:
                    return "ELF 32-bit ARM";
                case ElfMachineAarch64:
                    return "ELF ARM64";
            }
            return "ELF, machine " + std::to_string(kind.machine);
        case BinaryFormat::Unknown:
            break;
    }
    return "not a program or module we know";
}

}  // namespace corvalin
