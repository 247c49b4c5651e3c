// Placeholder transport: nothing plays yet. Replaced by the transport core.

#include "engine/transport.h"

void engSetTransportClock(TransportClock*) {}
void engAdvanceTransport() {}
int engTransportReset(int) { return 1; }
int engStartTransport(RecordInfo*, const TransportWaitCallback&) { return 0; }
int engStop() { return 1; }
int engPollTransport() { return 0; }
bool engTransportRunning() { return false; }
int engRewindTransport() { return 1; }
int engSetRecordArmed(int) { return 1; }
int engSetPunch(int, uint32_t, uint32_t) { return 1; }
TrackHandle engGetRecordTake() { return 0; }
int engSetRecordTarget(int, int) { return 1; }
int engEnumRecordedTakes(const RecordedTakeCallback&) { return 0; }
int engRejectLoopTake() { return 0; }
int engGetClockSource() { return 0; }
int engSetClockSource(int source) { return source == 0 || source == 1 || source == 3; }
int32_t engGetGlobalParam(int) { return 0; }
int engSetGlobalParam(int index, int32_t) { return index == 12 || index == 22; }
int32_t engGetTempoRatio(int) { return 64; }
int engSetTempoRatio(int, int32_t) { return 1; }
int engSelectTempoRatio(int) { return 1; }
int engGetTempoRatioPreset() { return 0; }
int engPatchesNeedCaching(SongHandle) { return 0; }
int engCachePatches(SongHandle) { return 1; }
int engHoldController(TrackHandle, uint8_t, uint8_t, int) { return 1; }
TrackHandle engOpenMidiInput(SongHandle, MidiInputReceiver*) { return 0; }
int engSetStepRecord(uint32_t, uint32_t, int) { return 1; }
uint32_t engMidiInputAck(uint32_t) { return 0; }
uint32_t engCloseMidiInput() { return 0; }
int engDeliverMidiInput() { return 0; }
void engReceiveMidi(int, const uint8_t*, uint32_t, int64_t) {}
int engReleaseDevices() { return 0; }
int engReacquireDevices() { return 0; }
