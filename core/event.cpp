/*
 * Translates between status bytes, kind codes and the names of the event list. Four special kinds
 * have no fixed status byte: setKindByte stores theirs in one shared table, which the translations
 * read on every call, so the bytes must be set before events are classified.
 */
#include "core/event.h"

namespace {

KindTable gKinds;

uint8_t* kindSlot(int code) {
    switch (code) {
    case kCodeText: return &gKinds.text;
    case kCodeLyric: return &gKinds.lyric;
    case kCodeWave: return &gKinds.wave;
    case kCodeMci: return &gKinds.mci;
    default: return nullptr;
    }
}

// An unset slot holds 0, so without the first test status 0 would match a kind that was never set.
bool isKindByte(uint8_t status, uint8_t kindByte) { return kindByte != 0 && status == kindByte; }

constexpr std::string_view kChannelKindNames[] = {"Note",  "KeyAft",  "Contrl",
                                                  "Patch", "ChanAft", "Wheel"};

}  // namespace

const KindTable& kindTable() { return gKinds; }

bool setKindByte(int code, uint8_t status) {
    uint8_t* slot = kindSlot(code);
    if (!slot) return false;
    *slot = status;
    return true;
}

uint8_t kindByte(int code) {
    const uint8_t* slot = kindSlot(code);
    return slot ? *slot : 0;
}

void clearKindBytes() { gKinds = KindTable{}; }

int kindCodeOf(uint8_t status) {
    if (status == kStatusSysx) return kCodeSysx;
    // If two kinds share a byte the first test wins, and a kind byte in the channel range hides
    // that channel status.
    if (isKindByte(status, gKinds.text)) return kCodeText;
    if (isKindByte(status, gKinds.lyric)) return kCodeLyric;
    if (isKindByte(status, gKinds.wave)) return kCodeWave;
    if (isKindByte(status, gKinds.mci)) return kCodeMci;
    // Drops the channel: 0x93 gives 0x90, which is 144, kCodeNote.
    return status & 0xF0;
}

uint8_t statusOfKindCode(int code) {
    if (code == kCodeSysx) return kStatusSysx;
    if (const uint8_t* slot = kindSlot(code)) return *slot;
    return static_cast<uint8_t>(code);
}

bool isSpecialStatus(uint8_t status) {
    return status == kStatusSysx || isKindByte(status, gKinds.text) ||
           isKindByte(status, gKinds.lyric) || isKindByte(status, gKinds.wave) ||
           isKindByte(status, gKinds.mci);
}

std::string_view eventListName(uint8_t status) {
    // Kind bytes first, as kindCodeOf tests them.
    if (status == kStatusSysx) return "Sysx";
    if (isKindByte(status, gKinds.text)) return "Text";
    if (isKindByte(status, gKinds.lyric)) return "???";   // lyrics have no list name
    if (isKindByte(status, gKinds.wave)) return "Wave";
    if (isKindByte(status, gKinds.mci)) return "MCICmd";
    // For 0xB3 the shift gives 11, less 9 is index 2, "Contrl"; the range test keeps the index
    // within 0..5.
    if (isChannelKind(status)) return kChannelKindNames[(status >> 4) - 9];
    return "???";
}
