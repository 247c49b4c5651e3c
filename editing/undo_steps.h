#pragma once
// The kinds of undo step. For the history's own files; callers use
// editing/undo.h.

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "core/song_context.h"
#include "engine/types.h"

class UndoStep {
public:
    UndoStep(int nameId, int64_t created) : nameId_(nameId), created_(created) {}
    virtual ~UndoStep() = default;
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;

    virtual bool canUndo() const { return false; }
    virtual bool canRedo() const { return false; }
    // False when the song could not be changed; it is then as before.
    virtual bool undo() { return false; }
    virtual bool redo() { return false; }

    int nameId() const { return nameId_; }
    int64_t created() const { return created_; }   // seconds since the epoch

private:
    int nameId_;
    int64_t created_;
};

// Copies of tracks and maps in an engine song of its own; undo and redo
// both exchange them with the song.
class SnapshotStep : public UndoStep {
public:
    SnapshotStep(uint32_t flags, uint32_t from, uint32_t thru, int nameId, int64_t created)
        : UndoStep(nameId, created), flags_(flags), from_(from), thru_(thru) {}
    ~SnapshotStep() override;

    // False when memory ran out; the step then holds nothing worth keeping.
    bool fill(int16_t track);

    bool canUndo() const override;
    bool canRedo() const override;
    bool undo() override { return exchange(); }
    bool redo() override { return exchange(); }

    uint32_t flags() const { return flags_; }
    SongHandle song() const { return song_; }

private:
    bool exchange();
    bool exchangeTracks();
    void exchangeBack(int lastSlot);
    void broadcastChanges() const;

    uint32_t flags_;
    uint32_t from_;   // the command's range, for information
    uint32_t thru_;
    SongHandle song_ = 0;
    std::bitset<kTrackCount> saved_;
    std::array<TrackHandle, kTrackCount> tracks_{};
    uint32_t fromTime_ = 0;
    uint32_t thruTime_ = 0;
    TrackSelection selection_;
};

// One event at a place in a track, held by the step while it is out of
// the track.
struct HeldEvent {
    int16_t track = 0;
    uint32_t position = 0;
    EventRecord record;
    bool ownsData = false;

    // The event at the place into the record (a private copy), then out of the track.
    bool take();
    // The record into the track at the place; the track then owns its data.
    bool put();
    void freeData();
};

class InsertEventStep : public UndoStep {
public:
    InsertEventStep(int16_t track, uint32_t position, int nameId, int64_t created);
    ~InsertEventStep() override { event_.freeData(); }
    bool canUndo() const override { return true; }
    bool canRedo() const override { return true; }
    bool undo() override;
    bool redo() override;

private:
    HeldEvent event_;
};

class DeleteEventStep : public UndoStep {
public:
    // record: the private copy of the event, owned by the step.
    DeleteEventStep(int16_t track, uint32_t position, const EventRecord& record, int nameId,
                    int64_t created);
    ~DeleteEventStep() override { event_.freeData(); }
    bool canUndo() const override { return true; }
    bool canRedo() const override { return true; }
    bool undo() override;
    bool redo() override;

private:
    HeldEvent event_;
};

class ModifyEventStep : public UndoStep {
public:
    // oldRecord's data is the step's; newRecord's is the track's.
    ModifyEventStep(const HeldEvent& oldEvent, const HeldEvent& newEvent, int nameId,
                    int64_t created);
    ~ModifyEventStep() override;
    bool canUndo() const override { return true; }
    bool canRedo() const override { return true; }
    bool undo() override { return replace(newEvent_, oldEvent_); }
    bool redo() override { return replace(oldEvent_, newEvent_); }

private:
    bool replace(HeldEvent& out, HeldEvent& in);

    HeldEvent oldEvent_;
    HeldEvent newEvent_;
};

// Frees a record's attached data through its kind.
void freeRecordData(EventRecord& record);

// What the History dialog lists, oldest first, and the cursor's place in
// it (the count when nothing can be redone).
struct UndoStepInfo {
    int nameId = 0;
    int64_t created = 0;
};
std::vector<UndoStepInfo> undoStepInfos();
int undoCursorIndex();
