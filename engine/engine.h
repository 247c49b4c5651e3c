#pragma once
// The sequencer engine: songs, tracks and their cursors, maps, markers,
// song items, special kinds and MIDI output. docs/engine.md is the
// reference for every operation's contract.
//
// Conventions: a failure returns 0 (or an empty text); a stale or 0
// handle is a failure, never a crash. Times are tick times clamped to
// 0..kMaxTime.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"

// ---- engine lifecycle -------------------------------------------------------

uint16_t engGetVersion();
int engPrepare(int flags);   // preparatory call before engOpen; 0 = ready
// 0 ok, 1 another user holds the engine, 2 out of memory, 3 quiet failure.
int engOpen();
void engRelease();           // releases devices and the transport before engClose
void engClose();             // frees every song; handles become stale
bool engIsOpen();

// Called when an allocation fails; a nonzero answer means memory was
// released and the allocation is tried once more.
using LowMemoryCallback = int (*)(int flag1, int flag2);
void engSetLowMemoryCallback(LowMemoryCallback callback);

// ---- songs ------------------------------------------------------------------

SongHandle engNewSong(int flags);
void engFreeSong(SongHandle song);
bool engIsSong(SongHandle song);
int engSelectSong(SongHandle song);          // the transport's song; 0 = none
SongHandle engGetSelectedSong();

constexpr int kSongParamCount = 64;
int32_t engGetSongParam(SongHandle song, int index);
int engSetSongParam(SongHandle song, int index, int32_t value);

uint16_t engGetTimebase(SongHandle song);
// Accepts one of the twelve timebases; rescales every time and duration.
int engSetTimebase(SongHandle song, uint16_t ticksPerQuarter);
bool engIsValidTimebase(uint32_t ticksPerQuarter);
uint32_t engGetTickUnit(SongHandle song);    // ticks of a quarter note

uint32_t engGetNow(SongHandle song);
void engSetNow(SongHandle song, uint32_t time);
uint32_t engGetEndTime(SongHandle song);     // time of the song's last event

// 24, 25, 29 (30 drop-frame) or 30 (30 non-drop); offset in frames.
int engGetSmpteFormat(SongHandle song);
int engSetSmpteFormat(SongHandle song, int format);
int32_t engGetSmpteOffset(SongHandle song);
int engSetSmpteOffset(SongHandle song, int32_t frames);

// ---- tracks -----------------------------------------------------------------

constexpr int kTrackParamCount = 32;
enum TrackParam : int {
    kTrackKeyPlus = 0,
    kTrackVelPlus = 1,
    kTrackTimePlus = 2,
    kTrackPort = 3,
    kTrackChannel = 4,
    kTrackPatch = 5,
    kTrackVolume = 6,
    kTrackMuted = 7,
    kTrackArchived = 8,
    kTrackLoop = 9,
    kTrackPan = 10,
    kTrackNumber = 11,
    kTrackOverwrite = 13,
    kTrackOverwriteStart = 14,
    kTrackOverwriteEnd = 15,
    kTrackStaffLayout = 16,
    kTrackBank = 17,
};

TrackHandle engNewTrack(SongHandle song, int flags);
void engFreeTrack(TrackHandle track);
bool engIsTrack(TrackHandle track);
SongHandle engGetTrackSong(TrackHandle track);
TrackHandle engCloneTrack(SongHandle dstSong, TrackHandle track, int withParams);
int engCopyTrackParams(TrackHandle dst, TrackHandle src);   // all but the track number
int engMoveTrack(SongHandle dstSong, TrackHandle track);
// Calls back for each track of the song in creation order; a 0 answer stops.
using TrackEnumCallback = int (*)(TrackHandle track, void* user);
int engEnumTracks(SongHandle song, TrackEnumCallback callback, void* user);

std::string engGetTrackName(TrackHandle track);
int engSetTrackName(TrackHandle track, std::string_view name);
int32_t engGetTrackParam(TrackHandle track, int index);
int engSetTrackParam(TrackHandle track, int index, int32_t value);

#pragma pack(push, 1)
struct TrackStats {
    uint16_t size = sizeof(TrackStats);
    int8_t keyPlus = 0;
    int8_t velPlus = 0;
    int32_t timePlus = 0;
    uint16_t unused1 = 0;
    uint8_t port = 0;
    int8_t channel = -1;
    uint8_t patch = 0;
    int8_t volume = -1;
    int8_t pan = -1;
    uint8_t unused2 = 0;
    uint16_t muted = 0;
    uint16_t archived = 0;
    uint16_t loopCount = 1;
    int16_t bank = -1;
};
#pragma pack(pop)
static_assert(sizeof(TrackStats) == 24);
int engGetTrackStats(TrackHandle track, TrackStats* stats);

