// The walk over the folders named on the command line: which files it takes,
// in which order, and what it does with links, loops and folders it cannot
// read; and the names that a file system which ignores case takes for one.
#include "cli/output/folder_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/platform/names.h"
#include "support/flv_writer.h"

namespace corvalin {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

std::vector<std::string> relativesOf(const FoundFiles& found) {
    std::vector<std::string> relatives;
    for (const FoundFile& file : found.files) relatives.push_back(file.relative);
    return relatives;
}

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(FolderWalk, TakesFlvNamesInAnyCaseSortedByTheBytesOfTheirPaths) {
    TempFolder folder;
    const fs::path top = folder / "archive";
    fs::create_directories(top / "a" / "b" / "c");
    fs::create_directories(top / "a b");
    for (const char* name :
         {"z.flv", "A.FLV", "a.Flv", "a b/x.flv", "a/x.flv", "a/b/c/deep.flv",
          "\xC3\xA9t\xC3\xA9.flv", "e.flv", "notes.txt", "clip.flv.part", "flv", ".flv"})
        touch(top / name);
    fs::create_directory(top / "folder.flv");  // a folder is walked, never taken as a file
    touch(top / "folder.flv" / "inner.flv");
    // A link to a file is the file, taken once, where the walk meets it first.
    fs::create_symlink(top / "z.flv", top / "link.flv");

    const FoundFiles found = findFlvFiles({top.string()});
    // Capitals before small letters, " " and "." before "/", and UTF-8's
    // lead bytes after ASCII: the order of the bytes, alike on every system.
    EXPECT_EQ(relativesOf(found),
              (std::vector<std::string>{".flv", "A.FLV", "a b/x.flv", "a.Flv", "a/b/c/deep.flv",
                                        "a/x.flv", "e.flv", "folder.flv/inner.flv", "link.flv",
                                        "\xC3\xA9t\xC3\xA9.flv"}));
    ASSERT_EQ(found.files.size(), 10u);
    EXPECT_EQ(found.files[4].path, (top / "a" / "b" / "c" / "deep.flv").string());
    EXPECT_TRUE(found.anyFolder);
    EXPECT_TRUE(found.unreadable.empty());
}

TEST(FolderWalk, NamedFilesAreTakenAsTheyAreAndInTheOrderNamed) {
    TempFolder folder;
    fs::create_directory(folder / "inner");
    touch(folder / "inner" / "b.flv");
    touch(folder / "clip.mp4");
    const std::string missing = (folder / "missing.flv").string();
    const FoundFiles found =
        findFlvFiles({(folder / "clip.mp4").string(), (folder / "inner").string(), missing});
    ASSERT_EQ(found.files.size(), 3u);
    EXPECT_EQ(found.files[0].relative, "clip.mp4");
    EXPECT_EQ(found.files[1].relative, "b.flv");
    EXPECT_EQ(found.files[2].path, missing);  // opening it will say what is wrong
    EXPECT_EQ(found.files[2].relative, "missing.flv");
}

// A file reached twice, through a folder named twice, folders inside each
// other in either order, a file named beside its folder or a hard link, is
// taken once, where it is first found; a path that names no file is kept.
TEST(FolderWalk, EachFileIsTakenOnceWhereverItIsReached) {
    TempFolder folder;
    const fs::path d = folder / "d";
    fs::create_directories(d / "sub");
    touch(d / "a.flv");
    touch(d / "sub" / "b.flv");
    fs::create_hard_link(d / "a.flv", folder / "hard.flv");
    const std::string missing = (folder / "missing.flv").string();
    fs::create_symlink(fs::path("..") / "a.flv", d / "sub" / "soft.flv");
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::vector<std::string> taken;  // their paths, below the test's folder
        // The names of files already taken, as said, with the folder's path
        // left out; and how many files were taken before each was met.
        std::vector<std::pair<std::string, size_t>> namesTaken;
    } const cases[] = {
        {"a folder named twice",
         {"d", "d"},
         {"d/a.flv", "d/sub/b.flv"},
         {{"d/sub/soft.flv: the same file as d/a.flv, taken once", 2}}},
        {"a folder and one inside it",
         {"d", "d/sub"},
         {"d/a.flv", "d/sub/b.flv"},
         {{"d/sub/soft.flv: the same file as d/a.flv, taken once", 2}}},
        {"the inner folder first",
         {"d/sub", "d"},
         {"d/sub/b.flv", "d/sub/soft.flv"},
         {{"d/a.flv: the same file as d/sub/soft.flv, taken once", 2}}},
        {"a file named beside its folder",
         {"d/a.flv", "d"},
         {"d/a.flv", "d/sub/b.flv"},
         {{"d/a.flv: named twice, taken once", 1},
          {"d/sub/soft.flv: the same file as d/a.flv, taken once", 2}}},
        {"by another path",
         {"d/sub/b.flv", "d/../d/sub/b.flv"},
         {"d/sub/b.flv"},
         {{"d/../d/sub/b.flv: the same file as d/sub/b.flv, taken once", 1}}},
        {"a hard link",
         {"hard.flv", "d"},
         {"hard.flv", "d/sub/b.flv"},
         {{"d/a.flv: the same file as hard.flv, taken once", 1},
          {"d/sub/soft.flv: the same file as hard.flv, taken once", 2}}},
        {"no such file, twice", {"missing.flv", "missing.flv"}, {"missing.flv", "missing.flv"}, {}},
    };
    const std::string top = folder.path().string() + "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> paths;
        for (const std::string& path : c.paths) paths.push_back((folder / path).string());
        const FoundFiles found = findFlvFiles(paths);
        // Below the folder, as the walk gives them (fs::relative would
        // follow the link).
        std::vector<std::string> taken;
        for (const FoundFile& file : found.files) taken.push_back(file.path.substr(top.size()));
        EXPECT_EQ(taken, c.taken);
        std::vector<std::pair<std::string, size_t>> namesTaken;
        for (const NameTaken& name : found.namesTaken) {
            std::string text = name.text();
            for (size_t at; (at = text.find(top)) != std::string::npos;) text.erase(at, top.size());
            namesTaken.emplace_back(text, name.before);
        }
        EXPECT_EQ(namesTaken, c.namesTaken);
    }
    // The one taken keeps the path below the folder it was found in.
    const FoundFiles inner = findFlvFiles({(d / "sub").string(), d.string()});
    EXPECT_EQ(relativesOf(inner), (std::vector<std::string>{"b.flv", "soft.flv"}));
}

