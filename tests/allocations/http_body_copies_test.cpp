// How many times a script request copies a large body, counted by this executable's own operator new
// (tests/allocations/counting_new.h).
#include <gtest/gtest.h>

#include "tests/allocations/counting_new.h"
#include "tests/support/http_tag_script.h"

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
    SLargeAllocations copies{body.size()};
    countLargeAllocations(&copies);
    const bool exited = runWithServer(h);
    countLargeAllocations(nullptr);
    EXPECT_TRUE(exited);
    EXPECT_EQ(h.intVar("f.code"), 200);
    EXPECT_TRUE(h.var("f.data") == body);
    EXPECT_EQ(copies.made, 1u);
}

} // namespace
} // namespace tolvane
