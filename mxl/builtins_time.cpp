// Times as measure, beat and tick; the tempo map; the meter/key map.

#include "core/broadcast.h"
#include "core/song_context.h"
#include "mxl/eval_internal.h"

namespace {

constexpr uint32_t kAnyDword = 0xFFFFFFFF;
constexpr int kLargestBeatUnitCode = 5;   // a thirty-second note

SongHandle song() { return songContext().song; }

struct Mbt {
    int32_t measure = 0, beat = 0, tick = 0;
};

// Evaluates the first argument once and lets the engine split that time by the song's meter map. A
// value that cannot become a dword raises a type mismatch before the engine is asked.
Mbt mbtOf(const MxlList& list) {
    const uint32_t time = list.evalAs(MxlType::Dword, 1).bits();
    Mbt mbt;
    engTicksToMbt(song(), time, &mbt.measure, &mbt.beat, &mbt.tick);
    return mbt;
}

MxlValue measureOf(const MxlList& list) { return MxlValue::ofWord(uint32_t(mbtOf(list).measure)); }
MxlValue beatOf(const MxlList& list) { return MxlValue::ofWord(uint32_t(mbtOf(list).beat)); }
MxlValue tickOf(const MxlList& list) { return MxlValue::ofWord(uint32_t(mbtOf(list).tick)); }

// Measure and beat count from 1, the tick from 0. The arguments are read in order, and the first
// one out of range raises error 14. The beat is not compared here with the meter of the measure.
MxlValue makeTime(const MxlList& list) {
    const uint16_t measure = list.evalWord(1, 1, 65535);
    const uint16_t beat = list.evalWord(2, 1, 65535);
    const uint16_t tick = list.evalWord(3, 0, 65535);
    return MxlValue::ofDword(engMbtToTicks(song(), measure, beat, tick));
}

// ---- tempo --------------------------------------------------------------------------

MxlValue setTempo(const MxlList& list) {
    const int32_t highest = engGetMaxTempo();
    const int32_t lowest = engGetMinTempo();
    // With the bounds 0 and kAnyDword the range test cannot fail, so only the conversion to a
    // dword can raise an error.
    const uint32_t time = list.evalDword(1, 0, kAnyDword);
    const int16_t tempo = list.evalInt(2, lowest, highest);
    const int r = engInsertTempo(song(), time, static_cast<uint16_t>(tempo));
    // The change is broadcast only for a non-zero result, while the macro gets the result either
    // way.
    if (r != 0) broadcastSongChange(0, CHG_TEMPO, -1);
    return MxlValue::ofInt(r);
}

MxlValue getTempo(const MxlList& list) {
    const uint32_t time = list.evalDword(1, 0, kAnyDword);
    return MxlValue::ofInt(engGetTempoAt(song(), time));
}

MxlValue deleteTempo(const MxlList& list) {
    const uint32_t time = list.evalDword(1, 0, kAnyDword);
    const int r = engDeleteTempo(song(), time);
    if (r != 0) broadcastSongChange(0, CHG_TEMPO, -1);
    return MxlValue::ofInt(r);
}

// ---- meter and key ----------------------------------------------------------------

// The code of a beat unit 1, 2, 4 .. 32 (whole note 0 .. thirty-second 5);
// -1 for a unit that is no power of two.
int beatUnitCode(int unit) {
    // Unit 8 equals 1 << 3 and gives code 3; unit 12 matches no shift and gives -1.
    for (int code = 0; code <= kLargestBeatUnitCode; ++code)
        if (unit == (1 << code)) return code;
    return -1;
}

MxlValue setMeterAndKey(const MxlList& list) {
    const uint16_t measure = list.evalWord(1, 1, 65535);
    const int16_t beats = list.evalInt(2, 1, 99);
    const int16_t unit = list.evalInt(3, 1, 32);
    const int code = beatUnitCode(unit);
    // The range 1..32 still lets units such as 3 or 12 through. They are refused here, before the
    // key is even evaluated.
    if (code < 0) raiseMxlError(kMxlOutOfRange, list.element(3));
    const int16_t key = list.evalInt(4, -7, 7);
    // Meter and key travel in one word, so a macro that changes one must pass the other as well.
    const int r = engInsertMeter(song(), measure, makeMeterWord(beats, code, key));
    if (r != 0) broadcastSongChange(0, CHG_METER, -1);
    return MxlValue::ofInt(r);
}

// Gives the meter word in force at beat 1, tick 0 of the measure. The getters below take the beats
// from its low byte, the unit code from the second and the key from the third.
uint32_t meterAtMeasure(const MxlList& list) {
    const uint16_t measure = list.evalWord(1, 1, 65535);
    return engGetMeterAt(song(), engMbtToTicks(song(), measure, 1, 0));
}

MxlValue getMeterTop(const MxlList& list) { return MxlValue::ofInt(meterAtMeasure(list) & 0xFF); }

// A code past the thirty-second note is given back as it is.
MxlValue getMeterBottom(const MxlList& list) {
    const int code = (meterAtMeasure(list) >> 8) & 0xFF;
    // Code 2 gives 1 << 2 = 4, a quarter note.
    return MxlValue::ofInt(code <= kLargestBeatUnitCode ? 1 << code : code);
}

MxlValue getKeySig(const MxlList& list) {
    // The cast brings back the sign of the key: a byte of 0xFD reads as -3, not 253.
    return MxlValue::ofInt(static_cast<int8_t>((meterAtMeasure(list) >> 16) & 0xFF));
}

MxlValue deleteMeterAndKey(const MxlList& list) {
    const uint16_t measure = list.evalWord(1, 1, 65535);
    // The engine takes the measure number itself here, with no conversion to ticks.
    const int r = engDeleteMeter(song(), measure);
    if (r != 0) broadcastSongChange(0, CHG_METER, -1);
    return MxlValue::ofInt(r);
}

constexpr MxlBuiltin kTime[] = {
    {"meas", mxlHandler<measureOf>},
    {"beat", mxlHandler<beatOf>},
    {"tick", mxlHandler<tickOf>},
    {"makeTime", mxlHandler<makeTime>},
    {"SetTempo", mxlHandler<setTempo>},
    {"GetTempo", mxlHandler<getTempo>},
    {"DeleteTempo", mxlHandler<deleteTempo>},
    {"SetMeterAndKey", mxlHandler<setMeterAndKey>},
    {"GetMeterTop", mxlHandler<getMeterTop>},
    {"GetMeterBottom", mxlHandler<getMeterBottom>},
    {"GetKeySig", mxlHandler<getKeySig>},
    {"DeleteMeterAndKey", mxlHandler<deleteMeterAndKey>},
};

}  // namespace

std::span<const MxlBuiltin> timeBuiltins() { return kTime; }
