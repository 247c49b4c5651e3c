// The text forms of tick times: measure:beat:tick and SMPTE.
//
// Measure:beat:tick. Shown as "1:1:0" (flag 1: dialogs and lists) or in
// the fixed-width control-bar form "   1:01:000" (flag 0: measure right
// aligned in 4, beat in 2 and tick in 3 digits, wider when needed).
// Typed as one to three decimal numbers separated by ':', '|', '.' or
// blanks (blanks may also surround a separator); a missing beat is 1, a
// missing tick 0. Refused: any other character, a separator with no
// number after it, a number above 999,999,999, beat outside 1..beats of
// the measure's meter, tick outside 0..beat length - 1, and a position
// beyond the last tick time.
//
// SMPTE. Shown as "hh:mm:ss:ff" from 00:00:00:00 (the song's offset
// included). Typed as one to four numbers with the same separators plus
// ';'; the fields fill from the right, so "12:05" is 00:00:12:05. Minutes
// and seconds must be below 60 and frames below the label rate; a dropped
// drop-frame label moves to the next real frame. A time before the song's
// offset gives 1:1:0; a time beyond the last tick is refused.

#include <array>
#include <cstdio>

#include "engine/registry.h"
#include "engine/time_map.h"

using namespace engine_detail;

namespace {

constexpr int64_t kMaxNumber = 999'999'999;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Up to N decimal numbers between separators; false on anything else.
template <size_t N>
bool readFields(std::string_view text, std::string_view separators, std::array<int64_t, N>& fields,
                size_t& count) {
    text = trimmed(text);
    size_t pos = 0;
    count = 0;
    while (true) {
        if (count == N || pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
        int64_t value = 0;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
            value = value * 10 + (text[pos] - '0');
            if (value > kMaxNumber) return false;
        }
        fields[count++] = value;
        if (pos == text.size()) return true;
        const size_t fieldEnd = pos;
        while (pos < text.size() && isBlank(text[pos])) ++pos;
        if (pos < text.size() && separators.find(text[pos]) != std::string_view::npos) ++pos;
        while (pos < text.size() && isBlank(text[pos])) ++pos;
        if (pos == fieldEnd) return false;   // no separator
    }
}

}  // namespace

std::string engFormatMbt(SongHandle handle, uint32_t time, int flag) {
    if (!lookupSong(handle)) return {};
    int32_t m = 0, b = 0, t = 0;
    engTicksToMbt(handle, time, &m, &b, &t);
    char text[40];
    std::snprintf(text, sizeof text, flag == 0 ? "%4d:%02d:%03d" : "%d:%d:%d", m, b, t);
    return text;
}

int engParseMbt(SongHandle handle, std::string_view text, int32_t* measure, int32_t* beat,
                int32_t* tick) {
    const Song* song = lookupSong(handle);
    if (!song || song->meters.empty()) return 0;
    std::array<int64_t, 3> fields{0, 1, 0};
    size_t count = 0;
    if (!readFields(text, ":|.", fields, count)) return 0;
    const int64_t m = fields[0], b = fields[1], t = fields[2];
    if (m < 1) return 0;
    const MeterChange& c = song->meters[meterIndexAtMeasure(*song, m)];
    const int64_t beatLength = beatTicks(*song, c.word);
    if (b < 1 || b > meterBeats(c.word) || t >= beatLength) return 0;
    const int64_t time = int64_t(c.startTick) + (m - c.measure) * measureTicks(*song, c.word) +
                         (b - 1) * beatLength + t;
    if (time > kMaxTime) return 0;
    if (measure) *measure = int32_t(m);
    if (beat) *beat = int32_t(b);
    if (tick) *tick = int32_t(t);
    return 1;
}

std::string engFormatSmpte(SongHandle handle, uint32_t time) {
    if (!lookupSong(handle)) return {};
    int32_t h = 0, m = 0, s = 0, f = 0;
    engFramesToHmsf(handle, engTicksToFrames(handle, time), &h, &m, &s, &f);
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", h, m, s, f);
    return text;
}

int engParseSmpteAsMbt(SongHandle handle, std::string_view text, int32_t* measure, int32_t* beat,
                       int32_t* tick) {
    const Song* song = lookupSong(handle);
    if (!song) return 0;
    std::array<int64_t, 4> typed{};
    size_t count = 0;
    if (!readFields(text, ":;|.", typed, count)) return 0;
    std::array<int64_t, 4> hmsf{};   // right-aligned: the last field typed is frames
    for (size_t i = 0; i < count; ++i) hmsf[4 - count + i] = typed[i];
    const FrameRate rate = frameRate(song->smpteFormat);
    if (hmsf[1] >= 60 || hmsf[2] >= 60 || hmsf[3] >= rate.labelFps) return 0;
    const int32_t frames = engHmsfToFrames(handle, int32_t(hmsf[0]), int32_t(hmsf[1]),
                                           int32_t(hmsf[2]), int32_t(hmsf[3]), 1);
    const uint32_t time = engFramesToTicks(handle, frames, 1);
    if (time == kMaxTime && engTicksToFrames(handle, kMaxTime) < frames) return 0;
    engTicksToMbt(handle, time, measure, beat, tick);
    return 1;
}
