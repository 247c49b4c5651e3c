#pragma once
// A lock-free ring of bytes for one writer thread and one reader thread
// (engine-private). What the writer publishes in one write becomes visible
// to the reader all at once.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

class ByteRing {
public:
    // capacity: a power of two.
    explicit ByteRing(size_t capacity) : data_(capacity), mask_(capacity - 1) {}

    size_t writeSpace() const { return data_.size() - (head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire)); }
    size_t readSpace() const { return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed); }

    // The pieces one after the other, or nothing when they do not fit.
    bool write(std::initializer_list<std::span<const uint8_t>> pieces) {
        size_t total = 0;
        for (auto piece : pieces) total += piece.size();
        if (writeSpace() < total) return false;
        size_t at = head_.load(std::memory_order_relaxed);
        for (auto piece : pieces) {
            copyIn(at, piece.data(), piece.size());
            at += piece.size();
        }
        head_.store(at, std::memory_order_release);
        return true;
    }

    // Reader: the next n bytes, left in the ring; n at most readSpace().
    void peek(void* out, size_t n) const { copyOut(tail_.load(std::memory_order_relaxed), out, n); }
    // Reader: n bytes after the first skip ones, then all of them consumed.
    void read(size_t skip, void* out, size_t n) {
        const size_t at = tail_.load(std::memory_order_relaxed) + skip;
        copyOut(at, out, n);
        tail_.store(at + n, std::memory_order_release);
    }
    void discard(size_t n) { tail_.store(tail_.load(std::memory_order_relaxed) + n, std::memory_order_release); }

private:
    void copyIn(size_t at, const uint8_t* bytes, size_t n) {
        const size_t start = at & mask_;
        const size_t first = std::min(n, data_.size() - start);
        if (first) std::memcpy(&data_[start], bytes, first);
        if (n > first) std::memcpy(&data_[0], bytes + first, n - first);
    }
    void copyOut(size_t at, void* out, size_t n) const {
        auto* to = static_cast<uint8_t*>(out);
        const size_t start = at & mask_;
        const size_t first = std::min(n, data_.size() - start);
        if (first) std::memcpy(to, &data_[start], first);
        if (n > first) std::memcpy(to + first, &data_[0], n - first);
    }

    std::vector<uint8_t> data_;
    size_t mask_;
    // Counts of bytes ever written and read; their difference is what waits.
    std::atomic<size_t> head_{0};
    std::atomic<size_t> tail_{0};
};
