// The debug tags over fake servers and channels: which ports start a server, replacing it, the channel made
// once, the script's own log lines and reloading scripts with and without the box.
#include <gtest/gtest.h>

#include "script/i_debug_channel.h"
#include "script/i_debug_server.h"
#include "tests/support/engine_harness.h"

namespace tolvane {
namespace {

// One record for each call the engine makes to makeDebugServer, holding the port and server_root
// it asked for, in call order.
struct SMadeServer {
    int port;
    std::string root;
};

// The fake server builds its URL from its port and a fixed token, so the tests can look for one
// exact address in the log and on standard error.
class CRecordingServer : public IDebugServer {
public:
    explicit CRecordingServer(int port) : port(port) {}
    bool update() override { return false; }
    std::string getUrl() const override { return "http://127.0.0.1:" + std::to_string(port) + "/?token=abc"; }
    int port;
};

struct SDebugFixture {
    CEngineHarness h;
    std::vector<SMadeServer> servers;
    // This is a weak pointer, so the fixture never keeps a server alive. expired() then shows only
    // whether the engine still holds the newest one.
    std::weak_ptr<IDebugServer> lastServer;
    int channelsMade = 0;
    // Every makeDebugChannel call hands out this same channel. channelsMade counts the requests,
    // and all messages land in this one object.
    std::shared_ptr<CFakeDebugChannel> channel = std::make_shared<CFakeDebugChannel>();

    SDebugFixture() {
        // adjustServices is set in the constructor, before any boot, so the engine's factories are
        // these recording lambdas.
        h.adjustServices = [this](SEngineServices& services) {
            services.makeDebugServer = [this](CTolvane&, uint16_t port, const std::string& root) {
                servers.push_back({port, root});
                auto server = std::make_shared<CRecordingServer>(port);
                lastServer = server;
                return std::shared_ptr<IDebugServer>(server);
            };
            services.makeDebugChannel = [this](CTolvane&) {
                ++channelsMade;
                return std::shared_ptr<IDebugChannel>(channel);
            };
        };
    }
};

// With the debug log off, the server's address still reaches the author: on standard error, at each start.
TEST(EngineDebugTags, TheServerAddressGoesToStandardErrorWhateverTheLog) {
    SDebugFixture f;
    f.h.writeFile("main.iet", "[debug mode=0 level=0]\n[debug server=8080]\n[debug server=8081]\n[exit]\n");
    ASSERT_FALSE(f.h.boot());
    // Capture starts after boot, so the captured text holds only what the run itself writes.
    testing::internal::CaptureStderr();
    f.h.runToExit();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("tolvane: debug server at http://127.0.0.1:8080/?token=abc\n"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("tolvane: debug server at http://127.0.0.1:8081/?token=abc\n"), std::string::npos)
        << errors;
}

TEST(EngineDebugTags, OnlyPortsOfTheUserRangeStartAServerAndANewOneReplacesTheOld) {
    SDebugFixture f;
    f.h.writeFile("main.iet", "[debug server=80]\n[debug server=50000]\n[debug server=1023]\n"
                              "[debug server=8080 server_root=docs]\n[debug server=74616]\n[exit]\n");
    ASSERT_FALSE(f.h.boot());
    f.h.runToExit();
    // 74616 truncated to 16 bits is 9080.
    ASSERT_EQ(f.servers.size(), 2u);
    EXPECT_EQ(f.servers[0].port, 8080);
    EXPECT_EQ(f.servers[0].root, "docs");
    EXPECT_EQ(f.servers[1].port, 9080);
    EXPECT_EQ(f.servers[1].root, "");
    // Each accepted server's address is logged exactly once.
    EXPECT_EQ(f.h.logLinesWith("http://127.0.0.1:8080/?token=abc").size(), 1u);
    EXPECT_EQ(f.h.logLinesWith("http://127.0.0.1:9080/?token=abc").size(), 1u);
    EXPECT_FALSE(f.lastServer.expired()) << "the engine keeps the newest server";
}

TEST(EngineDebugTags, ModeAndLevelAndTheChannelIsMadeOnce) {
    SDebugFixture f;
    f.h.writeFile("main.iet",
                  "[debug level=1]\n[debug mode=2]\n[debug mode=1]\n[debug mode=2 level=2]\n[exit]\n");
    ASSERT_FALSE(f.h.boot());
    f.h.runToExit();
    EXPECT_EQ(f.channelsMade, 1);
    EXPECT_EQ(f.h.engine().getDebugMode(), 2);
    EXPECT_EQ(f.h.engine().getDebugLevel(), 2);
}

TEST(EngineDebugTags, DebugprintWritesFileLineAndDataAtItsLevel) {
    SDebugFixture f;
    f.h.writeFile("main.iet",
                  "[debug level=0]\n[debugprint data=\"always\"]\n[debugprint data=\"hidden\" level=1]\n"
                  "[debug level=1]\n[debugprint data=\"shown\" level=1]\n[exit]\n");
    ASSERT_FALSE(f.h.boot());
    f.h.runToExit();
    EXPECT_EQ(f.h.logLinesWith("main.iet(2): always").size(), 1u);
    EXPECT_TRUE(f.h.logLinesWith("hidden").empty());
    EXPECT_EQ(f.h.logLinesWith("main.iet(5): shown").size(), 1u);
}

TEST(EngineDebugTags, DebugprintInModeTwoReachesTheChannel) {
    SDebugFixture f;
    // The script ends in stop rather than exit, so the engine stays up for the three frames in
    // which the message reaches the channel.
    f.h.writeFile("main.iet", "[debug mode=2 level=0]\n[debugprint data=\"to the viewer\"]\n[stop]\n");
    ASSERT_FALSE(f.h.boot());
    f.h.frames(3);
    ASSERT_FALSE(f.channel->messages.empty());
    EXPECT_NE(f.channel->messages[0].find("main.iet(2): to the viewer\n"), std::string::npos);
}

TEST(EngineDebugTags, DebugreloadShowsTheBoxUnlessDialogIsZero) {
    SDebugFixture f;
    // dialog=0 shows no box, while dialog=1 and the bare tag show one each, giving 2.
    f.h.writeFile("main.iet", "[debugreload dialog=0]\n[debugreload dialog=1]\n[debugreload]\n[exit]\n");
    ASSERT_FALSE(f.h.boot());
    f.h.runToExit();
    EXPECT_EQ(f.h.window->messageBoxes.size(), 2u);
}

TEST(EngineDebugTags, DebugreloadPicksUpAnEditedScriptAtTheSamePosition) {
    SDebugFixture f;
    // Booting reads this first version. The rewrite below happens before runToExit executes the
    // reload.
    f.h.writeFile("main.iet", "[debugreload dialog=0]\n[var name=t.x data=old]\n[exit]\n");
    ASSERT_FALSE(f.h.boot());
    // The edit lands before the reload runs: the position after the reload tag now holds the new block.
    f.h.writeFile("main.iet", "[debugreload dialog=0]\n[var name=t.x data=new]\n[exit]\n");
    f.h.runToExit();
    EXPECT_EQ(f.h.var("t.x"), "new");
}

} // namespace
} // namespace tolvane