// A file of a folder that is an FLV file by its first bytes but not by its
// name is left out, and noted; one named directly is taken as it is.
TEST(FolderWalk, FlvFilesLeftOutByTheirNamesAreNoted) {
    TempFolder folder;
    const fs::path top = folder / "top";
    fs::create_directories(top / "sub");
    for (const char* name : {"a.flv", "sub/clip.mp4", "sub/video", "notes.txt"})
        std::ofstream(top / name) << (std::string(name) == "notes.txt" ? "text" : "FLV");
    const auto isFlv = [](const std::string& path) {
        std::ifstream in(path);
        std::string head;
        in >> head;
        return head == "FLV";
    };
    const FoundFiles found =
        findFlvFiles({top.string(), (top / "sub" / "video").string()}, platform::listFolder, isFlv);
    EXPECT_EQ(relativesOf(found), (std::vector<std::string>{"a.flv", "video"}));
    EXPECT_EQ(found.flvNamedOtherwise,
              (std::vector<std::string>{(top / "sub" / "clip.mp4").string(),
                                        (top / "sub" / "video").string()}));
    EXPECT_EQ(flvNamedOtherwiseText(found),
              "FLV files left out by their names (not ending in .flv; name one to take it): 2\n  " +
                  (top / "sub" / "clip.mp4").string() + "\n  " + (top / "sub" / "video").string() +
                  "\n");
    EXPECT_EQ(findFlvFiles({top.string()}).flvNamedOtherwise.size(), 0u) << "nothing without isFlv";
}

