/*
 * Runs one song job from the command line: the arguments become a BatchOptions, the engine is
 * opened, a song is loaded or made, and the requested runs, playing, serving, printing and saving
 * follow in that order. runBatch does the set-up and the clean-up, while runWithSong carries the
 * job and turns the first failure into the exit status. From installOpenedSong on, the song lives
 * in the shared songContext(), which is read again after the runs because one of them may replace
 * it. Boxes and questions go through a HeadlessUiHost that is installed before the song is opened.
 */
#include "batch/batch.h"

#include <cstdio>
#include <optional>
#include <tuple>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_commands.h"
#include "batch/demo_song.h"
#include "batch/playback.h"
#include "batch/serve.h"
#include "batch/song_dump.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/song_lifecycle.h"
#include "core/song_files.h"
#include "core/string_table.h"
#include "core/text_forms.h"
#include "core/ui_host.h"
#include "engine/engine.h"
#include "engine/file_io.h"
#include "mxl/program_files.h"
#include "mxl/run.h"
#include "realtime/kind_handlers.h"
#include "realtime/transport_commands.h"

namespace {

// One MXL run asked for on the command line: a text or a program file.
struct MxlRunRequest {
    bool isFile = false;
    std::string text;   // the program, or the file's name
};

// Filled by the apply functions of kOptionSpecs and only read afterwards. A repeated option
// overwrites its earlier value, except for runs, which collects them all.
struct BatchOptions {
    bool demo = false;
    bool dump = false;
    bool dumpMaps = false;
    bool trace = false;
    bool serve = false;
    std::string saveFile;
    std::string songFile;
    std::string answersFile;
    // Optional, so that an option given with empty text still differs from one not given: --from=
    // does reach parseTime.
    std::optional<std::string> fromText;
    std::optional<std::string> thruText;
    std::vector<MxlRunRequest> runs;   // in command-line order
    DeviceOptions devices;
};

// One command-line option: its names, the name of its value (empty for a
// flag), its help line, and what it does to the options.
struct OptionSpec {
    std::string_view name;
    std::string_view shortName;   // empty when there is none
    std::string_view valueName;
    std::string_view help;
    // A plain function pointer, which a lambda without captures converts to, so the table can be
    // constexpr. A flag's function gets an empty value.
    void (*apply)(BatchOptions& options, std::string_view value);
};

// Both the parser and the help read this table, so a new option is added to the two with one
// entry, and the help lists the entries in this order. --help itself is not here, as readOptions
// handles it directly.
constexpr OptionSpec kOptionSpecs[] = {
    {"--demo", "", "", "start from the demo song instead of SONG",
     [](BatchOptions& o, std::string_view) { o.demo = true; }},
    {"--from", "", "T", "set From to T before the runs (T below)",
     [](BatchOptions& o, std::string_view t) { o.fromText = std::string(t); }},
    {"--thru", "", "T", "set Thru to T before the runs",
     [](BatchOptions& o, std::string_view t) { o.thruText = std::string(t); }},
    {"--eval", "-e", "TEXT", "run the MXL program TEXT",
     [](BatchOptions& o, std::string_view text) { o.runs.push_back({false, std::string(text)}); }},
    {"--run", "-r", "FILE", "run the MXL program file FILE (see below)",
     [](BatchOptions& o, std::string_view file) { o.runs.push_back({true, std::string(file)}); }},
    {"--trace", "", "", "print boxes, status texts, beeps and progress as JSON lines",
     [](BatchOptions& o, std::string_view) { o.trace = true; }},
    {"--answers", "", "FILE", "answer boxes and dialogs from the script FILE",
     [](BatchOptions& o, std::string_view file) { o.answersFile = file; }},
    {"--serve", "", "", "after the runs, serve org.lumeno.ORVANE on D-Bus until Quit or SIGTERM",
     [](BatchOptions& o, std::string_view) { o.serve = true; }},
    {"--dump", "", "", "print every event of every track (line format below)",
     [](BatchOptions& o, std::string_view) { o.dump = true; }},
    {"--dump-maps", "", "", "print the tempo map, the meter/key map and the markers",
     [](BatchOptions& o, std::string_view) { o.dumpMaps = true; }},
    {"--save", "", "FILE", "save the song when done (.mid/.mff: MIDI file, else a Lumeno song)",
     [](BatchOptions& o, std::string_view file) { o.saveFile = file; }},
    {"--play", "", "", "after the runs, play the song to the MIDI output until it ends",
     [](BatchOptions& o, std::string_view) { o.devices.play = true; }},
    {"--midi-out", "", "DEST", "port 1 plays to DEST for this run: synth, jack, alsa:CLIENT:PORT, virtual",
     [](BatchOptions& o, std::string_view destination) { o.devices.midiOut = destination; }},
    {"--jack-connect", "", "NAME", "connect our JACK output of port 1 to the JACK port NAME (client:port)",
     [](BatchOptions& o, std::string_view port) { o.devices.jackConnect = port; }},
    {"--list-ports", "", "", "print every MIDI destination the backends offer (ID, a tab, what it is)",
     [](BatchOptions& o, std::string_view) { o.devices.listPorts = true; }},
    {"--render", "", "FILE", "play the song through the built-in synth into the WAV file FILE",
     [](BatchOptions& o, std::string_view file) { o.devices.renderFile = file; }},
};

constexpr std::string_view kUsageHead =
    "usage: velmix-batch [options] [SONG]\n"
    "Opens SONG (a Lumeno song or template, or a MIDI file by its extension\n"
    ".mid or .mff), or a new empty song without one.\n\n"
    "options:\n";

constexpr std::string_view kUsageRuns =
    "\nThe song is opened, From and Thru are set, the runs of -e and -r take\n"
    "place in the order given, the song is played (--play, --render), then it\n"
    "is printed and saved. Each run's return text is printed on stdout on a\n"
    "line of its own (numbers end in a blank; #ERROR# after an MXL error,\n"
    "which is shown on stderr and does not stop the other runs). A FILE\n"
    "without a \"/\" lies in MXLFileDir; -r . runs AUTOEXEC.MXL from there; an\n"
    "empty FILE asks for it in the Open dialog.\n"
    "From and Thru start at 0 (Thru is inclusive); T is a tick count (digits\n"
    "only) or measure:beat:tick text such as 3:2:0.\n"
    "Boxes go to stderr as \"Caption: text\"; questions take their default\n"
    "answer and dialogs are cancelled unless --answers says otherwise.\n"
    "Playing uses the MIDI devices: port 1 goes to the built-in synth unless\n"
    "--midi-out names another destination; --list-ports shows the IDs.\n"
    "Exit status: 0 when everything took place, 1 when a song, a file, a run\n"
    "or the devices failed, 2 for a wrong command line.\n";

// Describes what dumpMaps and dumpEvents write and has to change along with them.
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

// Four blanks take the place of a short name such as "-e, ", so the long names line up. The left
// part is padded to 23 columns; a longer one pushes its help text to the right instead of being
// cut.
void printUsage(std::FILE* out) {
    std::fwrite(kUsageHead.data(), 1, kUsageHead.size(), out);
    for (const OptionSpec& option : kOptionSpecs) {
        std::string left = option.shortName.empty() ? "    " : std::string(option.shortName) + ", ";
        left += option.name;
        if (!option.valueName.empty()) left += " " + std::string(option.valueName);
        std::fprintf(out, "  %-23s %.*s\n", left.c_str(), int(option.help.size()), option.help.data());
    }
    std::fprintf(out, "  %-23s %s\n", "-h, --help", "this text");
    std::fwrite(kUsageRuns.data(), 1, kUsageRuns.size(), out);
    std::fwrite(kUsageFormats.data(), 1, kUsageFormats.size(), out);
}

// Takes the name without any =value. The empty check keeps an empty name from matching the options
// that have no short one.
const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& option : kOptionSpecs)
        if (option.name == name || (!option.shortName.empty() && option.shortName == name)) return &option;
    return nullptr;
}

