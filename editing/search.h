#pragma once
// Search and Search Next: the first event at or after Now on the tracks in
// scope that passes the search filter.

#include <cstdint>

// Time of the event the last search found; kMaxTime for none. 0 at start.
uint32_t lastSearchTime();
void setLastSearchTime(uint32_t time);

// The earliest time in start..limit-1 of an event passing the search
// filter on the tracks in scope; kMaxTime when there is none.
uint32_t scanForSearchMatch(uint32_t start, uint32_t limit);

// The search from Now (next: one tick later when the last search found an
// event exactly at Now); asks whether to wrap round to the beginning. 1 with
// Now moved to the event found, else 0 with Now unchanged.
int runSearch(bool next);

// The table handlers of GotoSearch (408) and GotoSearchNext (409).
void registerSearchCommands();
