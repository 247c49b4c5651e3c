// Transpose: keys of Note and KeyAft events by semitones, or by steps of
// the scale of the key signature in effect at each event.

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/event.h"
#include "core/pitch.h"
#include "core/song_context.h"
#include "editing/transforms.h"
#include "editing/undo.h"
#include "editing/work_loop.h"

namespace {

constexpr int16_t kCommandTranspose = 513;

// By letter, C D E F G A B.
constexpr int kLetterSemitone[7] = {0, 2, 4, 5, 7, 9, 11};
// A signature at or below the flat threshold flattens the letter; one at or
// above the sharp threshold sharpens it.
constexpr int kFlatThreshold[7] = {-6, -4, -2, -7, -5, -3, -1};
constexpr int kSharpThreshold[7] = {2, 4, 6, 1, 3, 5, 7};

constexpr int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr int floorMod(int a, int b) { return a - b * floorDiv(a, b); }

// The key signature of each meter change, in time order.
struct KeyChange {
    uint32_t time;
    int keySignature;
};

int collectKeyChange(int, uint32_t meter, uint32_t time, void* user) {
    static_cast<std::vector<KeyChange>*>(user)->push_back(
        {time, static_cast<int16_t>(meter >> 16)});
    return 1;
}

// The signature in effect at a time. Events come in time order within a
// track, so the change found last is tried first.
class KeySignatures {
public:
    explicit KeySignatures(SongHandle song) { engEnumMeters(song, collectKeyChange, &changes_); }

    int at(uint32_t time) {
        if (changes_.empty() || time < changes_.front().time) return 0;
        if (!covers(last_, time)) {
            auto after = std::upper_bound(changes_.begin(), changes_.end(), time,
                                          [](uint32_t t, const KeyChange& c) { return t < c.time; });
            last_ = size_t(std::prev(after) - changes_.begin());
        }
        return changes_[last_].keySignature;
    }

private:
    bool covers(size_t i, uint32_t time) const {
        return changes_[i].time <= time && (i + 1 == changes_.size() || time < changes_[i + 1].time);
    }

    std::vector<KeyChange> changes_;
    size_t last_ = 0;
};

// The folded result of every data 1 value for one amount, by signature -7..7.
class DiatonicTable {
public:
    explicit DiatonicTable(int steps) {
        for (int s = -7; s <= 7; ++s)
            for (int key = 0; key < 256; ++key)
                keys_[size_t(s + 7)][size_t(key)] =
                    static_cast<uint8_t>(foldKey(diatonicKey(key, steps, s)));
    }
    int key(int key, int keySignature) const {
        return keys_[size_t(std::clamp(keySignature, -7, 7) + 7)][size_t(key)];
    }

private:
    std::array<std::array<uint8_t, 256>, 15> keys_{};   // by data 1, whatever it holds
};

constexpr bool hasKey(uint8_t status) {
    const uint8_t kind = channelKindOf(status);
    return kind == kStatusNote || kind == kStatusKeyAft;
}

}  // namespace

int foldKey(int key) {
    if (key < 0) return 11 - (-key - 1) % 12;
    if (key > 127) return (key + 4) % 12 + 116;
    return key;
}

int diatonicKey(int key, int steps, int keySignature) {
    const int s = std::clamp(keySignature, -7, 7);
    const PitchSpelling spelling = spellPitchClass(floorMod(key, 12), s);
    // Scale steps counted from the C of octave 0.
    int n = spelling.letter + 7 * floorDiv(key - spelling.accidental, 12) + steps;
    if (n < -1) n = 5 - floorMod(-n - 2, 7);
    const int letter = floorMod(n + 7, 7);
    int semitone = kLetterSemitone[letter];
    if (s < 0 && kFlatThreshold[letter] >= s) --semitone;
    if (s > 0 && s >= kSharpThreshold[letter]) ++semitone;
    return semitone + 12 * floorDiv(n + 7, 7) - 12;
}

// Keys may change during playback: the command is enabled then.
bool transposeEvents(const TransposeArgs& args) {
    if (args.amount == 0) return false;
    const WorkRange range = workRange(args.from, args.thru);
    if (!beginWorkStep(kUndoScopeTracks, kCommandTranspose)) return false;

    const WorkLoop loop{range, args.useFilter ? FILTER_LIMIT : kNoEventFilter, false,
                        commandCaption(kCommandTranspose)};
    const int amount = args.amount;
    WorkResult result;
    if (!args.diatonic) {
        result = walkEvents(loop, [amount](int16_t, EventRecord& e) {
            if (!hasKey(e.status())) return false;
            setKey(e, foldKey(keyOf(e) + amount));
            return true;
        });
    } else {
        KeySignatures signatures(songContext().song);
        const DiatonicTable table(amount);
        result = walkEvents(loop, [&signatures, &table](int16_t, EventRecord& e) {
            if (!hasKey(e.status())) return false;
            setKey(e, table.key(keyOf(e), signatures.at(e.time())));
            return true;
        });
    }
    return finishWork(result);
}
