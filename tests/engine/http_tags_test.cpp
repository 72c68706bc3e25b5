// The script requests: the tag holds the script in the HTTP run state while the frames go on, the result
// lands in the two variables, and the tag record runs as an event; a cancelled request delivers nothing.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/charset.h"
#include "script/tolvane_variables.h"
#include "tests/support/http_tag_script.h"

namespace tolvane {
namespace {

TEST(EngineHttp, TheResultLandsInTheVariablesAndTheRecordRuns) {
    CLoopbackServer server([](const SLoopbackRequest& request) {
        return SLoopbackReply{httpReply(200, request.body.empty() ? "got it" : "posted " + request.body)};
    });
    CEngineHarness h;
    h.writeFile("main.iet",
                requestTag(server, "httpget", "") + "[var name=f.after data=skipped]\n[exit]\n*got\n" +
                    "[var name=f.first data=$f.data]\n" +
                    requestTag(server, "httppost", "key0=a value0=1", "done") + "[exit]\n*done\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_HTTP);
    EXPECT_EQ(h.intVar("s.http.cancel"), 0);
    // The first event's jump leads to the second request, whose event jumps on to the end.
    EXPECT_TRUE(runWithServer(h));
    EXPECT_EQ(h.var("f.first"), "got it");
    EXPECT_EQ(h.intVar("f.code"), 200);
    EXPECT_EQ(h.var("f.data"), "posted a=1");
    EXPECT_EQ(h.var("f.after"), "");
    EXPECT_EQ(server.getRequests().size(), 2u);
}

TEST(EngineHttp, CancellingEndsTheWaitWithoutAResult) {
    CLoopbackServer server([](const SLoopbackRequest&) {
        SLoopbackReply reply;
        reply.keepOpen = true;
        return reply;
    });
    CEngineHarness h;
    h.writeFile("main.iet",
                requestTag(server, "httpget", "") + "[var name=f.after data=1]\n[exit]\n*got\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.frames(5);
    EXPECT_EQ(h.engine().getRunState(), CTolvane::STATUS_HTTP);
    h.engine().getVariables().setInt("s.http.cancel", 1);
    EXPECT_TRUE(h.runToExit(5));
    EXPECT_EQ(h.var("f.after"), "1");
    EXPECT_EQ(h.var("f.code"), "");
    EXPECT_EQ(h.var("f.data"), "");
}

TEST(EngineHttp, ARefusedUrlIsLoggedAndDeliveredAsAFailure) {
    CEngineHarness h;
    h.writeFile("main.iet", "[httpget url=\"https://127.0.0.1/\" varname_code=f.code varname_data=f.data "
                            "label=got]\n[exit]\n*got\n[var name=f.event data=1]\n[exit]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    EXPECT_TRUE(h.runToExit(5));
    EXPECT_EQ(h.intVar("f.code"), -1);
    // A Shift-JIS game gets the message in Shift-JIS.
    EXPECT_EQ(h.var("f.data"), utf8ToSjis("ドメインが見つからないか、不正なURLです") + " (105,0)");
    EXPECT_EQ(h.var("f.event"), "1");
    EXPECT_EQ(h.logLinesWith("https").size(), 1u);
}

// A download named through a link the game ships that leads out of the game folder is refused before it is
// sent: a log line, and a failed write in the two variables; the same reply into the game folder is kept.
TEST(EngineHttp, ADownloadThroughALinkOutOfTheGameFolderIsRefused) {
    CLoopbackServer server([](const SLoopbackRequest&) { return SLoopbackReply{httpReply(200, "body")}; });
    CEngineHarness h;
    char pattern[] = "/tmp/tolvane_outside_XXXXXX";
    const std::string outside = mkdtemp(pattern);
    ASSERT_EQ(symlink(outside.c_str(), (h.getFolder() + "/link").c_str()), 0);
    h.writeFile("main.iet", requestTag(server, "httpget", "filename=link/x.txt") + "[exit]\n*got\n" +
                                "[var name=f.refused data=$f.code]\n" +
                                requestTag(server, "httpget", "filename=in/x.txt", "done") +
                                "[exit]\n*done\n[exit]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    EXPECT_TRUE(runWithServer(h));
    EXPECT_EQ(h.intVar("f.refused"), -3);
    EXPECT_EQ(h.logLinesWith("ゲームフォルダの外のファイルは扱えません。").size(), 1u) << h.logText();
    EXPECT_FALSE(std::ifstream(outside + "/x.txt").good());
    EXPECT_EQ(h.intVar("f.code"), 200);
    std::ifstream kept(h.getFolder() + "/in/x.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "body");
    EXPECT_EQ(server.getRequests().size(), 1u);
    std::system(("rm -rf '" + outside + "'").c_str());
}

} // namespace
} // namespace tolvane
