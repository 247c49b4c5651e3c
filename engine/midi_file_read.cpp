// Standard MIDI Files, format 0 and 1, read into a new song; and the
// engine's "Meta" kind that keeps what the song has no other place for.
//
// Each track chunk becomes a track (parameter 11 its index in the file);
// song parameter 31 is the format. A timebase of the twelve is kept, any
// other becomes the nearest (ties to the finer) with times rounded; an SMPTE
// division becomes a timebase and one tempo under which real time stays.
// Notes pair first in, first out per key and channel; a note-off without a
// note is dropped. Running status carries over metas and sysex. Tempo, meter
// and key changes from any track go into the maps; markers, the first name at
// a track's start and an SMPTE offset at the first track's start into the
// song. Errors: 5 not a MIDI file or a bad header, 6 another format, 2 a
// damaged or cut chunk, 1 out of memory; nothing is left behind.

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <new>
#include <numeric>

#include "engine/file_io.h"
#include "engine/midi_file.h"
#include "engine/registry.h"
#include "engine/song_file_formats.h"
#include "engine/time_map.h"

using namespace engine_detail;

// ---- the "Meta" kind ---------------------------------------------------------

namespace {

uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

MemHandle copyBlock(const uint8_t* bytes, size_t size) {
    const MemHandle block = engMemAlloc(0, static_cast<uint32_t>(size));
    if (block && size) std::memcpy(engMemLock(block), bytes, size);
    return block;
}

// Song-file form: a 32-bit length, then the bytes. The bytes are gathered
// before the block is made, so a length larger than the stream allocates nothing.
int readMetaFromSongFile(EventRecord* record, StreamHandle stream) {
    record->setAttached(0);
    uint8_t lengthBytes[4];
    if (engStreamRead(stream, lengthBytes, 4) != 4) return 0;
    uint32_t remaining = readLe32(lengthBytes);
    if (remaining == 0) return 1;
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    try {
        while (remaining) {
            const uint32_t n = engStreamRead(stream, buffer, std::min<uint32_t>(remaining, sizeof buffer));
            if (n == 0) return 0;
            bytes.insert(bytes.end(), buffer, buffer + n);
            remaining -= n;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const MemHandle block = copyBlock(bytes.data(), bytes.size());
    if (!block) return 0;
    record->setAttached(block);
    return 1;
}

int writeMetaToSongFile(const EventRecord* record, StreamHandle stream) {
    const MemHandle block = record->attached();
    const uint32_t size = engMemSize(block);
    const uint8_t lengthBytes[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    if (engStreamWrite(stream, lengthBytes, 4) != 4) return 0;
    return size == 0 || engStreamWrite(stream, engMemLock(block), size) == size;
}

// MIDI-file form: FF type length bytes, or F0/F7 length bytes.
int writeMetaToMidiFile(const EventRecord* record, StreamHandle stream) {
    const MemHandle block = record->attached();
    const uint32_t size = engMemSize(block);
    if (size == 0) return stream == kAskStream ? 0 : 1;
    if (stream == kAskStream) return 1;
    const uint8_t* bytes = engMemLock(block);
    const uint8_t type = bytes[0];
    const uint8_t lead[2] = {0xFF, type};
    const bool isMeta = type < 0x80;
    if (isMeta ? engStreamWrite(stream, lead, 2) != 2 : engStreamWrite(stream, &type, 1) != 1) return 0;
    if (!engStreamWriteVarLen(stream, size - 1)) return 0;
    return size == 1 || engStreamWrite(stream, bytes + 1, size - 1) == size - 1;
}

int metaKindHandler(int operation, EventRecord* record, StreamHandle stream) {
    if (!record) return 0;
    switch (operation) {
        case kKindPerform: return 1;
        case kKindCopy: {
            const MemHandle from = record->attached();
            if (!from) return 1;
            const MemHandle copy = copyBlock(engMemLock(from), engMemSize(from));
            if (!copy) return 0;
            record->setAttached(copy);
            return 1;
        }
        case kKindFree:
            engMemFree(record->attached());
            record->setAttached(0);
            return 1;
        case kKindReadSong: return readMetaFromSongFile(record, stream);
        case kKindWriteSong: return writeMetaToSongFile(record, stream);
        // The MIDI-file reader makes these events itself: it never offers a meta to this kind.
        case kKindReadMidi: return 0;
        case kKindWriteMidi: return writeMetaToMidiFile(record, stream);
        default: return 1;
    }
}

}  // namespace

namespace engine_detail {

uint8_t midiMetaKind() {
    static uint8_t kind = 0;
    if (!kind || engGetSpecialKindName(kind) != "Meta") kind = engRegisterSpecialKind("Meta", metaKindHandler, 0);
    return kind;
}

}  // namespace engine_detail

// ---- reading -----------------------------------------------------------------

namespace {

constexpr uint16_t kTimebases[] = {48, 72, 96, 120, 144, 168, 192, 216, 240, 360, 384, 480};
constexpr uint32_t kMaxDuration = 0xFFFF;
constexpr size_t kMaxNameBytes = 255;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint64_t kMaxFileTick = uint64_t(1) << 40;   // far past kMaxTime at any scale

struct LoadFailure {
    int code;
};

uint32_t readBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t readBe16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// At most four bytes; false when the bytes run out or a fifth would follow.
bool readVarLen(const uint8_t*& p, const uint8_t* end, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p == end) return false;
        const uint8_t byte = *p++;
        v = (v << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

// How file ticks become song ticks: songTick = fileTick × num ÷ den.
struct Timing {
    uint16_t timebase = 120;
    uint16_t tempo = 12000;      // the tempo an SMPTE-timed file plays at
    uint64_t num = 1;
    uint64_t den = 1;
    bool smpte = false;
    int smpteFormat = 30;
};

uint16_t nearestTimebase(uint32_t tpq) {
    uint16_t best = kTimebases[0];
    for (uint16_t t : kTimebases) {
        const uint32_t d = t > tpq ? t - tpq : tpq - t;
        const uint32_t bestD = best > tpq ? best - tpq : tpq - best;
        if (d <= bestD) best = t;   // a tie goes to the finer one
    }
    return best;
}

// SMPTE division: fps frames of tpf ticks each second (29: 30000/1001 frames).
// A song tick lasts 6000 / (timebase × tempo) s. Prefer a timebase and tempo
// under which one file tick is one song tick, the tempo nearest 120.00;
// otherwise the finest timebase whose tempo lies in range, times rescaled.
bool smpteTiming(int fps, uint32_t tpf, Timing* out) {
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || tpf == 0) return false;
    const uint64_t fpsNum = fps == 29 ? 30000 : uint64_t(fps);
    const uint64_t fpsDen = fps == 29 ? 1001 : 1;
    const uint64_t ticksNum = 6000 * fpsNum * tpf;   // tempo × timebase for one song tick per file tick
    out->smpte = true;
    out->smpteFormat = fps;
    bool found = false;
    for (uint16_t t : kTimebases) {
        const uint64_t den = uint64_t(t) * fpsDen;
        if (ticksNum % den) continue;
        const uint64_t tempo = ticksNum / den;
        if (tempo < engGetMinTempo() || tempo > engGetMaxTempo()) continue;
        const auto distance = [](uint64_t x) { return x > 12000 ? x - 12000 : 12000 - x; };
        if (!found || distance(tempo) <= distance(out->tempo)) {
            out->timebase = t;
            out->tempo = uint16_t(tempo);
            found = true;
        }
    }
    if (found) return true;
    out->timebase = kTimebases[0];
    out->tempo = engGetMaxTempo();
    for (auto it = std::rbegin(kTimebases); it != std::rend(kTimebases); ++it) {
        const uint64_t den = uint64_t(*it) * fpsDen;
        const uint64_t tempo = (ticksNum + den / 2) / den;
        if (tempo < engGetMinTempo()) continue;
        out->timebase = *it;
        out->tempo = uint16_t(std::min<uint64_t>(tempo, engGetMaxTempo()));
        break;
    }
    out->num = uint64_t(out->timebase) * out->tempo * fpsDen;
    out->den = ticksNum;
    const uint64_t g = std::gcd(out->num, out->den);
    out->num /= g;
    out->den /= g;
    return true;
}

bool timingOf(uint16_t division, Timing* out) {
    if (division & 0x8000) return smpteTiming(-int(int8_t(division >> 8)), division & 0xFF, out);
    if (division == 0) return false;
    out->timebase = nearestTimebase(division);
    out->num = out->timebase;
    out->den = division;
    const uint64_t g = std::gcd(out->num, out->den);
    out->num /= g;
    out->den /= g;
    return true;
}

// A tempo, meter or key change found in some track, applied once all are read.
struct MapChange {
    uint32_t time;
    uint32_t order;   // file order across tracks, for stable sorting
    int32_t a;        // tempo in hundredths; beats; key
    int32_t b;        // unit code
};

// The notes sounding on one key of one channel, first struck first: the
// first inline (nearly always the only one), the others in a list.
struct KeyQueue {
    uint32_t first = kNone;   // index of its note event
    uint32_t start = 0;       // and its time, so ending it needs no read of the event
    uint32_t more = kNone;    // list of PendingNote
    uint32_t moreTail = kNone;
};

struct PendingNote {
    uint32_t event;
    uint32_t start;
    uint32_t next;
};

class MidiLoader {
public:
    MidiLoader(const Timing& timing, int format)
        : timing_(timing), sameTicks_(timing.num == timing.den), format_(format) {}
    ~MidiLoader();

    void start();
    void readTrack(const uint8_t* p, const uint8_t* end, int index);
    SongHandle finish();

private:
    // Rounded to the nearest tick; an SMPTE-timed file's real times go to the
    // first tick at or after them, so an event stays inside its frame.
    uint64_t scaled(uint64_t fileTick) const {
        fileTick = std::min(fileTick, kMaxFileTick);
        if (sameTicks_) return fileTick;
        const uint64_t bias = timing_.smpte ? timing_.den - 1 : timing_.den / 2;
        return (fileTick * timing_.num + bias) / timing_.den;
    }
    uint32_t songTime(uint64_t fileTick) const { return clampTime(scaled(fileTick)); }
    static uint32_t clampTime(uint64_t songTick) { return uint32_t(std::min<uint64_t>(songTick, kMaxTime)); }

    // Note times in song ticks, before clamping to kMaxTime.
    void noteOn(uint8_t status, uint8_t key, uint8_t velocity, uint64_t at);
    void noteOff(uint8_t channel, uint8_t key, uint64_t at);
    void endNotes(uint64_t at);
    void meta(uint8_t type, const uint8_t* lengthStart, const uint8_t* data, uint32_t length, uint64_t tick,
              int trackIndex, bool* named);
    void sysex(uint8_t form, const uint8_t* data, uint32_t length, uint64_t tick);
    void keepRaw(uint8_t type, const uint8_t* data, uint32_t length, uint64_t tick);
    bool offerToKinds(uint8_t type, const uint8_t* lengthStart, const uint8_t* end, uint64_t tick);
    void handOver(Track& track);
    void applyTempos();
    void applyMeters();
    void applyMarkers();
    void freeUnplacedData();

    Timing timing_;
    bool sameTicks_;   // a file tick is a song tick
    int format_;
    SongHandle song_ = 0;
    TrackHandle track_ = 0;   // the track being read
    uint8_t metaKind_ = 0;
    uint32_t order_ = 0;
    // The track being read: events_[0..count_), owning their special data
    // until handed over. Sized for the chunk at its start, so adding needs no check.
    std::vector<EventRecord> events_;
    size_t count_ = 0;
    void add(const EventRecord& e) { events_[count_++] = e; }
    size_t handedOver_ = 0;
    std::vector<PendingNote> pending_;
    uint32_t freePending_ = kNone;
    std::array<KeyQueue, 16 * 128> sounding_{};
    uint32_t soundingCount_ = 0;
    std::vector<MapChange> tempos_, meters_, keys_;
    std::vector<Marker> markers_;
    std::map<std::vector<uint8_t>, int> bankOf_;
    int claims_[128];   // per meta type: -1 not asked, 0 nobody, else the kind byte
};

MidiLoader::~MidiLoader() {
    freeUnplacedData();
    if (song_) engFreeSong(song_);
}

void MidiLoader::freeUnplacedData() {
    for (size_t i = handedOver_; i < count_; ++i)
        if (engIsSpecialKind(events_[i].status())) freeEventData(events_[i]);
    count_ = 0;
    handedOver_ = 0;
}

void MidiLoader::start() {
    std::fill(std::begin(claims_), std::end(claims_), -1);
    song_ = engNewSong(0);
    if (!song_ || !engSetTimebase(song_, timing_.timebase)) throw LoadFailure{kFileErrorNoMemory};
    engSetSongParam(song_, 31, format_);
    if (timing_.smpte) engSetSmpteFormat(song_, timing_.smpteFormat);
    metaKind_ = midiMetaKind();
}

inline void MidiLoader::noteOn(uint8_t status, uint8_t key, uint8_t velocity, uint64_t at) {
    const uint32_t index = uint32_t(count_);
    const uint32_t time = clampTime(at);
    add(makeEvent(time, status, key, velocity, 0));
    KeyQueue& q = sounding_[(status & 0x0F) * 128u + key];
    ++soundingCount_;
    if (q.first == kNone) {
        q.first = index;
        q.start = time;
        return;
    }
    uint32_t slot;
    if (freePending_ != kNone) {
        slot = freePending_;
        freePending_ = pending_[slot].next;
    } else {
        slot = uint32_t(pending_.size());
        pending_.emplace_back();
    }
    pending_[slot] = PendingNote{index, time, kNone};
    if (q.moreTail == kNone) q.more = slot;
    else pending_[q.moreTail].next = slot;
    q.moreTail = slot;
}

// The earliest sounding note of that key and channel ends; an unmatched note-off is dropped.
inline void MidiLoader::noteOff(uint8_t channel, uint8_t key, uint64_t at) {
    KeyQueue& q = sounding_[channel * 128u + key];
    if (q.first == kNone) return;
    --soundingCount_;
    // A note whose start was clamped to kMaxTime only gets longer here, and is cut.
    events_[q.first].data3 = uint16_t(std::min<uint64_t>(at - q.start, kMaxDuration));
    const uint32_t slot = q.more;
    if (slot == kNone) {
        q.first = kNone;
        return;
    }
    q.first = pending_[slot].event;
    q.start = pending_[slot].start;
    q.more = pending_[slot].next;
    if (q.more == kNone) q.moreTail = kNone;
    pending_[slot].next = freePending_;
    freePending_ = slot;
}

void MidiLoader::endNotes(uint64_t at) {
    for (uint32_t q = 0; q < sounding_.size() && soundingCount_; ++q)
        while (sounding_[q].first != kNone) noteOff(uint8_t(q / 128), uint8_t(q % 128), at);
    pending_.clear();
    freePending_ = kNone;
}

void MidiLoader::keepRaw(uint8_t type, const uint8_t* data, uint32_t length, uint64_t tick) {
    if (!metaKind_) return;   // no kind byte left: the event cannot be kept
    const MemHandle block = engMemAlloc(0, length + 1);
    if (!block) throw LoadFailure{kFileErrorNoMemory};
    uint8_t* bytes = engMemLock(block);
    bytes[0] = type;
    if (length) std::memcpy(bytes + 1, data, length);
    EventRecord e = makeEvent(songTime(tick), metaKind_);
    e.setAttached(block);
    add(e);
}

// One whole F0 .. F7 message goes into a sysx bank (equal messages share
// one); anything else, or a message beyond the 256 banks, stays raw.
void MidiLoader::sysex(uint8_t form, const uint8_t* data, uint32_t length, uint64_t tick) {
    const bool whole = form == 0xF0 && length > 0 && data[length - 1] == 0xF7;
    if (!whole) return keepRaw(form, data, length, tick);
    std::vector<uint8_t> message;
    message.reserve(length + 1);
    message.push_back(0xF0);
    message.insert(message.end(), data, data + length);
    auto it = bankOf_.find(message);
    if (it == bankOf_.end()) {
        const int number = int(bankOf_.size());
        if (number >= kSysxBankCount) return keepRaw(form, data, length, tick);
        if (!engNewSysxBank(song_, number, message.data(), uint32_t(message.size())))
            throw LoadFailure{kFileErrorNoMemory};
        it = bankOf_.emplace(std::move(message), number).first;
    }
    add(makeEvent(songTime(tick), 0xF0, uint8_t(it->second)));
}

// Asks each registered kind with a record whose status holds the meta type;
// the one that claims it reads the length and bytes from a stream.
bool MidiLoader::offerToKinds(uint8_t type, const uint8_t* lengthStart, const uint8_t* end, uint64_t tick) {
    int& claim = claims_[type];
    if (claim < 0) {
        claim = 0;
        for (int kind = 0xF1; kind <= 0xFF && !claim; ++kind) {
            KindHandler handler = kind == metaKind_ ? nullptr : specialKindHandler(uint8_t(kind));
            EventRecord question = makeEvent(0, type);
            if (handler && handler(kKindReadMidi, &question, kAskStream)) claim = kind;
        }
    }
    if (!claim) return false;
    KindHandler handler = specialKindHandler(uint8_t(claim));
    if (!handler) return false;
    const StreamHandle stream = engStreamOpenRead(lengthStart, uint32_t(end - lengthStart));
    if (!stream) throw LoadFailure{kFileErrorNoMemory};
    EventRecord e = makeEvent(songTime(tick), uint8_t(claim));
    const int ok = handler(kKindReadMidi, &e, stream);
    engStreamClose(stream);
    if (!ok) throw LoadFailure{kFileErrorNoMemory};
    add(e);
    return true;
}

void MidiLoader::meta(uint8_t type, const uint8_t* lengthStart, const uint8_t* data, uint32_t length,
                      uint64_t tick, int trackIndex, bool* named) {
    const uint32_t time = songTime(tick);
    switch (type) {
        case 0x03:   // the first name at the track's start names the track
            if (!*named && tick == 0 && length <= kMaxNameBytes) {
                *named = true;
                engSetTrackName(track_, std::string_view(reinterpret_cast<const char*>(data), length));
                return;
            }
            break;
        case 0x06:
            if (length <= kMaxNameBytes) {
                Marker m;
                m.time = time;
                m.name.assign(reinterpret_cast<const char*>(data), length);
                markers_.push_back(std::move(m));
                return;
            }
            break;
        case 0x51:
            if (timing_.smpte) return;   // the division alone sets the time of an SMPTE-timed file
            if (length == 3) {
                const uint32_t usPerQuarter = (uint32_t(data[0]) << 16) | (uint32_t(data[1]) << 8) | data[2];
                if (usPerQuarter) {
                    const uint64_t tempo = (6'000'000'000ull + usPerQuarter / 2) / usPerQuarter;
                    const int32_t clamped = int32_t(std::clamp<uint64_t>(tempo, engGetMinTempo(), engGetMaxTempo()));
                    tempos_.push_back(MapChange{time, order_++, clamped, 0});
                    return;
                }
            }
            break;
        case 0x58:
            if (length == 4 && data[0] >= 1 && data[1] <= 5) {
                meters_.push_back(MapChange{time, order_++, data[0], data[1]});
                return;
            }
            break;
        case 0x59:
            if (length == 2 && int8_t(data[0]) >= -7 && int8_t(data[0]) <= 7 && data[1] <= 1) {
                keys_.push_back(MapChange{time, order_++, int8_t(data[0]), 0});
                return;
            }
            break;
        case 0x54:   // an SMPTE offset at the start of the first track is the song's
            if (trackIndex == 0 && tick == 0 && length == 5 && data[4] == 0) {
                static constexpr int kFormats[] = {24, 25, 29, 30};
                const int format = kFormats[(data[0] >> 5) & 3];
                Song* song = lookupSong(song_);
                const int oldFormat = song->smpteFormat;
                song->smpteFormat = format;
                const int32_t frames = engHmsfToFrames(song_, data[0] & 0x1F, data[1], data[2], data[3], 0);
                if (frames >= 0) {
                    song->smpteOffset = frames;
                    return;
                }
                song->smpteFormat = oldFormat;
            }
            break;
        default:
            if (offerToKinds(type, lengthStart, data + length, tick)) return;
            break;
    }
    keepRaw(type, data, length, tick);
}

void MidiLoader::readTrack(const uint8_t* p, const uint8_t* end, int index) {
    track_ = engNewTrack(song_, 0);
    if (!track_) throw LoadFailure{kFileErrorNoMemory};
    Track& track = *lookupTrack(track_);
    track.params[kTrackNumber] = index;
    // Every event takes at least two bytes: a delta and a data byte.
    const size_t most = size_t(end - p) / 2 + 1;
    if (events_.size() < most) events_.resize(most);
    uint64_t tick = 0;      // file ticks
    uint64_t songTick = 0;  // the same in song ticks
    uint8_t running = 0;
    bool named = false;
    while (p < end) {
        uint32_t delta = *p;
        if (delta < 0x80) ++p;
        else if (!readVarLen(p, end, &delta)) throw LoadFailure{kFileErrorReadWrite};
        if (p == end) throw LoadFailure{kFileErrorReadWrite};
        if (delta) {
            tick += delta;
            songTick = scaled(tick);
        }
        uint8_t status = *p;
        if (status < 0x80) {
            if (!running) throw LoadFailure{kFileErrorReadWrite};
            status = running;
        } else {
            ++p;
        }
        if (status < 0xF0) {
            running = status;
            const bool oneByte = (status & 0xE0) == 0xC0;
            if (size_t(end - p) < (oneByte ? 1u : 2u)) throw LoadFailure{kFileErrorReadWrite};
            const uint8_t d1 = p[0];
            const uint8_t d2 = oneByte ? 0 : p[1];
            if ((d1 | d2) & 0x80) throw LoadFailure{kFileErrorReadWrite};
            p += oneByte ? 1 : 2;
            const uint8_t kind = status & 0xF0;
            if (kind == 0x90 && d2) noteOn(status, d1, d2, songTick);
            else if (kind == 0x90 || kind == 0x80) noteOff(status & 0x0F, d1, songTick);
            else add(makeEvent(clampTime(songTick), status, d1, d2, kind == 0xC0 ? 0xFFFF : 0));
            continue;
        }
        if (status != 0xFF && status != 0xF0 && status != 0xF7) throw LoadFailure{kFileErrorReadWrite};
        uint8_t type = status;
        if (status == 0xFF) {
            if (p == end) throw LoadFailure{kFileErrorReadWrite};
            type = *p++;
            if (type >= 0x80) throw LoadFailure{kFileErrorReadWrite};
        }
        const uint8_t* lengthStart = p;
        uint32_t length;
        if (!readVarLen(p, end, &length) || length > size_t(end - p)) throw LoadFailure{kFileErrorReadWrite};
        const uint8_t* data = p;
        p += length;
        if (status != 0xFF) sysex(status, data, length, tick);
        else if (type == 0x2F) break;
        else meta(type, lengthStart, data, length, tick, index, &named);
    }
    endNotes(songTick);
    handOver(track);
}

void MidiLoader::handOver(Track& track) {
    size_t taken = 0;
    try {
        track.events.appendRange(events_.data() + handedOver_, count_ - handedOver_, &taken);
    } catch (...) {
        handedOver_ += taken;   // the rest still belongs to the loader
        throw;
    }
    count_ = 0;
    handedOver_ = 0;
}

void MidiLoader::applyTempos() {
    if (timing_.smpte) {
        lookupSong(song_)->tempos[0].tempo = timing_.tempo;
        return;
    }
    std::stable_sort(tempos_.begin(), tempos_.end(),
                     [](const MapChange& a, const MapChange& b) { return a.time < b.time; });
    std::vector<TempoChange> map{TempoChange{}};
    map.reserve(tempos_.size() + 1);
    for (const MapChange& c : tempos_) {
        if (c.time == map.back().time) map.back().tempo = uint16_t(c.a);   // the later one wins
        else map.push_back(TempoChange{c.time, uint16_t(c.a), 0});
    }
    lookupSong(song_)->tempos.swap(map);
}

// A time signature starts a measure. One that falls inside a measure ends
// that measure there: the measure becomes a short one of the beats that fit
// (in its own beat unit when they fit whole, else the coarsest unit that
// does); when no unit fits, the signature starts at the next barline.
// A key signature goes to the nearest barline.
void MidiLoader::applyMeters() {
    Song& song = *lookupSong(song_);
    auto byTime = [](const MapChange& a, const MapChange& b) { return a.time < b.time; };
    std::stable_sort(meters_.begin(), meters_.end(), byTime);
    std::stable_sort(keys_.begin(), keys_.end(), byTime);
    std::vector<MeterChange> map{MeterChange{}};
    auto setAt = [&map](int32_t measure, uint32_t word) {
        if (map.back().measure == measure) map.back().word = word;
        else map.push_back(MeterChange{measure, word, 0});
    };
    const auto ticksOf = [&](uint32_t word) { return uint64_t(measureTicks(song, word)); };
    uint64_t start = 0;   // first tick of map.back()'s measure
    for (const MapChange& c : meters_) {
        const uint32_t word = makeMeterWord(c.a, c.b, 0);
        if (c.time <= start) {   // at the measure the last change starts
            setAt(map.back().measure, word);
            continue;
        }
        const uint64_t length = ticksOf(map.back().word);
        int64_t measure = map.back().measure + int64_t((c.time - start) / length);
        uint64_t measureStart = start + (c.time - start) / length * length;
        if (c.time != measureStart) {
            const uint64_t partial = c.time - measureStart;
            int unit = -1;
            const int own = meterUnitCode(map.back().word);
            const auto fits = [&](int code) {
                const uint64_t beat = (4u * song.timebase) >> code;
                return partial % beat == 0 && partial / beat <= 255;
            };
            if (fits(own)) unit = own;
            for (int code = 0; code <= 5 && unit < 0; ++code)
                if (fits(code)) unit = code;
            if (unit >= 0) {
                setAt(int32_t(measure), makeMeterWord(int(partial / ((4u * song.timebase) >> unit)), unit, 0));
                measureStart = c.time;
            } else {
                measureStart += length;
            }
            ++measure;
        }
        if (measure > INT32_MAX) break;
        setAt(int32_t(measure), word);
        start = measureStart;
    }
    song.meters.swap(map);
    rebuildMeterTicks(song);
    if (keys_.empty()) return;

    // Keys by measure, then every meter change and key change merged.
    std::vector<std::pair<int32_t, int>> keys;
    for (const MapChange& c : keys_) {
        const MeterChange& m = song.meters[meterIndexAtTick(song, c.time)];
        const uint64_t length = ticksOf(m.word);
        const uint64_t into = c.time - m.startTick;
        int64_t measure = m.measure + int64_t(into / length) + (into % length * 2 >= length ? 1 : 0);
        measure = std::min<int64_t>(measure, INT32_MAX);
        if (!keys.empty() && keys.back().first >= measure) keys.back().second = c.a;
        else keys.emplace_back(int32_t(measure), c.a);
    }
    std::vector<MeterChange> merged;
    size_t mi = 0, ki = 0;
    uint32_t meter = song.meters[0].word;
    int key = 0;
    while (mi < song.meters.size() || ki < keys.size()) {
        const int32_t mm = mi < song.meters.size() ? song.meters[mi].measure : INT32_MAX;
        const int32_t km = ki < keys.size() ? keys[ki].first : INT32_MAX;
        const int32_t at = std::min(mm, km);
        if (mm == at) meter = song.meters[mi++].word;
        if (km == at) key = keys[ki++].second;
        merged.push_back(MeterChange{at, (meter & 0xFFFF) | (uint32_t(key) << 16), 0});
    }
    song.meters.swap(merged);
    rebuildMeterTicks(song);
}

void MidiLoader::applyMarkers() {
    Song& song = *lookupSong(song_);
    std::stable_sort(markers_.begin(), markers_.end(),
                     [](const Marker& a, const Marker& b) { return a.time < b.time; });
    song.markers.swap(markers_);
}

SongHandle MidiLoader::finish() {
    applyTempos();
    applyMeters();
    applyMarkers();
    Song& song = *lookupSong(song_);
    rebuildTempoTimes(song);
    retimeLockedMarkers(song);   // unlocked markers remember their real time
    const SongHandle done = song_;
    song_ = 0;
    return done;
}

// The bytes of an RMID wrapper's "data" chunk, or the file itself.
void unwrapRiff(const uint8_t*& data, size_t& size) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "RMID", 4) != 0) return;
    size_t pos = 12;
    while (size - pos >= 8) {
        const uint32_t length = readLe32(data + pos + 4);
        if (std::memcmp(data + pos, "data", 4) == 0) {
            data += pos + 8;
            size = std::min<size_t>(length, size - pos - 8);
            return;
        }
        if (length > size - pos - 8) break;
        pos += 8 + length + (length & 1);
    }
    size = 0;
}

SongHandle readMidi(const uint8_t* data, size_t size) {
    unwrapRiff(data, size);
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0) throw LoadFailure{kFileErrorNotMidi};
    const uint32_t headerLength = readBe32(data + 4);
    if (headerLength < 6 || headerLength > size - 8) throw LoadFailure{kFileErrorNotMidi};
    const uint16_t format = readBe16(data + 8);
    const uint16_t trackCount = readBe16(data + 10);
    if (format > 1) throw LoadFailure{kFileErrorMidiFormat};
    Timing timing;
    if (!timingOf(readBe16(data + 12), &timing)) throw LoadFailure{kFileErrorNotMidi};

    MidiLoader loader(timing, format);
    loader.start();
    size_t pos = 8 + headerLength;
    for (int found = 0; found < trackCount;) {
        if (size - pos < 8) throw LoadFailure{kFileErrorReadWrite};
        const uint32_t length = readBe32(data + pos + 4);
        if (length > size - pos - 8) throw LoadFailure{kFileErrorReadWrite};
        const uint8_t* body = data + pos + 8;
        if (std::memcmp(data + pos, "MTrk", 4) == 0) loader.readTrack(body, body + length, found++);
        pos += 8 + size_t(length);
    }
    return loader.finish();
}

}  // namespace

namespace engine_detail {

SongHandle readMidiFile(const uint8_t* data, size_t size) {
    if (!data) size = 0;
    try {
        const SongHandle song = readMidi(data, size);
        engSetLastFileError(kFileErrorNone);
        return song;
    } catch (const LoadFailure& failure) {
        engSetLastFileError(failure.code);
    } catch (const std::bad_alloc&) {
        engSetLastFileError(kFileErrorNoMemory);
    }
    return 0;
}

}  // namespace engine_detail
