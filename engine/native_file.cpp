// The native song file (.wrk, .tpl): a header, then chunks, each with its
// length and a CRC-32. docs/file-format.md describes every byte.
//
// Reading goes in two passes: the first checks the header and the framing
// and CRC of every chunk without allocating anything; the second builds a
// new song from the chunks. Any failure frees that song whole, so a caller's
// songs are never touched.

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "engine/file_io.h"
#include "engine/internal.h"
#include "engine/midi_file.h"
#include "engine/registry.h"
#include "engine/song_file_formats.h"

using namespace engine_detail;

namespace {

// ---- constants of the format -------------------------------------------------

constexpr std::array<uint8_t, 8> kMagic = {0x89, 'L', 'M', 'N', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint16_t kFormatVersion = 1;
// 8 bytes of magic plus two 16-bit fields make 12.
constexpr size_t kHeaderSize = kMagic.size() + 4;   // magic, version, reserved
// The id and length stand before the payload and the CRC after it, 4 bytes each, so even an empty
// chunk takes 12 bytes.
constexpr size_t kChunkFrame = 12;                   // id, length, CRC

// The first letter goes into the lowest byte, so a little-endian write puts the letters into the
// file in reading order: "SONG" becomes 0x474E4F53 and is stored as 53 4F 4E 47.
constexpr uint32_t fourCc(const char (&id)[5]) {
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
           uint32_t(uint8_t(id[3])) << 24;
}
constexpr uint32_t kChunkSong = fourCc("SONG");
constexpr uint32_t kChunkTempo = fourCc("TMPO");
constexpr uint32_t kChunkMeter = fourCc("METR");
constexpr uint32_t kChunkMarkers = fourCc("MARK");
constexpr uint32_t kChunkItem = fourCc("ITEM");
constexpr uint32_t kChunkBank = fourCc("BANK");
constexpr uint32_t kChunkKinds = fourCc("KIND");
constexpr uint32_t kChunkTrack = fourCc("TRAK");
constexpr uint32_t kChunkEnd = fourCc("END ");

constexpr uint8_t kEventPlain = 0;
constexpr uint8_t kEventSpecial = 1;
// This is also the smallest size of any event, since a special one takes at least 11 bytes (tag,
// time, kind index, data size). readEvents uses it to bound the event count.
constexpr size_t kPlainEventSize = 9;     // tag, word, data 1, data 2, data 3

// Status bytes below this value are never looked up as kinds, neither in reading nor in writing.
constexpr uint32_t kFirstKindStatus = 0xF1;

// ---- CRC-32 (the common reflected polynomial 0xEDB88320) -------------------------

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // Each of the eight steps shifts out one bit of the index and folds in the polynomial when
        // that bit was set, so crc32 can later handle a whole byte with one lookup.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// The register starts with all bits set and is inverted at the end. Empty input therefore gives 0,
// and the ASCII digits "123456789" give the usual check value 0xCBF43926.
uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Fuzzing builds take any CRC, so the fuzzer reaches the chunk contents.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool kCheckCrc = false;
#else
// ChunkWalker::next still reads the CRC field when this is false; only the comparison is dropped.
constexpr bool kCheckCrc = true;
#endif

// ---- little-endian reading within bounds ---------------------------------------

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : p_(data), left_(size) {}

    size_t remaining() const { return left_; }
    bool u8(uint8_t* v) { return take(v, 1); }
    bool u16(uint16_t* v) { return take(v, 2); }
    bool u32(uint32_t* v) { return take(v, 4); }
    bool i32(int32_t* v) { return take(v, 4); }
    bool i64(int64_t* v) { return take(v, 8); }
    // A view of the next n bytes, checked against what remains.
    bool bytes(size_t n, const uint8_t** at) {
        // Comparing n with the bytes left, instead of adding it to the pointer first, keeps a huge
        // length from the file from overflowing. A refused read leaves the position where it was.
        if (n > left_) return false;
        *at = p_;
        p_ += n;
        left_ -= n;
        return true;
    }
    // The view borrows the file's buffer, so a name that must outlive the load has to be copied.
    bool text(size_t n, std::string_view* out) {
        const uint8_t* at = nullptr;
        if (!bytes(n, &at)) return false;
        *out = std::string_view(reinterpret_cast<const char*>(at), n);
        return true;
    }

private:
    // The machine is little-endian (types.h asserts it), like the file.
    bool take(void* v, size_t n) {
        // On failure neither the target nor the position changes. Callers that ignore the result
        // have checked the total size beforehand.
        if (n > left_) return false;
        std::memcpy(v, p_, n);
        p_ += n;
        left_ -= n;
        return true;
    }

    const uint8_t* p_;
    size_t left_;
};

// ---- little-endian writing --------------------------------------------------------

class ByteWriter {
public:
    // The vector is held by reference and must outlive the writer. Others may append to it between
    // chunks, as writeSong does with the finished tracks.
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { put(&v, 2); }
    void u32(uint32_t v) { put(&v, 4); }
    void i32(int32_t v) { put(&v, 4); }
    void i64(int64_t v) { put(&v, 8); }
    void bytes(const void* data, size_t n) { put(data, n); }

