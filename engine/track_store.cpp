/*
 * Stores a sequence of event records in blocks of fixed capacity, so that an insertion or deletion
 * shifts records within a block or two instead of the whole sequence. starts_ holds the position
 * of each block's first record and is searched to turn a position into a block and offset. Single
 * insertions and deletions work at a cursor, kept as pos_ and as the matching blk_ and off_, so
 * callers seek first and each edit brings starts_ and the cursor back into step. Emptied blocks
 * are removed, which the searches rely on. Searches by time need sorted records, which insertion
 * does not enforce. Removing a record never frees the event data it refers to.
 */
#include "engine/track_store.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace engine_detail {

namespace {

constexpr uint32_t kCap = EventStore::kBlockCapacity;
// A neighbour takes records from a full block when it has this much room;
// otherwise the block splits.
constexpr uint32_t kMinNeighbourRoom = kCap / 8;
// A block this small after a deletion is merged into a neighbour.
constexpr uint32_t kMergeBelow = kCap / 4;

bool earlier(const EventRecord& a, const EventRecord& b) { return a.time() < b.time(); }

}  // namespace

// Finds the last block that starts at or before position. With starts 0, 100 and 180, position 100
// gives block 1, offset 0, and position 99 gives block 0, offset 99. The store must not be empty,
// or there is no block to step back to; callers pass positions below size_.
void EventStore::locate(uint32_t position, uint32_t* block, uint32_t* offset) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), position);
    const size_t b = static_cast<size_t>(it - starts_.begin()) - 1;
    *block = static_cast<uint32_t>(b);
    *offset = position - starts_[b];
}

// Works out blk_ and off_ afresh from a position. The end position is held as one past the last
// record of the last block, which lets insert() add there as it does anywhere else.
void EventStore::placeCursor(uint32_t position) {
    pos_ = std::min(position, size_);
    if (pos_ < size_) {
        locate(pos_, &blk_, &off_);
    } else if (blocks_.empty()) {
        blk_ = off_ = 0;
    } else {
        blk_ = static_cast<uint32_t>(blocks_.size() - 1);
        off_ = blocks_[blk_]->count;
    }
    syncCursor();
}

void EventStore::seek(uint32_t position) {
    // Returns early on an unchanged position, so code that has rearranged blocks must call
    // placeCursor(pos_) instead: pos_ is then the same but blk_ and off_ may be stale.
    if (position == pos_) return;
    if (position == pos_ + 1 && pos_ < size_) {
        next();
        return;
    }
    placeCursor(position);
}

void EventStore::shiftStarts(size_t fromBlock, int32_t delta) {
    // A delta of -1 becomes 0xFFFFFFFF, and adding that to an unsigned start wraps round to one
    // less.
    for (size_t i = fromBlock; i < starts_.size(); ++i) starts_[i] += static_cast<uint32_t>(delta);
}

void EventStore::rebuildStarts() {
    starts_.resize(blocks_.size());
    uint32_t p = 0;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        starts_[i] = p;
        p += blocks_[i]->count;
    }
}

// Leaves the other starts as they are; the caller must already have accounted for the records that
// were in the block.
void EventStore::removeBlock(size_t block) {
    blocks_.erase(blocks_.begin() + static_cast<ptrdiff_t>(block));
    starts_.erase(starts_.begin() + static_cast<ptrdiff_t>(block));
}

