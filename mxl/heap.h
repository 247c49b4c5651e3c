#pragma once
// The run heap as a byte budget. A run may keep at most kMxlHeapBudget bytes
// of live data (scope, variables, string texts, evaluation frames); every
// block also costs kMxlBlockOverhead bytes of bookkeeping.

#include <cstdint>

constexpr uint32_t kMxlHeapBudget = 65536;
constexpr uint32_t kMxlBlockOverhead = 4;

// Charges one block of `bytes`; false (nothing charged) when the budget
// would be exceeded.
bool mxlHeapReserve(uint32_t bytes);
void mxlHeapRelease(uint32_t bytes);
uint32_t mxlHeapInUse();
// A run starts from an empty heap.
void mxlHeapReset();