    // The length is written as 0 and filled in by endChunk, once the payload is known. There is
    // one start position, so chunks cannot be nested. It is kept as an offset because the vector
    // may move its storage as it grows.
    void beginChunk(uint32_t id) {
        chunkStart_ = out_.size();
        u32(id);
        u32(0);
    }
    // False when the payload does not fit a 32-bit length.
    bool endChunk() {
        // The 8 bytes are the id and length: a chunk begun at offset 100 with the vector now at
        // 130 bytes has a payload of 22.
        const size_t payload = out_.size() - chunkStart_ - 8;
        if (payload > UINT32_MAX) return false;
        const uint32_t length = static_cast<uint32_t>(payload);
        std::memcpy(out_.data() + chunkStart_ + 4, &length, 4);
        // The CRC covers id, length and payload, so the length must be in place before this line.
        // ChunkWalker::next sums the same range.
        u32(crc32(out_.data() + chunkStart_, out_.size() - chunkStart_));
        return true;
    }

private:
    void put(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + n);
    }

    std::vector<uint8_t>& out_;
    size_t chunkStart_ = 0;
};

bool validTimebase(uint32_t tpq) { return engIsValidTimebase(tpq); }
bool validSmpteFormat(uint32_t f) { return f == 24 || f == 25 || f == 29 || f == 30; }
// The low byte must be at least 1, the next at most 5, and the upper half is a signed key from -7
// to 7. For example 0xFFFF0204 has the parts 4, 2 and -1 and passes; without the int16_t cast its
// key would read as 65535.
bool validMeterWord(uint32_t word) {
    const int key = int16_t(word >> 16);
    return (word & 0xFF) >= 1 && ((word >> 8) & 0xFF) <= 5 && key >= -7 && key <= 7;
}

// ---- data of kinds the reading program has not registered ------------------------
//
// An event whose kind name is not registered keeps the stored bytes in an
// engine-internal kind, so saving gives them back unchanged. Its block:
//   form 1: u8 1, u16 name length, name, the kind's song-file data
//   form 2: u8 2, status, data 1, data 2, u16 data 3 -- a plain record whose
//           status byte is a registered kind here and so cannot stand as is.

constexpr std::string_view kKeptKindName = "engine.kept-data";
constexpr uint8_t kKeptNamed = 1;
constexpr uint8_t kKeptRecord = 2;
constexpr size_t kKeptRecordSize = 6;

// Answers 1 for success and 0 for failure. An operation outside the known range counts as done,
// since kept data needs nothing for it.
int keptKindHandler(int operation, EventRecord* record, StreamHandle stream) {
    if (operation < kKindPerform || operation > kKindWriteMidi) return 1;
    if (!record) return 0;
    const MemHandle block = record->attached();
    switch (operation) {
        case kKindCopy: {
            if (!block) return 1;
            const uint32_t size = engMemSize(block);
            // The copied record still carries the original's block. It must get one of its own, or
            // both events would refer to the same block and each would free it.
            const MemHandle copy = engMemAlloc(0, size);
            if (!copy) return 0;
            engMemCopy(engMemLock(copy), engMemLock(block), size);
            record->setAttached(copy);
            return 1;
        }
        case kKindFree:
            engMemFree(block);
            // Clearing the reference keeps the record from pointing at the freed block.
            record->setAttached(0);
            return 1;
        case kKindWriteSong: {
            // The kept song-file data, for callers that ask; the native
            // writer itself stores the kind's own name with it.
            const uint8_t* p = engMemLock(block);
            const uint32_t size = engMemSize(block);
            // Only the named form holds a kind's song-file data. A kept plain record has none, so
            // writing it through this handler fails; writeKeptEvent turns it back into a plain
            // event instead.
            if (!p || size < 3 || p[0] != kKeptNamed) return 0;
            uint16_t nameLength;
            std::memcpy(&nameLength, p + 1, 2);
            // The name length is checked against the block before it is subtracted, as the
            // unsigned result would wrap otherwise. A block of 10 bytes with a 4-byte name leaves
            // 10 - 3 - 4 = 3 bytes of data.
            if (3u + nameLength > size) return 0;
            const uint32_t n = size - 3 - nameLength;
            // A short write counts as failure.
            return engStreamWrite(stream, p + 3 + nameLength, n) == n ? 1 : 0;
        }
        case kKindPerform: return 1;
        default: return 0;   // never read from files by itself, no MIDI-file form
    }
}

// 0 when no kind byte is left.
uint8_t keptKind() {
    static uint8_t status = 0;
    // The remembered status is checked by name on each call, because the byte may no longer belong
    // to this kind. In that case, and on first use, the kind is registered again.
    if (!status || engGetSpecialKindName(status) != kKeptKindName)
        status = engRegisterSpecialKind(kKeptKindName, keptKindHandler, 0);
    return status;
}

// Compares names instead of calling keptKind, which would register the kind as a side effect.
bool isKeptKind(uint8_t status) {
    return engIsSpecialKind(status) && engGetSpecialKindName(status) == kKeptKindName;
}

// Returns 0 both when memory runs out and when the block would exceed 32 bits. The name is used
// only in the named form and must fit a 16-bit length, which holds for names read from the file's
// kind table. The caller must attach or free the block.
MemHandle newKeptBlock(uint8_t form, std::string_view name, const uint8_t* data, uint32_t size) {
    const size_t total = form == kKeptNamed ? 3 + name.size() + size : 1 + size;
    if (total > UINT32_MAX) return 0;
    const MemHandle block = engMemAlloc(0, static_cast<uint32_t>(total));
    if (!block) return 0;
    uint8_t* p = engMemLock(block);
    p[0] = form;
    size_t at = 1;
    if (form == kKeptNamed) {
        const uint16_t n = static_cast<uint16_t>(name.size());
        std::memcpy(p + 1, &n, 2);
        if (n) std::memcpy(p + 3, name.data(), n);
        // The data follows the name: with a 4-byte name it starts at offset 7, and 10 bytes of
        // data make a block of 17. In the record form it starts at offset 1.
        at = 3 + n;
    }
    if (size) std::memcpy(p + at, data, size);
    return block;
}

