// Songs written as Standard MIDI Files: format 1 (one track chunk per song
// track, in slot order) when song parameter 31 is 1, else format 0 (one
// merged chunk). The first chunk also holds the song's own events: SMPTE
// offset, time and key signatures, tempos and markers. Sysx events write
// their bank's messages; special kinds write through their handler, the
// "Meta" kind gives back what was read. Banks no event names are not written.

#include <algorithm>
#include <cstring>
#include <new>
#include <queue>

#include "engine/file_io.h"
#include "engine/registry.h"
#include "engine/song_file_formats.h"
#include "engine/time_map.h"

using namespace engine_detail;

namespace {

constexpr int kFormatParam = 31;

struct WriteFailure {
    int code;
};

uint8_t* putVarLen(uint8_t* p, uint32_t value) {   // value < 2^28
    if (value >= 1u << 21) *p++ = uint8_t(0x80 | (value >> 21));
    if (value >= 1u << 14) *p++ = uint8_t(0x80 | ((value >> 14) & 0x7F));
    if (value >= 1u << 7) *p++ = uint8_t(0x80 | ((value >> 7) & 0x7F));
    *p++ = uint8_t(value & 0x7F);
    return p;
}

// The file's bytes. Writers ask for room, write through the pointer they get
// (a local pointer, which the compiler keeps in a register) and commit its
// end. The buffer grows in large steps and is cut to its size at the end.
class ByteOut {
public:
    explicit ByteOut(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint8_t* room(size_t count) {
        if (used_ + count > bytes_.size()) bytes_.resize(std::max(bytes_.size() * 2, used_ + count + 4096));
        return bytes_.data() + used_;
    }
    void commit(uint8_t* end) { used_ = size_t(end - bytes_.data()); }
    void put(const uint8_t* data, size_t count) {
        uint8_t* p = room(count);
        if (count) std::memcpy(p, data, count);
        used_ += count;
    }
    void be32At(size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
    }
    size_t size() const { return used_; }
    void finish() { bytes_.resize(used_); }

private:
    std::vector<uint8_t>& bytes_;
    size_t used_ = 0;
};

// Song-level events of the first track chunk: time and meter/key map,
// tempo map, SMPTE offset and markers, each with its complete bytes.
struct ConductorItem {
    uint32_t time;
    size_t offset;   // into Conductor::bytes
    size_t length;
};

struct Conductor {
    std::vector<ConductorItem> items;
    std::vector<uint8_t> bytes;