// Gives the full block under the cursor room for one more record, keeping
// the cursor on the same position.
void EventStore::makeRoomIn(uint32_t bi) {
    Block& b = *blocks_[bi];
    const size_t n = blocks_.size();

    if (off_ == kCap) {   // at the very end: start a new block
        // Room in both vectors comes first, so the block allocation is the last step that can
        // throw and the two cannot end up with different lengths.
        blocks_.reserve(n + 1);
        starts_.reserve(n + 1);
        blocks_.push_back(std::make_unique<Block>());
        starts_.push_back(size_);
        blk_ = bi + 1;
        off_ = 0;
        return;
    }
    if (bi + 1 < n && kCap - blocks_[bi + 1]->count >= kMinNeighbourRoom) {
        Block& next = *blocks_[bi + 1];
        // Half of the neighbour's free room, rounded up, so both blocks end with space. If the
        // capacity were 64 and the next block held 40, k would be 12 and both would hold 52.
        const uint32_t k = (kCap - next.count + 1) / 2;
        std::memmove(&next.events[k], &next.events[0], next.count * sizeof(EventRecord));
        std::memcpy(&next.events[0], &b.events[b.count - k], k * sizeof(EventRecord));
        next.count += k;
        b.count -= k;
        // Only this start changes, since the blocks after it keep the same records.
        starts_[bi + 1] -= k;
        // Offset 52 in that example stays at the end of this block, which is the same position as
        // the start of the next and has room. Offset 55 becomes offset 3 in the next block.
        if (off_ > b.count) {
            blk_ = bi + 1;
            off_ -= b.count;
        }
        return;
    }
    if (bi > 0 && kCap - blocks_[bi - 1]->count >= kMinNeighbourRoom) {
        Block& prev = *blocks_[bi - 1];
        const uint32_t k = (kCap - prev.count + 1) / 2;
        std::memcpy(&prev.events[prev.count], &b.events[0], k * sizeof(EventRecord));
        std::memmove(&b.events[0], &b.events[k], (b.count - k) * sizeof(EventRecord));
        // Kept from before the count grows, because a cursor among the moved records lands behind
        // those already there: with 40 in the previous block, offset 5 becomes 45.
        const uint32_t prevCount = prev.count;
        prev.count += k;
        b.count -= k;
        starts_[bi] += k;
        if (off_ < k) {
            blk_ = bi - 1;
            off_ += prevCount;
        } else {
            off_ -= k;
        }
        return;
    }
    // Split in halves; allocate first so a failure leaves the store intact.
    auto fresh = std::make_unique<Block>();
    // Once both reserves succeed, the two insertions below need no memory, so the lists change
    // together.
    blocks_.reserve(n + 1);
    starts_.reserve(n + 1);
    const uint32_t half = kCap / 2;
    std::memcpy(&fresh->events[0], &b.events[half], (b.count - half) * sizeof(EventRecord));
    fresh->count = b.count - half;
    b.count = half;
    blocks_.insert(blocks_.begin() + bi + 1, std::move(fresh));
    starts_.insert(starts_.begin() + bi + 1, starts_[bi] + half);
    // With a capacity of 64, offset 40 becomes offset 8 of the new block, while offset 32 stays at
    // the end of the first half, where there is now room.
    if (off_ > half) {
        blk_ = bi + 1;
        off_ -= half;
    }
}

// Puts the record at the cursor and pushes the one there back by one. pos_ does not change, so the
// cursor ends on the new record. Anything that can throw comes before the records change, so a
// failed call can be repeated.
void EventStore::insert(const EventRecord& record) {
    if (blocks_.empty()) {
        blocks_.reserve(1);
        starts_.reserve(1);
        blocks_.push_back(std::make_unique<Block>());
        starts_.push_back(0);
        blk_ = off_ = 0;
    }
    if (blocks_[blk_]->count == kCap) makeRoomIn(blk_);
    // Taken only now, because makeRoomIn may have moved the cursor to another block.
    Block& b = *blocks_[blk_];
    std::memmove(&b.events[off_ + 1], &b.events[off_], (b.count - off_) * sizeof(EventRecord));
    b.events[off_] = record;
    ++b.count;
    ++size_;
    shiftStarts(blk_ + 1, 1);
    syncCursor();
}

// Removes the record at the cursor and leaves pos_ alone, so the cursor then stands on the
// following record. At the end it does nothing.
void EventStore::erase() {
    if (pos_ >= size_) return;
    Block& b = *blocks_[blk_];
    std::memmove(&b.events[off_], &b.events[off_ + 1], (b.count - off_ - 1) * sizeof(EventRecord));
    --b.count;
    --size_;
    shiftStarts(blk_ + 1, -1);
    if (b.count == 0) {
        removeBlock(blk_);
        placeCursor(pos_);
        return;
    }
    // Keeps repeated deletions from leaving many nearly empty blocks. If the capacity were 64, a
    // block down to 15 records would join a neighbour holding 49 or fewer.
    if (b.count < kMergeBelow) {
        // Merge into a neighbour that has room for all of it.
        if (blk_ + 1 < blocks_.size() && blocks_[blk_ + 1]->count + b.count <= kCap) {
            Block& next = *blocks_[blk_ + 1];
            std::memmove(&next.events[b.count], &next.events[0], next.count * sizeof(EventRecord));
            std::memcpy(&next.events[0], &b.events[0], b.count * sizeof(EventRecord));
            next.count += b.count;
            // The joined block now begins with this block's records, so it takes over its start
            // before the old entry goes.
            starts_[blk_ + 1] = starts_[blk_];
            removeBlock(blk_);
            placeCursor(pos_);
            return;
        }
        if (blk_ > 0 && blocks_[blk_ - 1]->count + b.count <= kCap) {
            Block& prev = *blocks_[blk_ - 1];
            std::memcpy(&prev.events[prev.count], &b.events[0], b.count * sizeof(EventRecord));
            prev.count += b.count;
            removeBlock(blk_);
            placeCursor(pos_);
            return;
        }
    }
    // The erased record was the block's last, so the current record is now the first of the next
    // block. In the last block the offset stays at the count, which means the end.
    if (off_ == b.count && blk_ + 1 < blocks_.size()) {
        ++blk_;
        off_ = 0;
    }
    syncCursor();
}