// ---- reading ------------------------------------------------------------------------

// A kind named in the file and the status byte it has here.
struct FileKind {
    std::string name;
    uint8_t status = 0;   // 0: kept in the engine-internal kind
};

// What the chunk readers share during one load. The two helpers set the error and return false, so
// a reader can fail with a single return statement.
struct LoadState {
    SongHandle handle = 0;
    Song* song = nullptr;
    // Special events refer to this list by position, so its order must stay that of the file.
    std::vector<FileKind> kinds;
    // Tells a table that was read from one that has not come yet. Until it is set, readEvents
    // refuses special events, so the kind chunk must come before any track that holds them.
    bool kindsRead = false;
    // Finds a repeated name without comparing it with every item loaded so far.
    std::set<std::string> itemNames;     // lower-cased
    int error = kFileErrorReadWrite;

    bool damaged() {
        error = kFileErrorReadWrite;
        return false;
    }
    bool outOfMemory() {
        error = kFileErrorNoMemory;
        return false;
    }
};

bool readSongChunk(LoadState& st, ByteReader& in) {
    uint16_t timebase, smpteFormat, paramCount;
    uint32_t smpteOffset, now;
    if (!in.u16(&timebase) || !in.u16(&smpteFormat) || !in.u32(&smpteOffset) || !in.u32(&now) ||
        !in.u16(&paramCount))
        return st.damaged();
    // All fields are checked before the song is changed. The offset is stored unsigned but kept as
    // an int32_t, hence its limit. The parameters must fill the rest of the chunk exactly (5 of
    // them need 20 bytes), so the reads in the loop below cannot run short.
    if (!validTimebase(timebase) || !validSmpteFormat(smpteFormat) || smpteOffset > INT32_MAX ||
        now > kMaxTime || size_t(paramCount) * 4 != in.remaining())
        return st.damaged();
    Song& song = *st.song;
    song.timebase = timebase;
    song.smpteFormat = smpteFormat;
    song.smpteOffset = static_cast<int32_t>(smpteOffset);
    song.now = now;
    // Parameters beyond the ones this engine knows are ignored.
    for (int i = 0; i < paramCount; ++i) {
        int32_t value = 0;
        in.i32(&value);
        // A file with fewer parameters than the engine knows leaves the others as engNewSong set
        // them.
        if (i < kSongParamCount) song.params[size_t(i)] = value;
    }
    return true;
}

bool readTempoChunk(LoadState& st, ByteReader& in) {
    uint32_t count;
    // Each change takes 6 bytes, 4 for the time and 2 for the tempo, so 3 changes need exactly 18
    // after the count. This is checked before memory is reserved for the count. An empty map is
    // refused.
    if (!in.u32(&count) || count == 0 || size_t(count) * 6 != in.remaining()) return st.damaged();
    std::vector<TempoChange> tempos;
    if (!tryAllocate([&] { tempos.resize(count); })) return st.outOfMemory();
    for (TempoChange& c : tempos) {
        in.u32(&c.time);
        in.u16(&c.tempo);
        if (c.time > kMaxTime || c.tempo < engGetMinTempo() || c.tempo > engGetMaxTempo()) return st.damaged();
        // The first change must be at time 0 and each later one strictly after its neighbour:
        // times 0, 480, 960 pass, while 0, 480, 480 are refused as damaged.
        if (&c == &tempos.front() ? c.time != 0 : c.time <= (&c - 1)->time) return st.damaged();
    }
    // The song's initial map is replaced only once the whole new one has passed.
    st.song->tempos.swap(tempos);
    return true;
}

bool readMeterChunk(LoadState& st, ByteReader& in) {
    uint32_t count;
    // A meter change takes 8 bytes, a 4-byte measure and the 4-byte meter word.
    if (!in.u32(&count) || count == 0 || size_t(count) * 8 != in.remaining()) return st.damaged();
    std::vector<MeterChange> meters;
    if (!tryAllocate([&] { meters.resize(count); })) return st.outOfMemory();
    for (MeterChange& c : meters) {
        in.i32(&c.measure);
        in.u32(&c.word);
        if (!validMeterWord(c.word)) return st.damaged();
        // Measures count from 1, so the first change must be there and the rest must ascend
        // without repeats. That also rules out zero and negative measures.
        if (&c == &meters.front() ? c.measure != 1 : c.measure <= (&c - 1)->measure) return st.damaged();
    }
    st.song->meters.swap(meters);
    return true;
}

