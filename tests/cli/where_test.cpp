// corvalin where: the PE and ELF headers it reads, and what it says of editor
// folders laid out by the test, with small files that carry nothing but a
// header of the right machine standing in for the editor's programs and for
// the modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/commands/binary_kind.h"
#include "cli/corvalin_program.h"
#include "cli/run_program.h"
#include "support/flv_writer.h"

namespace corvalin::test {
namespace {

namespace fs = std::filesystem;
using namespace binary_constants;

// Stores the low byte first, as PE headers do, so 0x0200 becomes the bytes 00 02. It overwrites in
// place and checks no bounds, so at and at + 1 must already lie inside the bytes.
void put16(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}
// Shifts by 0, 8, 16 and 24 bits, low byte first: 0x400 becomes 00 04 00 00. The four bytes from
// at must already exist. fakePe writes the header's offset through it, and one header test
// overwrites that offset with an impossible one.
void put32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// The smallest file with a PE header: the 64-byte DOS header, whose field at
// 0x3C gives where the header lies, then "PE\0\0" and the 20-byte file header
// that begins with the machine.
Bytes fakePe(uint16_t machine, uint32_t headerAt = 64) {
    // The file ends exactly where the file header does: 64 + 24 = 88 bytes by default, 0x400 + 24
    // = 1048 for the long stub. With no byte to spare, taking off a single one leaves the header
    // incomplete. A headerAt below 64 would make the PE header run into the DOS header.
    Bytes bytes(headerAt + 24, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put32(bytes, 0x3C, headerAt);
    // Only the two letters are written; the two zero bytes that complete the signature are there
    // from the fill.
    bytes[headerAt] = 'P';
    bytes[headerAt + 1] = 'E';
    // The machine follows the 4-byte signature directly, which is offset 68 in the default layout.
    put16(bytes, headerAt + 4, machine);
    return bytes;
}

// The ELF identification and e_type, then e_machine at 18 in the file's byte order.
Bytes fakeElf(uint8_t byteOrder, uint16_t machine) {
    // The byte order lands at index 5, the place that the header test clears through ElfDataOffset
    // to get a file whose machine cannot be read.
    Bytes bytes = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, byteOrder, 1 /* version */};
    // 64 bytes is the length of a 64-bit ELF header. The fill leaves e_type at 16 as zero, so the
    // result can rest on nothing but the identification and the machine.
    bytes.resize(64, 0);
    const bool big = byteOrder == ElfBigEndian;
    // Machine 62 (x86-64) in little-endian order gives 3E 00 at 18 and 19, and machine 183 (ARM64)
    // in big-endian order gives 00 B7. A reader that ignored the byte order would take the second
    // for 0xB700, so the big-endian row fails if the order is not honoured.
    bytes[18] = uint8_t(big ? machine >> 8 : machine);
    bytes[19] = uint8_t(big ? machine : machine >> 8);
    return bytes;
}

// Works on its own copy, so the caller's bytes stay whole. The size has to be below the current
// one: a larger size would append zeros instead of cutting.
Bytes cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// --- the headers ------------------------------------------------------------

TEST(BinaryKind, TellsTheMachineOrNothingForEveryHeader) {
    // Byte 64 is the 'P' of the default layout. The machine field stays a valid i386 one, so only
    // the check of the signature can turn this file down.
    Bytes noSignature = fakePe(PeMachineI386);
    noSignature[64] = 'N';
    Bytes farOffset = fakePe(PeMachineI386);
    // In 32-bit arithmetic 0xFFFFFFF0 + 24 wraps round to 8, which is less than the file's 88
    // bytes. A length check on the wrapped sum would accept the offset and read far outside the
    // buffer, so this row guards the width of that sum.
    put32(farOffset, 0x3C, 0xFFFFFFF0);  // past the end, and past 4 GiB once the header is added
    Bytes unknownOrder = fakeElf(ElfLittleEndian, ElfMachineX8664);
    // The rest is a good x86-64 header. Byte order 0 is neither little- nor big-endian, so the two
    // bytes at 18 have no defined reading and the file has to count as unknown.
    unknownOrder[ElfDataOffset] = 0;

    // The cut rows each stop just short of a byte the reader needs: 63 leaves the DOS header one
    // byte short, 64 + 23 = 87 does the same to the PE file header, and 19 keeps the first byte of
    // the ELF machine but loses the second. A row with {} for its kind expects a default
    // BinaryKind, the result for a file that is not recognised.
    struct Case {
        const char* what;
        Bytes bytes;
        BinaryKind kind;
        // 32 for an i386 PE file and 64 for an x86-64 one. Windows on ARM64 and an ELF file for
        // x86-64 both give 0, so 0 does not mean that the file was not recognised.
        int bits;
        const char* text;
    } const cases[] = {
        {"i386 PE",
         fakePe(PeMachineI386),
         {BinaryFormat::Pe, PeMachineI386},
         32,
         "32-bit Windows (i386)"},
        {"x86-64 PE",
         fakePe(PeMachineAmd64),
         {BinaryFormat::Pe, PeMachineAmd64},
         64,
         "64-bit Windows (x86-64)"},
        {"ARM64 PE",
         fakePe(PeMachineArm64),
         {BinaryFormat::Pe, PeMachineArm64},
         0,
         "Windows on ARM64"},
        {"another machine",
         fakePe(0x0200),
         {BinaryFormat::Pe, 0x0200},
         0,
         "Windows, machine 0x0200"},
        {"a header after a long DOS stub",
         fakePe(PeMachineAmd64, 0x400),
         {BinaryFormat::Pe, PeMachineAmd64},
         64,
         "64-bit Windows (x86-64)"},
        {"little-endian ELF",
         fakeElf(ElfLittleEndian, ElfMachineX8664),
         {BinaryFormat::Elf, ElfMachineX8664},
         0,
         "ELF x86-64"},
        {"big-endian ELF",
         fakeElf(ElfBigEndian, ElfMachineAarch64),
         {BinaryFormat::Elf, ElfMachineAarch64},
         0,
         "ELF ARM64"},
        // Damaged and short files: none is a module we know.
        {"empty", {}, {}, 0, "not a program or module we know"},
        {"only MZ", {'M', 'Z'}, {}, 0, "not a program or module we know"},
        {"a DOS header cut short",
         cut(fakePe(PeMachineI386), 63),
         {},
         0,
         "not a program or module we know"},
        {"a file header cut short",
         cut(fakePe(PeMachineI386), 64 + 23),
         {},
         0,
         "not a program or module we know"},
        {"no PE signature where it points", noSignature, {}, 0, "not a program or module we know"},
        {"a header offset past the end", farOffset, {}, 0, "not a program or module we know"},
        {"an ELF header cut before its machine",
         cut(fakeElf(ElfLittleEndian, 62), 19),
         {},
         0,
         "not a program or module we know"},
        {"an ELF header of no byte order", unknownOrder, {}, 0, "not a program or module we know"},
        {"text", {'F', 'L', 'V', 1, 5, 0, 0, 0, 9}, {}, 0, "not a program or module we know"},
    };
    for (const Case& c : cases) {
        // The checks below are the same lines for every row, so the trace is what tells which
        // header failed.
        SCOPED_TRACE(c.what);
        // The empty row passes size 0 with a pointer that may be null, so the size has to be
        // looked at before any byte is read. The two functions checked after this one get only the
        // kind, not the bytes.
        const BinaryKind kind = identifyBinary(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(windowsBits(kind), c.bits);
        EXPECT_EQ(describeBinary(kind), c.text);
    }
}

// --- where ------------------------------------------------------------------

const Bytes Editor32 = fakePe(PeMachineI386);
// The same bytes as Module64, just as Editor32 equals Module32. What makes a file an editor or a
// module in the layouts is therefore its path alone, and its content tells no more than the build.
const Bytes Editor64 = fakePe(PeMachineAmd64);
const Bytes Module32 = fakePe(PeMachineI386);
const Bytes Module64 = fakePe(PeMachineAmd64);
// A well-formed x86-64 file, but not a Windows one, so its layout expects a warning about the
// format and not about 32 or 64 bits.
const Bytes LinuxModule = fakeElf(ElfLittleEndian, ElfMachineX8664);
// 40 bytes keep the "MZ" but end before the offset field at 0x3C, which is 60. The file begins
// like a program, yet there is no way on to its machine.
const Bytes Damaged = cut(fakePe(PeMachineI386), 40);

// One file of a layout: where it goes and what it holds. Rows are lists of these, so a layout can
// be read off the table without following any code.
struct PlacedFile {
    const char* path;  // from the editor's folder
    // Not owned. It points at one of the constants above, which live until the test program ends,
    // so many rows can share the same content without copying it.
    const Bytes* bytes;
};

// Writes the files of one layout under the folder, which must exist already if the list is empty:
// then nothing is created, as the "nothing at all" row needs.
void lay(const fs::path& folder, const std::vector<PlacedFile>& files) {
    for (const PlacedFile& file : files) {
        // Joining with an absolute path would drop the folder and write outside it, so the paths
        // in the tables must stay relative.
        const fs::path path = folder / file.path;
        // Creates each missing level, two of them for plugins/plugins32/Corvalin.vdplugin. For
        // VirtualDub.exe the parent is the folder itself, and an existing folder is no error.
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the program under test opens the file. Binary mode keeps the bytes as they are on
        // systems that translate line ends.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes->data()), long(file.bytes->size()));
    }
}

// The lines, with @ for the folder's path.
std::string expected(const std::vector<std::string>& lines, const std::string& folder) {
    std::string text;
    // Takes a copy of each line, since the replacement below edits it and the table is const.
    for (std::string line : lines) {
        // The search goes on behind the inserted path. Otherwise an @ in the folder's own name
        // would be replaced again and again without end. With the folder /tmp/x, "folder: @" has
        // its @ at 8 and the next search starts at 14.
        for (size_t at = 0; (at = line.find('@', at)) != std::string::npos; at += folder.size())
            line.replace(at, 1, folder);
        // The last line gets its newline too, so the program's output must end in one to match.
        text += line + "\n";
    }
    return text;
}

// Also serves the VirtualDub 1.10 layout with VirtualDub.exe, since the line holds only the file's
// name and the build read from its header, and both are the same there.
const std::string VirtualDub2 = "editor: VirtualDub.exe, 32-bit Windows (i386)";
const std::string VirtualDub2_64 = "editor: VirtualDub64.exe, 64-bit Windows (x86-64)";
// Where this line is expected, the lines on loading say "the 32-bit editor" without a program name
// in brackets, so those rows spell them out and do not use Loads32 or Loads64.
const std::string NoEditor =
    "editor: none here (no VirtualDub.exe, VirtualDub64.exe or Veedub64.exe), so both builds "
    "are shown";
// Holds only for a 32-bit module in plugins32. The row that puts the 64-bit module there writes
// its own line, because the build comes from the header and not from the folder's name.
const std::string Plugins32Module = "module: plugins32/Corvalin.vdplugin, 32-bit Windows (i386)";
const std::string Plugins64Module = "module: plugins64/Corvalin.vdplugin, 64-bit Windows (x86-64)";
// Names both the build and the program, so it fits just the layouts in which VirtualDub.exe is the
// 32-bit editor and plugins32 is the one place it loads from.
const std::string Loads32 =
    "the 32-bit editor (VirtualDub.exe) would load: plugins32/Corvalin.vdplugin";
const std::string Loads64 =
    "the 64-bit editor (VirtualDub64.exe) would load: plugins64/Corvalin.vdplugin";

// The rows fix how where judges a folder. A build loads from plugins and from the folder of its
// own width, and refuses a module of the other width found in either. A module one folder too
// deep, or beside the editor's program, is listed but not counted as loaded. Lines come in a set
// order: folder, editors, modules, what each build would load, then warnings. A new row has to
// follow that order.
TEST(CliWhere, SaysWhatEachBuildOfTheEditorLoadsAndWarnsOfEveryMisplacedModule) {
    struct Case {
        const char* layout;
        // The order here does not set the order of the output: the row with a copy too deep lays
        // plugins/plugins64 before plugins/plugins32 and expects them reported the other way
        // round.
        std::vector<PlacedFile> files;
        // 1 in exactly the rows that expect a warning line, otherwise 0. A module that no editor
        // there reads is not enough for a 1: a 32-bit one in plugins32 beside Veedub64.exe alone
        // is noted in its module line and the status stays 0.
        int status;
        // The advice that ends a warning depends on the rest of the layout. A 32-bit module in
        // plugins that the 64-bit editor refuses is to be deleted where plugins32 already holds
        // one, and moved into plugins32 where it does not. The text is expected word for word, so
        // a change of wording in the program has to be made here as well.
        std::vector<std::string> lines;  // after "folder: @"
    } const cases[] = {
        {"a VirtualDub2 folder, installed as the README says",
         {{"VirtualDub.exe", &Editor32},
          {"VirtualDub64.exe", &Editor64},
          {"plugins32/Corvalin.vdplugin", &Module32},
          {"plugins64/Corvalin.vdplugin", &Module64}},
         0,
         {VirtualDub2, VirtualDub2_64, Plugins32Module, Plugins64Module, Loads32, Loads64}},
        {"a VirtualDub2 folder with a 32-bit module in plugins as well",
         {{"VirtualDub.exe", &Editor32},
          {"VirtualDub64.exe", &Editor64},
          {"plugins/Corvalin.vdplugin", &Module32},
          {"plugins32/Corvalin.vdplugin", &Module32},
          {"plugins64/Corvalin.vdplugin", &Module64}},
         1,
         {VirtualDub2, VirtualDub2_64, "module: plugins/Corvalin.vdplugin, 32-bit Windows (i386)",
          Plugins32Module, Plugins64Module,
          "the 32-bit editor (VirtualDub.exe) would load: plugins/Corvalin.vdplugin, "
          "plugins32/Corvalin.vdplugin",
          Loads64,
          "warning: the 64-bit editor (VirtualDub64.exe) would refuse plugins/Corvalin.vdplugin, "
          "a 32-bit module, at every start (Cannot load plugin module "
          "\"@/plugins/Corvalin.vdplugin\": this is 32-bit plugin): delete it",
          "warning: the 32-bit editor (VirtualDub.exe) would load two drivers named "
          "\"Tessaline\", from plugins/Corvalin.vdplugin and plugins32/Corvalin.vdplugin: delete "
          "plugins/Corvalin.vdplugin"}},
        {"a VirtualDub2 folder with only a 64-bit module, in plugins",
         {{"VirtualDub.exe", &Editor32},
          {"VirtualDub64.exe", &Editor64},
          {"plugins/Corvalin.vdplugin", &Module64}},
         1,
         {VirtualDub2, VirtualDub2_64, "module: plugins/Corvalin.vdplugin, 64-bit Windows (x86-64)",
          "the 32-bit editor (VirtualDub.exe) would load: nothing",
          "the 64-bit editor (VirtualDub64.exe) would load: plugins/Corvalin.vdplugin",
          "warning: the 32-bit editor (VirtualDub.exe) would refuse plugins/Corvalin.vdplugin, a "
          "64-bit module, at every start (Cannot load plugin module "
          "\"@/plugins/Corvalin.vdplugin\": this is 64-bit plugin): move it into plugins64",
          "warning: the 32-bit editor (VirtualDub.exe) would load no Corvalin.vdplugin: copy the "
          "zip's plugins32 folder into @"}},
        {"a 32-bit VirtualDub 1.10 folder with the module in plugins",
         {{"VirtualDub.exe", &Editor32}, {"plugins/Corvalin.vdplugin", &Module32}},
         0,
         {VirtualDub2, "module: plugins/Corvalin.vdplugin, 32-bit Windows (i386)",
          "the 32-bit editor (VirtualDub.exe) would load: plugins/Corvalin.vdplugin"}},
        {"a 64-bit VirtualDub 1.10 folder, with the 32-bit module copied too",
         {{"Veedub64.exe", &Editor64},
          {"plugins32/Corvalin.vdplugin", &Module32},
          {"plugins64/Corvalin.vdplugin", &Module64}},
         0,
         {"editor: Veedub64.exe, 64-bit Windows (x86-64)",
          Plugins32Module + ", in plugins32, which no editor here reads", Plugins64Module,
          "the 64-bit editor (Veedub64.exe) would load: plugins64/Corvalin.vdplugin"}},
        {"the 64-bit module in the 32-bit editor's folder",
         {{"VirtualDub.exe", &Editor32}, {"plugins32/Corvalin.vdplugin", &Module64}},
         1,
         {VirtualDub2, "module: plugins32/Corvalin.vdplugin, 64-bit Windows (x86-64)",
          "the 32-bit editor (VirtualDub.exe) would load: nothing",
          "warning: the 32-bit editor (VirtualDub.exe) would refuse plugins32/Corvalin.vdplugin, "
          "a 64-bit module, at every start (Cannot load plugin module "
          "\"@/plugins32/Corvalin.vdplugin\": this is 64-bit plugin): move it into plugins64",
          "warning: the 32-bit editor (VirtualDub.exe) would load no Corvalin.vdplugin: copy the "
          "zip's plugins32 folder into @"}},
        {"the editor's build is read from its header, not its name",
         {{"VirtualDub.exe", &Editor64}, {"plugins64/Corvalin.vdplugin", &Module64}},
         0,
         {"editor: VirtualDub.exe, 64-bit Windows (x86-64)", Plugins64Module,
          "the 64-bit editor (VirtualDub.exe) would load: plugins64/Corvalin.vdplugin"}},
        {"the unpacked zip, no editor",
         {{"plugins32/Corvalin.vdplugin", &Module32}, {"plugins64/Corvalin.vdplugin", &Module64}},
         0,
         {NoEditor, Plugins32Module, Plugins64Module,
          "the 32-bit editor would load: plugins32/Corvalin.vdplugin",
          "the 64-bit editor would load: plugins64/Corvalin.vdplugin"}},
        {"no editor, a 32-bit module in plugins",
         {{"plugins/Corvalin.vdplugin", &Module32}},
         1,
         {NoEditor, "module: plugins/Corvalin.vdplugin, 32-bit Windows (i386)",
          "the 32-bit editor would load: plugins/Corvalin.vdplugin",
          "the 64-bit editor would load: nothing",
          "warning: the 64-bit editor would refuse plugins/Corvalin.vdplugin, a 32-bit module, at "
          "every start (Cannot load plugin module \"@/plugins/Corvalin.vdplugin\": this is 32-bit "
          "plugin): move it into plugins32"}},
        {"nothing at all",
         {},
         1,
         {NoEditor, "module: none (no Corvalin.vdplugin in plugins, plugins32 or plugins64)",
          "the 32-bit editor would load: nothing", "the 64-bit editor would load: nothing",
          "warning: no Corvalin.vdplugin here that either build would load: copy the zip's "
          "plugins32 and plugins64 folders into the editor's folder"}},
        {"a Linux module and a damaged one",
         {{"VirtualDub64.exe", &Editor64},
          {"plugins/Corvalin.vdplugin", &Damaged},
          {"plugins64/Corvalin.vdplugin", &LinuxModule}},
         1,
         {VirtualDub2_64, "module: plugins/Corvalin.vdplugin, not a program or module we know",
          "module: plugins64/Corvalin.vdplugin, ELF x86-64",
          "the 64-bit editor (VirtualDub64.exe) would load: nothing",
          "warning: the editor cannot load plugins/Corvalin.vdplugin: it is not a module we "
          "know (damaged, cut short or another kind of file)",
          "warning: the editor cannot load plugins64/Corvalin.vdplugin: it is ELF x86-64, not a "
          "32- or 64-bit Windows module",
          "warning: the 64-bit editor (VirtualDub64.exe) would load no Corvalin.vdplugin: copy the "
          "zip's plugins64 folder into @"}},
        {"a damaged editor program",
         {{"VirtualDub.exe", &Damaged},
          {"plugins32/Corvalin.vdplugin", &Module32},
          {"plugins64/Corvalin.vdplugin", &Module64}},
         1,
         {"editor: VirtualDub.exe, not a program or module we know",
          "editor: no build known, so both builds are shown", Plugins32Module, Plugins64Module,
          "the 32-bit editor would load: plugins32/Corvalin.vdplugin",
          "the 64-bit editor would load: plugins64/Corvalin.vdplugin",
          "warning: the build of VirtualDub.exe is unknown: it is not a program we know "
          "(damaged, cut short or another kind of file)"}},
        // "Copy both into its plugins folder", read plainly: neither build
        // looks inside plugins.
        {"a VirtualDub2 folder with plugins32 and plugins64 copied into plugins",
         {{"VirtualDub.exe", &Editor32},
          {"VirtualDub64.exe", &Editor64},
          {"plugins/plugins32/Corvalin.vdplugin", &Module32},
          {"plugins/plugins64/Corvalin.vdplugin", &Module64}},
         1,
         {VirtualDub2, VirtualDub2_64,
          "module: none (no Corvalin.vdplugin in plugins, plugins32 or plugins64)",
          "module: plugins/plugins32/Corvalin.vdplugin, 32-bit Windows (i386), one folder too "
          "deep, where the editor does not look",
          "module: plugins/plugins64/Corvalin.vdplugin, 64-bit Windows (x86-64), one folder too "
          "deep, where the editor does not look",
          "the 32-bit editor (VirtualDub.exe) would load: nothing",
          "the 64-bit editor (VirtualDub64.exe) would load: nothing",
          "warning: the editor never loads plugins/plugins32/Corvalin.vdplugin: it looks for "
          "plug-ins in plugins, plugins32 and plugins64 beside its program, and in no folder "
          "inside them: move the folder plugins/plugins32 out of plugins, into @, next to plugins",
          "warning: the editor never loads plugins/plugins64/Corvalin.vdplugin: it looks for "
          "plug-ins in plugins, plugins32 and plugins64 beside its program, and in no folder "
          "inside them: move the folder plugins/plugins64 out of plugins, into @, next to "
          "plugins"}},
        {"the zip's plugins32 copied into the editor's plugins32",
         {{"VirtualDub.exe", &Editor32}, {"plugins32/plugins32/Corvalin.vdplugin", &Module32}},
         1,
         {VirtualDub2, "module: none (no Corvalin.vdplugin in plugins, plugins32 or plugins64)",
          "module: plugins32/plugins32/Corvalin.vdplugin, 32-bit Windows (i386), one folder too "
          "deep, where the editor does not look",
          "the 32-bit editor (VirtualDub.exe) would load: nothing",
          "warning: the editor never loads plugins32/plugins32/Corvalin.vdplugin: it looks for "
          "plug-ins in plugins, plugins32 and plugins64 beside its program, and in no folder "
          "inside them: move it up into plugins32"}},
        {"a copy too deep beside the installed one, and a module in the other build's folder",
         {{"VirtualDub64.exe", &Editor64},
          {"plugins64/Corvalin.vdplugin", &Module64},
          {"plugins/plugins64/Corvalin.vdplugin", &Module64},
          {"plugins/plugins32/Corvalin.vdplugin", &Module64},
          {"plugins64/plugins/Corvalin.vdplugin", &Damaged}},
         1,
         {VirtualDub2_64, Plugins64Module,
          "module: plugins/plugins32/Corvalin.vdplugin, 64-bit Windows (x86-64), one folder too "
          "deep, where the editor does not look",
          "module: plugins/plugins64/Corvalin.vdplugin, 64-bit Windows (x86-64), one folder too "
          "deep, where the editor does not look",
          "module: plugins64/plugins/Corvalin.vdplugin, not a program or module we know, one "
          "folder too deep, where the editor does not look",
          Loads64,
          "warning: the editor never loads plugins/plugins32/Corvalin.vdplugin: it looks for "
          "plug-ins in plugins, plugins32 and plugins64 beside its program, and in no folder "
          "inside them: delete it; the one in plugins64 is loaded",
          "warning: the editor never loads plugins/plugins64/Corvalin.vdplugin: it looks for "
          "plug-ins in plugins, plugins32 and plugins64 beside its program, and in no folder "
          "inside them: delete it; the one in plugins64 is loaded",
          "warning: the editor never loads plugins64/plugins/Corvalin.vdplugin: it looks for "
          "plug-ins in plugins, plugins32 and plugins64 beside its program, and in no folder "
          "inside them: move it into plugins32 or plugins64, the folder of the build it is for"}},
        {"no editor, a 64-bit module in plugins/plugins32",
         {{"plugins/plugins32/Corvalin.vdplugin", &Module64}},
         1,
         {NoEditor, "module: none (no Corvalin.vdplugin in plugins, plugins32 or plugins64)",
          "module: plugins/plugins32/Corvalin.vdplugin, 64-bit Windows (x86-64), one folder too "
          "deep, where the editor does not look",
          "the 32-bit editor would load: nothing", "the 64-bit editor would load: nothing",
          "warning: the editor never loads plugins/plugins32/Corvalin.vdplugin: it looks for "
          "plug-ins in plugins, plugins32 and plugins64 beside its program, and in no folder "
          "inside them: move it into plugins64"}},
        {"a module beside the editor's program",
         {{"VirtualDub64.exe", &Editor64},
          {"Corvalin.vdplugin", &Module64},
          {"plugins64/Corvalin.vdplugin", &Module64}},
         1,
         {VirtualDub2_64,
          "module: Corvalin.vdplugin, 64-bit Windows (x86-64), not in a plug-in folder: the "
          "editor does not load it",
          Plugins64Module, Loads64,
          "warning: the editor never loads Corvalin.vdplugin from its own folder, but corvalin "
          "beside it takes this copy instead of the installed one: delete it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        // Made anew for each row, because a file left from the row before would add editor or
        // module lines and could change the status.
        TempFolder folder;
        lay(folder.path(), c.files);
        const ProgramRun run = runProgram(Program, {"where", folder.path().string()});
        EXPECT_EQ(run.status, c.status);
        // Warnings are part of the report in run.out, so run.err stays empty even in the rows that
        // end with status 1.
        EXPECT_EQ(run.err, "");
        // The first line is the same for each layout and is put in front here. Its @ and those
        // inside the warnings are filled in by the same call to expected.
        std::vector<std::string> lines = {"folder: @"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        // The whole text is compared, so an extra, missing or moved line fails the row.
        EXPECT_EQ(run.out, expected(lines, folder.path().string()));
    }
}

// Both runs have to print the same text. The first is told no folder and reports on the one its
// own program file lies in; the second gets the folder with a slash at the end, which must not
// show in the folder line.
TEST(CliWhere, LooksBesideItselfWithoutAFolderAndTakesOneWithAFinalSeparator) {
    TempFolder folder;
    lay(folder.path(),
        {{"VirtualDub64.exe", &Editor64}, {"plugins64/Corvalin.vdplugin", &Module64}});
    const fs::path copy = folder / "corvalin";
    // The program has to lie in the laid-out folder for this, since run from its usual place it
    // would report on whatever is there. A failed copy throws and ends the test before either run.
    // The copy itself gets no line in the expected text.
    fs::copy_file(Program, copy);
    const std::string want =
        expected({"folder: @", VirtualDub2_64, Plugins64Module, Loads64}, folder.path().string());

    const ProgramRun beside = runProgram(copy.string(), {"where"});
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(beside.out, want);
    const ProgramRun named = runProgram(Program, {"where", folder.path().string() + "/"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, want);
}

// Windows names ignore case, so the editor finds Plugins32 and
// VIRTUALDUB.EXE as it finds plugins32 and VirtualDub.exe, and where finds
// them so on a file system that tells cases apart; each is shown by its
// name there.
TEST(CliWhere, FindsNamesInAnyCaseAsWindowsDoes) {
    TempFolder folder;
    // The editor programs, the plug-in folders and one of the module files are spelled differently
    // from the names used elsewhere in these tests. On a file system that ignores case they would
    // be found anyway, so the test proves most where case counts.
    lay(folder.path(), {{"VIRTUALDUB.EXE", &Editor32},
                        {"virtualdub64.exe", &Editor64},
                        {"Plugins32/Corvalin.vdplugin", &Module32},
                        {"PLUGINS64/corvalin.VDPLUGIN", &Module64}});
    const ProgramRun run = runProgram(Program, {"where", folder.path().string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The 32-bit lines come first although PLUGINS64 sorts before Plugins32 byte by byte, so the
    // report cannot simply follow a sorted listing of the folder.
    EXPECT_EQ(run.out, expected({"folder: @", "editor: VIRTUALDUB.EXE, 32-bit Windows (i386)",
                                 "editor: virtualdub64.exe, 64-bit Windows (x86-64)",
                                 "module: Plugins32/Corvalin.vdplugin, 32-bit Windows (i386)",
                                 "module: PLUGINS64/corvalin.VDPLUGIN, 64-bit Windows (x86-64)",
                                 "the 32-bit editor (VIRTUALDUB.EXE) would load: "
                                 "Plugins32/Corvalin.vdplugin",
                                 "the 64-bit editor (virtualdub64.exe) would load: "
                                 "PLUGINS64/corvalin.VDPLUGIN"},
                                folder.path().string()));
}

// The editor's program named instead of its folder is taken for its folder.
TEST(CliWhere, TakesTheFolderOfTheEditorsProgram) {
    TempFolder folder;
    lay(folder.path(),
        {{"VirtualDub64.exe", &Editor64}, {"plugins64/Corvalin.vdplugin", &Module64}});
    // The argument is a file, yet the folder line has to show its parent, giving the same text as
    // if the folder had been named.
    const ProgramRun run = runProgram(Program, {"where", (folder / "VirtualDub64.exe").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected({"folder: @", VirtualDub2_64, Plugins64Module, Loads64},
                                folder.path().string()));
}

// Keeps two failures apart: status 1 for a folder that is not there, status 2 for a command line
// that where does not accept.
TEST(CliWhere, RefusesAMissingFolderAndWrongUse) {
    TempFolder folder;
    // Only the name is built and nothing creates it. Lying inside a folder of the test's own, it
    // cannot meet an existing one by chance.
    const std::string missing = (folder / "no-such-folder").string();
    const ProgramRun run = runProgram(Program, {"where", missing});
    EXPECT_EQ(run.status, 1);
    // Status 1 is also what a layout with warnings gives. The empty run.out and the message in
    // run.err are what set a missing folder apart from it.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "corvalin: " + missing + " does not exist\n");

    // The first list spells out its type so that the compiler can deduce the element type of the
    // whole; the bare braces after it are then converted to it.
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"where", "a", "b"},
                                                  {"where", "--plugin", "x.vdplugin"},
                                                  {"where", "--json"},
                                                  {"where", "--show-report"}}) {
        // Each of the lists has at least two words, so index 1 is there; a new one must keep to
        // that.
        SCOPED_TRACE(wrong[1]);
        const ProgramRun usage = runProgram(Program, wrong);
        EXPECT_EQ(usage.status, 2);
        // Only the hint is looked for, so the text around it may differ from one mistake to the
        // next.
        EXPECT_NE(usage.err.find("Try 'corvalin help where'."), std::string::npos) << usage.err;
    }
    // Help that was asked for is no error: the status is 0 and the text goes to run.out.
    const ProgramRun help = runProgram(Program, {"where", "--help"});
    EXPECT_EQ(help.status, 0);
    // Position 0 means that the output begins with the usage line. If the text were missing, find
    // would return npos and the check would fail as well.
    EXPECT_EQ(help.out.find("usage: corvalin where [FOLDER]"), 0u);
}

}  // namespace
}  // namespace corvalin::test
