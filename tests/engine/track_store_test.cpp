/*
 * Tests EventStore, a sequence of events kept in blocks and edited through a cursor, by applying
 * the same edits to a plain vector and comparing the two. Sizes are chosen from kBlockCapacity so
 * that walks, range erases and searches cross block boundaries. The random generators have fixed
 * seeds, so a failing run can be repeated. Inserts and erases act at the cursor, which is why a
 * seek comes before them.
 */
#include "engine/track_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using engine_detail::EventStore;

namespace {

// The tag tells apart events that share a time.
EventRecord ev(uint32_t time, uint8_t tag) { return makeEvent(time, 0x90, tag, 64, 10); }

std::vector<EventRecord> contents(const EventStore& store) {
    std::vector<EventRecord> out;
    store.forEach([&](const EventRecord& e) { out.push_back(e); });
    return out;
}

// Every position must be reachable both by at() and by seeking the cursor.
void expectSame(EventStore& store, const std::vector<EventRecord>& model) {
    // An ASSERT that fails here leaves only this helper; the calling test carries on.
    ASSERT_EQ(store.size(), model.size());
    ASSERT_EQ(contents(store), model);
    // The contents were compared in full above, so the cursor and at() are only sampled, at every
    // 97th position. This leaves the store's cursor moved.
    for (uint32_t p = 0; p < model.size(); p += 97) {
        store.seek(p);
        ASSERT_NE(store.current(), nullptr);
        EXPECT_EQ(*store.current(), model[p]) << "position " << p;
        EXPECT_EQ(store.at(p), model[p]);
    }
}

}  // namespace

TEST(EventStore, AppendedEventsWalkInOrderAcrossBlocks) {
    EventStore store;
    const uint32_t n = EventStore::kBlockCapacity * 3 + 5;
    for (uint32_t i = 0; i < n; ++i) store.append(ev(i, uint8_t(i)));
    store.seek(0);
    uint32_t count = 0;
    // At the end current() is null and position() equals the size, which is what stops the loop.
    for (const EventRecord* e = store.current(); e; store.next(), e = store.current()) {
        EXPECT_EQ(e->time(), count);
        ++count;
    }
    EXPECT_EQ(count, n);
    EXPECT_EQ(store.position(), n);
    EXPECT_FALSE(store.next()) << "next at the end stays at the end";
    EXPECT_EQ(store.position(), n);
}

// Random inserts, erases and range erases against a plain vector model.
TEST(EventStore, MatchesAVectorUnderRandomEdits) {
    std::mt19937 rng(7);
    EventStore store;
    std::vector<EventRecord> model;
    for (int step = 0; step < 60000; ++step) {
        const int op = int(rng() % 10);
        // Six steps in ten insert, three erase one event and one erases a range. An empty model
        // always inserts, which also keeps the modulo by its size below from dividing by zero.
        if (op < 6 || model.empty()) {
            const uint32_t p = uint32_t(rng() % (model.size() + 1));
            const EventRecord e = ev(uint32_t(rng() % 100000), uint8_t(step));
            store.seek(p);
            store.insert(e);
            model.insert(model.begin() + p, e);
            // After an insert the cursor stands on the new event, not behind it.
            ASSERT_EQ(store.position(), p);
            ASSERT_EQ(*store.current(), e);
        } else if (op < 9) {
            const uint32_t p = uint32_t(rng() % model.size());
            store.seek(p);
            store.erase();
            model.erase(model.begin() + p);
            // Erasing keeps the position, so the cursor now stands on the event that followed, or
            // at the end if there was none.
            ASSERT_EQ(store.position(), p);
            if (p < model.size()) ASSERT_EQ(*store.current(), model[p]);
            else ASSERT_EQ(store.current(), nullptr);
        } else {
            const uint32_t a = uint32_t(rng() % (model.size() + 1));
            // The end may lie beyond the last event; the store must cut it to its size, as the
            // model does explicitly. The cursor is left where the range began.
            const uint32_t b = a + uint32_t(rng() % 3000);
            store.eraseRange(a, b);
            model.erase(model.begin() + a, model.begin() + std::min<size_t>(b, model.size()));
            ASSERT_EQ(store.position(), std::min<uint32_t>(a, uint32_t(model.size())));
        }
        if (step % 5000 == 0) expectSame(store, model);
    }
    expectSame(store, model);
}

