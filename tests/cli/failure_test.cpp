// What a failure says about a file: the path named once, where the line puts
// it, and the reason alone for the files that failed alike; the plug-in's
// message, which names the file at its end, taken apart only there.
#include "cli/output/failure.h"

#include <gtest/gtest.h>

namespace corvalin {
namespace {

struct FailureCase {
    const char* what;
    Failure failure;
    const char* text;        // the line on its own
    const char* aboutInput;  // the line a batch says about in.flv
    const char* alone;       // what the batch groups by
};

TEST(Failure, NamesThePathOnceAndKeepsTheReasonApart) {
    const FailureCase cases[] = {
        {"ours, about the input", Failure::about("in.flv", "the file is empty"),
         "in.flv: the file is empty", "in.flv: the file is empty", "the file is empty"},
        {"ours, about the output", Failure::about("out.avi", "disk full"), "out.avi: disk full",
         "in.flv: out.avi: disk full", "disk full"},
        {"a whole line that names the input", Failure::sentence("in.flv", "in.flv is a folder"),
         "in.flv is a folder", "in.flv: in.flv is a folder", "in.flv is a folder"},
        {"the plug-in's, naming the input at its end",
         Failure::fromPluginMessage("Unable to open file: in.flv", "in.flv"),
         "Unable to open file: in.flv", "Unable to open file: in.flv", "Unable to open file"},
        {"the plug-in's, naming no file",
         Failure::fromPluginMessage("This doesn't appear to be a FLV file.", "in.flv"),
         "This doesn't appear to be a FLV file.",
         "in.flv: This doesn't appear to be a FLV file.", "This doesn't appear to be a FLV file."},
        {"the plug-in's, naming another file at its end",
         Failure::fromPluginMessage("Unable to open file: other.flv", "in.flv"),
         "Unable to open file: other.flv", "in.flv: Unable to open file: other.flv",
         "Unable to open file: other.flv"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.failure.text(), c.text);
        EXPECT_EQ(c.failure.textAbout("in.flv"), c.aboutInput);
        EXPECT_EQ(c.failure.withoutPath(), c.alone);
    }
    EXPECT_TRUE(Failure::fromPluginMessage("Unable to open file: in.flv", "in.flv").fromPlugin);
    EXPECT_FALSE(Failure::about("in.flv", "the file is empty").fromPlugin);
}

}  // namespace
}  // namespace corvalin