enum class ParseResult { kRun, kHelp, kError };

// Options take their value from the next argument or after "=".
ParseResult readOptions(std::span<char*> args, BatchOptions* options) {
    // Set by --, after which a word with a leading dash is taken as a song name too.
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
        // Splits at the first = only: --eval=a=b gives the name --eval and the value a=b. Without
        // one, substr up to npos is the whole word.
        const size_t equals = arg.find('=');
        const OptionSpec* option = findOption(arg.substr(0, equals));
        if (!option || (option->valueName.empty() && equals != std::string_view::npos)) {
            std::fprintf(stderr, "velmix-batch: unknown option %.*s\n", int(arg.size()), arg.data());
            return ParseResult::kError;
        }
        std::string_view value;
        if (!option->valueName.empty()) {
            if (equals != std::string_view::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next word is taken whatever it looks like: in -e --dump the program text is
                // --dump, and no dump is asked for.
                value = args[++i];
            } else {
                std::fprintf(stderr, "velmix-batch: %.*s needs %.*s\n", int(arg.size()), arg.data(),
                             int(option->valueName.size()), option->valueName.data());
                return ParseResult::kError;
            }
        }
        option->apply(*options, value);
    }
    if (options->demo && !options->songFile.empty()) {
        std::fprintf(stderr, "velmix-batch: --demo or SONG, not both\n");
        return ParseResult::kError;
    }
    return ParseResult::kRun;
}

