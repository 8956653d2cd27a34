#include <gtest/gtest.h>

#include <string>

#include "cli/module_loader.h"
#include "decode/bundled_library.h"
#include "host/wide_text.h"

namespace corvalin::decode {
namespace {

TEST(BundledLibrary, HoldsEveryDecoderAndConversionThePlugInNeeds) {
    EXPECT_TRUE(missingDecoders().empty()) << bundledLibraryText();
    EXPECT_TRUE(missingConversions().empty()) << bundledLibraryText();
    EXPECT_EQ(bundledLibraryText().find("without"), std::string::npos) << bundledLibraryText();
}

// The libraries linked are those scripts/libav built from the source version
// it recorded, the Debian revision included, and not another FFmpeg's.
TEST(BundledLibrary, IsTheSourceVersionTheBuildRecorded) {
    std::string version = CORVALIN_LIBAV_VERSION;
    version = version.substr(version.find(':') + 1);  // Debian's epoch is not FFmpeg's
    const std::string expected = "FFmpeg " + version + " (libavcodec ";
    EXPECT_EQ(bundledLibraryText().substr(0, expected.size()), expected) << bundledLibraryText();
}

// What the module tells the host of itself names the same libraries: they
// are linked into it.
TEST(BundledLibrary, TheModuleDescriptionNamesIt) {
    LoadedModule module;
    std::string error;
    ASSERT_TRUE(module.load(fromUtf8(CORVALIN_MODULE_PATH), error)) << error;
    const PluginInfo* const* list = module.pluginList();
    ASSERT_TRUE(list && list[0] && list[0]->description);
    EXPECT_EQ(toUtf8(list[0]->description),
              "Loads Flash Video files. Contains " + bundledLibraryText() + ", LGPL 2.1 or later.");
    // Asked again, the host gets the same record.
    EXPECT_EQ(module.pluginList()[0], list[0]);
}

}  // namespace
}  // namespace corvalin::decode
