// The native song file: round trips of every part of a song, special-kind
// data by name, and refusal of truncated, damaged and foreign files. Files
// are also built here byte by byte, with a CRC-32 of the test's own, from
// the layout in docs/file-format.md.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/engine.h"
#include "engine/file_io.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- a test kind whose data is a memory block of raw bytes ---------------------

struct BlobCalls {
    // Counts song reads by either test kind, so a test can show that a load ended, or a record was
    // taken in, without the handler being called.
    int reads = 0;
    // Makes the handler answer 0 to a write before it touches the stream, which in turn makes the
    // whole save fail.
    bool failWrites = false;
    // Cleared at the start of each read and set when the block for the data cannot be allocated,
    // so a test can tell a failure inside the handler from one in the reader itself.
    bool lastReadOutOfMemory = false;
};
// Shared by both kinds, since one handler passes its calls to the other. The fixture resets it
// before each test.
BlobCalls blobCalls;

// Answers 1 for success and 0 for failure. A record owns at most one memory block through its
// attached handle, and 0 means no data, so copy, free and read each have to settle which block the
// record holds afterwards.
int blobHandler(int operation, EventRecord* record, StreamHandle stream) {
    const MemHandle block = record->attached();
    switch (operation) {
        case kKindCopy: {
            if (!block) return 1;
            // The record arrives with the source's handle in it. Without a block of its own, the
            // copy and the source would both free the same one.
            const MemHandle copy = engMemAlloc(0, engMemSize(block));
            if (!copy) return 0;
            engMemCopy(engMemLock(copy), engMemLock(block), engMemSize(block));
            record->setAttached(copy);
            return 1;
        }
        case kKindFree:
            engMemFree(block);
            record->setAttached(0);
            return 1;
        case kKindReadSong: {
            // The whole item is the data; an empty item is no data.
            ++blobCalls.reads;
            blobCalls.lastReadOutOfMemory = false;
            Bytes bytes;
            // The size of the item is not known here, so it is gathered in pieces until a read
            // gives 0: an item of 150 bytes can come as 64, 64 and 22.
            uint8_t piece[64];
            uint32_t n;
            while ((n = engStreamRead(stream, piece, sizeof piece)) > 0) bytes.insert(bytes.end(), piece, piece + n);
            // Done before the early returns, so an empty item or a failed allocation leaves the
            // record without a handle that means nothing.
            record->setAttached(0);
            if (bytes.empty()) return 1;
            const MemHandle copy = engMemAlloc(0, uint32_t(bytes.size()));
            if (!copy) {
                blobCalls.lastReadOutOfMemory = true;
                return 0;
            }
            engMemCopy(engMemLock(copy), bytes.data(), uint32_t(bytes.size()));
            record->setAttached(copy);
            return 1;
        }
        case kKindWriteSong:
            if (blobCalls.failWrites) return 0;
            // A short write counts as failure, so a block stored in part is reported and not taken
            // for a saved one.
            return engStreamWrite(stream, engMemLock(block), engMemSize(block)) == engMemSize(block) ? 1 : 0;
        default: return 1;
    }
}

// Gives the second kind a handler function of its own while sharing the behaviour and the counters
// of the first.
int otherHandler(int operation, EventRecord* record, StreamHandle stream) {
    return blobHandler(operation, record, stream);
}

// The local static registers the kind on the first call and hands out the same status byte from
// then on, so the name is registered once however many tests ask for it.
uint8_t blobKind() {
    static const uint8_t status = engRegisterSpecialKind("TestBlob", blobHandler, 0);
    return status;
}
uint8_t otherKind() {
    static const uint8_t status = engRegisterSpecialKind("TestOther", otherHandler, 0);
    return status;
}

// Nothing here frees the block. Once the record is inserted, the block has to go away with its
// song, which the block count in TearDown checks.
EventRecord blobEvent(uint32_t time, uint8_t status, const std::string& data) {
    EventRecord e = makeEvent(time, status);
    if (!data.empty()) {
        const MemHandle block = engMemAlloc(0, uint32_t(data.size()));
        engMemCopy(engMemLock(block), data.data(), uint32_t(data.size()));
        e.setAttached(block);
    }
    return e;
}

// The size is passed along with the pointer, so bytes after an embedded zero survive: all nine
// bytes of "blob\0data" come back. A null pointer from the lock gives an empty string.
std::string blobOf(const EventRecord& e) {
    const uint8_t* p = engMemLock(e.attached());
    return p ? std::string(reinterpret_cast<const char*>(p), engMemSize(e.attached())) : std::string();
}

// ---- the file layout, written independently of the engine ------------------------------

