#include <gtest/gtest.h>

#include <string>

#include "decode/bundled_library.h"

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

}  // namespace
}  // namespace corvalin::decode
