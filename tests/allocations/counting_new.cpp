// Replacing the global operator new here, in an executable of its own, keeps the address sanitizer's checks
// of new against delete in every other test.
#include "tests/allocations/counting_new.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

// Only the thread that counts is counted; a test server's thread builds its reply unseen.
thread_local tolvane::SLargeAllocations* counting = nullptr;

} // namespace

namespace tolvane {

void countLargeAllocations(SLargeAllocations* counter) {
    counting = counter;
}

} // namespace tolvane

// Every allocation of this executable passes through here, and on to malloc. Never inlined: the compiler
// would then see free meet a pointer from new at the call sites, and warn.
__attribute__((noinline)) void* operator new(std::size_t size) {
    if (counting && size >= counting->threshold) ++counting->made;
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* memory) noexcept {
    // A block is at least as large as it was asked to be, and malloc rounds small ones up by a few bytes
    // only: a counted size is never reached by a block below it by more than that.
    if (counting && memory && malloc_usable_size(memory) >= counting->threshold) ++counting->freed;
    std::free(memory);
}
__attribute__((noinline)) void operator delete(void* memory, std::size_t) noexcept {
    operator delete(memory);
}