uint32_t testCrc32(const Bytes& data) {
    // The register starts with all bits set and is inverted at the end, as the usual reflected
    // CRC-32 does; both steps are needed to match the sums in the engine's files.
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
        crc ^= byte;
        // Taking the low bit from zero gives a mask of all ones or all zeros, so the polynomial is
        // mixed in exactly when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Builds little-endian bytes by chained calls. Wider values are made of narrower ones, low part
// first, so u16(0x1234) stores 0x34 and then 0x12.
struct Put {
    Bytes b;
    Put& u8(uint32_t v) {
        // The cast keeps the low eight bits, which lets u16 and u32 pass their values down without
        // masking them.
        b.push_back(uint8_t(v));
        return *this;
    }
    Put& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Put& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Put& i64(int64_t v) { return u32(uint32_t(v)).u32(uint32_t(uint64_t(v) >> 32)); }
    Put& text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Put& bytes(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

// Holds no length and no checksum, because framed works both out again. A test can therefore alter
// a payload and still get a chunk whose frame is sound.
struct Chunk {
    std::string id;
    Bytes payload;
};

// The length counts the payload alone, while the checksum covers id, length and payload. It has to
// be computed before it is appended. A chunk thus takes 12 bytes more than its payload: four each
// for id, length and checksum.
Bytes framed(const Chunk& c) {
    Put p;
    p.text(c.id).u32(uint32_t(c.payload.size())).bytes(c.payload);
    const uint32_t crc = testCrc32(p.b);
    return p.u32(crc).b;
}

const Bytes kMagic = {0x89, 'L', 'M', 'N', 0x0D, 0x0A, 0x1A, 0x0A};

Bytes assemble(const std::vector<Chunk>& chunks) {
    Put p;
    // Version 1 and a reserved zero follow the eight magic bytes, which makes a header of 12
    // bytes. splitChunks steps over the same 12.
    p.bytes(kMagic).u16(1).u16(0);
    for (const Chunk& c : chunks) p.bytes(framed(c));
    return p.b;
}

// The chunks of a well-formed file, END included.
std::vector<Chunk> splitChunks(const Bytes& file) {
    std::vector<Chunk> chunks;
    size_t at = kMagic.size() + 4;
    // Twelve bytes are the smallest chunk, one with an empty payload. Neither the checksum nor the
    // stored length is checked here, so this is for files the engine has just saved.
    while (at + 12 <= file.size()) {
        uint32_t length;
        // The field may lie at any address, so it is copied out and not read through a pointer.
        // The copy takes the machine's own byte order, which has to be little-endian to match the
        // file.
        std::memcpy(&length, file.data() + at + 4, 4);
        chunks.push_back({std::string(file.begin() + long(at), file.begin() + long(at) + 4),
                          Bytes(file.begin() + long(at) + 8, file.begin() + long(at) + 8 + length)});
        at += 12 + length;
    }
    return chunks;
}

// The chunks of a saved new song, before its END.
std::vector<Chunk> emptySongChunks() {
    SongHandle song = engNewSong(0);
    std::vector<Chunk> chunks = splitChunks(engSaveSongToMemory(song, kSongFileNative));
    // Freed as soon as its bytes are taken, so the helper leaves the count of live songs as it
    // found it.
    engFreeSong(song);
    EXPECT_EQ(chunks.back().id, "END ");
    // END has to close the file. Taking it off lets a test append chunks, and withEnd puts it back
    // afterwards.
    chunks.pop_back();
    return chunks;
}

std::vector<Chunk> withEnd(std::vector<Chunk> chunks) {
    chunks.push_back({"END ", {}});
    return chunks;
}

// Replaces the payload of the first chunk with that id.
std::vector<Chunk> replaced(std::vector<Chunk> chunks, const std::string& id, const Bytes& payload) {
    // The list was passed by value, so a base list shared by many rows stays unchanged. An id that
    // is not in the list changes nothing.
    for (Chunk& c : chunks)
        if (c.id == id) {
            c.payload = payload;
            break;
        }
    return chunks;
}

// The fixed fields are followed by a count of 64 and that many zero parameters. Each argument lets
// a row change one field and leave the others at their defaults.
Bytes songPayload(uint32_t timebase = 120, uint32_t smpteFormat = 30, uint32_t offset = 0, uint32_t now = 0) {
    Put p;
    p.u16(timebase).u16(smpteFormat).u32(offset).u32(now).u16(64);
    for (int i = 0; i < 64; ++i) p.u32(0);
    return p.b;
}

// A count, then each name behind its length. Events refer to a kind by its position in this list,
// starting at 0.
Bytes kindsPayload(const std::vector<std::string>& names) {
    Put p;
    p.u16(uint32_t(names.size()));
    for (const auto& n : names) p.u16(uint32_t(n.size())).text(n);
    return p.b;
}

// A track chunk's payload with default parameters, no name, and the given events.
Bytes trackPayload(uint32_t eventCount, const Bytes& events) {
    Put p;
    p.u16(32);
    // Eighteen values are given and the language fills the other 14 with zero. They have to agree
    // with what the engine writes for such a track, because some tests compare a saved file with
    // the built one byte for byte.
    const int32_t defaults[32] = {0, 0, 0, 0, -1, -1, -1, 0, 0, 1, -1, 0, 0, 0, 0, 0, 0x8100, -1};
    for (int32_t v : defaults) p.u32(uint32_t(v));
    // The single 0 is the length of the empty name. The count is written as given and not compared
    // with the events, so a row can make the two disagree.
    p.u8(0).u32(eventCount).bytes(events);
    return p.b;
}

// Tag 0 marks a plain record. The time fills the low 24 bits of one word and the status the top
// eight, so time 3 with status 0x90 is stored as 0x90000003. With the data fields the record takes
// 9 bytes.
Bytes plainEvent(uint32_t time, uint8_t status, uint8_t d1, uint8_t d2, uint16_t d3) {
    return Put().u8(0).u32(time | uint32_t(status) << 24).u8(d1).u8(d2).u16(d3).b;
}

// Tag 1 marks kind data. The time has a word to itself here, so a test can store one beyond
// kMaxTime without spilling into a status. The kind is an index into the file's own table, not a
// status byte.
Bytes specialEvent(uint32_t time, uint16_t kind, const std::string& data) {
    return Put().u8(1).u32(time).u16(kind).u32(uint32_t(data.size())).text(data).b;
}

// ---- observing the engine ---------------------------------------------------------------

int liveSongs() {
    int n = 0;
    // Tries each handle value from 1 to 0xFFFF. The counter is 32 bits wide because a 16-bit one
    // could not pass 0xFFFF to end the loop. A full sweep is slow, so it frames whole tests, and
    // single loads use songsLeftSince.
    for (uint32_t h = 1; h <= 0xFFFF; ++h) n += engIsSong(SongHandle(h)) ? 1 : 0;
    return n;
}

// Song handles come from a counter: a song made after `probe` was taken
// has a handle between it and the next one taken.
SongHandle takeProbe() {
    // The song itself is not wanted, only its number as a mark in the sequence of handles, so it
    // is freed at once.
    const SongHandle probe = engNewSong(0);
    engFreeSong(probe);
    return probe;
}
int songsLeftSince(SongHandle probe) {
    // Only handles strictly between the two probes are tried. With probe 7, a load that took 8 and
    // a next probe of 9, just 8 is looked at. After 0xFFFF the walk goes on at 1.
    const SongHandle next = takeProbe();
    int n = 0;
    for (SongHandle h = SongHandle(probe + 1); h != next; h = SongHandle(h == 0xFFFF ? 1 : h + 1))
        n += engIsSong(h) ? 1 : 0;
    return n;
}

std::vector<TrackHandle> tracksOf(SongHandle song) {
    std::vector<TrackHandle> tracks;
    // A lambda that captures nothing can be passed as a plain function pointer, so the vector has
    // to travel through the user pointer.
    engEnumTracks(song, [](TrackHandle t, void* user) {
        static_cast<std::vector<TrackHandle>*>(user)->push_back(t);
        return 1;
    }, &tracks);
    return tracks;
}

// Everything the engine shows of a song, as text.
std::string describe(SongHandle song) {
    std::ostringstream out;
    out << "timebase " << engGetTimebase(song) << " smpte " << engGetSmpteFormat(song) << " "
        << engGetSmpteOffset(song) << " now " << engGetNow(song) << "\nparams";
    for (int i = 0; i < kSongParamCount; ++i) out << " " << engGetSongParam(song, i);
    for (int i = 0; i < engGetTempoCount(song); ++i) {
        // The call below fills t within the same output expression that prints it. This relies on
        // the C++17 rule that the operands of << are evaluated from left to right; without it, the
        // 0 could be printed.
        uint32_t t = 0;
        out << "\ntempo " << engGetTempoByIndex(song, i, &t) << " at " << t;
    }
    for (int i = 0; i < engGetMeterCount(song); ++i) {
        int m = 0;
        out << "\nmeter " << engGetMeterByIndex(song, i, &m) << " at " << m;
    }
    for (int i = 0; i < engGetMarkerCount(song); ++i) {
        uint32_t t = 0;
        uint16_t f = 0;
        engGetMarker(song, i, &t, &f);
        out << "\nmarker " << t << " " << f << " " << engGetMarkerName(song, i);
    }
    for (const std::string& name : engGetNamedItemNames(song)) {
        Bytes data;
        engGetNamedItem(song, name, &data);
        // Built from the iterators and not from a C string, so zero bytes inside an item take part
        // in the comparison.
        out << "\nitem " << name << " " << std::string(data.begin(), data.end());
    }
    for (int n = 0; n < kSysxBankCount; ++n)
        if (BankHandle b = engGetSysxBank(song, n)) {
            const Bytes data = engGetSysxBankData(b);
            out << "\nbank " << n << " " << engGetSysxBankName(b) << " " << engGetSysxBankParam(b, kBankAutoSend)
                << " " << engGetSysxBankParam(b, kBankNumber) << " " << engGetSysxBankParam(b, kBankPort) << " "
                << std::string(data.begin(), data.end());
        }
    for (TrackHandle t : tracksOf(song)) {
        out << "\ntrack " << engGetTrackName(t) << " params";
        for (int i = 0; i < kTrackParamCount; ++i) out << " " << engGetTrackParam(t, i);
        // Reading moves the track's own position, so the walk starts from a known place and the
        // track is put back at its start afterwards.
        engSeek(t, 0, 0);
        EventRecord e;
        while (engGetEvent(t, &e)) {
            out << "\n  " << e.time() << " " << int(e.status());
            // Kind data is shown by name and contents. The handle in the record differs between a
            // song and its loaded copy, so printing the raw fields would make equal songs look
            // different.
            if (engIsSpecialKind(e.status()))
                out << " [" << engGetSpecialKindName(e.status()) << "] " << blobOf(e);
            else
                out << " " << int(e.data1) << " " << int(e.data2) << " " << e.data3;
            engNext(t);
        }
        engSeek(t, 0, 0);
    }
    return out.str();
}

void insertAtEnd(TrackHandle track, const EventRecord& e) {
    // Seeks by event index and not by time, so records stay in the order of the calls even when a
    // later one has an earlier time. A failed ASSERT below leaves only this helper, not the test
    // that called it.
    engSeek(track, 0, engGetEventCount(track));
    ASSERT_EQ(engInsertEvent(track, &e), 1);
}

// ---- fixtures -------------------------------------------------------------------------------

class NativeFile : public testing::Test {
protected:
    void SetUp() override {
        // Both kinds are registered before the counts are taken, so nothing that registration may
        // allocate can pass for a leak of the first test.
        blobKind();
        otherKind();
        blobCalls = BlobCalls{};
        songsBefore = liveSongs();
        blocksBefore = engMemBlockCount();
    }
    void TearDown() override {
        // A test stopped by an ASSERT may have left an allocation failure armed, so it is switched
        // off first. The kept songs are then freed before the counts are compared, or they would
        // show up as leaks.
        engFailNthAllocation(0);
        for (SongHandle s : songs) engFreeSong(s);
        EXPECT_EQ(liveSongs(), songsBefore);
        EXPECT_EQ(engMemBlockCount(), blocksBefore);
    }

    // Leaves the freeing to TearDown and returns the handle, so it can wrap the call that makes a
    // song. A song passed here must not be freed by the test as well.
    SongHandle keep(SongHandle song) {
        songs.push_back(song);
        return song;
    }
    SongHandle load(const Bytes& bytes) {
        const SongHandle song = engLoadSongFromMemory(bytes.data(), uint32_t(bytes.size()));
        // A failed load is not recorded, so TearDown has no zero handle to free.
        return song ? keep(song) : 0;
    }
    Bytes save(SongHandle song) { return engSaveSongToMemory(song, kSongFileNative); }

    // Loading fails with the code, leaving no song and no data block behind.
    // With firstAllocationFails, the reader's first allocation would fail.
    void expectRefused(const Bytes& bytes, int code, const std::string& what, bool firstAllocationFails = false) {
        // The probe and the block count are taken, and the last error cleared, ahead of the load.
        // What is seen afterwards therefore belongs to this load and not to an earlier one.
        const SongHandle probe = takeProbe();
        const uint32_t blocks0 = engMemBlockCount();
        engSetLastFileError(kFileErrorNone);
        // Armed right before the load and disarmed right after it, so the songs that the probes
        // create cannot run into the failure instead.
        if (firstAllocationFails) engFailNthAllocation(1);
        const SongHandle song = engLoadSongFromMemory(bytes.data(), uint32_t(bytes.size()));
        engFailNthAllocation(0);
        EXPECT_EQ(song, 0) << what;
        if (song) keep(song);
        EXPECT_EQ(engGetLastFileError(), code) << what;
        // If the load succeeded against expectation, its one song is allowed for here, so the
        // report shows the wrong success without a false leak beside it.
        EXPECT_EQ(songsLeftSince(probe), song ? 1 : 0) << what;
        EXPECT_EQ(engMemBlockCount(), blocks0) << what;
    }

    // A song with every part set away from its defaults.
    SongHandle fullSong() {
        const SongHandle song = keep(engNewSong(0));
        EXPECT_EQ(engSetTimebase(song, 480), 1);
        // Gives each slot a value of its own, -7, 993, 1993 and so on, so slots that are swapped
        // or shifted in the file show up.
        for (int i = 0; i < kSongParamCount; ++i) engSetSongParam(song, i, i * 1000 - 7);
        engSetSongParam(song, 63, INT32_MIN);
        engSetSmpteFormat(song, 25);
        engSetSmpteOffset(song, 90123);
        engSetNow(song, 4321);
        engInsertTempo(song, 1920, 9050);
        engInsertTempo(song, 7680, 50000);
        engInsertMeter(song, 3, makeMeterWord(7, 3, -5));
        engInsertMeter(song, 9, makeMeterWord(2, 1, 7));
        engInsertMarker(song, "Intro", 0, 0);
        engInsertMarker(song, "Hit \xC3\xA9", 3000, kMarkerLocked);
        engInsertMarker(song, "Odd flags", 3000, 0x8002);
        engInsertTempo(song, 960, 14000);   // moves the locked marker, which keeps its real time
        engSetNamedItem(song, "Title", "A song", 6);
        engSetNamedItem(song, "Empty", nullptr, 0);
        const uint8_t binary[] = {0, 1, 2, 0xFF, 0};
        // Starts and ends with a zero byte, so storage that measured the item like a C string
        // would lose data.
        engSetNamedItem(song, "VARSA", binary, sizeof binary);
        const uint8_t sysx[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
        BankHandle b0 = engNewSysxBank(song, 0, sysx, sizeof sysx);
        engSetSysxBankName(b0, "GM on");
        engSetSysxBankParam(b0, kBankAutoSend, 1);
        engSetSysxBankParam(b0, kBankPort, 15);
        // 255 is the highest number that fits the file's one-byte field, and the bank has no data
        // at all.
        engNewSysxBank(song, 255, nullptr, 0);

        const TrackHandle a = engNewTrack(song, 0);
        engSetTrackName(a, "Lead \xE2\x99\xAA");
        // The values fall by 9 from 100 and turn negative at index 12, where 100 - 108 gives -8,
        // so the sign has to survive as well.
        for (int i = 0; i < kTrackParamCount; ++i) engSetTrackParam(a, i, 100 - i * 9);
        engSetTrackParam(a, kTrackNumber, 300);   // outside the 256 slots: the program's business
        insertAtEnd(a, makeEvent(0, 0x90, 60, 100, 65535));
        insertAtEnd(a, makeEvent(0, 0xB3, 7, 127));
        insertAtEnd(a, makeEvent(10, 0xC0, 5, 0, 0xFFFF));
        insertAtEnd(a, makeEvent(20, 0xE2, 0, 0x7F));
        insertAtEnd(a, makeEvent(30, 0xF0, 255));
        insertAtEnd(a, blobEvent(40, blobKind(), std::string("blob\0data", 9)));
        insertAtEnd(a, blobEvent(40, blobKind(), ""));   // no data
        insertAtEnd(a, blobEvent(50, otherKind(), "other"));
        insertAtEnd(a, makeEvent(60, 0x05, 1, 2, 3));     // unknown status bytes
        insertAtEnd(a, makeEvent(61, 0x85, 64, 0));
        insertAtEnd(a, makeEvent(62, 0xFD, 9, 8, 7));
        insertAtEnd(a, makeEvent(kMaxTime, 0xA1, 60, 1));
        const TrackHandle b = engNewTrack(song, 0);   // empty, default parameters
        const TrackHandle c = engNewTrack(song, 0);
        engSetTrackParam(c, kTrackNumber, -1);
        insertAtEnd(c, makeEvent(5, 0x80 + 0x10, 1, 1, 1));
        insertAtEnd(c, makeEvent(1, 0x90, 61, 1, 1));   // out of time order, kept as it is
        (void)b;
        return song;
    }

    std::vector<SongHandle> songs;
    int songsBefore = 0;
    uint32_t blocksBefore = 0;
};

// ---- round trips ----------------------------------------------------------------------------

TEST_F(NativeFile, EveryPartOfASongSurvivesSaveAndLoad) {
    // fullSong inserts a plain record with this status. If it were a registered kind, the record's
    // values would be taken for a reference to a data block.
    ASSERT_FALSE(engIsSpecialKind(0xFD)) << "the test needs 0xFD unregistered";
    const SongHandle song = fullSong();
    const Bytes first = save(song);
    ASSERT_FALSE(first.empty());
    const SongHandle loaded = load(first);
    ASSERT_NE(loaded, 0) << engGetLastFileError();
    EXPECT_EQ(describe(loaded), describe(song));
    // Equal bytes on the second save also catch differences that describe does not print.
    EXPECT_EQ(save(loaded), first);
}

TEST_F(NativeFile, LockedMarkersKeepTheirRealTimeThroughAFile) {
    const SongHandle song = fullSong();
    const SongHandle loaded = load(save(song));
    ASSERT_NE(loaded, 0);
    // A tempo edit re-times locked markers from the real time they remember.
    const std::string before = describe(song);
    for (SongHandle s : {song, loaded}) ASSERT_EQ(engDeleteTempo(s, 960), 1);
    // Shows that the tempo edit really moved something. Without this, the comparison below could
    // pass even if the loaded markers had lost their real time.
    EXPECT_NE(describe(song), before);
    EXPECT_EQ(describe(loaded), describe(song));
}

TEST_F(NativeFile, ANewSongRoundTrips) {
    const SongHandle song = keep(engNewSong(0));
    const Bytes bytes = save(song);
    const SongHandle loaded = load(bytes);
    ASSERT_NE(loaded, 0);
    EXPECT_EQ(describe(loaded), describe(song));
    EXPECT_EQ(save(loaded), bytes);
}

TEST_F(NativeFile, SavesAndLoadsThroughAFile) {
    // mkdtemp writes the final name into this array, so it has to be writable and cannot be a
    // pointer to a literal.
    char folder[] = "/tmp/lumeno-native-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/song.wrk";
    const SongHandle song = fullSong();
    ASSERT_EQ(engSaveSong(song, path, kSongFileNative), 1);
    const SongHandle loaded = engLoadSong(path);
    ASSERT_NE(loaded, 0);
    // This load goes past the fixture's own load(), so the song has to be handed to TearDown here.
    keep(loaded);
    EXPECT_EQ(describe(loaded), describe(song));
    std::remove(path.c_str());
    rmdir(folder);
}

// ---- special kinds by name ------------------------------------------------------------------

TEST_F(NativeFile, KindsAreStoredByNameAndMapToTheReadersBytes) {
    // The file's table lists TestOther first; the bytes come from this program.
    std::vector<Chunk> chunks = emptySongChunks();
    chunks = replaced(chunks, "KIND", kindsPayload({"TestOther", "TestBlob"}));
    // Index 1 means TestBlob in the table above, although SetUp registers that kind first. A
    // reader that took the index for the order of registration would swap the two events.
    Bytes events = specialEvent(7, 1, "to blob");
    Put more;
    more.bytes(specialEvent(8, 0, "to other"));
    events.insert(events.end(), more.b.begin(), more.b.end());
    chunks.push_back({"TRAK", trackPayload(2, events)});
    const Bytes file = assemble(withEnd(chunks));
    const SongHandle song = load(file);
    ASSERT_NE(song, 0) << engGetLastFileError();
    const TrackHandle track = tracksOf(song).at(0);
    EventRecord e;
    engSeek(track, 0, 0);
    ASSERT_EQ(engGetEvent(track, &e), 1);
    EXPECT_EQ(e.status(), blobKind());
    EXPECT_EQ(e.time(), 7u);
    EXPECT_EQ(blobOf(e), "to blob");
    engNext(track);
    ASSERT_EQ(engGetEvent(track, &e), 1);
    EXPECT_EQ(e.status(), otherKind());
    EXPECT_EQ(blobOf(e), "to other");
}

TEST_F(NativeFile, DataOfAKindNotRegisteredHereIsKeptAndSavedBackUnchanged) {
    std::vector<Chunk> chunks = emptySongChunks();
    chunks = replaced(chunks, "KIND", kindsPayload({"NoSuchKind"}));
    chunks.push_back({"TRAK", trackPayload(1, specialEvent(99, 0, std::string("raw\0bytes", 9)))});
    const Bytes file = assemble(withEnd(chunks));
    const SongHandle song = load(file);
    ASSERT_NE(song, 0) << engGetLastFileError();
    const TrackHandle track = tracksOf(song).at(0);
    EventRecord e;
    engSeek(track, 0, 0);
    ASSERT_EQ(engGetEvent(track, &e), 1);
    EXPECT_TRUE(engIsSpecialKind(e.status()));
    // The unknown kind still gets a special status in this program, but not one that would send
    // its data to the handler of TestBlob.
    EXPECT_NE(e.status(), blobKind());
    EXPECT_EQ(e.time(), 99u);
    // For the bytes to match, the saved kind table has to name NoSuchKind alone, though TestBlob
    // and TestOther are registered too. A save therefore lists the kinds a song uses, not all
    // those known.
    EXPECT_EQ(save(song), file);
    // A copy of the track carries its own copy of the kept data.
    const TrackHandle copy = engCloneTrack(song, track, 1);
    ASSERT_NE(copy, 0u);
    // The first track goes before the second save. If the clone merely shared the kept data, that
    // save would find its block already freed.
    engFreeTrack(track);
    EXPECT_EQ(save(song), file);
}

TEST_F(NativeFile, APlainRecordWithAStatusRegisteredHereIsNotTakenForKindData) {
    // Bytes 4..7 of this record are values; read as a data reference of
    // TestBlob they would name some other block.
    std::vector<Chunk> chunks = emptySongChunks();
    chunks.push_back({"TRAK", trackPayload(1, plainEvent(3, blobKind(), 1, 0, 0))});
    const Bytes file = assemble(withEnd(chunks));
    const SongHandle song = load(file);
    ASSERT_NE(song, 0) << engGetLastFileError();
    EventRecord e;
    const TrackHandle track = tracksOf(song).at(0);
    engSeek(track, 0, 0);
    ASSERT_EQ(engGetEvent(track, &e), 1);
    // In memory the record has to carry some other status, so that no kind handler touches its
    // values. The save at the end has to bring the stored status byte back.
    EXPECT_NE(e.status(), blobKind());
    EXPECT_EQ(blobCalls.reads, 0);
    EXPECT_EQ(save(song), file);
}

// ---- chunks -----------------------------------------------------------------------------------

TEST_F(NativeFile, UnknownChunksAreSkipped) {
    const SongHandle song = fullSong();
    const Bytes bytes = save(song);
    std::vector<Chunk> chunks = splitChunks(bytes);
    // One unknown chunk goes in after the first chunk and an empty one just before END, both
    // framed with a correct checksum. The comparison with the original bytes shows that they are
    // dropped on the next save.
    chunks.insert(chunks.begin() + 1, Chunk{"XTRA", Bytes{1, 2, 3, 4, 5}});
    chunks.insert(chunks.end() - 1, Chunk{"xtra", Bytes{}});
    const SongHandle loaded = load(assemble(chunks));
    ASSERT_NE(loaded, 0) << engGetLastFileError();
    EXPECT_EQ(save(loaded), bytes);
}

TEST_F(NativeFile, ChunksMayComeInAnyOrderOnceTheirKindsAreKnown) {
    const SongHandle song = fullSong();
    const Bytes bytes = save(song);
    std::vector<Chunk> chunks = splitChunks(bytes);
    // The kind table first, the song chunk (with the timebase) last.
    auto byId = [&](const char* id) {
        return std::find_if(chunks.begin(), chunks.end(), [&](const Chunk& c) { return c.id == id; });
    };
    // Rotating by one element moves KIND to the front and keeps the order of the chunks before it.
    // It has to come ahead of the tracks, whose special events look their kinds up while being
    // read.
    std::rotate(chunks.begin(), byId("KIND"), byId("KIND") + 1);
    // Moves SONG behind everything except END, which the end of the range leaves in place. The
    // chunk is looked up again because the rotation above may have shifted it.
    std::rotate(byId("SONG"), byId("SONG") + 1, chunks.end() - 1);
    ASSERT_EQ(chunks.front().id, "KIND");
    ASSERT_EQ(chunks[chunks.size() - 2].id, "SONG");
    const SongHandle loaded = load(assemble(chunks));
    ASSERT_NE(loaded, 0) << engGetLastFileError();
    EXPECT_EQ(describe(loaded), describe(song));
    EXPECT_EQ(save(loaded), bytes);
}

// ---- damage ------------------------------------------------------------------------------------

TEST_F(NativeFile, EveryTruncationIsRefusedWithoutLeaks) {
    const SongHandle song = fullSong();
    const Bytes bytes = save(song);
    // Covers each length from 0 up to one byte short of the file. With fewer than 8 bytes the
    // magic is incomplete and the file is not recognised; from 8 on it is known as native but
    // damaged.
    for (size_t n = 0; n < bytes.size(); ++n)
        expectRefused(Bytes(bytes.begin(), bytes.begin() + long(n)), n < kMagic.size() ? kFileErrorNotNative : kFileErrorReadWrite,
                      "cut at " + std::to_string(n));
}

TEST_F(NativeFile, EveryChangedByteIsRefused) {
    const SongHandle song = fullSong();
    const Bytes bytes = save(song);
    for (size_t i = 0; i < bytes.size(); ++i) {
        Bytes damaged = bytes;
        // Flipping a single bit is sure to change the byte, whatever it held. It turns version 1
        // into 17, for instance.
        damaged[i] ^= 0x10;
        // The magic and the version say "not ours"; anything else is damage.
        const int code = i < kMagic.size() + 2 ? kFileErrorNotNative : kFileErrorReadWrite;
        expectRefused(damaged, code, "byte " + std::to_string(i));
    }
}

TEST_F(NativeFile, ForeignFilesAreNotLumenoFiles) {
    // MIDI files are big-endian while Put is little-endian, so the header's fields are given with
    // their bytes reversed: u32(0x06000000) stores 0, 0, 0, 6.
    const std::vector<std::pair<std::string, Bytes>> rows = {
        {"empty", {}},
        {"a MIDI file", Put().text("MThd").u32(0x06000000).u16(0).u16(0x0100).u16(0x6000).b},
        {"text", Put().text("hello, world\n").b},
        {"magic cut short", Bytes(kMagic.begin(), kMagic.end() - 1)},
        {"newer version", Put().bytes(kMagic).u16(2).u16(0).bytes(framed({"END ", {}})).b},
    };
    for (const auto& [what, bytes] : rows) expectRefused(bytes, kFileErrorNotNative, what);
}

TEST_F(NativeFile, DamageIsFoundBeforeAnythingIsAllocated) {
    const Bytes bytes = save(fullSong());
    Bytes damaged = bytes;
    damaged[bytes.size() / 2] ^= 1;
    // Were the reader to allocate before checking, the first allocation
    // would fail and say "out of memory".
    expectRefused(damaged, kFileErrorReadWrite, "a changed byte", true);
    expectRefused(Bytes(bytes.begin(), bytes.end() - 1), kFileErrorReadWrite, "the last byte missing", true);
}

TEST_F(NativeFile, StoredLengthsBeyondTheFileAreRefusedBeforeAllocating) {
    const std::vector<Chunk> base = emptySongChunks();
    // The row with too much special data needs a table with one kind in it. Otherwise kind index 0
    // would be refused first and the stored size would not be reached.
    std::vector<Chunk> kinds = replaced(base, "KIND", kindsPayload({"TestBlob"}));
    auto withTrack = [&](const std::vector<Chunk>& chunks, const Bytes& payload) {
        std::vector<Chunk> c = chunks;
        c.push_back({"TRAK", payload});
        return assemble(withEnd(c));
    };
    Bytes chunkTooLong = assemble(withEnd(base));
    // The song chunk's length field, just after the header and the id.
    const uint32_t huge = 0xFFFFFFF0u;
    // The field lies at offset 16, after 8 magic bytes, 4 of version and reserved, and 4 of id.
    // The payload starts at 20, and 20 + 0xFFFFFFF0 wraps to 4 in 32 bits, so a bounds check that
    // adds carelessly would let it pass.
    std::memcpy(chunkTooLong.data() + kMagic.size() + 4 + 4, &huge, 4);
    const std::vector<std::pair<std::string, Bytes>> rows = {
        {"chunk length", chunkTooLong},
        {"event count", withTrack(base, trackPayload(0xFFFFFFFFu, plainEvent(0, 0x90, 60, 1, 1)))},
        {"special data", withTrack(kinds, trackPayload(1, Put().u8(1).u32(0).u16(0).u32(0xFFFFFFFFu).text("ab").b))},
        {"item data", assemble(withEnd([&] {
             std::vector<Chunk> c = base;
             c.push_back({"ITEM", Put().u16(4).text("Name").u32(0xFFFFFFFFu).text("x").b});
             return c;
         }()))},
        {"item name", assemble(withEnd([&] {
             std::vector<Chunk> c = base;
             c.push_back({"ITEM", Put().u16(0xFFFF).text("Name").b});
             return c;
         }()))},
        {"bank data", assemble(withEnd([&] {
             std::vector<Chunk> c = base;
             c.push_back({"BANK", Put().u8(1).u8(0).u8(0).u8(0).u32(0x7FFFFFFF).b});
             return c;
         }()))},
        {"marker count", assemble(withEnd(replaced(base, "MARK", Put().u32(0x40000000).u32(0).u16(0).u8(0).b)))},
        {"tempo count", assemble(withEnd(replaced(base, "TMPO", Put().u32(0x40000000).u32(0).u16(12000).b)))},
        {"kind count", assemble(withEnd(replaced(base, "KIND", Put().u16(0xFFFF).u16(1).text("A").b)))},
        {"kind name", assemble(withEnd(replaced(base, "KIND", Put().u16(1).u16(0xFFFF).text("A").b)))},
        {"track name", withTrack(base, Put().u16(0).u8(200).text("short").b)},
        {"track parameters", withTrack(base, Put().u16(0xFFFF).u32(0).b)},
    };
    for (const auto& [what, bytes] : rows) expectRefused(bytes, kFileErrorReadWrite, what);
    // The oversized special data has to be refused on its stored size alone, before the kind's
    // handler is given a stream.
    EXPECT_EQ(blobCalls.reads, 0);
}

TEST_F(NativeFile, ContentsTheEngineCannotHoldAreRefused) {
    const std::vector<Chunk> base = emptySongChunks();
    // Here one chunk's payload is replaced, while plus appends a chunk. Both frame the result
    // again with correct checksums, so the refusal has to come from the contents and not from the
    // damage check.
    auto with = [&](const std::string& id, const Bytes& payload) { return assemble(withEnd(replaced(base, id, payload))); };
    auto plus = [&](const Chunk& chunk) {
        std::vector<Chunk> c = base;
        c.push_back(chunk);
        return assemble(withEnd(c));
    };
    auto bank = [](uint32_t number, uint32_t autoSend, uint32_t port) {
        return Chunk{"BANK", Put().u8(number).u8(autoSend).u8(port).u8(0).u32(0).b};
    };
    const Bytes item = Put().u16(5).text("Title").u32(1).text("x").b;
    // Differs from the item above only in letter case and data. Having both in one file is
    // refused, so item names are compared without regard to case.
    const Bytes itemUpper = Put().u16(5).text("TITLE").u32(0).b;
    // Several rows lie one step past a value that fullSong saves and loads: tempo 50001 against
    // 50000, port 16 against 15, and times of kMaxTime + 1 against kMaxTime. Moving a limit in the
    // engine means changing both places.
    const std::vector<std::pair<std::string, Bytes>> rows = {
        {"timebase 100", with("SONG", songPayload(100))},
        {"SMPTE format 27", with("SONG", songPayload(120, 27))},
        {"negative SMPTE offset", with("SONG", songPayload(120, 30, 0x80000000u))},
        {"Now past the last tick", with("SONG", songPayload(120, 30, 0, kMaxTime + 1))},
        {"song chunk too long", with("SONG", Put().bytes(songPayload()).u8(0).b)},
        {"no tempo", with("TMPO", Put().u32(0).b)},
        {"first tempo not at 0", with("TMPO", Put().u32(1).u32(5).u16(12000).b)},
        {"tempo too slow", with("TMPO", Put().u32(1).u32(0).u16(799).b)},
        {"tempo too fast", with("TMPO", Put().u32(1).u32(0).u16(50001).b)},
        {"tempos out of order", with("TMPO", Put().u32(3).u32(0).u16(12000).u32(10).u16(12000).u32(10).u16(9000).b)},
        {"no meter", with("METR", Put().u32(0).b)},
        {"first meter not at measure 1", with("METR", Put().u32(1).u32(2).u32(makeMeterWord(4, 2, 0)).b)},
        {"meters out of order", with("METR", Put().u32(2).u32(1).u32(makeMeterWord(4, 2, 0)).u32(1).u32(makeMeterWord(3, 2, 0)).b)},
        {"no beats", with("METR", Put().u32(1).u32(1).u32(makeMeterWord(0, 2, 0)).b)},
        {"beat unit code 6", with("METR", Put().u32(1).u32(1).u32(makeMeterWord(4, 6, 0)).b)},
        {"key 8", with("METR", Put().u32(1).u32(1).u32(makeMeterWord(4, 2, 8)).b)},
        {"marker past the last tick", with("MARK", Put().u32(1).u32(kMaxTime + 1).u16(0).u8(0).b)},
        {"locked marker without real time", with("MARK", Put().u32(1).u32(0).u16(1).u8(0).b)},
        {"empty item name", plus({"ITEM", Put().u16(0).u32(0).b})},
        {"item twice", [&] {
             std::vector<Chunk> c = base;
             c.push_back({"ITEM", item});
             c.push_back({"ITEM", itemUpper});
             return assemble(withEnd(c));
         }()},
        {"auto-send 2", plus(bank(3, 2, 0))},
        {"port 16", plus(bank(3, 0, 16))},
        {"bank number twice", [&] {
             std::vector<Chunk> c = base;
             c.push_back(bank(3, 0, 0));
             c.push_back(bank(3, 1, 1));
             return assemble(withEnd(c));
         }()},
        {"empty kind name", with("KIND", kindsPayload({""}))},
        {"event tag 2", plus({"TRAK", trackPayload(1, Put().u8(2).u32(0).u8(0).u8(0).u16(0).b)})},
        {"kind index past the table", plus({"TRAK", trackPayload(1, specialEvent(0, 0, "x"))})},
        {"special time past the last tick", [&] {
             std::vector<Chunk> c = replaced(base, "KIND", kindsPayload({"TestBlob"}));
             c.push_back({"TRAK", trackPayload(1, specialEvent(kMaxTime + 1, 0, "x"))});
             return assemble(withEnd(c));
         }()},
        {"special event before the kind table", [&] {
             std::vector<Chunk> c = base;
             // Takes the table out so that it can follow the track. The event's index 0 then names
             // nothing at the moment it is read, even though a table comes later.
             c.erase(std::find_if(c.begin(), c.end(), [](const Chunk& k) { return k.id == "KIND"; }));
             c.push_back({"TRAK", trackPayload(1, specialEvent(0, 0, "x"))});
             c.push_back({"KIND", kindsPayload({"TestBlob"})});
             return assemble(withEnd(c));
         }()},
        {"fewer events than counted", plus({"TRAK", Put().bytes(trackPayload(2, plainEvent(0, 0x90, 1, 1, 1))).u8(0).b})},
        {"more events than counted", [&] {
             // Two whole records under a count of 1: each is sound by itself, so what gives the
             // payload away is the 9 bytes left over after the counted event.
             Bytes events = plainEvent(0, 0x90, 1, 1, 1);
             const Bytes second = plainEvent(1, 0x90, 2, 1, 1);
             events.insert(events.end(), second.begin(), second.end());
             return plus({"TRAK", trackPayload(1, events)});
         }()},
        {"two song chunks", plus({"SONG", songPayload()})},
        {"no song chunk", assemble(withEnd(std::vector<Chunk>(base.begin() + 1, base.end())))},
        {"no end chunk", assemble(base)},
        {"end chunk with contents", Put().bytes(assemble(base)).bytes(framed({"END ", {0}})).b},
        {"bytes after the end", Put().bytes(assemble(withEnd(base))).u8(0).b},
        {"reserved header bytes", [&] {
             // These bytes belong to the header, which no chunk checksum covers, so the reader has
             // to test them by themselves.
             Bytes b = assemble(withEnd(base));
             b[kMagic.size() + 2] = 1;
             return b;
         }()},
    };
    for (const auto& [what, bytes] : rows) expectRefused(bytes, kFileErrorReadWrite, what);
}

TEST_F(NativeFile, RunningOutOfMemoryWhileLoadingLeavesNothingBehind) {
    const Bytes bytes = save(fullSong());
    bool loaded = false;
    // Fails the first allocation of a load, then the second in a new load, and so on until one
    // load gets through. Each allocation the load makes has then failed once. The limit of 10000
    // only keeps the loop from running on.
    for (int n = 1; n < 10000 && !loaded; ++n) {
        const SongHandle probe = takeProbe();
        const uint32_t blocks0 = engMemBlockCount();
        engSetLastFileError(kFileErrorNone);
        // Cleared for each round. Left over from an earlier one, the flag would make a failure
        // ahead of the handler look like the handler's own.
        blobCalls.lastReadOutOfMemory = false;
        engFailNthAllocation(n);
        const SongHandle song = engLoadSongFromMemory(bytes.data(), uint32_t(bytes.size()));
        engFailNthAllocation(0);
        if (song) {
            keep(song);
            loaded = true;
            break;
        }
        // A kind handler cannot tell the reader why it failed: its failure reads as damage.
        EXPECT_EQ(engGetLastFileError(), blobCalls.lastReadOutOfMemory ? kFileErrorReadWrite : kFileErrorNoMemory)
            << "allocation " << n;
        EXPECT_EQ(songsLeftSince(probe), 0) << "allocation " << n;
        EXPECT_EQ(engMemBlockCount(), blocks0) << "allocation " << n;
    }
    // Without this, a loop that used up its rounds and never loaded the song would still pass.
    EXPECT_TRUE(loaded);
}

// ---- saving ---------------------------------------------------------------------------------------

class NativeFileOnDisk : public NativeFile {
protected:
    void SetUp() override {
        // The base takes its counts before anything else happens, and its TearDown runs last,
        // after the folder has been removed.
        NativeFile::SetUp();
        ASSERT_NE(mkdtemp(folder), nullptr);
        path = std::string(folder) + "/song.wrk";
    }
    void TearDown() override {
        // Removes whatever is in the folder and not just song.wrk, because rmdir needs it empty
        // and a failed test may have left other files. The names are collected first, so nothing
        // is deleted while the directory is being read.
        for (const std::string& name : folderContents()) std::remove((std::string(folder) + "/" + name).c_str());
        rmdir(folder);
        blobCalls.failWrites = false;
        NativeFile::TearDown();
    }
    std::vector<std::string> folderContents() {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder)) {
            // The entries for the folder itself and its parent are left out, so the result can be
            // compared directly with the expected file names.
            while (dirent* entry = readdir(dir))
                if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) names.push_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }
    Bytes fileBytes() {
        std::ifstream in(path, std::ios::binary);
        // The empty braces stand for the end-of-stream iterator. A file that cannot be opened
        // gives no bytes.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // The six X are overwritten in place. Each test gets a new fixture object, so each starts from
    // the template again and has a folder of its own.
    char folder[32] = "/tmp/lumeno-native-XXXXXX";
    std::string path;
};

TEST_F(NativeFileOnDisk, SavingIntoAFolderThatDoesNotExistFails) {
    const SongHandle song = keep(engNewSong(0));
    engSetLastFileError(kFileErrorNone);
    EXPECT_EQ(engSaveSong(song, std::string(folder) + "/missing/song.wrk", kSongFileNative), 0);
    EXPECT_EQ(engGetLastFileError(), kFileErrorCannotWrite);
}

TEST_F(NativeFileOnDisk, AFailedSaveLeavesTheOldFileAsItWas) {
    const SongHandle song = fullSong();
    ASSERT_EQ(engSaveSong(song, path, kSongFileNative), 1);
    // Read before the song gets one more event. A later save that went through after all would
    // then change the file and be noticed below.
    const Bytes old = fileBytes();
    insertAtEnd(tracksOf(song).at(0), makeEvent(100, 0x90, 1, 1, 1));

    blobCalls.failWrites = true;   // a kind handler that cannot write its data
    engSetLastFileError(kFileErrorNone);
    EXPECT_EQ(engSaveSong(song, path, kSongFileNative), 0);
    EXPECT_EQ(engGetLastFileError(), kFileErrorGeneral);
    // The handler works again from here on, so the next failure has to come from the allocation
    // and the two error codes can be told apart.
    blobCalls.failWrites = false;

    engFailNthAllocation(1);   // no memory for the kinds' stream
    EXPECT_EQ(engSaveSong(song, path, kSongFileNative), 0);
    EXPECT_EQ(engGetLastFileError(), kFileErrorNoMemory);

    EXPECT_EQ(fileBytes(), old);
    // The listing also shows that neither failed save left a partial or temporary file beside the
    // old one.
    EXPECT_EQ(folderContents(), std::vector<std::string>{"song.wrk"});
}

TEST_F(NativeFileOnDisk, AMissingFileCannotBeFound) {
    // SetUp creates the folder but not the file, so the path is valid and simply has nothing at
    // its end.
    engSetLastFileError(kFileErrorNone);
    EXPECT_EQ(engLoadSong(path), 0);
    EXPECT_EQ(engGetLastFileError(), kFileErrorNotFound);
}

TEST_F(NativeFile, AStaleSongIsNotSaved) {
    // Not passed to keep, because the test frees it itself. The handle is already dead when save
    // receives it, and an empty result is how a failed save to memory is told.
    const SongHandle song = engNewSong(0);
    engFreeSong(song);
    EXPECT_TRUE(save(song).empty());
    EXPECT_EQ(engGetLastFileError(), kFileErrorGeneral);
}

}  // namespace
