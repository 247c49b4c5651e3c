#include "batch/batch.h"

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "batch/demo_song.h"
#include "batch/song_dump.h"
#include "core/string_table.h"
#include "engine/engine.h"
#include "engine/file_io.h"
#include "realtime/special_kinds.h"

namespace {

struct BatchOptions {
    bool demo = false;
    bool dump = false;
    bool dumpMaps = false;
    std::string saveFile;
    std::string songFile;
};

// One command-line option: its name, the name of its value (empty for a
// flag), its help line, and what it does to the options.
struct OptionSpec {
    std::string_view name;
    std::string_view valueName;
    std::string_view help;
    void (*apply)(BatchOptions& options, std::string_view value);
};

constexpr OptionSpec kOptionSpecs[] = {
    {"--demo", "", "start from the demo song instead of SONG",
     [](BatchOptions& o, std::string_view) { o.demo = true; }},
    {"--dump", "", "print every event of every track (line format below)",
     [](BatchOptions& o, std::string_view) { o.dump = true; }},
    {"--dump-maps", "", "print the tempo map, the meter/key map and the markers",
     [](BatchOptions& o, std::string_view) { o.dumpMaps = true; }},
    {"--save", "FILE", "save the song when done (.mid/.mff: MIDI file, else a Lumeno song)",
     [](BatchOptions& o, std::string_view file) { o.saveFile = file; }},
};

constexpr std::string_view kUsageHead =
    "usage: velmix-batch [options] [SONG]\n"
    "Opens SONG (a Lumeno song or template, or a MIDI file by its extension\n"
    ".mid or .mff), or a new empty song without one.\n\n"
    "options:\n";

constexpr std::string_view kUsageFormats =
    "\nWith --dump-maps, then --dump, the song is printed on stdout, one line\n"
    "each, fields separated by single blanks, times in ticks:\n"
    "  tempo TIME TEMPO               TEMPO in hundredths of a beat per minute\n"
    "  meter MEASURE BEATS UNIT KEY   UNIT the beat's note value (4 a quarter),\n"
    "                                 KEY sharps (negative: flats)\n"
    "  marker TIME FLAGS \"NAME\"       FLAGS 1 = locked to SMPTE time\n"
    "  TRACK TIME STATUS D1 D2 D3     TRACK 1..256 (track parameter 11 + 1),\n"
    "                                 STATUS two upper-case hex digits, data\n"
    "                                 1, 2 and 3 unsigned decimal\n"
    "  TRACK TIME STATUS text \"TEXT\"  a Text or MCICmd event\n"
    "  TRACK TIME STATUS bytes N      any other special kind: N bytes of data\n"
    "Texts and names are C-escaped (\\\" \\\\ \\n \\t \\ooo); other bytes are as stored.\n";

void printUsage(std::FILE* out) {
    std::fwrite(kUsageHead.data(), 1, kUsageHead.size(), out);
    for (const OptionSpec& spec : kOptionSpecs) {
        std::string left(spec.name);
        if (!spec.valueName.empty()) left += " " + std::string(spec.valueName);
        std::fprintf(out, "  %-18s %.*s\n", left.c_str(), int(spec.help.size()), spec.help.data());
    }
    std::fprintf(out, "  %-18s %s\n", "--help", "this text");
    std::fwrite(kUsageFormats.data(), 1, kUsageFormats.size(), out);
}

const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& spec : kOptionSpecs)
        if (spec.name == name) return &spec;
    return nullptr;
}

enum class ParseResult { kRun, kHelp, kError };

// Options take their value from the next argument or after "=".
ParseResult readOptions(std::span<char*> args, BatchOptions* options) {
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            if (!options->songFile.empty()) {
                std::fprintf(stderr, "velmix-batch: one song at a time\n");
                return ParseResult::kError;
            }
            options->songFile = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") return ParseResult::kHelp;
        const size_t equals = arg.find('=');
        const OptionSpec* spec = findOption(arg.substr(0, equals));
        if (!spec || (spec->valueName.empty() && equals != std::string_view::npos)) {
            std::fprintf(stderr, "velmix-batch: unknown option %.*s\n", int(arg.size()), arg.data());
            return ParseResult::kError;
        }
        std::string_view value;
        if (!spec->valueName.empty()) {
            if (equals != std::string_view::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                std::fprintf(stderr, "velmix-batch: %.*s needs %.*s\n", int(arg.size()), arg.data(),
                             int(spec->valueName.size()), spec->valueName.data());
                return ParseResult::kError;
            }
        }
        spec->apply(*options, value);
    }
    if (options->demo && !options->songFile.empty()) {
        std::fprintf(stderr, "velmix-batch: --demo or SONG, not both\n");
        return ParseResult::kError;
    }
    return ParseResult::kRun;
}

// A MIDI file by its extension only, in any case.
bool isMidiFileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(name.substr(dot));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == ".mid" || ext == ".mff";
}

// The last file error as the program shows it; codes outside 1..10 read as
// "General error". Nothing for -1, which was reported already.
void reportFileError() {
    const int code = engGetLastFileError();
    if (code == kFileErrorReported) return;
    const int text = code >= kFileErrorNoMemory && code <= kFileErrorCannotWrite ? 69 + code : 69 + kFileErrorGeneral;
    std::fprintf(stderr, "Error: %s\n", loadText(text).c_str());
}

SongHandle openSong(const BatchOptions& options) {
    if (options.demo) {
        const SongHandle song = makeDemoSong();
        if (!song) std::fprintf(stderr, "Error: %s\n", loadText(69 + kFileErrorNoMemory).c_str());
        return song;
    }
    if (options.songFile.empty()) {
        const SongHandle song = engNewSong(0);
        if (!song) std::fprintf(stderr, "Error: %s\n", loadText(69 + kFileErrorNoMemory).c_str());
        return song;
    }
    engSetLastFileError(kFileErrorNone);
    const SongHandle song =
        isMidiFileName(options.songFile) ? engLoadMidiFile(options.songFile) : engLoadSong(options.songFile);
    if (!song) reportFileError();
    return song;
}

bool saveSong(SongHandle song, const std::string& path) {
    engSetLastFileError(kFileErrorNone);
    if (engSaveSong(song, path, isMidiFileName(path) ? kSongFileMidi : kSongFileNative)) return true;
    reportFileError();
    return false;
}

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int runWithSong(const BatchOptions& options) {
    const SongHandle song = openSong(options);
    if (!song) return 1;
    if (options.dumpMaps) print(dumpMaps(song));
    if (options.dump) print(dumpEvents(song));
    const bool saved = options.saveFile.empty() || saveSong(song, options.saveFile);
    engFreeSong(song);
    return saved ? 0 : 1;
}

}  // namespace

int runBatch(int argc, char** argv) {
    BatchOptions options;
    const std::span<char*> args(argv + (argc > 0 ? 1 : 0), argc > 1 ? size_t(argc - 1) : 0);
    switch (readOptions(args, &options)) {
        case ParseResult::kHelp: printUsage(stdout); return 0;
        case ParseResult::kError: std::fputs("Try velmix-batch --help.\n", stderr); return 2;
        case ParseResult::kRun: break;
    }
    if (engGetVersion() < 0x400 || engGetVersion() >= 0x500 || engOpen() != 0) {
        std::fprintf(stderr, "velmix-batch: the engine cannot be opened\n");
        return 1;
    }
    if (!registerProgramKinds()) std::fprintf(stderr, "velmix-batch: the special event kinds are not registered\n");
    const int status = runWithSong(options);
    engRelease();
    engClose();
    return status;
}