bool readMarkersChunk(LoadState& st, ByteReader& in) {
    uint32_t count;
    constexpr size_t kMinMarker = 7;   // time, flags, name length
    // Markers vary in length, so the count can only be held against the smallest size: 20
    // remaining bytes allow at most 2. Dividing avoids an overflow in the product. Unlike the
    // tempo and meter maps, the list may be empty.
    if (!in.u32(&count) || size_t(count) > in.remaining() / kMinMarker) return st.damaged();
    std::vector<Marker> markers;
    if (!tryAllocate([&] { markers.resize(count); })) return st.outOfMemory();
    for (Marker& m : markers) {
        uint8_t nameLength;
        std::string_view name;
        if (!in.u32(&m.time) || !in.u16(&m.flags) || m.time > kMaxTime) return st.damaged();
        // Only a locked marker stores its real time. For the others finishSong computes it from
        // the tick position.
        if ((m.flags & kMarkerLocked) && !in.i64(&m.realNs)) return st.damaged();
        if (!in.u8(&nameLength) || !in.text(nameLength, &name)) return st.damaged();
        if (!tryAllocate([&] { m.name.assign(name); })) return st.outOfMemory();
    }
    if (in.remaining() != 0) return st.damaged();
    st.song->markers.swap(markers);
    // The order of markers in the file is not checked, so they are sorted here instead.
    sortMarkers(*st.song);
    return true;
}

// Changes the ASCII letters only. Bytes of multi-byte characters pass through as they are,
// whatever the locale.
std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

bool readItemChunk(LoadState& st, ByteReader& in) {
    uint16_t nameLength;
    uint32_t size;
    std::string_view name;
    const uint8_t* data = nullptr;
    // The operands run from left to right in the order of the file and stop at the first failure.
    // The data size is checked against the chunk before anything is copied.
    if (!in.u16(&nameLength) || nameLength == 0 || !in.text(nameLength, &name) || !in.u32(&size) ||
        !in.bytes(size, &data) || in.remaining() != 0)
        return st.damaged();
    // Names compare without case, as the engine's item operations do; one item per name.
    bool added = false;
    if (!tryAllocate([&] { added = st.itemNames.insert(lowerCase(name)).second; })) return st.outOfMemory();
    // The insertion itself worked, so a false here means the name was already there, in this or
    // another case: "Info" and "INFO" in one file make it damaged.
    if (!added) return st.damaged();
    auto& items = st.song->namedItems;
    const bool ok = tryAllocate([&] {
        items.push_back(NamedItem{std::string(name), std::vector<uint8_t>(data, data + size)});
    });
    return ok ? true : st.outOfMemory();
}

bool readBankChunk(LoadState& st, ByteReader& in) {
    uint8_t number, autoSend, port, nameLength;
    uint32_t size;
    std::string_view name;
    const uint8_t* data = nullptr;
    if (!in.u8(&number) || !in.u8(&autoSend) || !in.u8(&port) || !in.u8(&nameLength) ||
        !in.text(nameLength, &name) || !in.u32(&size) || !in.bytes(size, &data) || in.remaining() != 0)
        return st.damaged();
    // A bank number that the song already holds is refused, so a file cannot define the same bank
    // twice.
    if (autoSend > 1 || port >= kPortCount || engGetSysxBank(st.handle, number)) return st.damaged();
    const BankHandle bank = engNewSysxBank(st.handle, number, data, size);
    if (!bank) return st.outOfMemory();
    engSetSysxBankName(bank, name);
    engSetSysxBankParam(bank, kBankAutoSend, autoSend);
    engSetSysxBankParam(bank, kBankPort, port);
    return true;
}

bool readKindsChunk(LoadState& st, ByteReader& in) {
    uint16_t count;
    constexpr size_t kMinKind = 3;   // name length and at least one byte
    if (!in.u16(&count) || size_t(count) > in.remaining() / kMinKind) return st.damaged();
    std::vector<FileKind> kinds;
    if (!tryAllocate([&] { kinds.resize(count); })) return st.outOfMemory();
    for (FileKind& k : kinds) {
        uint16_t nameLength;
        std::string_view name;
        if (!in.u16(&nameLength) || nameLength == 0 || !in.text(nameLength, &name)) return st.damaged();
        if (!tryAllocate([&] { k.name.assign(name); })) return st.outOfMemory();
        // The engine's own kind for MIDI-file data registers itself on first use.
        uint8_t status = engFindSpecialKind(name);
        if (!status && name == "Meta") status = midiMetaKind();
        // A file may name the engine-internal kind itself. Its events are then kept like those of
        // an unknown kind, because keptKindHandler does not read song-file data.
        k.status = isKeptKind(status) ? 0 : status;
    }
    if (in.remaining() != 0) return st.damaged();
    // The table is installed whole, so the positions that events use always match the file.
    st.kinds.swap(kinds);
    st.kindsRead = true;
    return true;
}

// A record whose attached data the track may take; false with the error set.
bool readSpecialEvent(LoadState& st, ByteReader& in, EventRecord* out) {
    uint32_t time, size;
    uint16_t index;
    const uint8_t* data = nullptr;
    if (!in.u32(&time) || !in.u16(&index) || !in.u32(&size) || !in.bytes(size, &data)) return st.damaged();
    // The index must lie within the table: with 3 kinds, 0 to 2 are valid. A file with an empty
    // table can hold no special events.
    if (time > kMaxTime || index >= st.kinds.size()) return st.damaged();
    const FileKind& kind = st.kinds[index];
    if (kind.status == 0) {
        const uint8_t kept = keptKind();
        if (!kept) {
            st.error = kFileErrorGeneral;
            return false;
        }
        // The kind's name goes into the block along with the data, so the event can be saved later
        // without the table of this file.
        const MemHandle block = newKeptBlock(kKeptNamed, kind.name, data, size);
        if (!block) return st.outOfMemory();
        *out = makeEvent(time, kept);
        out->setAttached(block);
        return true;
    }
    EventRecord record = makeEvent(time, kind.status);
    // The stream covers only this event's bytes, so the handler starts at its own data. It is
    // closed before the result is looked at, so that both outcomes release it.
    const StreamHandle stream = engStreamOpenRead(data, size);
    if (!stream) return st.outOfMemory();
    const int ok = engCallKind(kKindReadSong, &record, stream);
    engStreamClose(stream);
    if (!ok) {
        freeEventData(record);   // a handler that kept something despite failing
        return st.damaged();
    }
    // The handler had the whole record to write to. Setting time and status again makes sure the
    // track gets the checked time and the kind named in the file.
    record.setTime(time);
    record.setStatus(kind.status);
    *out = record;
    return true;
}

