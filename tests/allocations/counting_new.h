// The global operator new of this executable counts, on the thread that asks for it, the allocations of at
// least a given size made and freed: a copy of a large buffer needs a block of its own, and a block that is
// never freed was lost.
#pragma once

#include <cstddef>

namespace tolvane {

struct SLargeAllocations {
    size_t threshold = 0; // the smallest size counted
    size_t made = 0;
    size_t freed = 0; // blocks of at least threshold bytes freed, whenever they were made
};

// Counts this thread's allocations into counter from now on; nullptr stops.
void countLargeAllocations(SLargeAllocations* counter);

} // namespace tolvane