// Removes positions from up to but not including to, and leaves the cursor at from. An empty range
// only moves the cursor.
void EventStore::eraseRange(uint32_t from, uint32_t to) {
    to = std::min(to, size_);
    if (from >= to) {
        placeCursor(from);
        return;
    }
    uint32_t bf, of, bl, ol;
    locate(from, &bf, &of);
    // The last record removed, not the one after it, because to may equal size_ and locate() needs
    // an existing record. If blocks of 64 were full, 10 to 70 would end at block 1, offset 5: the
    // first block keeps 10 records and the second loses 6.
    locate(to - 1, &bl, &ol);
    if (bf == bl) {
        Block& b = *blocks_[bf];
        std::memmove(&b.events[of], &b.events[ol + 1], (b.count - ol - 1) * sizeof(EventRecord));
        b.count -= (ol + 1 - of);
        if (b.count == 0) removeBlock(bf);
    } else {
        Block& last = *blocks_[bl];
        std::memmove(&last.events[0], &last.events[ol + 1], (last.count - ol - 1) * sizeof(EventRecord));
        last.count -= ol + 1;
        blocks_[bf]->count = of;
        // Drop the emptied and the inner blocks, from the back so indexes hold.
        if (last.count == 0) removeBlock(bl);
        // Touches blocks_ alone, so starts_ is out of step until rebuildStarts() below. The bound
        // bl still holds if the last block was removed, as it is not part of the range.
        blocks_.erase(blocks_.begin() + bf + 1, blocks_.begin() + bl);
        if (blocks_[bf]->count == 0) blocks_.erase(blocks_.begin() + bf);
    }
    // Must come before placeCursor(), which clamps against size_.
    size_ -= to - from;
    rebuildStarts();
    placeCursor(from);
}

void EventStore::append(const EventRecord& record) {
    if (blocks_.empty() || blocks_.back()->count == kCap) {
        auto fresh = std::make_unique<Block>();
        blocks_.reserve(blocks_.size() + 1);
        starts_.reserve(blocks_.size() + 1);
        blocks_.push_back(std::move(fresh));
        starts_.push_back(size_);
    }
    Block& b = *blocks_.back();
    b.events[b.count++] = record;
    // Read before size_ grows. A cursor at the old end now stands on the new record, which may be
    // in a new block, so it has to be located again.
    const bool cursorAtEnd = pos_ == size_;
    ++size_;
    if (cursorAtEnd) placeCursor(pos_);
    else syncCursor();   // the cursor's block may have grown
}

// Copies whole runs instead of single records. *appended is updated after each run, so if a later
// block cannot be allocated the caller can tell how many records are already in.
void EventStore::appendRange(const EventRecord* records, size_t count, size_t* appended) {
    const bool cursorAtEnd = pos_ == size_;
    size_t done = 0;
    *appended = 0;
    while (done < count) {
        if (blocks_.empty() || blocks_.back()->count == kCap) {
            auto fresh = std::make_unique<Block>();
            blocks_.reserve(blocks_.size() + 1);
            starts_.reserve(blocks_.size() + 1);
            blocks_.push_back(std::move(fresh));
            starts_.push_back(size_);
        }
        Block& b = *blocks_.back();
        // Fills the last block before starting another. If the capacity were 64 and the last block
        // held 50, 100 records would go in as 14, 64 and 22.
        const uint32_t take = static_cast<uint32_t>(std::min<size_t>(kCap - b.count, count - done));
        std::memcpy(&b.events[b.count], records + done, take * sizeof(EventRecord));
        b.count += take;
        size_ += take;
        done += take;
        *appended = done;
    }
    if (cursorAtEnd) placeCursor(pos_);
    else syncCursor();
}