TEST(FolderWalk, LinksToFoldersAreNotFollowedAndAnUnreadableFolderIsNoted) {
    TempFolder folder;
    const fs::path top = folder / "top";
    fs::create_directories(top / "sub" / "locked");
    fs::create_directories(folder / "elsewhere");
    touch(top / "sub" / "a.flv");
    touch(top / "sub" / "locked" / "hidden.flv");
    touch(top / "z.flv");
    touch(folder / "elsewhere" / "far.flv");
    fs::create_directory_symlink("..", top / "sub" / "loop");
    fs::create_directory_symlink(folder / "elsewhere", top / "far");

    // The folder that cannot be read fails as a permission does for a user;
    // the test may run as root, who reads every folder.
    const FolderLister list = [&](const std::string& path,
                                  std::vector<platform::FolderEntry>& entries, std::string& error) {
        if (path == (top / "sub" / "locked").string()) {
            error = "Permission denied";
            return false;
        }
        return platform::listFolder(path, entries, error);
    };
    const FoundFiles found = findFlvFiles({top.string()}, list);
    EXPECT_EQ(relativesOf(found), (std::vector<std::string>{"sub/a.flv", "z.flv"}));
    ASSERT_EQ(found.unreadable.size(), 1u);
    EXPECT_EQ(found.unreadable[0].path, (top / "sub" / "locked").string());
    EXPECT_EQ(found.unreadable[0].reason, "Permission denied");
    std::vector<std::string> links = found.linksNotFollowed;
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links,
              (std::vector<std::string>{(top / "far").string(), (top / "sub" / "loop").string()}));

    // Named on the command line, a link to a folder is walked.
    EXPECT_EQ(relativesOf(findFlvFiles({(top / "far").string()})),
              std::vector<std::string>{"far.flv"});
}

// A listing that fails part way (readdir giving up with EOVERFLOW, as a
// 32-bit program without 64-bit folder positions does) is a folder not read
// to its end: it is named, and none of what it listed is taken as if the
// folder held nothing more.
TEST(FolderWalk, AFolderThatFailsPartWayIsNamedAndNothingOfItIsTaken) {
    TempFolder folder;
    const fs::path top = folder / "top";
    fs::create_directories(top / "cut" / "inner");
    touch(top / "cut" / "a.flv");
    touch(top / "cut" / "inner" / "b.flv");
    touch(top / "z.flv");
    const FolderLister list = [&](const std::string& path,
                                  std::vector<platform::FolderEntry>& entries, std::string& error) {
        if (!platform::listFolder(path, entries, error)) return false;
        if (path != (top / "cut").string()) return true;
        entries.resize(1);  // what came before the failure
        error = "Value too large for defined data type";
        return false;
    };
    const FoundFiles found = findFlvFiles({top.string()}, list);
    EXPECT_EQ(relativesOf(found), std::vector<std::string>{"z.flv"});
    ASSERT_EQ(found.unreadable.size(), 1u);
    EXPECT_EQ(found.unreadable[0].path, (top / "cut").string());
    EXPECT_EQ(found.unreadable[0].reason, "Value too large for defined data type");
}

TEST(CaseFolded, NamesThatDifferOnlyInCaseFoldAlike) {
    struct Case {
        const char* a;
        const char* b;
        bool alike;
    };
    const Case cases[] = {
        {"out/Clip.avi", "out/clip.AVI", true},
        {"out/A/x.avi", "out/a/X.avi", true},
        {"Vid\xC3\xA9o.avi", "VID\xC3\x89O.avi", true},  // é and É
        {"\xD0\xBA\xD0\xBB\xD0\xB8\xD0\xBF", "\xD0\x9A\xD0\x9B\xD0\x98\xD0\x9F", true},  // Cyrillic
        {"clip1.avi", "clip2.avi", false},
        {"e.avi", "\xC3\xA9.avi", false},  // e and é are two letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(platform::caseFolded(c.a) == platform::caseFolded(c.b), c.alike);
    }
}

}  // namespace
}  // namespace corvalin