bool readPlainEvent(LoadState& st, ByteReader& in, EventRecord* out) {
    EventRecord record;
    if (!in.u32(&record.word) || !in.u8(&record.data1) || !in.u8(&record.data2) || !in.u16(&record.data3))
        return st.damaged();
    // An event stands as it is unless its status byte belongs to a kind registered in this
    // program.
    if (record.status() < kFirstKindStatus || !engIsSpecialKind(record.status())) {
        *out = record;
        return true;
    }
    // Its bytes 4..7 are values, not a data reference of the kind registered here.
    const uint8_t kept = keptKind();
    if (!kept) {
        st.error = kFileErrorGeneral;
        return false;
    }
    // data 3 is split low byte first, so 0x1234 is stored as 34 12, and writeKeptEvent joins it
    // the same way. With the form byte in front, the block has the 6 bytes of kKeptRecordSize.
    const uint8_t bytes[kKeptRecordSize - 1] = {record.status(), record.data1, record.data2,
                                                uint8_t(record.data3), uint8_t(record.data3 >> 8)};
    const MemHandle block = newKeptBlock(kKeptRecord, {}, bytes, sizeof bytes);
    if (!block) return st.outOfMemory();
    *out = makeEvent(record.time(), kept);
    out->setAttached(block);
    return true;
}

bool readEvents(LoadState& st, ByteReader& in, Track& track) {
    uint32_t count;
    // Every event takes at least 9 bytes, so a count larger than the chunk could hold is refused
    // before the loop starts.
    if (!in.u32(&count) || size_t(count) > in.remaining() / kPlainEventSize) return st.damaged();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t tag;
        EventRecord record;
        if (!in.u8(&tag)) return st.damaged();
        if (tag == kEventPlain) {
            if (!readPlainEvent(st, in, &record)) return false;
        } else if (tag == kEventSpecial && st.kindsRead) {
            if (!readSpecialEvent(st, in, &record)) return false;
        } else {
            return st.damaged();
        }
        // Until the append succeeds no track owns the event's attached data, so a failure has to
        // free it here. Afterwards it goes with the song.
        if (!tryAllocate([&] { track.events.append(record); })) {
            freeEventData(record);
            return st.outOfMemory();
        }
    }
    // Bytes left after the last event mean that the count and the contents disagree.
    return in.remaining() == 0 ? true : st.damaged();
}

bool readTrackChunk(LoadState& st, ByteReader& in) {
    uint16_t paramCount;
    // The name and the events follow the parameters, so this asks for enough bytes, not for an
    // exact match. The reads in the loop below rely on it.
    if (!in.u16(&paramCount) || size_t(paramCount) * 4 > in.remaining()) return st.damaged();
    // The track belongs to the song from here on. A later failure just returns, and readNativeSong
    // frees the track with the song.
    const TrackHandle handle = engNewTrack(st.handle, 0);
    if (!handle) return st.outOfMemory();
    Track& track = *lookupTrack(handle);
    // Parameters beyond the ones this engine knows are ignored.
    for (int i = 0; i < paramCount; ++i) {
        int32_t value = 0;
        in.i32(&value);
        if (i < kTrackParamCount) track.params[size_t(i)] = value;
    }
    uint8_t nameLength;
    std::string_view name;
    if (!in.u8(&nameLength) || !in.text(nameLength, &name)) return st.damaged();
    if (!tryAllocate([&] { track.name.assign(name); })) return st.outOfMemory();
    return readEvents(st, in, track);
}

struct ChunkReader {
    uint32_t id;
    bool (*read)(LoadState&, ByteReader&);
    bool once;   // at most one in a file
};

// The position of an entry also serves as the index into the seen flags of readChunks, which are
// sized from this table. A new chunk type needs only a reader and a row here.
constexpr ChunkReader kChunkReaders[] = {
    {kChunkSong, readSongChunk, true},     {kChunkTempo, readTempoChunk, true},
    {kChunkMeter, readMeterChunk, true},   {kChunkMarkers, readMarkersChunk, true},
    {kChunkItem, readItemChunk, false},    {kChunkBank, readBankChunk, false},
    {kChunkKinds, readKindsChunk, true},   {kChunkTrack, readTrackChunk, false},
};

// One chunk as framed in the file.
struct Chunk {
    uint32_t id = 0;
    // Points into the caller's buffer, past the id and length.
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
};

// Steps through the chunks after the header; the framing and CRC of each
// have been checked when next() answers true.
class ChunkWalker {
public:
    // The size must be at least kHeaderSize, or the subtraction wraps. checkFraming sees to that
    // by reading the header fields first.
    ChunkWalker(const uint8_t* data, size_t size) : in_(data + kHeaderSize, size - kHeaderSize) {}

