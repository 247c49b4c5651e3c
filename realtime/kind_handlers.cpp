/*
 * Gives the engine three kinds of special event, MCICmd, Wave and Text, each as a table of seven
 * operations behind a common dispatcher. An event's data is an engine memory block whose handle
 * sits in the record, with 0 meaning no data. Performing an event sends its command to the MCI
 * interpreter or its block to the wave player, while the other operations copy, free, load and
 * save the block. Registration hands the handlers to the engine and stores the status byte
 * returned for each kind.
 */
#include "realtime/kind_handlers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_dispatch.h"
#include "core/event.h"
#include "core/messages.h"
#include "core/song_context.h"
#include "core/string_table.h"
#include "core/ui_host.h"
#include "engine/engine.h"
#include "platform/mci.h"
#include "platform/wave_player.h"

namespace {

constexpr char kMciErrorPrefix[] = "MCI ERROR: ";
constexpr char kMciResultPrefix[] = "MCI Result: ";
constexpr int kTextCannotPlayWave = 1397;

using Operation = int (*)(EventRecord& record, StreamHandle stream);
// Operations 1..7 in order: perform, copy, free, read and write the song-file
// item, read and write the MIDI-file form.
using KindOperations = std::array<Operation, 7>;

int dispatch(const KindOperations& operations, int operation, EventRecord* record, StreamHandle stream) {
    // An unknown operation answers 1 even without a record. Checking the range first also keeps
    // the table index within bounds.
    if (operation < kKindPerform || operation > kKindWriteMidi) return 1;
    if (!record) return 0;
    return operations[size_t(operation - kKindPerform)](*record, stream);
}

// ---- blocks --------------------------------------------------------------------

// Reads exactly `length` bytes; the buffer grows only with what the stream
// really holds, so a stored length beyond the data allocates nothing big.
bool readExactly(StreamHandle stream, uint32_t length, std::vector<uint8_t>* bytes) {
    constexpr uint32_t kPiece = 64 * 1024;
    bytes->clear();
    while (bytes->size() < length) {
        // A length of 150000 is read as 65536, 65536 and 18928 bytes. Any short piece fails the
        // whole read, and the buffer then holds an incomplete result that callers must drop.
        const uint32_t want = std::min<uint32_t>(kPiece, length - uint32_t(bytes->size()));
        const size_t at = bytes->size();
        bytes->resize(at + want);
        const uint32_t got = engStreamRead(stream, bytes->data() + at, want);
        if (got != want) return false;
    }
    return true;
}

// A block holding the bytes, plus a terminating zero when asked; 0 out of memory.
uint32_t newBlock(const uint8_t* data, uint32_t size, bool terminated) {
    // Adding the terminator to the largest size would wrap the allocation to 0 bytes.
    if (terminated && size == UINT32_MAX) return 0;
    const uint32_t block = engMemAlloc(0, size + (terminated ? 1 : 0));   // zero-filled
    if (block && size) engMemCopy(engMemLock(block), data, size);
    return block;
}

// The text ends at the first zero or at the end of the block, whichever comes first, so an
// unterminated block is not overrun. The view points into the block and must not outlive it.
std::string_view textOf(uint32_t block) {
    const uint8_t* p = engMemLock(block);
    if (!p) return {};
    const char* text = reinterpret_cast<const char*>(p);
    return std::string_view(text, strnlen(text, engMemSize(block)));
}

bool writeAll(StreamHandle stream, const void* data, uint32_t size) {
    return engStreamWrite(stream, data, size) == size;
}

// A 32-bit length, then the bytes.
bool writeSongItem(StreamHandle stream, const void* data, uint32_t size) {
    // Stored low byte first whatever the machine's own order: 300 becomes 2C 01 00 00.
    const uint8_t length[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    return writeAll(stream, length, 4) && (size == 0 || writeAll(stream, data, size));
}

// The bytes of a song-file item, read in full; false on a short read.
bool readSongItem(StreamHandle stream, std::vector<uint8_t>* bytes) {
    uint8_t length[4];
    if (engStreamRead(stream, length, 4) != 4) return false;
    const uint32_t n = uint32_t(length[0]) | uint32_t(length[1]) << 8 | uint32_t(length[2]) << 16 |
                       uint32_t(length[3]) << 24;
    return readExactly(stream, n, bytes);
}

// ---- operations shared by the kinds ---------------------------------------------------

int succeed(EventRecord&, StreamHandle) { return 1; }
// Fills the MIDI-file slots of the MCICmd and Wave tables, so those events answer 0 to both
// reading and writing that form.
int refuse(EventRecord&, StreamHandle) { return 0; }

int copyText(EventRecord& record, StreamHandle) {
    if (!record.attached()) return 1;
    const std::string_view text = textOf(record.attached());
    const uint32_t copy = newBlock(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), true);
    if (!copy) return 0;
    // Only the handle is replaced; the block it named before is not freed here.
    record.setAttached(copy);
    return 1;
}

int freeBlock(EventRecord& record, StreamHandle) {
    engMemFree(record.attached());
    record.setAttached(0);
    return 1;
}

// A length of 0 reads back as an event without data.
int readSongText(EventRecord& record, StreamHandle stream) {
    // Cleared before reading, so a failed read leaves the event without data and not with a stale
    // handle.
    record.setAttached(0);
    std::vector<uint8_t> bytes;
    if (!readSongItem(stream, &bytes)) return 0;
    if (bytes.empty()) return 1;
    const uint32_t block = newBlock(bytes.data(), uint32_t(bytes.size()), true);
    if (!block) return 0;
    record.setAttached(block);
    return 1;
}

int writeSongText(EventRecord& record, StreamHandle stream) {
    // The terminating zero is not stored; readSongText adds one again when it builds the block.
    const std::string_view text = textOf(record.attached());
    return writeSongItem(stream, text.data(), uint32_t(text.size())) ? 1 : 0;
}

// ---- MCICmd -------------------------------------------------------------------------

// While the transport plays nothing may hold it up: texts go to the status
// line. Texts are shown as they stand.
void reportFailure(const std::string& text, int textNumber) {
    UiHost& host = uiHost();
    if (songContext().playing) {
        host.setStatusText(text);
        host.beep(BeepKind::plain);
        return;
    }
    // The box offers no help topic.
    CurrentCommandScope noCommand(0);
    // With a text number the box is raised by number, and the text argument serves only the status
    // line above.
    if (textNumber)
        showErrorNumber(textNumber);
    else
        showError(text);
}

// Return and error texts are kept to what a 128-byte buffer holds, cut
// before a UTF-8 character that would not fit whole.
std::string mciText(std::string text) {
    constexpr size_t kMaxBytes = 127;
    if (text.size() <= kMaxBytes) return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte, the cut would
    // split a character, so end moves back: a two-byte character at 126 and 127 moves the cut to
    // 126.
    size_t end = kMaxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

int performMci(EventRecord& record, StreamHandle) {
    const std::string_view command = textOf(record.attached());
    if (command.empty()) return 1;
    std::string returnText;
    // A failed command is reported to the user but not to the engine, which gets 1 either way. An
    // error code without a text is passed over silently.
    const uint32_t error = mci().sendString(command, &returnText);
    if (error) {
        std::string reason;
        if (mci().errorText(error, &reason)) reportFailure(kMciErrorPrefix + mciText(std::move(reason)), 0);
    } else if (!returnText.empty()) {
        uiHost().setStatusText(kMciResultPrefix + mciText(std::move(returnText)));
    }
    return 1;
}

constexpr KindOperations kMciOperations = {performMci, copyText, freeBlock, readSongText,
                                           writeSongText, refuse, refuse};

// ---- Wave ---------------------------------------------------------------------------

int performWave(EventRecord& record, StreamHandle) {
    const uint32_t block = record.attached();
    if (!block) return 1;
    // The player gets the block's own memory, not a copy, so the block must stay allocated until
    // the sound ends or is stopped.
    if (!wavePlayer().playFromMemory(engMemLock(block), engMemSize(block)))
        reportFailure(loadText(kTextCannotPlayWave), kTextCannotPlayWave);
    return 1;
}

int copyWave(EventRecord& record, StreamHandle) {
    const uint32_t block = record.attached();
    if (!block) return 1;
    // The size comes from the block and not from a search for a zero, since sound bytes may
    // contain zeros anywhere.
    const uint32_t copy = newBlock(engMemLock(block), engMemSize(block), false);
    if (!copy) return 0;
    record.setAttached(copy);
    return 1;
}

// The sound playing may be this block's.
int freeWave(EventRecord& record, StreamHandle stream) {
    if (!record.attached()) return 1;
    // Must come before the free. The player offers no way to ask whose bytes it is reading, so the
    // sound of another block is stopped as well.
    wavePlayer().stop();
    return freeBlock(record, stream);
}

int readSongWave(EventRecord& record, StreamHandle stream) {
    record.setAttached(0);
    std::vector<uint8_t> bytes;
    if (!readSongItem(stream, &bytes)) return 0;
    if (bytes.empty()) return 1;
    const uint32_t block = newBlock(bytes.data(), uint32_t(bytes.size()), false);
    if (!block) return 0;
    record.setAttached(block);
    return 1;
}

int writeSongWave(EventRecord& record, StreamHandle stream) {
    const uint32_t block = record.attached();
    return writeSongItem(stream, engMemLock(block), engMemSize(block)) ? 1 : 0;
}

constexpr KindOperations kWaveOperations = {performWave, copyWave, freeWave, readSongWave,
                                            writeSongWave, refuse, refuse};

// ---- Text ---------------------------------------------------------------------------

constexpr uint8_t kMetaText = 0x01;

// Asked with the ask stream, the record's status byte holds a meta event's type.
int readMidiText(EventRecord& record, StreamHandle stream) {
    // The ask stream carries no data: the answer only says whether this kind takes the meta event,
    // and the record's data stays untouched.
    if (stream == kAskStream) return record.status() == kMetaText ? 1 : 0;
    uint32_t length;
    if (!engStreamReadVarLen(stream, &length)) return 0;
    record.setAttached(0);
    if (length == 0) return 1;
    std::vector<uint8_t> bytes;
    // The length comes from the file, so it goes through readExactly, which fails at the end of
    // the data before a huge buffer is built.
    if (!readExactly(stream, length, &bytes)) return 0;
    const uint32_t block = newBlock(bytes.data(), length, true);
    if (!block) return 0;
    record.setAttached(block);
    return 1;
}

int writeMidiText(EventRecord& record, StreamHandle stream) {
    const std::string_view text = textOf(record.attached());
    // An event without text declines when asked. With a real stream the same event would be
    // written with length 0.
    if (stream == kAskStream) return text.empty() ? 0 : 1;
    // The type byte is followed by a variable-length count and the text without its zero: "Hi"
    // goes out as FF 01 02 48 69.
    const uint8_t meta[2] = {0xFF, kMetaText};
    return writeAll(stream, meta, 2) && engStreamWriteVarLen(stream, uint32_t(text.size())) &&
                   writeAll(stream, text.data(), uint32_t(text.size()))
               ? 1
               : 0;
}

// Performing a text event does nothing and succeeds; this is the one table with both MIDI-file
// operations filled in.
constexpr KindOperations kTextOperations = {succeed, copyText, freeBlock, readSongText,
                                            writeSongText, readMidiText, writeMidiText};

}  // namespace

int mciKindHandler(int operation, EventRecord* record, StreamHandle stream) {
    return dispatch(kMciOperations, operation, record, stream);
}

int waveKindHandler(int operation, EventRecord* record, StreamHandle stream) {
    return dispatch(kWaveOperations, operation, record, stream);
}

int textKindHandler(int operation, EventRecord* record, StreamHandle stream) {
    return dispatch(kTextOperations, operation, record, stream);
}

bool registerProgramKinds() {
    struct Registration {
        const char* name;
        KindHandler handler;
        int flags;
        int code;
    };
    constexpr Registration kKinds[] = {
        {"MCICmd", mciKindHandler, 0, kCodeMci},
        {"Wave", waveKindHandler, 0, kCodeWave},
        {"Text", textKindHandler, 1, kCodeText},
    };
    bool all = true;
    for (const Registration& kind : kKinds) {
        // A kind that fails to register does not stop the others. Its status of 0 is still stored
        // under its code, and the final result is false.
        const uint8_t status = engRegisterSpecialKind(kind.name, kind.handler, kind.flags);
        setKindByte(kind.code, status);
        all = all && status != 0;
    }
    return all;
}

uint32_t newTextData(std::string_view text) {
    // Leaves room for the terminating zero within 32 bits and keeps the cast below from cutting
    // the size.
    if (text.size() >= UINT32_MAX) return 0;
    return newBlock(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), true);
}

std::string_view textOfData(uint32_t data) { return textOf(data); }

uint32_t waveSizeOfData(uint32_t data) { return engMemSize(data); }