void EventStore::clear() {
    blocks_.clear();
    starts_.clear();
    size_ = pos_ = blk_ = off_ = 0;
    cur_ = curEnd_ = nullptr;
}

const EventRecord& EventStore::at(uint32_t position) const {
    assert(position < size_);
    uint32_t b, o;
    locate(position, &b, &o);
    return blocks_[b]->events[o];
}

EventRecord& EventStore::at(uint32_t position) {
    return const_cast<EventRecord&>(static_cast<const EventStore*>(this)->at(position));
}

// Both bounds look at each block's first record only (it shares a cache
// line with the count), then search inside one block.
uint32_t EventStore::lowerBound(uint32_t time) const {
    // The last block whose first record is earlier than time holds the answer,
    // or the answer is the start of the block after it.
    size_t lo = 0, hi = blocks_.size();
    // Finds the first block whose first record is not earlier than time. With first times 0, 10,
    // 10 and 20 and time 10 that is block 1, so block 0 is searched, as it may end with records at
    // 10.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (blocks_[mid]->events[0].time() < time)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return 0;
    const Block& b = *blocks_[lo - 1];
    const EventRecord* e = std::lower_bound(b.events, b.events + b.count, time,
                                            [](const EventRecord& r, uint32_t t) { return r.time() < t; });
    // If no record in the block qualifies, e is its end and the sum is the start of the next
    // block, or size_ after the last.
    return starts_[lo - 1] + static_cast<uint32_t>(e - b.events);
}

uint32_t EventStore::upperBound(uint32_t time) const {
    size_t lo = 0, hi = blocks_.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        // Differs from lowerBound() in passing over blocks that begin exactly at time, so the
        // search takes place in the last such block.
        if (blocks_[mid]->events[0].time() <= time)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return 0;
    const Block& b = *blocks_[lo - 1];
    const EventRecord* e = std::upper_bound(b.events, b.events + b.count, time,
                                            [](uint32_t t, const EventRecord& r) { return t < r.time(); });
    return starts_[lo - 1] + static_cast<uint32_t>(e - b.events);
}

bool EventStore::isSorted() const {
    uint32_t last = 0;
    for (const auto& b : blocks_)
        for (uint32_t i = 0; i < b->count; ++i) {
            const uint32_t t = b->events[i].time();
            if (t < last) return false;
            last = t;
        }
    return true;
}

void EventStore::stableSort() {
    // A store already in order costs one pass and no memory.
    if (isSorted()) return;
    std::vector<EventRecord> records;
    records.reserve(size_);
    forEach([&](const EventRecord& e) { records.push_back(e); });
    std::stable_sort(records.begin(), records.end(), earlier);
    // Until here only the copy has been sorted, so running out of memory leaves the store as it
    // was.
    refill(records);
}

// Replaces the contents with packed blocks; allocates everything first.
void EventStore::refill(const std::vector<EventRecord>& records) {
    std::vector<std::unique_ptr<Block>> fresh;
    // The block count rounded up: at a capacity of 64, 130 records would need 3 blocks, holding
    // 64, 64 and 2.
    fresh.reserve((records.size() + kCap - 1) / kCap);
    for (size_t i = 0; i < records.size(); i += kCap) {
        auto b = std::make_unique<Block>();
        b->count = static_cast<uint32_t>(std::min<size_t>(kCap, records.size() - i));
        std::memcpy(b->events, &records[i], b->count * sizeof(EventRecord));
        fresh.push_back(std::move(b));
    }
    std::vector<uint32_t> freshStarts;
    // Reserved now so that the resize in rebuildStarts(), after the swaps, needs no memory and
    // cannot throw halfway.
    freshStarts.reserve(fresh.size());
    blocks_.swap(fresh);
    starts_.swap(freshStarts);
    size_ = static_cast<uint32_t>(records.size());
    rebuildStarts();
    placeCursor(pos_);
}

// Blocks count at full size however few records they hold; data that the records refer to is not
// included.
size_t EventStore::memoryBytes() const {
    return blocks_.size() * sizeof(Block) + blocks_.capacity() * sizeof(void*) +
           starts_.capacity() * sizeof(uint32_t) + sizeof(*this);
}

}  // namespace engine_detail
