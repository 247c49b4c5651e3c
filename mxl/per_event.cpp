// The per-event pass: the event-field variables, the visited event's
// position, deleting it, and forEachEvent.

#include "core/broadcast.h"
#include "core/event.h"
#include "core/song_context.h"
#include "mxl/eval_internal.h"

namespace {

// The event-field variables, each looked up once per run through its node.
struct Field {
    MxlNode node;
    explicit Field(std::string_view name) : node(MxlNode::of(name)) {}
};

struct Fields {
    Field time{"Event.Time"}, kind{"Event.Kind"}, chan{"Event.Chan"};
    Field noteKey{"Note.Key"}, noteVel{"Note.Vel"}, noteDur{"Note.Dur"};
    Field patchNum{"Patch.Num"}, patchBank{"Patch.Bank"};
    Field controlNum{"Control.Num"}, controlVal{"Control.Val"};
    Field keyAftKey{"KeyAft.Key"}, keyAftVal{"KeyAft.Val"};
    Field chanAftVal{"ChanAft.Val"}, wheelVal{"Wheel.Val"};
};

// Built on first use and kept from then on, so the nodes are shared by every pass.
Fields& fields() {
    static Fields f;
    return f;
}

void set(Field& field, MxlValue value, MxlContext& context) {
    assignToNode(field.node, std::move(value), context);
}

// The field's value in the type it has; error 5 when a program removed it.
MxlValue get(Field& field, MxlType type, MxlContext& context) {
    // A program may have removed the variable or declared it again with another type, so neither
    // its presence nor its type is taken for granted. A matching type skips the conversion.
    MxlVariable* variable = lookupVariable(field.node, context);
    if (!variable) raiseMxlError(kMxlUnknownVariable, field.node.text);
    if (variable->value.type() == type) return MxlValue::number(type, variable->value.bits());
    MxlValue value;
    if (!convertValue(variable->value, type, &value)) raiseMxlError(kMxlTypeMismatch, field.node.text);
    return value;
}

int getInt(Field& field, MxlContext& context) {
    // bits() is unsigned, so the cast brings the sign back: FFFF becomes -1.
    return static_cast<int16_t>(get(field, MxlType::Int, context).bits());
}

// A data byte from a variable: its low 8 bits, at most 127.
uint8_t dataByte(Field& field, MxlContext& context) {
    // The cut to 8 bits comes before the limit: 200 gives 127, 256 gives 0, and -1 (low byte 255)
    // gives 127.
    const uint32_t low = get(field, MxlType::Int, context).bits() & 0xFF;
    return static_cast<uint8_t>(low > 127 ? 127 : low);
}

void readFields(const EventRecord& e, MxlContext& context) {
    Fields& f = fields();
    set(f.time, MxlValue::ofDword(e.time()), context);
    set(f.kind, MxlValue::ofInt(kindCodeOf(e.status())), context);
    // For other events only time and kind are set; the remaining variables keep what an earlier
    // event or the program left in them.
    if (!isChannelKind(e.status())) return;
    set(f.chan, MxlValue::ofInt(channelOf(e)), context);
    const uint8_t kind = channelKindOf(e.status());
    // The wheel value is spread over both data bytes, so it is set here as one number and the
    // switch below leaves wheel events out.
    if (kind == kStatusWheel) set(f.wheelVal, MxlValue::ofInt(wheelValueOf(e)), context);
    Field* data1 = nullptr;
    Field* data2 = nullptr;
    switch (kind) {
    case kStatusNote: data1 = &f.noteKey; data2 = &f.noteVel; break;
    case kStatusKeyAft: data1 = &f.keyAftKey; data2 = &f.keyAftVal; break;
    case kStatusControl: data1 = &f.controlNum; data2 = &f.controlVal; break;
    case kStatusPatch: data1 = &f.patchNum; break;
    case kStatusChanAft: data1 = &f.chanAftVal; break;
    default: break;
    }
    // A null pointer means that this kind has no variable for that byte.
    if (data1) set(*data1, MxlValue::ofInt(e.data1), context);
    if (data2) set(*data2, MxlValue::ofInt(e.data2), context);
    if (kind == kStatusNote) set(f.noteDur, MxlValue::ofWord(durationOf(e)), context);
    if (kind == kStatusPatch) set(f.patchBank, MxlValue::ofInt(patchBankOf(e)), context);
}

int clampTo(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

// Time for every event; kind, channel and data for channel events only.
void writeFields(EventRecord& e, MxlContext& context) {
    Fields& f = fields();
    const uint8_t status = e.status();
    // The record is the caller's local copy and is put back only after this function returns, so
    // an error raised further down leaves the stored event as it was.
    e.setTime(get(f.time, MxlType::Dword, context).bits());
    if (!isChannelKind(status)) return;
    // Only the low byte counts: 259 is taken as channel 3, while 16 and -1 (low byte 255) raise
    // the error.
    const uint32_t channel = get(f.chan, MxlType::Int, context).bits() & 0xFF;
    if (channel > 15) raiseMxlError(kMxlOutOfRange, f.chan.node.text);
    // The kind comes from the variable, so the body can turn one kind into another. The data is
    // then read from the new kind's variables: a note changed to a control takes Control.Num and
    // Control.Val as they stand, not the note's key and velocity.
    const uint8_t kind = static_cast<uint8_t>(get(f.kind, MxlType::Int, context).bits());
    uint8_t data1 = 0, data2 = 0;
    // Stays 0 for kinds that do not use it, so a note's duration is not carried over into another
    // kind.
    uint16_t extra = 0;
    switch (kind) {
    case kCodeNote:
        data1 = dataByte(f.noteKey, context);
        data2 = dataByte(f.noteVel, context);
        extra = static_cast<uint16_t>(get(f.noteDur, MxlType::Word, context).bits());
        break;
    case kCodeKeyAft:
        data1 = dataByte(f.keyAftKey, context);
        data2 = dataByte(f.keyAftVal, context);
        break;
    case kCodeControl:
        data1 = dataByte(f.controlNum, context);
        data2 = dataByte(f.controlVal, context);
        break;
    case kCodePatch:
        data1 = dataByte(f.patchNum, context);
        // A bank of -1 is within the limits and is stored as 65535 in the unsigned field.
        extra = static_cast<uint16_t>(clampTo(getInt(f.patchBank, context), -1, 16383));
        break;
    case kCodeChanAft: data1 = dataByte(f.chanAftVal, context); break;
    case kCodeWheel: {
        const WheelBytes bytes = wheelBytesOf(clampTo(getInt(f.wheelVal, context), kWheelMin, kWheelMax));
        data1 = bytes.data1;
        data2 = bytes.data2;
        break;
    }
    // Also reached when the body sets the kind of a channel event to a code that is not a channel
    // kind.
    default: raiseMxlError(kMxlOutOfRange, f.kind.node.text);
    }
    e.setStatus(makeChannelStatus(kind, static_cast<int>(channel)));
    e.data1 = data1;
    e.data2 = data2;
    e.data3 = extra;
}

// Runs the body on each event of one track within the song's time range: read the event, set the
// variables, evaluate, write back. The position and the engine's cursor must move together, since
// reading and writing go by the cursor while index and delete go by the position.
void visitTrack(int16_t track, TrackHandle handle, MxlNode& body, MxlContext& context) {
    MxlPerEvent& pass = mxlPerEvent();
    const SongContext& song = songContext();
    pass.track = track;
    pass.trackHandle = handle;
    uint32_t position = engFindTime(handle, song.fromTime);
    engSeek(handle, 0, position);
    // Worked out once, before the body can change any times; afterwards only deleteEvent lowers
    // it.
    pass.end = engFindTimeAfter(handle, song.thruTime);
    while (position < pass.end) {
        EventRecord record;
        if (!engGetEvent(handle, &record)) break;
        pass.position = position;
        readFields(record, context);
        evalElement(body, context);
        // Nothing is written back, as the record no longer has a place on the track. With position
        // 4 and end 6, a delete makes end 5 and leaves position 4, which now holds the event that
        // was at 5.
        if (pass.deleted) {
            // delete shrank the range; the cursor is on the next event.
            pass.deleted = false;
            continue;
        }
        writeFields(record, context);
        engPutEvent(handle, &record);
        engNext(handle);
        ++position;
    }
    // Sorting waits for the end of the loop, because the body may have changed times and moving
    // events earlier would upset the positions still to be visited.
    engSortTrack(handle);
}

// Shared by the normal end and the end after an error, so both reset the state and announce the
// change, once for the whole pass.
void finishPass() {
    MxlPerEvent& pass = mxlPerEvent();
    pass.active = false;
    pass.track = 256;
    pass.trackHandle = 0;
    pass.deleted = false;
    broadcastSongChange(0, CHG_EVENTS, -1);
}

MxlValue forEachEvent(const MxlList& list) {
    // The body is handed over as a node, not evaluated here, because it has to run anew for each
    // event.
    runPerEventPass(list.elements[1], *list.context);
    return MxlValue();
}

MxlValue eventIndex(const MxlList&) {
    const MxlPerEvent& pass = mxlPerEvent();
    if (!pass.active) raiseMxlError(kMxlOnlyPerEvent, "(index)");
    // The position on the track, not a count from the start of the range.
    return MxlValue::ofDword(pass.position);
}

// Only events of the range are deleted: a second delete in one body takes
// the next event of the range, and none past it.
MxlValue deleteEvent(const MxlList&) {
    MxlPerEvent& pass = mxlPerEvent();
    if (!pass.active) raiseMxlError(kMxlOnlyPerEvent, "(delete)");
    if (pass.position >= pass.end) return MxlValue();
    // The engine deletes at its cursor, so the cursor is first put on the visited position.
    engSeek(pass.trackHandle, 0, pass.position);
    if (engDeleteEvent(pass.trackHandle)) {
        // Only a deletion that succeeded shrinks the range; otherwise visitTrack goes on to write
        // the event back as usual.
        --pass.end;
        pass.deleted = true;
    }
    return MxlValue();
}

constexpr MxlBuiltin kPerEvent[] = {
    {"forEachEvent", mxlHandler<forEachEvent>},
    {"index", mxlHandler<eventIndex>},
    {"delete", mxlHandler<deleteEvent>},
};

}  // namespace

std::span<const MxlBuiltin> perEventBuiltins() { return kPerEvent; }

void runPerEventPass(MxlNode& body, MxlContext& context) {
    MxlPerEvent& pass = mxlPerEvent();
    pass.active = true;
    pass.deleted = false;
    const SongContext& song = songContext();
    for (int16_t track : effectiveTracks()) {
        // A handle of 0 marks a track slot without a track, which is passed over.
        const TrackHandle handle = song.tracks[track];
        if (handle != 0) visitTrack(track, handle, body, context);
    }
    finishPass();
}

// An error leaves visitTrack before its sort, so the track being visited is sorted here, since
// events already written may have new times. Outside a pass this does nothing.
void endPerEventPassAfterError() {
    MxlPerEvent& pass = mxlPerEvent();
    if (!pass.active) return;
    // 256 means that no track is being visited; the handle is checked as well before it is used.
    if (pass.track < 256 && engIsTrack(pass.trackHandle)) engSortTrack(pass.trackHandle);
    finishPass();
}