    bool next(Chunk* chunk) {
        const uint8_t* start = nullptr;
        uint32_t crc = 0;
        if (in_.remaining() < kChunkFrame) return false;
        // The id and length are read through a copy of the reader, so that the real one can then
        // take them together with the payload as the single range the CRC covers.
        ByteReader head = in_;
        head.u32(&chunk->id);
        head.u32(&chunk->length);
        // At least 12 bytes remain here, so the subtraction cannot wrap: with 40 bytes left, the
        // payload may take up to 28.
        if (size_t(chunk->length) > in_.remaining() - kChunkFrame) return false;
        in_.bytes(8 + size_t(chunk->length), &start);
        in_.u32(&crc);
        chunk->payload = start + 8;
        return !kCheckCrc || crc == crc32(start, 8 + size_t(chunk->length));
    }
    size_t remaining() const { return in_.remaining(); }

private:
    ByteReader in_;
};

// The header and the framing of every chunk, without allocating.
int checkFraming(const uint8_t* data, size_t size) {
    // A file that is too short or has another signature is reported as not native, while faults
    // further on count as damage. The length is tested first, because the data may be null when
    // the size is 0.
    if (size < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), data)) return kFileErrorNotNative;
    ByteReader header(data + kMagic.size(), size - kMagic.size());
    uint16_t version, reserved;
    if (!header.u16(&version) || !header.u16(&reserved)) return kFileErrorReadWrite;
    // Another format version is also reported as not native, not as damaged.
    if (version != kFormatVersion) return kFileErrorNotNative;
    if (reserved != 0) return kFileErrorReadWrite;
    ChunkWalker walker(data, size);
    Chunk chunk;
    // The walk succeeds only at an end chunk that is empty and has nothing behind it. When next()
    // answers false before that, the file is cut off or a length or CRC is wrong.
    while (walker.next(&chunk))
        if (chunk.id == kChunkEnd) return chunk.length == 0 && walker.remaining() == 0 ? kFileErrorNone : kFileErrorReadWrite;
    return kFileErrorReadWrite;   // damaged, or truncated before the end chunk
}

// The result points into kChunkReaders, so subtracting the start of the table gives the row
// number.
const ChunkReader* readerFor(uint32_t id) {
    for (const ChunkReader& r : kChunkReaders)
        if (r.id == id) return &r;
    return nullptr;   // unknown chunks are skipped
}

bool readChunks(LoadState& st, const uint8_t* data, size_t size) {
    bool seen[std::size(kChunkReaders)] = {};
    const size_t songChunk = size_t(readerFor(kChunkSong) - kChunkReaders);
    ChunkWalker walker(data, size);
    Chunk chunk;
    // checkFraming has already walked the same bytes, so this loop stops at the end chunk and not
    // at a bad frame.
    while (walker.next(&chunk) && chunk.id != kChunkEnd) {
        const ChunkReader* reader = readerFor(chunk.id);
        if (!reader) continue;
        // Tells whether this type has already occurred. It is set for repeatable chunks as well,
        // but only those marked once are refused the second time.
        bool& once = seen[reader - kChunkReaders];
        if (reader->once && once) return st.damaged();
        once = true;
        ByteReader in(chunk.payload, chunk.length);
        if (!reader->read(st, in)) return false;
    }
    // The song chunk is the only required one. Where another is absent, the song keeps what
    // engNewSong gave it.
    if (!seen[songChunk]) return st.damaged();   // a file without its song chunk
    return true;
}

// Times that follow from the maps once every chunk is in.
void finishSong(Song& song) {
    rebuildTempoTimes(song);
    rebuildMeterTicks(song);
    const int64_t offsetNs = smpteOffsetNs(song.smpteFormat, song.smpteOffset);
    for (Marker& m : song.markers)
        if (!(m.flags & kMarkerLocked)) m.realNs = ticksToNs(song, m.time) + offsetNs;
}

// ---- writing -------------------------------------------------------------------------

struct SaveState {
    const Song* song = nullptr;
    StreamHandle stream = 0;                 // the kind handlers write here
    uint8_t keptStatus = 0;                  // the engine-internal kind, 0 when not registered
    // A shortcut past the name lookup for each event of a registered kind. The type is wider than
    // the 16-bit index to leave room for -1.
    std::array<int32_t, 256> indexOfStatus;  // kind table index of a registered kind, -1 not yet
    std::vector<std::string> kindNames;      // the file's kind table
    // Finds the position of a name in kindNames. kindIndexOf adds to both together, and they must
    // stay in step.
    std::map<std::string, uint16_t> indexOfName;
    int error = kFileErrorGeneral;

    SaveState() { indexOfStatus.fill(-1); }
};

// Writes the fields in the order readSongChunk expects: 14 bytes, then 4 for each parameter. That
// is far below the 32-bit limit, so the result of endChunk is not needed.
void writeSongChunk(const Song& song, ByteWriter& out) {
    out.beginChunk(kChunkSong);
    out.u16(song.timebase);
    out.u16(static_cast<uint16_t>(song.smpteFormat));
    out.u32(static_cast<uint32_t>(song.smpteOffset));
    out.u32(song.now);
    out.u16(kSongParamCount);
    for (int32_t value : song.params) out.i32(value);
    out.endChunk();
}

