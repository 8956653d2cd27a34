// make_sound_files FOLDER: writes the files of the sound the plug-in decodes
// and ffmpeg's decode of each (sound_files.h) into FOLDER, made when missing,
// and lists them in FOLDER/sound-files.txt, a line each: the name, the
// largest difference a sample may have from ffmpeg's, the rate and the
// channels. For the Windows stage, which extracts them under Wine.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/sound_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sound_files FOLDER\n");
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        std::string error;
        const auto files = corvalin::test::makeSoundFiles(argv[1], error);
        if (files.empty()) {
            std::fprintf(stderr, "make_sound_files: %s\n", error.c_str());
            return 1;
        }
        std::ofstream list(std::filesystem::path(argv[1]) / "sound-files.txt");
        for (const corvalin::test::SoundFile& file : files)
            list << file.name << ' ' << file.tolerance << ' ' << file.rate << ' ' << file.channels
                 << '\n';
        if (!list) throw std::runtime_error("cannot write the list");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_sound_files: %s\n", failure.what());
        return 1;
    }
    return 0;
}
