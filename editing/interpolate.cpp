// Interpolate: every event that passes the Search filter has its values
// mapped from the Search ranges onto the Replace ranges of the same number.

#include <algorithm>
#include <cstdint>

#include "core/event.h"
#include "core/messages.h"
#include "editing/filter.h"
#include "editing/transforms.h"
#include "editing/undo.h"
#include "editing/work_loop.h"

namespace {

constexpr int16_t kCommandInterpolate = 509;
constexpr uint32_t kInterpolateProgressMask = 0xFF;
constexpr char kTextNoneFound[] = "No event matching your search criteria was found.";

constexpr int kMaxKey = 127;
constexpr int kMaxSevenBits = 127;
constexpr int kMaxDuration = 0xFFFF;
constexpr int kMaxWheel = 0x3FFF;
constexpr int kMaxChannel = 15;
constexpr int kMaxBank = 16383;

// Pairs the ranges of two filters by index: one range number picks the old span from Search and
// the new one from Replace. It keeps references, so both filters must outlive it.
class RangeMap {
public:
    RangeMap(const EventFilter& search, const EventFilter& replace)
        : search_(search), replace_(replace) {}

    // rmin + (v - smin) × (rmax - rmin) / (smax - smin), truncated toward
    // zero, then limited to the field's lo..hi.
    int map(int range, int v, int lo, int hi) const {
        const FilterRangeWords& s = search_.ranges[range];
        const FilterRangeWords& r = replace_.ranges[range];
        int64_t mapped = r.min;
        // If either range is a single value, every event gets Replace min, which also keeps the
        // divisor from being zero. Search 60..72 onto Replace 0..127 takes 66 to 6 × 127 / 12 =
        // 63. A Replace max below its min reverses the direction: 0..127 onto 127..0 turns 100
        // into 27.
        if (s.min != s.max && r.min != r.max)
            mapped += (int64_t(v) - s.min) * (int64_t(r.max) - r.min) / (int64_t(s.max) - s.min);
        return static_cast<int>(std::clamp<int64_t>(mapped, lo, hi));
    }

    // A Replace min marked any-octave sets the pitch class and keeps the
    // octave; a result above 127 drops an octave.
    int mapKey(int range, int key) const {
        // With the any-octave mark only the low seven bits of Replace min count; the Search range
        // and Replace max are not used.
        const uint16_t rmin = replace_.ranges[range].min;
        if ((rmin & kFilterAnyOctave) == 0) return map(range, key, 0, kMaxKey);
        // Key 64 with pitch 7 gives 60 + 7 = 67; key 127 with pitch 11 gives 131, which drops to
        // 119.
        int k = key - key % 12 + (rmin & 0x7F);
        while (k > kMaxKey) k -= 12;
        return k;
    }

private:
    const EventFilter& search_;
    const EventFilter& replace_;
};

void mapChannelEvent(const RangeMap& m, EventRecord& e) {
    switch (channelKindOf(e.status())) {
        case kStatusNote:
            e.data1 = static_cast<uint8_t>(m.mapKey(kRangeNoteKey, e.data1));
            e.data2 = static_cast<uint8_t>(m.map(kRangeNoteVelocity, e.data2, 0, kMaxSevenBits));
            e.data3 = static_cast<uint16_t>(m.map(kRangeNoteDuration, e.data3, 0, kMaxDuration));
            break;
        case kStatusKeyAft:
            e.data1 = static_cast<uint8_t>(m.mapKey(kRangeKeyAftKey, e.data1));
            e.data2 = static_cast<uint8_t>(m.map(kRangeKeyAftPressure, e.data2, 0, kMaxSevenBits));
            break;
        case kStatusControl:
            e.data1 = static_cast<uint8_t>(m.map(kRangeControlNumber, e.data1, 0, kMaxSevenBits));
            e.data2 = static_cast<uint8_t>(m.map(kRangeControlValue, e.data2, 0, kMaxSevenBits));
            break;
        case kStatusPatch:
            e.data1 = static_cast<uint8_t>(m.map(kRangePatchNumber, e.data1, 0, kMaxSevenBits));
            // The bank is mapped one higher than it is read, so -1 enters as 0 and can come out
            // again; the limits 0..16384 become -1..16383 after the subtraction.
            setPatchBank(e, m.map(kRangePatchBank, patchBankOf(e) + 1, 0, kMaxBank + 1) - 1);
            break;
        case kStatusChanAft:
            e.data1 = static_cast<uint8_t>(m.map(kRangeChanAftPressure, e.data1, 0, kMaxSevenBits));
            break;
        case kStatusWheel: {
            // Both bytes are mapped as one 14-bit number with data2 as the high half, because
            // mapping them apart would lose the carry. A result of 8192 is split into data1 0 and
            // data2 64.
            const int v = m.map(kRangeWheel, e.data2 * 128 + e.data1, 0, kMaxWheel);
            e.data1 = static_cast<uint8_t>(v & 0x7F);
            e.data2 = static_cast<uint8_t>((v >> 7) & 0x7F);
            break;
        }
    }
    // Runs for every kind handed in, whichever case was taken above.
    setChannel(e, m.map(kRangeChannel, channelOf(e), 0, kMaxChannel));
}

}  // namespace

bool interpolateEvents(uint32_t from, uint32_t thru) {
    if (refusedWhilePlaying()) return false;
    const WorkRange range = workRange(from, thru);
    if (!beginWorkStep(kUndoScopeTracks, kCommandInterpolate)) return false;

    const RangeMap m(eventFilter(FILTER_SEARCH), eventFilter(FILTER_REPLACE));
    const WorkLoop loop{range, FILTER_SEARCH, false, commandCaption(kCommandInterpolate),
                        kInterpolateProgressMask};
    const WorkResult result = walkEvents(loop, [&m](int16_t, EventRecord& e) {
        // Events of other kinds keep their values, yet the callback returns true for them too: it
        // reports a match, not a change.
        if (isChannelKind(e.status())) mapChannelEvent(m, e);
        return true;
    });
    if (!result.written) showError(kTextNoneFound);
    return finishWork(result);
}
