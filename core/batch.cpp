/*
 * Runs the command-line tool: reads the options, opens the engine, makes the demo song, prints it
 * if asked and gives everything back. Options are settled before the engine is touched, so a usage
 * error needs no cleanup. The exit status is 0 for success or help, 2 for a usage error and 1 when
 * the engine or the song fails.
 */
#include "core/batch.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "core/demo_song.h"
#include "core/song_dump.h"
#include "engine/engine.h"

namespace {

constexpr const char* kUsage =
    "usage: velmix-batch --demo [--dump]\n"
    "  --demo    make the demo song in memory\n"
    "  --dump    print the song: maps, markers, items, banks, tracks and events\n"
    "  --help    this text\n";

struct Options {
    bool demo = false;
    bool dump = false;
    std::string songFile;
};

// 0 when the options were read, else the exit status.
int readOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--demo") {
            options->demo = true;
        } else if (arg == "--dump") {
            options->dump = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            // Negative means stop without an error; runBatch turns it into exit status 0. Later
            // arguments are not looked at.
            return -1;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "velmix-batch: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else if (options->songFile.empty()) {
            options->songFile = arg;
        } else {
            std::fprintf(stderr, "velmix-batch: one song at a time\n");
            return 2;
        }
    }
    return 0;
}

}  // namespace

int runBatch(int argc, char** argv) {
    Options options;
    if (int status = readOptions(argc, argv, &options)) return status < 0 ? 0 : status;
    if (!options.songFile.empty()) {
        std::fprintf(stderr, "velmix-batch: cannot open %s: reading song files is not built yet\n",
                     options.songFile.c_str());
        return 2;
    }
    if (!options.demo) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Accepts versions 0x400 to 0x4FF. The tests stop at the first failure, so engOpen is not
    // called for a version outside that range.
    if (engGetVersion() < 0x400 || engGetVersion() >= 0x500 || engOpen() != 0) {
        std::fprintf(stderr, "velmix-batch: the engine cannot be opened\n");
        return 1;
    }
    SongHandle song = makeDemoSong();
    if (!song) {
        std::fprintf(stderr, "Out of memory.\n");
        engClose();
        return 1;
    }
    if (options.dump) std::fputs(dumpSong(song).c_str(), stdout);
    // The song is freed while the engine is still open.
    engFreeSong(song);
    engRelease();
    engClose();
    return 0;
}
