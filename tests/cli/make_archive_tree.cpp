// make_archive_tree FOLDER [--locked]: writes the archive of the batch tests
// into FOLDER (made when missing), for the Windows stage to convert under
// Wine beside the native build. --locked adds the folder nobody may read.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "cli/archive_tree.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--locked")) {
        std::fprintf(stderr, "usage: make_archive_tree FOLDER [--locked]\n");
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        corvalin::test::writeArchiveTree(
            argv[1], std::filesystem::path(CORVALIN_SOURCE_DIR) / "samples" / "demo.flv",
            argc == 3);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_archive_tree: %s\n", failure.what());
        return 1;
    }
    return 0;
}