void writeMapChunks(const Song& song, ByteWriter& out) {
    out.beginChunk(kChunkTempo);
    out.u32(static_cast<uint32_t>(song.tempos.size()));
    for (const TempoChange& c : song.tempos) {
        out.u32(c.time);
        out.u16(c.tempo);
    }
    out.endChunk();
    out.beginChunk(kChunkMeter);
    out.u32(static_cast<uint32_t>(song.meters.size()));
    for (const MeterChange& c : song.meters) {
        out.i32(c.measure);
        out.u32(c.word);
    }
    out.endChunk();
    out.beginChunk(kChunkMarkers);
    out.u32(static_cast<uint32_t>(song.markers.size()));
    for (const Marker& m : song.markers) {
        out.u32(m.time);
        out.u16(m.flags);
        // Must follow the same rule as readMarkersChunk, which expects these 8 bytes only when the
        // flag is set.
        if (m.flags & kMarkerLocked) out.i64(m.realNs);
        out.u8(static_cast<uint8_t>(m.name.size()));   // names are at most 255 bytes
        out.bytes(m.name.data(), m.name.size());
    }
    out.endChunk();
}

bool writeItemChunks(const Song& song, ByteWriter& out) {
    for (const NamedItem& item : song.namedItems) {
        // Checked before the casts below: a length cut to its field would no longer match the
        // bytes after it, and the reader would lose its place.
        if (item.name.size() > UINT16_MAX || item.data.size() > UINT32_MAX) return false;
        out.beginChunk(kChunkItem);
        out.u16(static_cast<uint16_t>(item.name.size()));
        out.bytes(item.name.data(), item.name.size());
        out.u32(static_cast<uint32_t>(item.data.size()));
        out.bytes(item.data.data(), item.data.size());
        if (!out.endChunk()) return false;
    }
    return true;
}

bool writeBankChunks(const Song& song, ByteWriter& out) {
    for (BankHandle handle : song.banks) {
        const SysxBank* bank = findBank(handle);
        if (!bank) continue;
        if (bank->data.size() > UINT32_MAX) return false;
        out.beginChunk(kChunkBank);
        out.u8(static_cast<uint8_t>(bank->number));
        out.u8(static_cast<uint8_t>(bank->autoSend));
        out.u8(static_cast<uint8_t>(bank->port));
        out.u8(static_cast<uint8_t>(bank->name.size()));   // names are at most 255 bytes
        out.bytes(bank->name.data(), bank->name.size());
        out.u32(static_cast<uint32_t>(bank->data.size()));
        out.bytes(bank->data.data(), bank->data.size());
        if (!out.endChunk()) return false;
    }
    return true;
}

// The kind table index of a name, added on first use; false when the table is full.
bool kindIndexOf(SaveState& st, const std::string& name, uint16_t* index) {
    auto it = st.indexOfName.find(name);
    if (it != st.indexOfName.end()) {
        *index = it->second;
        return true;
    }
    // The table's count is a 16-bit field, so it holds up to 65535 names with indices 0 to 65534.
    // Empty names are refused because readKindsChunk would reject the file.
    if (st.kindNames.size() >= UINT16_MAX || name.empty() || name.size() > UINT16_MAX) return false;
    *index = static_cast<uint16_t>(st.kindNames.size());
    st.indexOfName.emplace(name, *index);
    st.kindNames.push_back(name);
    return true;
}

void writePlainEvent(ByteWriter& out, const EventRecord& e) {
    out.u8(kEventPlain);
    out.u32(e.word);
    out.u8(e.data1);
    out.u8(e.data2);
    out.u16(e.data3);
}

void writeSpecialEvent(ByteWriter& out, uint32_t time, uint16_t index, const uint8_t* data, size_t size) {
    out.u8(kEventSpecial);
    out.u32(time);
    out.u16(index);
    out.u32(static_cast<uint32_t>(size));
    out.bytes(data, size);
}

// An event of the engine-internal kind goes back into the form it was read from.
bool writeKeptEvent(SaveState& st, ByteWriter& out, const EventRecord& e) {
    const uint8_t* p = engMemLock(e.attached());
    const uint32_t size = engMemSize(e.attached());
    if (!p || size == 0) return false;
    if (p[0] == kKeptRecord && size == kKeptRecordSize) {
        // Rebuilds the plain event from the block, taking the time from the record, which may have
        // moved since loading. The bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234 again.
        writePlainEvent(out, makeEvent(e.time(), p[1], p[2], p[3], uint16_t(p[4] | p[5] << 8)));
        return true;
    }
    uint16_t nameLength = 0;
    if (p[0] != kKeptNamed || size < 3) return false;
    std::memcpy(&nameLength, p + 1, 2);
    if (3u + nameLength > size) return false;
    uint16_t index;
    // The entry is made under the stored kind name, not the engine-internal one. If that kind has
    // been registered since, its own events share the same entry.
    if (!kindIndexOf(st, std::string(reinterpret_cast<const char*>(p + 3), nameLength), &index)) return false;
    writeSpecialEvent(out, e.time(), index, p + 3 + nameLength, size - 3 - nameLength);
    return true;
}