// The last file error as the program shows it; a failure without a code
// reads as "General error". Nothing for -1, which was reported already.
void reportFileError() {
    const int code = engGetLastFileError();
    if (code == kFileErrorReported) return;
    int text = fileErrorTextNumber(code);
    if (!text) text = fileErrorTextNumber(kFileErrorGeneral);
    std::fprintf(stderr, "Error: %s\n", loadText(text).c_str());
}

SongHandle openSong(const BatchOptions& options) {
    if (options.demo) {
        const SongHandle song = makeDemoSong();
        // Whatever made this fail, it is shown as out of memory; the last file error is not asked.
        if (!song) std::fprintf(stderr, "Error: %s\n", loadText(69 + kFileErrorNoMemory).c_str());
        return song;
    }
    if (options.songFile.empty()) {
        const SongHandle song = engNewSong(0);
        if (!song) std::fprintf(stderr, "Error: %s\n", loadText(69 + kFileErrorNoMemory).c_str());
        return song;
    }
    // Cleared first, so that a load that fails without setting a code is not reported with the
    // code of an earlier failure.
    engSetLastFileError(kFileErrorNone);
    const SongHandle song =
        isMidiFileName(options.songFile) ? engLoadMidiFile(options.songFile) : engLoadSong(options.songFile);
    if (!song) reportFileError();
    return song;
}

// The name alone decides the format: .mid and .mff give a MIDI file, anything else a native song.
bool saveSong(SongHandle song, const std::string& path) {
    engSetLastFileError(kFileErrorNone);
    if (engSaveSong(song, path, isMidiFileName(path) ? kSongFileMidi : kSongFileNative)) return true;
    reportFileError();
    return false;
}

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The context's song from here on: MXL runs work on it and may replace it.
bool installOpenedSong(SongHandle song, const BatchOptions& options) {
    SongContext& ctx = songContext();
    ctx.selection = &ctx.trackViewSelection;
    // The demo song gets an empty path, as it comes from no file. On false the caller still has to
    // free the song.
    if (!installSong({.song = song, .path = options.demo ? std::string_view() : options.songFile})) return false;
    transportSongLoaded();
    return true;
}

// Digits only: ticks. Anything else: measure:beat:tick in the song's meter.
std::optional<uint32_t> parseTime(std::string_view text) {
    const bool ticks = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (ticks) {
        // At most 8 digits, which keeps stoul in range: 99999999 still fits 32 bits and is then
        // held against kMaxTime. Leading zeros count, so 000000480 is refused.
        if (text.size() > 8) return std::nullopt;
        const uint32_t value = static_cast<uint32_t>(std::stoul(std::string(text)));
        if (value > kMaxTime) return std::nullopt;
        return value;
    }
    // The song has to be in the context by now, because its meter decides how many ticks a text
    // such as 3:2:0 stands for.
    const ParsedValue parsed = parseValue(kFormMbt, text, FormContext{.song = songContext().song});
    if (!parsed.value || *parsed.value < 0) return std::nullopt;
    return static_cast<uint32_t>(*parsed.value);
}

// 0 when set, else the exit status.
int setFromThru(const BatchOptions& options) {
    std::optional<uint32_t> from;
    std::optional<uint32_t> thru;
    // Both texts are parsed and compared before either time is set, so a bad --thru leaves From
    // untouched as well.
    for (const auto& [text, time, name] : {std::tuple{&options.fromText, &from, "--from"},
                                           std::tuple{&options.thruText, &thru, "--thru"}}) {
        if (!*text) continue;
        *time = parseTime(**text);
        if (!*time) {
            std::fprintf(stderr, "velmix-batch: %s: not a time: %s\n", name, (*text)->c_str());
            return 2;
        }
    }
    if (from && thru && *from > *thru) {
        std::fprintf(stderr, "velmix-batch: --from is after --thru\n");
        return 2;
    }
    if (from) setFrom(*from);
    if (thru) setThru(*thru);
    return 0;
}

