/*
 * Charges run blocks against one shared byte budget; a release must pass the same byte count as
 * its reserve, since both add the overhead.
 */
#include "mxl/heap.h"

#include "core/progress.h"

namespace {
HeapBudget budget{kMxlHeapBudget};
}

bool mxlHeapReserve(uint32_t bytes) { return budget.reserve(size_t(bytes) + kMxlBlockOverhead); }

void mxlHeapRelease(uint32_t bytes) { budget.release(size_t(bytes) + kMxlBlockOverhead); }

uint32_t mxlHeapInUse() { return static_cast<uint32_t>(budget.live()); }

void mxlHeapReset() { budget = HeapBudget{kMxlHeapBudget}; }