uint32_t engGetEventCount(TrackHandle track);
uint32_t engGetTrackEndTime(TrackHandle track);     // time of the last event, 0 if none
int engMeasureHasEvents(TrackHandle track, int measure);

// The bank and patch in effect on a track at a time.
struct ProgramRecord {
    uint16_t stale = 1;          // 1 = not looked up yet
    uint16_t found = 0;          // 1 = a patch event gave the values
    uint32_t time = 0;
    uint32_t position = 0;
    uint32_t bankPatch = 0;      // bank in bits 0..15 (0xFFFF none), patch in 16..31
};
static_assert(sizeof(ProgramRecord) == 16);
int engGetProgramAt(TrackHandle track, ProgramRecord* program, uint32_t time);

// ---- the per-track cursor ---------------------------------------------------

uint32_t engFindTime(TrackHandle track, uint32_t time);        // first position at or after
uint32_t engFindTimeAfter(TrackHandle track, uint32_t time);   // first position after
int engSeek(TrackHandle track, int origin, uint32_t position); // origin 0: from the start
uint32_t engTell(TrackHandle track);
int engNext(TrackHandle track);          // 1 while the cursor is on an event
int engGetEvent(TrackHandle track, EventRecord* record);       // 0 past the end
int engGetEventCopy(TrackHandle track, EventRecord* record);   // data copied; 0 out of memory
int engPutEvent(TrackHandle track, const EventRecord* record);
int engInsertEvent(TrackHandle track, const EventRecord* record);  // takes the data
int engDeleteEvent(TrackHandle track);   // frees the event's data
int engDeleteRange(TrackHandle track, uint32_t from, uint32_t to); // positions from..to-1
int engSortTrack(TrackHandle track);     // stable
constexpr uint32_t kNoPosition = 0xFFFFFFFF;
uint32_t engSetEventTime(TrackHandle track, uint32_t time);    // the new position; kNoPosition on failure
int engInsertTime(TrackHandle track, uint32_t at, uint32_t amount);
int engDeleteTime(TrackHandle track, uint32_t at, uint32_t amount);
// Merges count events of source (from its start, times + offset) into
// target (0: a new track of song). moveSource 1 takes the events out of
// source, 0 copies them with their data. Returns the target, 0 out of memory.
TrackHandle engMergeTrack(SongHandle song, TrackHandle target, int sortResult, TrackHandle source,
                          int moveSource, uint32_t count, uint32_t offset);

// ---- tempo map --------------------------------------------------------------

uint16_t engGetMinTempo();
uint16_t engGetMaxTempo();
int engGetTempoCount(SongHandle song);
int engFindTempo(SongHandle song, uint32_t time);
uint16_t engGetTempoByIndex(SongHandle song, int index, uint32_t* time);
uint16_t engGetTempoAt(SongHandle song, uint32_t time);
int engSetTempoAt(SongHandle song, uint32_t time, uint16_t tempo);
int engInsertTempo(SongHandle song, uint32_t time, uint16_t tempo);
int engDeleteTempo(SongHandle song, uint32_t time);
void engTempoMapChanged(SongHandle song);

// ---- meter/key map ----------------------------------------------------------
// A meter word: bits 0..7 beats, 8..15 beat unit code (0 whole .. 5 32nd),
// 16..31 key signature (signed, sharps positive).

constexpr uint32_t makeMeterWord(int beats, int unitCode, int key) {
    return uint32_t(beats & 0xFF) | (uint32_t(unitCode & 0xFF) << 8) | (uint32_t(key) << 16);
}
int engGetMeterCount(SongHandle song);
uint32_t engGetMeterByIndex(SongHandle song, int index, int* measure);
uint32_t engGetMeterAt(SongHandle song, uint32_t time);
int engInsertMeter(SongHandle song, int measure, uint32_t meter);
int engDeleteMeter(SongHandle song, int measure);
using MeterEnumCallback = int (*)(int measure, uint32_t meter, uint32_t time, void* user);
int engEnumMeters(SongHandle song, MeterEnumCallback callback, void* user);

// ---- conversions ------------------------------------------------------------

