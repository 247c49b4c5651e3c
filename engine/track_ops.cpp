// The per-track cursor and the operations that move events around.

#include <algorithm>

#include "engine/internal.h"
#include "engine/registry.h"

using namespace engine_detail;

// Binary search over times, so the track must be in time order. With events at 0, 10, 10 and 20,
// time 10 gives 1 here and 3 from engFindTimeAfter; time 21 gives 4, the event count. A handle
// that finds no track gives 0, the same as a hit on the first event.
uint32_t engFindTime(TrackHandle handle, uint32_t time) {
    Track* track = lookupTrack(handle);
    return track ? track->events.lowerBound(time) : 0;
}

uint32_t engFindTimeAfter(TrackHandle handle, uint32_t time) {
    Track* track = lookupTrack(handle);
    return track ? track->events.upperBound(time) : 0;
}

// Any origin other than 1 or 2 counts position from the start. Because the sums are unsigned,
// origin 1 with 0xFFFFFFFF steps back by one, and origin 2 with 1 lands on the last event. A
// target past the end is clamped to the end by the store.
int engSeek(TrackHandle handle, int origin, uint32_t position) {
    Track* track = lookupTrack(handle);
    if (!track) return 0;
    EventStore& events = track->events;
    uint32_t target = position;
    if (origin == 1) target = events.position() + position;       // relative, wraps like the 32-bit sum
    else if (origin == 2) target = events.size() - position;      // from the end
    events.seek(target);
    return 1;
}

uint32_t engTell(TrackHandle handle) {
    Track* track = lookupTrack(handle);
    return track ? track->events.position() : 0;
}

int engNext(TrackHandle handle) {
    Track* track = lookupTrack(handle);
    return track && track->events.next() ? 1 : 0;
}

// A plain copy of the record: whatever data it refers to still belongs to the event in the track.
// engGetEventCopy gives the caller data of its own.
int engGetEvent(TrackHandle handle, EventRecord* record) {
    Track* track = lookupTrack(handle);
    if (!track || !record) return 0;
    const EventRecord* e = track->events.current();
    if (!e) return 0;
    *record = *e;
    return 1;
}

int engGetEventCopy(TrackHandle handle, EventRecord* record) {
    Track* track = lookupTrack(handle);
    if (!track || !record) return 0;
    const EventRecord* e = track->events.current();
    if (!e) return 0;
    // The data is duplicated on a local record first, so the caller's record stays untouched if
    // that fails.
    EventRecord copy = *e;
    if (!copyEventData(copy)) return 0;
    *record = copy;
    return 1;
}

// Overwrites the current event in place. It neither moves the event to fit a new time nor frees
// the old event's data, since a record read with engGetEvent and put back still refers to that
// data.
int engPutEvent(TrackHandle handle, const EventRecord* record) {
    Track* track = lookupTrack(handle);
    if (!track || !record) return 0;
    EventRecord* e = track->events.current();
    if (!e) return 0;
    *e = *record;
    return 1;
}

// Inserts before the event under the cursor, whatever the record's time, so the caller seeks to
// the right place first. The cursor then stands on the new event.
int engInsertEvent(TrackHandle handle, const EventRecord* record) {
    Track* track = lookupTrack(handle);
    if (!track || !record) return 0;
    return tryAllocate([&] { track->events.insert(*record); }) ? 1 : 0;
}

int engDeleteEvent(TrackHandle handle) {
    Track* track = lookupTrack(handle);
    if (!track) return 0;
    EventRecord* e = track->events.current();
    if (!e) return 0;
    // The store only drops records, so the data must be freed while the record can still be
    // reached. After the erase the cursor stands on the event that followed.
    freeEventData(*e);
    track->events.erase();
    return 1;
}

int engDeleteRange(TrackHandle handle, uint32_t from, uint32_t to) {
    Track* track = lookupTrack(handle);
    if (!track) return 0;
    EventStore& events = track->events;
    // Clamped before the loop because at() accepts only positions below the size. An empty or
    // reversed range frees nothing, but the cursor still moves to from.
    to = std::min(to, events.size());
    for (uint32_t p = from; p < to; ++p) freeEventData(events.at(p));
    events.eraseRange(from, to);
    return 1;
}

// Events with equal times keep their order. If memory runs out, the track keeps its old order. The
// cursor keeps its position number, not its event.
int engSortTrack(TrackHandle handle) {
    Track* track = lookupTrack(handle);
    if (!track) return 0;
    return tryAllocate([&] { track->events.stableSort(); }) ? 1 : 0;
}

// Returns the event's new position, or kNoPosition if there is no event or no memory. The event
// lands after others of the same time, even when its time does not change.
uint32_t engSetEventTime(TrackHandle handle, uint32_t time) {
    Track* track = lookupTrack(handle);
    if (!track) return kNoPosition;
    EventStore& events = track->events;
    const EventRecord* e = events.current();
    const uint32_t from = events.position();
    if (!e) return kNoPosition;
    // A copy by value, because inserting shifts records and e may then point at a different one.
    EventRecord moved = *e;
    moved.setTime(std::min(time, kMaxTime));
    // Insert the copy after the events of its new time first, so a failed
    // insertion leaves the event where it was; then remove the original.
    const uint32_t target = events.upperBound(moved.time());
    events.seek(target);
    if (!tryAllocate([&] { events.insert(moved); })) {
        events.seek(from);
        return kNoPosition;
    }
    // An insertion at or before the original has pushed it one further on. From 2 to target 1, the
    // original is now at 3 and the event ends at 1. From 2 to target 5, the original is still at
    // 2, and erasing it moves the event from 5 to 4.
    events.seek(target <= from ? from + 1 : from);
    events.erase();
    const uint32_t now = target > from ? target - 1 : target;
    events.seek(now);
    return now;
}

