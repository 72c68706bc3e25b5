// How many times a script request copies a large body, counted by a global operator new of this executable's
// own: replacing it in the engine tests would take the address sanitizer's checks of new against delete from
// every one of them.
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

#include "tests/support/http_tag_script.h"

namespace {

// Allocations of at least largeAllocationSize bytes that the counting thread makes: each copy of a large body
// needs a buffer of its own, so their number is the number of copies. Only the thread that counts is
// counted; the test server's thread builds its reply unseen.
thread_local size_t* largeAllocations = nullptr;
thread_local size_t largeAllocationSize = 0;

} // namespace

// Every allocation of this executable passes through here, and on to malloc. Never inlined: the compiler
// would then see free meet a pointer from new at the call sites, and warn.
__attribute__((noinline)) void* operator new(std::size_t size) {
    if (largeAllocations && size >= largeAllocationSize) ++*largeAllocations;
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* memory) noexcept {
    std::free(memory);
}
__attribute__((noinline)) void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace tolvane {
namespace {

// A large body is copied once out of the received pieces, and that buffer becomes the variable: the frame
// that ends the request copies nothing more.
TEST(EngineHttp, ALargeBodyReachesTheVariableWithOneCopy) {
    std::string body(8 << 20, 'b');
    body[body.size() / 2] = 'm';
    CLoopbackServer server([&body](const SLoopbackRequest&) { return SLoopbackReply{httpReply(200, body)}; });
    CEngineHarness h;
    h.writeFile("main.iet", requestTag(server, "httpget", "") + "[exit]\n*got\n[exit]\n");
    ASSERT_FALSE(h.boot());
    size_t copies = 0;
    largeAllocationSize = body.size();
    largeAllocations = &copies;
    const bool exited = runWithServer(h);
    largeAllocations = nullptr;
    EXPECT_TRUE(exited);
    EXPECT_EQ(h.intVar("f.code"), 200);
    EXPECT_TRUE(h.var("f.data") == body);
    EXPECT_EQ(copies, 1u);
}

} // namespace
} // namespace tolvane
