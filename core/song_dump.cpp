/*
 * Builds one text from a song by asking the engine for each kind of content in a fixed order,
 * ending with the tracks. Every part is appended to the same string through appendf, and times go
 * through timeText, which gives each one both as measure and as SMPTE. Tracks are reached through
 * an engine callback, which hands each to dumpTrack for its heading and its events.
 */
#include "core/song_dump.h"

#include <cstdio>
#include <string_view>

#include "core/event.h"
#include "core/pitch.h"
#include "core/text_forms.h"
#include "engine/engine.h"

namespace {

template <typename... Args>
void appendf(std::string& out, const char* format, Args... args) {
    // One call adds at most 511 characters; longer output is cut there, so a long listing has to
    // be built from several calls. Strings must be passed as C strings, since the arguments go
    // straight to snprintf.
    char line[512];
    std::snprintf(line, sizeof line, format, args...);
    out += line;
}

std::string timeText(SongHandle song, uint32_t time) {
    FormContext context;
    context.song = song;
    return formatValue(kFormMbt, int32_t(time), context) + " " + formatValue(kFormSmpte, int32_t(time), context);
}

// The values of an event after its time and kind name.
std::string eventValues(SongHandle song, TrackHandle track, const EventRecord& e) {
    std::string out;
    const uint8_t kind = channelKindOf(e.status());
    if (isChannelKind(e.status()) && !isSpecialStatus(e.status())) {
        appendf(out, "ch %d  ", channelOf(e) + 1);
        // The upper half of the meter value is the key signature in force at the event. It is
        // moved by the track's key offset before it is used to name pitches, while the pitch
        // number itself is passed on as stored.
        const int key = transposedKeySignature(int16_t(engGetMeterAt(song, e.time()) >> 16),
                                               engGetTrackParam(track, kTrackKeyPlus));
        switch (kind) {
            case kStatusNote:
                appendf(out, "%s vel %d dur %u", formatPitch(e.data1, key).c_str(), e.data2, unsigned(e.data3));
                break;
            case kStatusKeyAft:
                appendf(out, "%s val %d", formatPitch(e.data1, key).c_str(), e.data2);
                break;
            case kStatusControl: appendf(out, "ctrl %d val %d", e.data1, e.data2); break;
            case kStatusPatch: appendf(out, "patch %d bank %d", e.data1, patchBankOf(e)); break;
            case kStatusChanAft: appendf(out, "val %d", e.data1); break;
            case kStatusWheel: appendf(out, "val %d", wheelValueOf(e)); break;
        }
        return out;
    }
    if (e.status() == kStatusSysx) {
        appendf(out, "bank %d", e.data1);
        return out;
    }
    appendf(out, "data %u", unsigned(e.attached()));
    return out;
}

void dumpTrack(std::string& out, SongHandle song, TrackHandle track) {
    appendf(out, "track %d \"%s\": %u events, port %d, channel %d, key+ %d, vel+ %d, time+ %d\n",
            engGetTrackParam(track, kTrackNumber) + 1, engGetTrackName(track).c_str(),
            unsigned(engGetEventCount(track)), engGetTrackParam(track, kTrackPort) + 1,
            engGetTrackParam(track, kTrackChannel) + 1, engGetTrackParam(track, kTrackKeyPlus),
            engGetTrackParam(track, kTrackVelPlus), engGetTrackParam(track, kTrackTimePlus));
    // The walk uses the track's own event position, so it starts by rewinding and leaves that
    // position at the end of the track.
    engSeek(track, 0, 0);
    EventRecord e;
    while (engGetEvent(track, &e)) {
        const std::string_view name = eventListName(e.status());
        // The name is a string view without a promised terminator, so its length is passed as the
        // precision.
        appendf(out, "  %s  %-7.*s %s\n", timeText(song, e.time()).c_str(), int(name.size()), name.data(),
                eventValues(song, track, e).c_str());
        engNext(track);
    }
}

}  // namespace

std::string dumpSong(SongHandle song) {
    std::string out;
    if (!engIsSong(song)) return out;
    appendf(out, "timebase %u, SMPTE %d offset %d, end %s\n", unsigned(engGetTimebase(song)),
            engGetSmpteFormat(song), engGetSmpteOffset(song), timeText(song, engGetEndTime(song)).c_str());
    FormContext context;
    context.song = song;
    for (int i = 0; i < engGetTempoCount(song); ++i) {
        uint32_t time = 0;
        const uint16_t tempo = engGetTempoByIndex(song, i, &time);
        appendf(out, "tempo %s at %s\n", formatValue(kFormTempo, tempo, context).c_str(), timeText(song, time).c_str());
    }
    for (int i = 0; i < engGetMeterCount(song); ++i) {
        int measure = 0;
        const uint32_t meter = engGetMeterByIndex(song, i, &measure);
        // The value packs three fields: beats in the low byte, the beat unit as a power of two in
        // the next byte, and a signed key in the upper half. For example 0xFFFF0306 prints as 6/8
        // key -1, because 1 << 3 is 8.
        appendf(out, "meter %d/%d key %d at measure %d\n", int(meter & 0xFF), 1 << ((meter >> 8) & 0xFF),
                int(int16_t(meter >> 16)), measure);
    }
    for (int i = 0; i < engGetMarkerCount(song); ++i) {
        uint32_t time = 0;
        uint16_t flags = 0;
        engGetMarker(song, i, &time, &flags);
        appendf(out, "marker \"%s\" at %s%s\n", engGetMarkerName(song, i).c_str(), timeText(song, time).c_str(),
                flags & kMarkerLocked ? " (locked)" : "");
    }
    for (const std::string& name : engGetNamedItemNames(song)) {
        std::vector<uint8_t> data;
        engGetNamedItem(song, name, &data);
        appendf(out, "item \"%s\": %zu bytes\n", name.c_str(), data.size());
    }
    for (int n = 0; n < kSysxBankCount; ++n)
        if (BankHandle bank = engGetSysxBank(song, n))
            appendf(out, "sysx bank %d \"%s\": %u bytes, port %d%s\n", n, engGetSysxBankName(bank).c_str(),
                    unsigned(engGetSysxBankSize(bank)), engGetSysxBankParam(bank, kBankPort) + 1,
                    engGetSysxBankParam(bank, kBankAutoSend) ? ", auto-send" : "");
    // The callback is a plain function pointer and can't capture, so the output string and the
    // song travel through the user pointer.
    std::pair<std::string*, SongHandle> state{&out, song};
    engEnumTracks(song, [](TrackHandle track, void* user) {
        auto* s = static_cast<std::pair<std::string*, SongHandle>*>(user);
        dumpTrack(*s->first, s->second, track);
        return 1;
    }, &state);
    return out;
}
