/*
 * Turns a song into lines of text by walking the engine's tracks and its tempo, meter and marker
 * lists and appending to one string. Numbers go through appendf and its fixed buffer, while texts
 * of free length are escaped by quoted and appended directly. Dumping a track moves its position,
 * which is left at the start afterwards.
 */
#include "batch/song_dump.h"

#include <algorithm>
#include <cstdio>

#include "core/event.h"
#include "engine/engine.h"
#include "realtime/kind_handlers.h"

namespace {

template <typename... Args>
void appendf(std::string& out, const char* format, Args... args) {
    // Holds 127 characters; snprintf returns the full length even when it cut the text, hence the
    // min below.
    char line[128];
    const int n = std::snprintf(line, sizeof line, format, args...);
    if (n > 0) out.append(line, std::min<size_t>(size_t(n), sizeof line - 1));
}

// The size of the data a kind's handler stores in a song file.
uint32_t storedDataSize(const EventRecord& e) {
    // The kind's own handler writes into a stream and the bytes are counted. The size is 0 without
    // a stream or when the handler fails.
    const StreamHandle stream = engStreamOpenWrite();
    EventRecord record = e;
    uint32_t size = 0;
    if (stream && engCallKind(kKindWriteSong, &record, stream)) size = uint32_t(engStreamTakeBytes(stream).size());
    engStreamClose(stream);
    return size;
}

// What stands after the status byte of a special kind's event.
void appendSpecialData(std::string& out, const EventRecord& e) {
    const uint8_t status = e.status();
    if (status == kindByte(kCodeText) || status == kindByte(kCodeMci)) {
        out += " text ";
        out += quoted(textOfData(e.attached()));
    } else if (status == kindByte(kCodeWave)) {
        appendf(out, " bytes %u", unsigned(waveSizeOfData(e.attached())));
    } else {
        appendf(out, " bytes %u", unsigned(storedDataSize(e)));
    }
}

void dumpTrack(std::string& out, TrackHandle track) {
    // Parameter 0 prints as track 1. On that track, status 0x90 at 480 with data 60, 96 and 105
    // reads 1 480 90 60 96 105.
    const int32_t number = engGetTrackParam(track, kTrackNumber) + 1;
    engSeek(track, 0, 0);
    EventRecord e;
    while (engGetEvent(track, &e)) {
        appendf(out, "%d %u %02X", int(number), unsigned(e.time()), unsigned(e.status()));
        if (engIsSpecialKind(e.status()))
            appendSpecialData(out, e);
        else
            appendf(out, " %u %u %u", unsigned(e.data1), unsigned(e.data2), unsigned(e.data3));
        out += '\n';
        engNext(track);
    }
    engSeek(track, 0, 0);
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 up do not compare as negative and end up as escapes.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default:
                // Three octal digits every time, so that a digit after it is not read as part of
                // the escape: byte 0x1B before a 7 gives \0337.
                if (byte < 0x20 || byte == 0x7F)
                    appendf(out, "\\%03o", unsigned(byte));
                else
                    out += c;
        }
    }
    out += '"';
    return out;
}

std::string dumpEvents(SongHandle song) {
    std::string out;
    engEnumTracks(song, [](TrackHandle track, void* user) {
        dumpTrack(*static_cast<std::string*>(user), track);
        return 1;
    }, &out);
    return out;
}

std::string dumpMaps(SongHandle song) {
    std::string out;
    for (int i = 0; i < engGetTempoCount(song); ++i) {
        uint32_t time = 0;
        const uint16_t tempo = engGetTempoByIndex(song, i, &time);
        appendf(out, "tempo %u %u\n", unsigned(time), unsigned(tempo));
    }
    for (int i = 0; i < engGetMeterCount(song); ++i) {
        int measure = 0;
        const uint32_t meter = engGetMeterByIndex(song, i, &measure);
        // Beats are in the low byte, the unit as a power of two in the next, the key as a signed
        // number in the upper half: 0x00010203 gives 3, 4 and 1, and an upper half of 0xFFFF gives
        // -1.
        appendf(out, "meter %d %u %u %d\n", measure, unsigned(meter & 0xFF), 1u << ((meter >> 8) & 0xFF),
                int(int16_t(meter >> 16)));
    }
    for (int i = 0; i < engGetMarkerCount(song); ++i) {
        uint32_t time = 0;
        uint16_t flags = 0;
        engGetMarker(song, i, &time, &flags);
        appendf(out, "marker %u %u ", unsigned(time), unsigned(flags));
        out += quoted(engGetMarkerName(song, i));
        out += '\n';
    }
    return out;
}
