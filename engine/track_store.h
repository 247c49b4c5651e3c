#pragma once
// A track's events: a sequence of fixed-size blocks with a position index,
// and the track's one cursor. Inserting or deleting moves at most one
// block's worth of records; walking is a pointer bump.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/types.h"

namespace engine_detail {

class EventStore {
public:
    static constexpr uint32_t kBlockCapacity = 1024;

    EventStore() = default;
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;
    EventStore(EventStore&&) noexcept = default;
    EventStore& operator=(EventStore&&) noexcept = default;

    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint32_t position() const { return pos_; }

    // The event under the cursor, or nullptr at the end.
    EventRecord* current() { return cur_; }
    const EventRecord* current() const { return cur_; }
    bool next() {
        if (!cur_) return false;
        ++pos_;
        ++off_;
        if (++cur_ == curEnd_) {
            if (blk_ + 1 < blocks_.size()) {
                ++blk_;
                off_ = 0;
            }
            syncCursor();
        }
        return cur_ != nullptr;
    }
    void seek(uint32_t position);

    // Inserts before the cursor; the cursor then stands on the new event.
    // Throws std::bad_alloc when a block cannot be allocated.
    void insert(const EventRecord& record);
    // Removes the event under the cursor; the cursor then stands on the next one.
    void erase();
    // Removes positions from..to-1; the cursor stands at `from`.
    void eraseRange(uint32_t from, uint32_t to);
    void append(const EventRecord& record);   // at the end; the cursor is kept
    // Appends records[0..count); *appended counts those taken so far, also
    // when a block allocation throws part-way.
    void appendRange(const EventRecord* records, size_t count, size_t* appended);
    void clear();

    const EventRecord& at(uint32_t position) const;   // position < size()
    EventRecord& at(uint32_t position);

    // Positions in a track sorted by time.
    uint32_t lowerBound(uint32_t time) const;   // first event at or after time
    uint32_t upperBound(uint32_t time) const;   // first event after time
    bool isSorted() const;
    void stableSort();

    template <typename Fn>
    void forEach(Fn&& fn) {
        for (auto& b : blocks_)
            for (uint32_t i = 0; i < b->count; ++i) fn(b->events[i]);
    }
    template <typename Fn>
    void forEach(Fn&& fn) const {
        for (const auto& b : blocks_)
            for (uint32_t i = 0; i < b->count; ++i) fn(b->events[i]);
    }

    size_t memoryBytes() const;

private:
    struct Block {
        uint32_t count = 0;
        EventRecord events[kBlockCapacity];
    };

    void syncCursor() {
        if (pos_ < size_) {
            Block& b = *blocks_[blk_];
            cur_ = &b.events[off_];
            curEnd_ = b.events + b.count;
        } else {
            cur_ = curEnd_ = nullptr;
        }
    }
    void locate(uint32_t position, uint32_t* block, uint32_t* offset) const;
    void placeCursor(uint32_t position);
    void makeRoomIn(uint32_t block);
    void shiftStarts(size_t fromBlock, int32_t delta);
    void removeBlock(size_t block);
    void rebuildStarts();
    void refill(const std::vector<EventRecord>& records);

    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<uint32_t> starts_;   // position of each block's first event
    uint32_t size_ = 0;
    uint32_t pos_ = 0;
    uint32_t blk_ = 0;
    uint32_t off_ = 0;
    // The record under the cursor (nullptr at the end) and the end of its block.
    EventRecord* cur_ = nullptr;
    EventRecord* curEnd_ = nullptr;
};

}  // namespace engine_detail