    void add(uint32_t time, std::initializer_list<uint8_t> event) { add(time, event.begin(), event.size()); }
    void add(uint32_t time, const uint8_t* event, size_t length) {
        items.push_back(ConductorItem{time, bytes.size(), length});
        bytes.insert(bytes.end(), event, event + length);
    }
    void addText(uint32_t time, uint8_t type, const std::string& text) {
        std::vector<uint8_t> event{0xFF, type};
        uint32_t n = uint32_t(text.size());
        uint8_t lengthBytes[4];
        int count = 0;
        do {
            lengthBytes[count++] = uint8_t(n & 0x7F);
            n >>= 7;
        } while (n);
        for (int i = count - 1; i >= 0; --i) event.push_back(uint8_t(lengthBytes[i] | (i ? 0x80 : 0)));
        event.insert(event.end(), text.begin(), text.end());
        add(time, event.data(), event.size());
    }
};

void addSmpteOffset(const Song& song, SongHandle handle, Conductor* c) {
    if (song.smpteOffset == 0 && song.smpteFormat == 30) return;
    int32_t h, m, s, f;
    engFramesToHmsf(handle, song.smpteOffset, &h, &m, &s, &f);
    const uint8_t rate = song.smpteFormat == 24 ? 0 : song.smpteFormat == 25 ? 1 : song.smpteFormat == 29 ? 2 : 3;
    c->add(0, {0xFF, 0x54, 5, uint8_t((rate << 5) | (std::min(h, 23) & 0x1F)), uint8_t(m), uint8_t(s), uint8_t(f), 0});
}

// A time signature where beats or unit change (always at the start, with 24
// clocks a quarter and eight 32nds a quarter), a key signature where the key
// changes (at the start only when it is not C).
void addMeters(const Song& song, Conductor* c) {
    uint32_t previous = 0;
    for (size_t i = 0; i < song.meters.size(); ++i) {
        const MeterChange& m = song.meters[i];
        if (m.startTick > kMaxTime) break;
        const int unit = meterUnitCode(m.word);
        if (i == 0 || (m.word & 0xFFFF) != (previous & 0xFFFF))
            c->add(m.startTick, {0xFF, 0x58, 4, uint8_t(meterBeats(m.word)), uint8_t(unit), uint8_t(96 >> unit), 8});
        const int key = int16_t(m.word >> 16);
        if (i == 0 ? key != 0 : key != int16_t(previous >> 16)) c->add(m.startTick, {0xFF, 0x59, 2, uint8_t(int8_t(key)), 0});
        previous = m.word;
    }
}

void addTempos(const Song& song, Conductor* c) {
    for (const TempoChange& t : song.tempos) {
        const uint32_t tempo = std::max<uint32_t>(t.tempo, 1);
        const uint32_t usPerQuarter = uint32_t(std::min<uint64_t>((6'000'000'000ull + tempo / 2) / tempo, 0xFFFFFF));
        c->add(t.time, {0xFF, 0x51, 3, uint8_t(usPerQuarter >> 16), uint8_t(usPerQuarter >> 8), uint8_t(usPerQuarter)});
    }
}

Conductor conductorOf(const Song& song, SongHandle handle) {
    Conductor c;
    addSmpteOffset(song, handle, &c);
    addMeters(song, &c);
    addTempos(song, &c);
    for (const Marker& m : song.markers) c.addText(m.time, 0x06, m.name);
    std::stable_sort(c.items.begin(), c.items.end(),
                     [](const ConductorItem& a, const ConductorItem& b) { return a.time < b.time; });
    return c;
}

// A note still to end, packed so the queue compares plain numbers: the end
// time, then the order the notes started in (wrapping only reorders ends of
// one time), the channel and the key.
using NoteOff = uint64_t;
constexpr NoteOff makeNoteOff(uint32_t end, uint32_t order, uint8_t status, uint8_t key) {
    return (uint64_t(end) << 32) | (uint64_t(order & 0x1FFFFF) << 11) | (uint64_t(status & 0x0F) << 7) | (key & 0x7F);
}
constexpr uint32_t endOf(NoteOff n) { return uint32_t(n >> 32); }
constexpr uint8_t statusOf(NoteOff n) { return uint8_t(0x90 | ((n >> 7) & 0x0F)); }
constexpr uint8_t keyOf(NoteOff n) { return uint8_t(n & 0x7F); }

// One track chunk. Notes end as note-ons of velocity 0, so running status
// carries on through them; metas and sysex restart it. At one time, notes
// that end there are written before the conductor items and events there.
class TrackWriter {
public:
    TrackWriter(ByteOut& out, const Conductor* conductor) : out_(out), conductor_(conductor) {
        out_.put(reinterpret_cast<const uint8_t*>("MTrk\0\0\0\0"), 8);
        start_ = out_.size();
        updateDue();
    }

    // The first event of the chunk, before anything else at time 0.
    void name(const std::string& text) {
        if (text.empty()) return;
        Conductor one;
        one.addText(0, 0x03, text);
        raw(0, one.bytes.data(), one.bytes.size(), false);
    }

    void channel(uint32_t time, uint8_t status, uint8_t d1, uint8_t d2, bool twoBytes) {
        if (time >= due_) advance(time);
        uint8_t* p = delta(out_.room(8), time);
        if (status != running_) *p++ = status;
        running_ = status;
        *p++ = d1 & 0x7F;
        if (twoBytes) *p++ = d2 & 0x7F;
        out_.commit(p);
    }

    void note(uint32_t time, uint8_t status, uint8_t key, uint8_t velocity, uint16_t duration) {
        // A velocity of 0 would read back as a note-off.
        channel(time, status, key, velocity & 0x7F ? velocity : 1, true);
        const uint32_t end = time + duration;
        offs_.push(makeNoteOff(end, order_++, status, key));
        due_ = std::min(due_, end);
    }

    void raw(uint32_t time, const uint8_t* bytes, size_t length, bool catchUp = true) {
        if (catchUp && time >= due_) advance(time);
        out_.commit(delta(out_.room(4), time));
        out_.put(bytes, length);
        running_ = 0;
    }

    void finish() {
        advance(UINT32_MAX);
        uint8_t* p = delta(out_.room(8), last_);
        *p++ = 0xFF;
        *p++ = 0x2F;
        *p++ = 0x00;
        out_.commit(p);
        out_.be32At(start_ - 4, uint32_t(out_.size() - start_));
    }

private:
    uint8_t* delta(uint8_t* p, uint32_t time) {
        p = putVarLen(p, time > last_ ? time - last_ : 0);
        last_ = std::max(last_, time);
        return p;
    }

    // The earliest time at which a note ends or a conductor item is due.
    void updateDue() {
        due_ = offs_.empty() ? UINT32_MAX : endOf(offs_.top());
        if (conductor_ && next_ < conductor_->items.size()) due_ = std::min(due_, conductor_->items[next_].time);
    }

    // Writes what is due up to and including `time`; note ends first.
    void advance(uint32_t time) {
        for (;;) {
            const bool off = !offs_.empty() && endOf(offs_.top()) <= time;
            const ConductorItem* item =
                conductor_ && next_ < conductor_->items.size() && conductor_->items[next_].time <= time
                    ? &conductor_->items[next_]
                    : nullptr;
            if (!off && !item) break;
            if (off && (!item || endOf(offs_.top()) <= item->time)) {
                const NoteOff n = offs_.top();
                offs_.pop();
                uint8_t* p = delta(out_.room(8), endOf(n));
                if (statusOf(n) != running_) *p++ = statusOf(n);
                running_ = statusOf(n);
                *p++ = keyOf(n);
                *p++ = 0;
                out_.commit(p);
            } else {
                ++next_;
                out_.commit(delta(out_.room(4), item->time));
                out_.put(conductor_->bytes.data() + item->offset, item->length);
                running_ = 0;
            }
        }
        updateDue();
    }

    ByteOut& out_;
    const Conductor* conductor_;
    size_t next_ = 0;
    size_t start_ = 0;
    uint32_t due_ = UINT32_MAX;
    uint32_t last_ = 0;
    uint8_t running_ = 0;
    uint32_t order_ = 0;
    std::priority_queue<NoteOff, std::vector<NoteOff>, std::greater<NoteOff>> offs_;
};

class SongWriter {
public:
    explicit SongWriter(const Song& song) : song_(song) {}
    ~SongWriter() {
        if (stream_) engStreamClose(stream_);
    }

    // Key+, Vel+ and Time+ are playback settings and are not applied; the
    // forced channel is, so the file plays each track on the channel it plays on.
    void event(TrackWriter& w, const EventRecord& e, int32_t forcedChannel) {
        const uint8_t status = e.status();
        if (status >= 0x90 && status < 0xF0) {
            const uint8_t kind = status & 0xF0;
            const uint8_t out = forcedChannel >= 0 && forcedChannel < 16 ? uint8_t(kind | forcedChannel) : status;
            switch (kind) {
                case 0x90: return w.note(e.time(), out, e.data1, e.data2, e.data3);
                case 0xC0: {
                    const int16_t bank = int16_t(e.data3);
                    if (bank >= 0 && bank <= 16383) {
                        w.channel(e.time(), uint8_t(0xB0 | (out & 0x0F)), 0, uint8_t(bank >> 7), true);
                        w.channel(e.time(), uint8_t(0xB0 | (out & 0x0F)), 32, uint8_t(bank & 0x7F), true);
                    }
                    return w.channel(e.time(), out, e.data1, 0, false);
                }
                case 0xD0: return w.channel(e.time(), out, e.data1, 0, false);
                default: return w.channel(e.time(), out, e.data1, e.data2, true);
            }
        }
        if (status == 0xF0) return sysx(w, e);
        if (engIsSpecialKind(status)) special(w, e);
    }

private:
    // A bank may hold several messages; each is written as its own event,
    // F0 form when it starts with F0, else F7 form.
    void sysx(TrackWriter& w, const EventRecord& e) {
        const SysxBank* bank = findBank(song_.banks[e.data1]);
        if (!bank) return;
        const std::vector<uint8_t>& data = bank->data;
        for (size_t start = 0; start < data.size();) {
            size_t end = start + 1;
            while (end < data.size() && data[end - 1] != 0xF7) ++end;
            const bool f0 = data[start] == 0xF0;
            const size_t length = end - start - (f0 ? 1 : 0);
            if (length >= 1u << 28) throw WriteFailure{kFileErrorGeneral};
            scratch_.assign(1, f0 ? 0xF0 : 0xF7);
            appendVarLen(uint32_t(length));
            scratch_.insert(scratch_.end(), data.begin() + ptrdiff_t(end - length), data.begin() + ptrdiff_t(end));
            w.raw(e.time(), scratch_.data(), scratch_.size());
            start = end;
        }
    }

    void special(TrackWriter& w, const EventRecord& e) {
        EventRecord record = e;
        if (!engCallKind(kKindWriteMidi, &record, kAskStream)) return;
        if (!stream_ && !(stream_ = engStreamOpenWrite())) throw WriteFailure{kFileErrorNoMemory};
        engStreamTakeBytes(stream_);
        if (!engCallKind(kKindWriteMidi, &record, stream_)) throw WriteFailure{kFileErrorNoMemory};
        const std::vector<uint8_t> bytes = engStreamTakeBytes(stream_);
        if (!bytes.empty()) w.raw(e.time(), bytes.data(), bytes.size());
    }

    void appendVarLen(uint32_t value) {
        uint8_t groups[4];
        int count = 0;
        do {
            groups[count++] = uint8_t(value & 0x7F);
            value >>= 7;
        } while (value);
        for (int i = count - 1; i >= 0; --i) scratch_.push_back(uint8_t(groups[i] | (i ? 0x80 : 0)));
    }

    const Song& song_;
    StreamHandle stream_ = 0;
    std::vector<uint8_t> scratch_;
};

std::vector<Track*> tracksInSlotOrder(const Song& song) {
    std::vector<Track*> tracks;
    for (TrackHandle h : song.tracks)
        if (Track* t = lookupTrack(h)) tracks.push_back(t);
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const Track* a, const Track* b) { return a->params[kTrackNumber] < b->params[kTrackNumber]; });
    return tracks;
}

struct Placed {
    EventRecord event;
    uint32_t track;   // index into the slot-ordered tracks
};

void writeTrackEvents(SongWriter& writer, TrackWriter& w, Track& track) {
    const int32_t channel = track.params[kTrackChannel];
    if (track.events.isSorted()) {
        track.events.forEach([&](const EventRecord& e) { writer.event(w, e, channel); });
        return;
    }
    std::vector<EventRecord> sorted;
    sorted.reserve(track.events.size());
    track.events.forEach([&](const EventRecord& e) { sorted.push_back(e); });
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const EventRecord& a, const EventRecord& b) { return a.time() < b.time(); });
    for (const EventRecord& e : sorted) writer.event(w, e, channel);
}

// Every track's events in time order; at one time, tracks in slot order.
void writeMerged(SongWriter& writer, TrackWriter& w, const std::vector<Track*>& tracks) {
    std::vector<Placed> all;
    size_t total = 0;
    for (const Track* t : tracks) total += t->events.size();
    all.reserve(total);
    for (uint32_t i = 0; i < tracks.size(); ++i)
        tracks[i]->events.forEach([&](const EventRecord& e) { all.push_back(Placed{e, i}); });
    std::stable_sort(all.begin(), all.end(),
                     [](const Placed& a, const Placed& b) { return a.event.time() < b.event.time(); });
    for (const Placed& p : all) writer.event(w, p.event, tracks[p.track]->params[kTrackChannel]);
}

void writeMidi(SongHandle handle, std::vector<uint8_t>& bytes) {
    const Song* song = lookupSong(handle);
    if (!song) throw WriteFailure{kFileErrorGeneral};
    const int format = song->params[kFormatParam] == 1 ? 1 : 0;
    std::vector<Track*> tracks = tracksInSlotOrder(*song);
    const size_t chunks = format == 0 ? 1 : std::max<size_t>(tracks.size(), 1);
    if (chunks > 0xFFFF) throw WriteFailure{kFileErrorGeneral};
    const Conductor conductor = conductorOf(*song, handle);

    size_t estimate = 64 + conductor.bytes.size() + chunks * 16;
    for (const Track* t : tracks) estimate += size_t(t->events.size()) * 8 + t->name.size();
    bytes.resize(estimate);
    ByteOut out(bytes);
    out.put(reinterpret_cast<const uint8_t*>("MThd\0\0\0\6"), 8);
    const uint8_t header[6] = {0, uint8_t(format), uint8_t(chunks >> 8), uint8_t(chunks), uint8_t(song->timebase >> 8),
                               uint8_t(song->timebase)};
    out.put(header, 6);

    SongWriter writer(*song);
    if (format == 0) {
        TrackWriter w(out, &conductor);
        auto named = std::find_if(tracks.begin(), tracks.end(), [](const Track* t) { return !t->name.empty(); });
        if (named != tracks.end()) w.name((*named)->name);
        writeMerged(writer, w, tracks);
        w.finish();
    } else if (tracks.empty()) {
        TrackWriter w(out, &conductor);
        w.finish();
    } else {
        for (size_t i = 0; i < tracks.size(); ++i) {
            TrackWriter w(out, i == 0 ? &conductor : nullptr);
            w.name(tracks[i]->name);
            writeTrackEvents(writer, w, *tracks[i]);
            w.finish();
        }
    }
    out.finish();
}

}  // namespace

namespace engine_detail {

bool writeMidiFile(SongHandle song, std::vector<uint8_t>* out) {
    std::vector<uint8_t> bytes;
    try {
        writeMidi(song, bytes);
    } catch (const WriteFailure& failure) {
        engSetLastFileError(failure.code);
        return false;
    } catch (const std::bad_alloc&) {
        engSetLastFileError(kFileErrorNoMemory);
        return false;
    }
    out->swap(bytes);
    return true;
}

}  // namespace engine_detail