bool writeEvent(SaveState& st, ByteWriter& out, const EventRecord& e) {
    const uint8_t status = e.status();
    // The same test as in readPlainEvent, so an event that was read as plain data is written that
    // way too.
    if (status < kFirstKindStatus || !engIsSpecialKind(status)) {
        writePlainEvent(out, e);
        return true;
    }
    // This must come before the general path, which would put the engine-internal name into the
    // file. A keptStatus of 0 never matches, since the status is at least 0xF1 here.
    if (status == st.keptStatus) return writeKeptEvent(st, out, e);
    int32_t& index = st.indexOfStatus[status];
    if (index < 0) {
        uint16_t i;
        if (!kindIndexOf(st, engGetSpecialKindName(status), &i)) return false;
        index = i;
    }
    // The handler takes a pointer it may write through, so it gets a copy and the song's event
    // stays as it is.
    EventRecord record = e;
    if (!engCallKind(kKindWriteSong, &record, st.stream)) return false;
    // One stream serves all events of the save. This relies on the bytes being taken out after
    // each call, so that the next event starts with an empty stream.
    const std::vector<uint8_t> data = engStreamTakeBytes(st.stream);
    if (data.size() > UINT32_MAX) return false;
    writeSpecialEvent(out, e.time(), static_cast<uint16_t>(index), data.data(), data.size());
    return true;
}

bool writeTrackChunks(SaveState& st, ByteWriter& out) {
    for (TrackHandle handle : st.song->tracks) {
        Track* track = lookupTrack(handle);
        if (!track) continue;
        out.beginChunk(kChunkTrack);
        out.u16(kTrackParamCount);
        for (int32_t value : track->params) out.i32(value);
        out.u8(static_cast<uint8_t>(track->name.size()));   // names are at most 255 bytes
        out.bytes(track->name.data(), track->name.size());
        // The count goes out before the events. It stays right because writeEvent either adds
        // exactly one event or fails, and a failure ends the whole save.
        out.u32(track->events.size());
        bool ok = true;
        // After a failure the remaining events are still visited, but ok keeps writeEvent from
        // being called for them.
        track->events.forEach([&](const EventRecord& e) { ok = ok && writeEvent(st, out, e); });
        if (!ok || !out.endChunk()) return false;
    }
    return true;
}

// Complete only after writeTrackChunks has run. An empty table is written too.
void writeKindsChunk(const SaveState& st, ByteWriter& out) {
    out.beginChunk(kChunkKinds);
    out.u16(static_cast<uint16_t>(st.kindNames.size()));
    for (const std::string& name : st.kindNames) {
        out.u16(static_cast<uint16_t>(name.size()));
        out.bytes(name.data(), name.size());
    }
    out.endChunk();
}

// The tracks go into a buffer of their own first: the kind table they fill
// comes before them in the file.
bool writeSong(SaveState& st, std::vector<uint8_t>& bytes) {
    ByteWriter out(bytes);
    out.bytes(kMagic.data(), kMagic.size());
    out.u16(kFormatVersion);
    out.u16(0);
    writeSongChunk(*st.song, out);
    writeMapChunks(*st.song, out);
    if (!writeItemChunks(*st.song, out) || !writeBankChunks(*st.song, out)) return false;
    std::vector<uint8_t> tracks;
    ByteWriter trackOut(tracks);
    // Each chunk's CRC covers that chunk alone, so finished track chunks can be moved behind the
    // kind table without being changed.
    if (!writeTrackChunks(st, trackOut)) return false;
    writeKindsChunk(st, out);
    bytes.insert(bytes.end(), tracks.begin(), tracks.end());
    out.beginChunk(kChunkEnd);
    out.endChunk();
    return true;
}

}  // namespace

namespace engine_detail {

SongHandle readNativeSong(const uint8_t* data, size_t size) {
    // Null data is treated as an empty file, which checkFraming reports as not native.
    if (!data) size = 0;
    // Runs before the song is created, so a file with bad framing is turned down without anything
    // to undo.
    if (const int error = checkFraming(data, size)) {
        engSetLastFileError(error);
        return 0;
    }
    LoadState st;
    st.handle = engNewSong(0);
    if (!st.handle) {
        engSetLastFileError(kFileErrorNoMemory);
        return 0;
    }
    st.song = lookupSong(st.handle);
    bool ok = false;
    try {
        // The readers handle most failed allocations themselves through tryAllocate. The catch
        // covers any other, so that the half-built song is still freed below.
        ok = readChunks(st, data, size);
    } catch (const std::bad_alloc&) {
        st.error = kFileErrorNoMemory;
    }
    if (!ok) {
        engFreeSong(st.handle);
        engSetLastFileError(st.error);
        return 0;
    }
    // Only a fully loaded song gets here, since the conversions need the complete maps.
    finishSong(*st.song);
    return st.handle;
}

bool writeNativeSong(SongHandle handle, std::vector<uint8_t>* out) {
    Song* song = lookupSong(handle);
    if (!song || !out) {
        engSetLastFileError(kFileErrorGeneral);
        return false;
    }
    // The previous contents are dropped at this point, even if the save then fails. An invalid
    // handle leaves them alone.
    out->clear();
    SaveState st;
    st.song = song;
    // Only looked up, not registered: without the kind, the song can hold no kept events that need
    // it.
    st.keptStatus = engFindSpecialKind(kKeptKindName);
    st.stream = engStreamOpenWrite();
    if (!st.stream) {
        engSetLastFileError(kFileErrorNoMemory);
        return false;
    }
    bool ok = false;
    try {
        ok = writeSong(st, *out);
    } catch (const std::bad_alloc&) {
        st.error = kFileErrorNoMemory;
    }
    // Reached on both outcomes, since the catch above turns an exception into a plain failure.
    engStreamClose(st.stream);
    if (!ok) {
        // Removes the part already written, so a failed save never hands back half a file.
        out->clear();
        engSetLastFileError(st.error);
    }
    return ok;
}

}  // namespace engine_detail