uint32_t engMbtToTicks(SongHandle song, int32_t measure, int32_t beat, int32_t tick);
void engTicksToMbt(SongHandle song, uint32_t time, int32_t* measure, int32_t* beat, int32_t* tick);
int32_t engTicksToMeasure(SongHandle song, uint32_t time);
uint32_t engNextMeasure(SongHandle song, uint32_t time);
uint32_t engPrevMeasure(SongHandle song, uint32_t time);
uint32_t engNextBeat(SongHandle song, uint32_t time);
uint32_t engPrevBeat(SongHandle song, uint32_t time);
uint32_t engRescaleTicks(uint32_t ticks, uint32_t from, uint32_t to);

int32_t engTicksToFrames(SongHandle song, uint32_t time);
uint32_t engFramesToTicks(SongHandle song, int32_t frames, int flag);
void engFramesToHmsf(SongHandle song, int32_t frames, int32_t* h, int32_t* m, int32_t* s,
                     int32_t* f);
int32_t engHmsfToFrames(SongHandle song, int32_t h, int32_t m, int32_t s, int32_t f, int flag);

std::string engFormatMbt(SongHandle song, uint32_t time, int flag);
int engParseMbt(SongHandle song, std::string_view text, int32_t* measure, int32_t* beat,
                int32_t* tick);
std::string engFormatSmpte(SongHandle song, uint32_t time);
int engParseSmpteAsMbt(SongHandle song, std::string_view text, int32_t* measure, int32_t* beat,
                       int32_t* tick);

// ---- markers (kept in time order) -------------------------------------------

constexpr uint16_t kMarkerLocked = 1;   // tied to SMPTE time
constexpr int kNoMarker = -1;
int engGetMarkerCount(SongHandle song);
int engFindMarker(SongHandle song, uint32_t time);   // last at or before time, or kNoMarker
int engGetMarker(SongHandle song, int index, uint32_t* time, uint16_t* flags);
std::string engGetMarkerName(SongHandle song, int index);
int engSetMarkerName(SongHandle song, int index, std::string_view name);
int engSetMarkerTime(SongHandle song, int index, uint32_t time, uint16_t flags);
int engInsertMarker(SongHandle song, std::string_view name, uint32_t time, uint16_t flags);
int engDeleteMarker(SongHandle song, int index);
int engSortMarkers(SongHandle song, int, int);
int engMoveLockedMarkers(SongHandle song, int oldFormat, int32_t oldOffset, int newFormat,
                         int32_t newOffset);

// ---- copying and exchanging maps (clipboard, undo) ----------------------------
// A copy replaces dst's map with src's changes of the range, their times
// made relative to its start; the change in effect at the start becomes
// dst's first. cut 1 also removes the range from src (the first change
// stays, the one in effect after the range is kept there); deleteHole 1
// then moves src's later changes back by the range's length. changed (may
// be null): whether the range held a change. 0: a stale song, src = dst,
// or out of memory (nothing changed).
int engCopyTempos(SongHandle src, SongHandle dst, uint32_t from, uint32_t thru, int cut,
                  int deleteHole, int* changed);
// Measures fromMeasure up to, not including, toMeasure; toMeasure 0xFFFF
// or more: to the end of the map.
int engCopyMeters(SongHandle src, SongHandle dst, int fromMeasure, int toMeasure, int cut,
                  int deleteHole, int* changed);
int engCopyMarkers(SongHandle src, SongHandle dst, uint32_t from, uint32_t thru, int cut,
                   int deleteHole, int* changed);
// Exchange the whole map between two songs; 0 for a stale song or a = b.
int engSwapTempos(SongHandle a, SongHandle b);
int engSwapMeters(SongHandle a, SongHandle b);
int engSwapMarkers(SongHandle a, SongHandle b);

// ---- named items ------------------------------------------------------------

int engSetNamedItem(SongHandle song, std::string_view name, const void* data, uint32_t size);
int engGetNamedItem(SongHandle song, std::string_view name, std::vector<uint8_t>* data);
int engDeleteNamedItem(SongHandle song, std::string_view name);
std::vector<std::string> engGetNamedItemNames(SongHandle song);

// ---- system-exclusive banks (0..255 per song) -------------------------------