TEST(EventStore, EraseRangeAcrossManyBlocks) {
    struct Case {
        uint32_t from, to;
    };
    const uint32_t cap = EventStore::kBlockCapacity;
    // The ranges include the whole store, a start and end inside blocks, and two events astride a
    // multiple of the capacity. 4 * cap to 9 * cap runs past the end and is cut at 5 * cap, while
    // 3..3 and 7..2 must erase nothing.
    for (Case c : {Case{0, 5 * cap}, Case{10, 3 * cap + 7}, Case{cap, 2 * cap}, Case{cap - 1, cap + 1},
                   Case{4 * cap, 9 * cap}, Case{3, 3}, Case{7, 2}}) {
        EventStore store;
        std::vector<EventRecord> model;
        for (uint32_t i = 0; i < 5 * cap; ++i) {
            store.append(ev(i, 1));
            model.push_back(ev(i, 1));
        }
        store.eraseRange(c.from, c.to);
        // A vector range whose start lies after its end is undefined, so the model skips the
        // reversed case.
        if (c.from < c.to)
            model.erase(model.begin() + c.from, model.begin() + std::min<size_t>(c.to, model.size()));
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        expectSame(store, model);
    }
}

TEST(EventStore, BoundsFindFirstAtOrAfterAndFirstAfter) {
    EventStore store;
    const uint32_t times[] = {0, 0, 10, 10, 10, 20, 30, 30};
    for (uint32_t t : times) store.append(ev(t, 0));
    struct Row {
        uint32_t time, lower, upper;
    };
    // For time 10 the bounds are 2 and 5, and their difference is the three events at that time.
    // For an absent time such as 5 both bounds give the same place, and past the last event both
    // give the size.
    for (Row r : {Row{0, 0, 2}, Row{5, 2, 2}, Row{10, 2, 5}, Row{20, 5, 6}, Row{30, 6, 8}, Row{31, 8, 8},
                  Row{kMaxTime, 8, 8}}) {
        EXPECT_EQ(store.lowerBound(r.time), r.lower) << r.time;
        EXPECT_EQ(store.upperBound(r.time), r.upper) << r.time;
    }
    EventStore empty;
    EXPECT_EQ(empty.lowerBound(5), 0u);
    EXPECT_EQ(empty.upperBound(5), 0u);
}

TEST(EventStore, StableSortKeepsEqualTimesInTheirOrder) {
    EventStore store;
    std::mt19937 rng(3);
    std::vector<EventRecord> model;
    for (uint32_t i = 0; i < 5000; ++i) {
        // The index i is carried in the data, so every event is distinct and any swap among the
        // roughly 100 sharing a time is noticed.
        const EventRecord e = makeEvent(rng() % 50, 0x90, uint8_t(i & 0x7F), uint8_t(i >> 7), uint16_t(i));
        store.append(e);
        model.push_back(e);
    }
    // Puts the cursor in the middle, so the sort runs with it away from both ends.
    store.seek(1234);
    store.stableSort();
    std::stable_sort(model.begin(), model.end(),
                     [](const EventRecord& a, const EventRecord& b) { return a.time() < b.time(); });
    expectSame(store, model);
    EXPECT_TRUE(store.isSorted());
}

// Runs of equal times that cross block boundaries, checked against the model.
TEST(EventStore, BoundsAgreeWithTheModelAcrossBlocks) {
    EventStore store;
    std::vector<EventRecord> model;
    std::mt19937 rng(5);
    uint32_t time = 0;
    for (uint32_t i = 0; i < 10 * EventStore::kBlockCapacity; ++i) {
        // A new time begins about once in 700 events, which makes long equal runs. Steps of 1 to 3
        // leave some times unused, so absent times are searched for too.
        if (rng() % 700 == 0) time += 1 + rng() % 3;
        model.push_back(ev(time, 0));
        // Adds at the end through the cursor instead of append(), so blocks are filled by way of
        // insert().
        store.seek(store.size());
        store.insert(model.back());
    }
    // The two comparators take their arguments in opposite order because std::lower_bound passes
    // the element first and std::upper_bound passes the value first.
    const auto before = [](const EventRecord& r, uint32_t t) { return r.time() < t; };
    const auto after = [](uint32_t t, const EventRecord& r) { return t < r.time(); };
    // Goes one beyond the last time, where both bounds must equal the size.
    for (uint32_t t = 0; t <= time + 1; ++t) {
        EXPECT_EQ(store.lowerBound(t), std::lower_bound(model.begin(), model.end(), t, before) - model.begin()) << t;
        EXPECT_EQ(store.upperBound(t), std::upper_bound(model.begin(), model.end(), t, after) - model.begin()) << t;
    }
}
