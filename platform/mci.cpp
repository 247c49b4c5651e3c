/*
 * Runs text commands that play, stop and close wave files through the shared wave player. A
 * command is split into words, checked for its verb, word count and file name, and then either
 * loads a file or ends the sound. The bytes being played belong to the object, so the player must
 * be stopped before they are replaced or freed. Failures come back as numbers that index a table
 * of texts.
 */
#include "platform/mci.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <optional>

#include "platform/wave_format.h"
#include "platform/wave_player.h"

namespace {
NullMci nullMci;
Mci* current = &nullMci;

// Indexed by MciError, so the order must follow the enum; slot 0 is success and has no text.
constexpr std::array<const char*, 9> kErrorTexts = {
    "",
    "The command is not available: only play, stop and close of wave files are.",
    "A file name is missing.",
    "Only wave files (.wav) can be played.",
    "The file cannot be opened.",
    "The file is not a wave sound that can be played.",
    "The wave sound cannot be played.",
    "That file is not playing.",
    "A double quote is not closed.",
};

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // The lambda takes unsigned char because tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

bool isWaveName(const std::string& file) {
    // More than four characters are required, so "a.wav" passes and a bare ".wav" does not.
    return file.size() > 4 && lowerCase(std::string_view(file).substr(file.size() - 4)) == ".wav";
}

// The whole file, at most maxBytes; nothing when it cannot be read.
std::optional<std::vector<uint8_t>> readFile(const std::string& path, uint64_t maxBytes) {
    // Opening at the end makes tellg give the size, which is checked before any memory is taken
    // for it.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0 || uint64_t(size) > maxBytes) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

}  // namespace

uint32_t NullMci::sendString(std::string_view, std::string* returnText) {
    if (returnText) returnText->clear();
    return kMciUnsupported;
}

bool NullMci::errorText(uint32_t error, std::string* text) {
    if (error != kMciUnsupported || !text) return false;
    *text = "MCI commands are not available in this build.";
    return true;
}

bool splitMciCommand(std::string_view command, std::vector<std::string>* words) {
    words->clear();
    size_t i = 0;
    while (i < command.size()) {
        if (std::isspace(static_cast<unsigned char>(command[i]))) {
            ++i;
            continue;
        }
        std::string word;
        // A quote counts only at the start of a word; later in an unquoted word it is an ordinary
        // character. For example, play "a b.wav" gives the two words play and a b.wav.
        if (command[i] == '"') {
            const size_t close = command.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            word = command.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < command.size() && !std::isspace(static_cast<unsigned char>(command[i]))) word += command[i++];
        }
        words->push_back(std::move(word));
    }
    return true;
}

WaveMci::~WaveMci() {
    if (!file_.empty()) wavePlayer().stop();
}

uint32_t WaveMci::sendString(std::string_view command, std::string* returnText) {
    if (returnText) returnText->clear();
    std::vector<std::string> words;
    if (!splitMciCommand(command, &words)) return kMciBadText;
    if (words.empty()) return kMciUnsupported;
    const std::string verb = lowerCase(words[0]);
    // The verb is judged before the word count, so an unknown verb alone answers kMciUnsupported,
    // not kMciNoFileName.
    if (verb != "play" && verb != "stop" && verb != "close") return kMciUnsupported;
    if (words.size() < 2) return kMciNoFileName;
    if (words.size() > 2) return kMciUnsupported;
    const std::string& file = words[1];
    if (verb != "play" && lowerCase(file) == "all") {
        stopAll(verb == "close");
        return 0;
    }
    if (!isWaveName(file)) return kMciNotWaveFile;
    if (verb == "play") return play(file);
    return stop(file, verb == "close");
}

uint32_t WaveMci::play(const std::string& file) {
    // The new file is read and parsed before the old sound is stopped, so a bad file leaves the
    // current sound playing.
    std::optional<std::vector<uint8_t>> bytes = readFile(file, kMaxFileBytes);
    if (!bytes) return kMciCannotOpen;
    if (!parseWave(bytes->data(), uint32_t(bytes->size()))) return kMciBadWave;
    // The old bytes may still be playing: stop before they go.
    wavePlayer().stop();
    file_.clear();
    bytes_ = std::move(*bytes);
    if (!wavePlayer().playFromMemory(bytes_.data(), uint32_t(bytes_.size()))) {
        bytes_.clear();
        return kMciCannotPlay;
    }
    file_ = file;
    return 0;
}

uint32_t WaveMci::stop(const std::string& file, bool forget) {
    // The name must match the one given to play exactly, including case.
    if (file_.empty() || file != file_) return kMciNotOpen;
    stopAll(forget);
    return 0;
}

void WaveMci::stopAll(bool forget) {
    if (file_.empty()) return;
    wavePlayer().stop();
    // A plain stop keeps the name and bytes, so a later close of the same file still succeeds.
    if (forget) {
        file_.clear();
        bytes_.clear();
    }
}

bool WaveMci::errorText(uint32_t error, std::string* text) {
    if (error == 0 || error >= kErrorTexts.size() || !text) return false;
    *text = kErrorTexts[error];
    return true;
}

Mci& mci() { return *current; }

// The pointer is not owned: an implementation must be uninstalled before it is destroyed.
void setMci(Mci* implementation) { current = implementation ? implementation : &nullMci; }
