// The engine's end of the debugger channel against a viewer end in the same process: one message in flight,
// the queue while a reply is awaited, long messages cut to the mapping, the bounded queue, and objects that
// other users could reach refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/process_communication.h"

namespace tolvane {
namespace {

// A viewer with objects of a name of its own, removed again when the test ends.
struct SViewer {
    std::string name = "TolvaneTest_" + std::to_string(getpid()) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    CSharedChannel channel;

    explicit SViewer(uint32_t size = 4096) {
        CSharedChannel::unlink(name);
        std::string reason;
        EXPECT_FALSE(channel.create(name, size, reason)) << reason;
    }
    ~SViewer() { CSharedChannel::unlink(name); }

    // The message waiting in the mapping, taken and answered; "<none>" when no request was signalled.
    std::string take(bool answer = true) {
        if (!channel.takeRequest()) return "<none>";
        const uint8_t* data = channel.getData();
        uint32_t length = data[0] | (data[1] << 8) | (data[2] << 16) | ((uint32_t)data[3] << 24);
        std::string message(reinterpret_cast<const char*>(data + 4), length);
        if (answer) channel.postReply();
        return message;
    }
};

std::string z(const std::string& text) {
    return text + std::string(1, '\0');
}

TEST(ProcessCommunication, OneMessageInFlightAndTheQueueWhileAReplyIsAwaited) {
    SViewer viewer;
    std::vector<std::string> logged;
    CProcessCommunication engine(viewer.name, [&logged](const std::string& line) { logged.push_back(line); });
    ASSERT_TRUE(engine.isReady());
    EXPECT_FALSE(engine.sendMessage("one", 4));
    EXPECT_FALSE(engine.sendMessage("two", 4)); // waits: no reply yet
    engine.step();
    EXPECT_EQ(engine.getQueueLength(), 1u);
    EXPECT_EQ(viewer.take(), z("one"));
    engine.step(); // takes the reply
    EXPECT_FALSE(engine.isAwaitingReply());
    // The next frame's text goes behind the one that waited, which leaves at once.
    EXPECT_FALSE(engine.sendMessage("three", 6));
    EXPECT_EQ(viewer.take(), z("two"));
    EXPECT_EQ(engine.getQueueLength(), 1u);
    engine.step();
    EXPECT_FALSE(engine.sendMessage("four", 5)); // a frame that logs again
    EXPECT_EQ(viewer.take(), z("three"));
    engine.step();
    engine.step(); // a frame without log text sends what is left
    EXPECT_EQ(viewer.take(), z("four"));
    EXPECT_EQ(engine.getQueueLength(), 0u);
    EXPECT_TRUE(logged.empty());
}

TEST(ProcessCommunication, TheEndNoticeComesAfterEverythingThatWaits) {
    SViewer viewer;
    CProcessCommunication engine(viewer.name, nullptr);
    engine.sendMessage("one", 4);
    engine.sendMessage("two", 4);
    EXPECT_EQ(viewer.take(), z("one"));
    engine.step();
    engine.sendMessage("EXIT", 5);
    EXPECT_EQ(viewer.take(), z("two"));
    engine.step();
    engine.step();
    EXPECT_EQ(viewer.take(), z("EXIT"));
}

TEST(ProcessCommunication, LongMessagesAreCutToTheMappingInOrder) {
    SViewer viewer(16); // room for 12 bytes
    CProcessCommunication engine(viewer.name, nullptr);
    std::string text = "abcdefghijklmnopqrstuvwxyz";
    engine.sendMessage(text.c_str(), text.size() + 1);
    std::string joined;
    for (int i = 0; i < 10; ++i) {
        std::string piece = viewer.take();
        if (piece == "<none>") {
            engine.step();
            continue;
        }
        ASSERT_LE(piece.size(), 12u);
        ASSERT_EQ(piece.back(), '\0');
        joined += piece.substr(0, piece.size() - 1);
        engine.step();
    }
    EXPECT_EQ(joined, text);
}

TEST(ProcessCommunication, AViewerThatStopsAnsweringCostsBoundedMemoryAndOneLogLine) {
    SViewer viewer;
    std::vector<std::string> logged;
    CProcessCommunication engine(viewer.name, [&logged](const std::string& line) { logged.push_back(line); });
    for (size_t i = 0; i < CProcessCommunication::kMaxQueuedMessages + 10; ++i) {
        std::string text = std::to_string(i);
        engine.sendMessage(text.c_str(), text.size() + 1);
        engine.step();
    }
    EXPECT_EQ(engine.getQueueLength(), CProcessCommunication::kMaxQueuedMessages);
    EXPECT_EQ(logged.size(), 1u);
    EXPECT_EQ(viewer.take(), z("0"));
    engine.step();
    engine.step();
    // The oldest waiting ones went: the first still queued is the eleventh sent.
    EXPECT_EQ(viewer.take(), z("10"));
}

TEST(ProcessCommunication, ObjectsOpenToOtherUsersOrMissingAreRefused) {
    {
        SViewer viewer;
        ASSERT_EQ(chmod(("/dev/shm/" + viewer.name + "_map").c_str(), 0644), 0);
        std::vector<std::string> logged;
        CProcessCommunication engine(viewer.name,
                                     [&logged](const std::string& line) { logged.push_back(line); });
        EXPECT_FALSE(engine.isReady());
        EXPECT_TRUE(engine.sendMessage("x", 2));
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("not owned by this user alone"), std::string::npos);
    }
    {
        SViewer viewer;
        ASSERT_EQ(chmod(("/dev/shm/sem." + viewer.name + "_client").c_str(), 0666), 0);
        CProcessCommunication engine(viewer.name, nullptr);
        EXPECT_FALSE(engine.isReady());
    }
    CProcessCommunication absent("TolvaneTest_no_such_channel", nullptr);
    EXPECT_FALSE(absent.isReady());
    EXPECT_TRUE(absent.step());
}

TEST(ProcessCommunication, TheViewerCreatesPrivateObjectsExclusively) {
    SViewer viewer;
    struct stat info;
    for (const std::string& path :
         {"/dev/shm/" + viewer.name + "_map", "/dev/shm/sem." + viewer.name + "_server",
          "/dev/shm/sem." + viewer.name + "_client"}) {
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
        EXPECT_EQ(info.st_uid, geteuid()) << path;
    }
    CSharedChannel second;
    std::string reason;
    EXPECT_TRUE(second.create(viewer.name, 4096, reason)) << "a second viewer must not take over the objects";
}

} // namespace
} // namespace tolvane