// The events from at on move by the same amount and stop at kMaxTime, so a sorted track stays
// sorted. The 64-bit sum keeps a large amount from wrapping to an early time.
int engInsertTime(TrackHandle handle, uint32_t at, uint32_t amount) {
    Track* track = lookupTrack(handle);
    if (!track) return 0;
    track->events.forEach([&](EventRecord& e) {
        if (e.time() >= at) e.setTime(static_cast<uint32_t>(std::min<uint64_t>(uint64_t(e.time()) + amount, kMaxTime)));
    });
    return 1;
}

// With at 100 and amount 50, an event at 120 goes to 100, one at 150 also to 100 and one at 200 to
// 150. No event overtakes another, so the order holds without a sort.
int engDeleteTime(TrackHandle handle, uint32_t at, uint32_t amount) {
    Track* track = lookupTrack(handle);
    if (!track) return 0;
    const uint64_t end = uint64_t(at) + amount;
    track->events.forEach([&](EventRecord& e) {
        const uint32_t t = e.time();
        if (t >= end)
            e.setTime(t - amount);
        else if (t > at)
            e.setTime(at);   // inside the removed span: to its start
    });
    return 1;
}

// Adds the first count events of the source to the target, each offset ticks later, and returns
// the target's handle or 0. Target handle 0 creates the track. With sortResult 0 the events are
// put at the end in source order.
TrackHandle engMergeTrack(SongHandle song, TrackHandle targetHandle, int sortResult,
                          TrackHandle sourceHandle, int moveSource, uint32_t count, uint32_t offset) {
    Track* source = lookupTrack(sourceHandle);
    if (!source || !lookupSong(song)) return 0;
    const bool created = targetHandle == 0;
    if (created) targetHandle = engNewTrack(song, 0);
    Track* target = lookupTrack(targetHandle);
    // Looked up again so that neither pointer dates from before the new track was created.
    source = lookupTrack(sourceHandle);
    if (!target || target == source || target->song != song) return 0;
    count = std::min(count, source->events.size());

    // Build the merged sequence aside so a failure leaves both tracks intact.
    std::vector<EventRecord> merged;
    std::vector<EventRecord> copies;
    bool ok = tryAllocate([&] {
        merged.reserve(size_t(target->events.size()) + count);
        copies.reserve(count);
    });
    for (uint32_t p = 0; ok && p < count; ++p) {
        EventRecord e = source->events.at(p);
        e.setTime(static_cast<uint32_t>(std::min<uint64_t>(uint64_t(e.time()) + offset, kMaxTime)));
        if (!moveSource && !copyEventData(e)) ok = false;
        else copies.push_back(e);
    }
    if (!ok) {
        // When moving, these records share their data with the source's events, which are still in
        // place; only data duplicated here may be freed.
        if (!moveSource)
            for (auto& e : copies) freeEventData(e);
        if (created) freeTrackObject(targetHandle);
        return 0;
    }
    target->events.forEach([&](const EventRecord& e) { merged.push_back(e); });
    if (sortResult) {
        // std::merge needs both inputs in time order. Only the incoming events are sorted here;
        // the target is expected to be in order already.
        std::stable_sort(copies.begin(), copies.end(),
                         [](const EventRecord& a, const EventRecord& b) { return a.time() < b.time(); });
        std::vector<EventRecord> out;
        ok = tryAllocate([&] { out.reserve(merged.size() + copies.size()); });
        if (ok) {
            // Target events come first among equal times.
            std::merge(merged.begin(), merged.end(), copies.begin(), copies.end(), std::back_inserter(out),
                       [](const EventRecord& a, const EventRecord& b) { return a.time() < b.time(); });
            merged.swap(out);
        }
    } else {
        merged.insert(merged.end(), copies.begin(), copies.end());
    }
    if (!ok) {
        if (!moveSource)
            for (auto& e : copies) freeEventData(e);
        if (created) freeTrackObject(targetHandle);
        return 0;
    }
    EventStore rebuilt;
    ok = tryAllocate([&] {
        rebuilt.clear();   // a retry after the low-memory callback starts afresh
        for (const auto& e : merged) rebuilt.append(e);
    });
    if (!ok) {
        if (!moveSource)
            for (auto& e : copies) freeEventData(e);
        if (created) freeTrackObject(targetHandle);
        return 0;
    }
    target->events = std::move(rebuilt);
    if (moveSource) {
        // The target now holds the same records, so they leave the source without their data being
        // freed.
        source->events.eraseRange(0, count);
        // A track moved out whole (a recorded take, step record's input) is used up.
        if (source->events.empty()) freeTrackObject(sourceHandle);
    }
    return targetHandle;
}