// Each run's return text on its own line. Stops at a run that could not
// take place: the song is then neither printed nor saved.
bool runAll(const std::vector<MxlRunRequest>& runs) {
    for (const MxlRunRequest& run : runs) {
        std::string result;
        // 0 means the run could not take place. An MXL error inside a program still counts as a
        // run and arrives here as its return text.
        const int ran = run.isFile ? runMxlFile(run.text, &result) : runMxlText(run.text, &result);
        if (!ran) {
            if (run.isFile)
                std::fprintf(stderr, "velmix-batch: the program file %s did not run\n",
                             run.text.empty() ? "chosen" : run.text.c_str());
            else
                std::fprintf(stderr, "velmix-batch: the MXL text did not run\n");
            return false;
        }
        print(result + "\n");
        // Flushed per run, so that a reader on a pipe has this result before the next run starts.
        std::fflush(stdout);
    }
    return true;
}

// The steps build on each other: times are parsed in the installed song's meter, the runs find
// From and Thru set, and printing and saving show what the runs left. A failed step skips the
// rest, so the song is not saved after it. The status is 2 for bad times and 1 for other failures.
int runWithSong(const BatchOptions& options) {
    const SongHandle opened = openSong(options);
    if (!opened) return 1;
    if (!installOpenedSong(opened, options)) {
        engFreeSong(opened);
        return 1;
    }
    if (const int status = setFromThru(options)) return status;
    if (!runAll(options.runs)) return 1;
    // --play and --render together still play once; the render file was set up earlier by
    // DeviceSession.
    if ((options.devices.play || !options.devices.renderFile.empty()) && !playToEnd()) return 1;
    if (options.serve && serveRemoteClients() != 0) return 1;
    // Fetched anew, since the handle in opened may be stale after a run that loaded another song.
    const SongHandle song = songContext().song;
    if (options.dumpMaps) print(dumpMaps(song));
    if (options.dump) print(dumpEvents(song));
    const bool saved = options.saveFile.empty() || saveSong(song, options.saveFile);
    return saved ? 0 : 1;
}

// The host every box and question of the run goes through.
bool prepareHost(const BatchOptions& options, HeadlessUiHost& host) {
    host.setTrace(options.trace);
    if (!options.answersFile.empty()) {
        std::string error;
        if (!host.loadAnswers(options.answersFile, &error)) {
            std::fprintf(stderr, "velmix-batch: --answers: %s\n", error.c_str());
            return false;
        }
    }
    // Reached only when any answers script could be read. The host belongs to runBatch, which
    // clears this pointer before the host is destroyed.
    setUiHost(&host);
    return true;
}

}  // namespace

int runBatch(int argc, char** argv) {
    BatchOptions options;
    // Skips the program name and yields an empty span when argc is 0 or 1.
    const std::span<char*> args(argv + (argc > 0 ? 1 : 0), argc > 1 ? size_t(argc - 1) : 0);
    switch (readOptions(args, &options)) {
        case ParseResult::kHelp: printUsage(stdout); return 0;
        case ParseResult::kError: std::fputs("Try velmix-batch --help.\n", stderr); return 2;
        case ParseResult::kRun: break;
    }
    // Accepts versions 0x400 to 0x4FF. The tests go left to right, so the engine is not opened at
    // all when its version is outside that range.
    if (engGetVersion() < 0x400 || engGetVersion() >= 0x500 || engOpen() != 0) {
        std::fprintf(stderr, "velmix-batch: the engine cannot be opened\n");
        return 1;
    }
    // Not fatal: the run goes on, and the demo song, for one, then leaves out its Text event.
    if (!registerProgramKinds()) std::fprintf(stderr, "velmix-batch: the special event kinds are not registered\n");
    loadSettings();
    HeadlessUiHost host;
    // Stays 1 unless runWithSong is reached, so a bad answers file or a failed device choice falls
    // through to the clean-up below.
    int status = 1;
    if (prepareHost(options, host)) {
        registerBatchCommands();
        // Lives to the end of this block, so its destructor stops the devices, and finishes a
        // render file, while the engine is still open.
        const DeviceSession devices(options.devices);
        if (devices.ok()) {
            if (options.devices.listPorts) printMidiDestinations();
            status = runWithSong(options);
        }
    }
    setUiHost(nullptr);
    // The context is emptied before the engine goes, so that it holds no song handle once engClose
    // has run.
    songContext() = SongContext{};
    engRelease();
    engClose();
    return status;
}
