#pragma once
// The undo history: one list of steps with a cursor. Commands record a
// step before they change the song; Undo steps back, Redo forward, and the
// History dialog jumps to any point.
//
// Results: true = go on (a step was recorded, undo is off, or the user
// agreed to go on without one); false = the change must not be made.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/types.h"

struct EnablingState;

// What a snapshot step saves. The low four bits choose the tracks.
constexpr uint32_t kUndoTrackSetMask = 0x000F;
constexpr uint32_t kUndoScopeTracks = 1;       // the current and the selected tracks
constexpr uint32_t kUndoAllTracks = 2;         // all 256 slots
constexpr uint32_t kUndoClipboardTracks = 3;   // the slots whose clipboard track exists
constexpr uint32_t kUndoOneTrack = 4;          // the track passed to beginUndoStep
constexpr uint32_t kUndoMeters = 0x0100;
constexpr uint32_t kUndoTempos = 0x0200;
constexpr uint32_t kUndoMarkers = 0x0400;
constexpr uint32_t kUndoSelection = 0x0800;       // selection words and current track
constexpr uint32_t kUndoFromThru = 0x1000;
constexpr uint32_t kUndoSelectionAlso = 0x2000;   // the same as kUndoSelection
constexpr uint32_t kUndoNow = 0x4000;

// Names of the event steps (string-table numbers).
constexpr int kUndoNameInsertEvent = 1015;
constexpr int kUndoNameDeleteEvent = 1016;
constexpr int kUndoNameModifyEvent = 1147;

// nameId: a menu command number (100..999, the step shows the menu item's
// text) or a string-table number. from/thru are kept for information.
bool beginUndoStep(uint32_t flags, int16_t track, uint32_t from, uint32_t thru, int nameId);

// Call before inserting an event at the position of the track's slot.
bool recordInsertEvent(int16_t track, uint32_t position, int nameId = kUndoNameInsertEvent);
// Call before deleting the event at the position: the step keeps a copy.
bool recordDeleteEvent(int16_t track, uint32_t position, int nameId = kUndoNameDeleteEvent);
// The event at the old place becomes the new record at the new place
// (positions as the track stands before and after the change). On true the
// history owns the old record's attached data; on false the caller still
// owns it. The new record's data belongs to the track.
bool recordModifyEvent(int16_t oldTrack, uint32_t oldPosition, const EventRecord& oldRecord,
                       int16_t newTrack, uint32_t newPosition, const EventRecord& newRecord,
                       int nameId = kUndoNameModifyEvent);

// True when a step was destroyed. dropNewestStep takes back the step of a
// change that failed after it was recorded.
bool dropOldestStep();
bool dropNewestStep();

// Undo 501 and Redo 502: false when there is nothing to undo or redo, or
// the step refuses (a snapshot while the transport runs); the cursor then
// stays where it was.
bool undoLast();
bool redoNext();
inline bool undoStep() { return undoLast(); }
inline bool redoStep() { return redoNext(); }
bool canUndo();
bool canRedo();

// "Undo " / "Redo " and the step's name, then the key: the menu items' texts.
std::string undoMenuText();
std::string redoMenuText();
// The name a step shows for its nameId.
std::string undoStepName(int nameId);

// Destroys every step, with a status-line text while it works.
void clearHistory();
inline void clearUndoHistory() { clearHistory(); }

int undoStepCount();
int undoLimit();   // MaxUndoSteps, negative counted as 0; 0 = undo off

// ---- the History dialog --------------------------------------------------

// One row per state, newest first; the last row is the state before the
// oldest step ("<start>").
std::vector<std::string> historyRows();
int historyCurrentRow();
// Undoes or redoes until the chosen row's state is current; the status
// line is cleared at the end. False for a row out of range, or when a step
// refused on the way (the rows passed so far stay done).
bool goToHistoryRow(int row);
// The menu path of command 503: dialog "UNDO"; 1 when it ended with OK.
int runHistoryDialog();

// ---- memory ----------------------------------------------------------------

// The engine's low-memory callback: with flag 1 set it drops the oldest
// step it may and answers whether one was dropped.
int undoLowMemoryCallback(int flag1, int flag2);
void installUndoLowMemoryCallback();
// The frame's answer to the system's low-memory notice: asks whether to
// release the history and clears it on Yes.
bool offerUndoMemoryRelease();

// ---- commands ----------------------------------------------------------------

// The work of Undo 501, Redo 502 and History 503, as the frame runs them.
bool runUndoCommand();
bool runRedoCommand();
int runHistoryCommand();
// canUndo and canRedo for the enabling rules.
void fillUndoEnablingState(EnablingState& state);
// Handlers of 501, 502 and 503, the MXL run's one step (the steps of the
// commands it runs are folded into it once it is over), the run's clearing
// of the history, and the low-memory callback.
void registerUndoCommands();

// Seconds since the epoch for the steps' creation times; null: the clock.
using UndoClock = int64_t (*)();
void setUndoClock(UndoClock clock);