enum SysxBankParam : int { kBankAutoSend = 1, kBankNumber = 2, kBankPort = 3 };
constexpr int kSysxBankCount = 256;
BankHandle engGetSysxBank(SongHandle song, int number);
BankHandle engNewSysxBank(SongHandle song, int number, const void* data, uint32_t size);
void engFreeSysxBank(BankHandle bank);
uint32_t engGetSysxBankSize(BankHandle bank);
std::vector<uint8_t> engGetSysxBankData(BankHandle bank);
int engSetSysxBankData(BankHandle bank, const void* data, uint32_t size);
std::string engGetSysxBankName(BankHandle bank);
int engSetSysxBankName(BankHandle bank, std::string_view name);
int32_t engGetSysxBankParam(BankHandle bank, int index);
int engSetSysxBankParam(BankHandle bank, int index, int32_t value);
// Progress receives the bytes of the bank sent so far and answers 0 to go
// on, nonzero to cancel. engSendSysxBank: 1 sent, 2 cancelled, 0 failed.
using SysxProgressCallback = int (*)(uint32_t bytesSent, void* user);
int engSendSysxBank(BankHandle bank, SysxProgressCallback progress, void* user);
int engSendSysxBytes(int port, const void* data, uint32_t size, int flags);

// ---- special kinds ------------------------------------------------------------

// Handler operations: 1 perform, 2 private copy, 3 free, 4/5 read/write the
// song-file form, 6/7 read/write the MIDI-file form (stream kAskStream: ask).
enum KindOperation : int {
    kKindPerform = 1,
    kKindCopy = 2,
    kKindFree = 3,
    kKindReadSong = 4,
    kKindWriteSong = 5,
    kKindReadMidi = 6,
    kKindWriteMidi = 7,
};
using KindHandler = int (*)(int operation, EventRecord* record, StreamHandle stream);
uint8_t engRegisterSpecialKind(std::string_view name, KindHandler handler, int flags);
uint8_t engFindSpecialKind(std::string_view name);
bool engIsSpecialKind(uint8_t status);
int engGetSpecialKindFlags(uint8_t status);
std::string engGetSpecialKindName(uint8_t status);
int engCallKind(int operation, EventRecord* record, StreamHandle stream);

// ---- memory blocks (attached data) ------------------------------------------

MemHandle engMemAlloc(uint32_t flags, uint32_t size);   // zero-filled
void engMemFree(MemHandle block);
uint8_t* engMemLock(MemHandle block);                    // valid until freed
uint32_t engMemSize(MemHandle block);
void engMemCopy(void* dst, const void* src, uint32_t count);
uint32_t engMemBlockCount();

// ---- streams ------------------------------------------------------------------

StreamHandle engStreamOpenWrite();
StreamHandle engStreamOpenRead(const void* data, uint32_t size);
std::vector<uint8_t> engStreamTakeBytes(StreamHandle stream);   // what was written
void engStreamClose(StreamHandle stream);
uint32_t engStreamRead(StreamHandle stream, void* buffer, uint32_t count);
uint32_t engStreamWrite(StreamHandle stream, const void* buffer, uint32_t count);
int engStreamReadVarLen(StreamHandle stream, uint32_t* value);
int engStreamWriteVarLen(StreamHandle stream, uint32_t value);

// ---- song files --------------------------------------------------------------------
// Loading makes a new song (0 on failure, with engGetLastFileError() set,
// see engine/file_io.h). Saving writes a temporary file and renames it.

enum SongFileType : int { kSongFileNative = 0, kSongFileMidi = 1 };
SongHandle engLoadSong(const std::string& path);         // native songs and templates
SongHandle engLoadMidiFile(const std::string& path);     // Standard MIDI Files, format 0 and 1
SongHandle engLoadSongFromMemory(const void* data, uint32_t size);
SongHandle engLoadMidiFromMemory(const void* data, uint32_t size);
// kSongFileMidi writes format 0 or 1 by song parameter 31.
int engSaveSong(SongHandle song, const std::string& path, int fileType);
std::vector<uint8_t> engSaveSongToMemory(SongHandle song, int fileType);   // empty on failure

// ---- MIDI output ----------------------------------------------------------------

constexpr int kPortCount = 16;
// port -1: every port; channel 255: every channel.
int engSendShortMsg(int port, int channel, uint8_t status, uint8_t data1, uint8_t data2);
int engSendPatch(int port, int channel, int bank, int patch);
std::string engGetPortName(int port);

// ---- test hooks -------------------------------------------------------------------

// The nth allocating operation from now fails (1 = the next); 0 turns it off.
void engFailNthAllocation(int n);
