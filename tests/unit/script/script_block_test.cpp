// Tag records and the execution position: printed forms and saved forms.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/char_code.h"
#include "core/serializer.h"
#include "script/caret.h"
#include "script/script_block.h"

namespace tolvane {
namespace {

// Writes through a function, so a test can produce any archive, old forms included.
class CWriter : public ISerializable {
public:
    explicit CWriter(std::function<void(CSerializer&)> body) : body(std::move(body)) {}
    void save(CSerializer& serializer) override { body(serializer); }
    void load(CSerializer&) override {}

private:
    std::function<void(CSerializer&)> body;
};

std::shared_ptr<CMemory> archive(ISerializable& root) {
    CSerializer writer;
    root.save(writer);
    return writer.finish();
}

template <class T> T readBack(const std::shared_ptr<CMemory>& memory) {
    CSerializer reader;
    reader.beginRead(memory);
    T object;
    object.load(reader);
    return object;
}

std::string bytesOf(const std::shared_ptr<CMemory>& memory) {
    return std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
}

CScriptBlock makeBlock(const std::string& name, CScriptBlock::Parameters parameters, int32_t line) {
    CScriptBlock block(name);
    block.parameters = std::move(parameters);
    block.line = line;
    return block;
}

TEST(ScriptBlock, PrintsInKeyOrder) {
    EXPECT_EQ(makeBlock("wait", {{"time", "100"}, {"input", "1"}}, 0).toString(),
              R"([wait input="1" time="100"])");
    EXPECT_EQ(CScriptBlock("l").toString(), "[l]");
    EXPECT_EQ(CScriptBlock().toString(), "[]");
}

TEST(ScriptBlock, DefaultsAndCopies) {
    CScriptBlock block;
    EXPECT_EQ(block.name, "");
    EXPECT_TRUE(block.parameters.empty());
    EXPECT_EQ(block.file, "");
    EXPECT_EQ(block.line, 0);
    CScriptBlock original = makeBlock("t", {{"k", "v"}}, 5);
    original.file = "a.iet";
    CScriptBlock copy = original;
    original.parameters["k"] = "changed";
    EXPECT_EQ(copy.getParameter("k"), "v");
    EXPECT_EQ(copy.file, "a.iet");
    EXPECT_EQ(copy.line, 5);
    EXPECT_EQ(copy.getParameter("absent"), "");
    EXPECT_FALSE(copy.restored);
}

TEST(ScriptBlock, CommaList) {
    const std::string comma = makeBlock("x", {{"k", "1,2"}}, 0).toCommaList(kCharCodeShiftJis);
    EXPECT_EQ(comma, "x,k,1\\,2");
    EXPECT_EQ(comma.size(), 8u);
    EXPECT_EQ(makeBlock("t", {{"b", ""}, {"a", "1"}}, 0).toCommaList(kCharCodeUtf8), "t,a,1,b,");
    // A comma standing where a trail byte belongs is part of that character and stays unescaped.
    EXPECT_EQ(makeBlock("t", {{"k", "\x81,,"}}, 0).toCommaList(kCharCodeShiftJis), "t,k,\x81,\\,");
    EXPECT_EQ(makeBlock("t", {{"k", "\x81,"}}, 0).toCommaList(kCharCodeUtf8), "t,k,\x81\\,");
}

TEST(ScriptBlock, SavesInKeyOrderAndReadsBack) {
    CScriptBlock block = makeBlock("t", {{"b", "2"}, {"a", "1"}}, -12);
    block.file = "other.iet";
    auto memory = archive(block);
    const std::string bytes = bytesOf(memory);
    // Count, then key a before key b, each a u32 length and the bytes.
    const std::string expectedMap = std::string("\x02\0\0\0\x01\0\0\0a\x01\0\0\0"
                                                "1\x01\0\0\0b\x01\0\0\0"
                                                "2",
                                                24);
    EXPECT_NE(bytes.find(expectedMap), std::string::npos);
    CScriptBlock loaded = readBack<CScriptBlock>(memory);
    EXPECT_EQ(loaded.toString(), R"([t a="1" b="2"])");
    EXPECT_EQ(loaded.line, -12);
    // The file is not saved.
    EXPECT_EQ(loaded.file, "");
    // What a save gives back is outside data, and its copies stay so; the mark itself is not saved, so the
    // bytes of a read-back block are those of one a script made.
    EXPECT_TRUE(loaded.restored);
    EXPECT_TRUE(CScriptBlock(loaded).restored);
    EXPECT_EQ(bytesOf(archive(loaded)), bytesOf(archive(block)));
}

TEST(ScriptBlock, ReadsTheOldTextRunForm) {
    CWriter old([](CSerializer& s) {
        s.writeInt(0, 1);
        s.writeInt(7, 2);
        s.writeString("hello", 3);
    });
    CScriptBlock loaded = readBack<CScriptBlock>(archive(old));
    EXPECT_EQ(loaded.toString(), R"([print data="hello"])");
    EXPECT_EQ(loaded.line, 7);

    CWriter notText([](CSerializer& s) {
        s.writeInt(1, 1);
        s.writeString("hello", 3);
    });
    EXPECT_EQ(readBack<CScriptBlock>(archive(notText)).toString(), "[hello]");
}

TEST(ScriptBlock, AbsentFieldsKeepDefaults) {
    CWriter onlyName([](CSerializer& s) { s.writeString("n", 3); });
    CScriptBlock loaded = readBack<CScriptBlock>(archive(onlyName));
    EXPECT_EQ(loaded.name, "n");
    EXPECT_EQ(loaded.line, 0);
    EXPECT_TRUE(loaded.parameters.empty());
}

TEST(ScriptBlock, UntaggedRoundTrip) {
    CScriptBlock block = makeBlock("t", {{"k", "v"}}, 3);
    CSerializer writer;
    writer.setUntagged(true);
    block.save(writer);
    auto memory = writer.finish();
    CSerializer reader;
    reader.setUntagged(true);
    reader.beginRead(memory);
    CScriptBlock loaded;
    loaded.load(reader);
    EXPECT_EQ(loaded.toString(), R"([t k="v"])");
    EXPECT_EQ(loaded.line, 3);
}

using Caret = CTolvane::CCaret;

struct SCaretCase {
    const char* title;
    CTolvane::STATUS state;
    CTolvane::STATUS previous;
    bool waitForTime;
    bool waitForVideo;
    CTolvane::STATUS expectedState;
    CTolvane::STATUS expectedPrevious;
};

TEST(Caret, RunStateSavedForResuming) {
    const SCaretCase cases[] = {
        {"click wait", CTolvane::STATUS_CLICK_WAIT, CTolvane::STATUS_RUNNING, false, false,
         CTolvane::STATUS_CLICK_WAIT, CTolvane::STATUS_RUNNING},
        {"timed wait resumes running", CTolvane::STATUS_WAITING, CTolvane::STATUS_RUNNING, true, false,
         CTolvane::STATUS_RUNNING, CTolvane::STATUS_WAITING},
        {"any wait flag counts", CTolvane::STATUS_VIDEO, CTolvane::STATUS_STOP, false, true,
         CTolvane::STATUS_RUNNING, CTolvane::STATUS_VIDEO},
        {"backlog resumes the state before", CTolvane::STATUS_BACKLOG, CTolvane::STATUS_CLICK_WAIT, false,
         false, CTolvane::STATUS_CLICK_WAIT, CTolvane::STATUS_CLICK_WAIT},
        {"exiting resumes the state before", CTolvane::STATUS_EXITING, CTolvane::STATUS_STOP, false, false,
         CTolvane::STATUS_STOP, CTolvane::STATUS_STOP},
        // The tween that would end a transition is not saved: the game goes on as its end leaves it.
        {"a transition resumes the state before", CTolvane::STATUS_TRANSITION, CTolvane::STATUS_CLICK_WAIT,
         false, false, CTolvane::STATUS_CLICK_WAIT, CTolvane::STATUS_CLICK_WAIT},
        {"a wait without a flag resumes the state before", CTolvane::STATUS_WAITING, CTolvane::STATUS_RUNNING,
         false, false, CTolvane::STATUS_RUNNING, CTolvane::STATUS_RUNNING},
        {"a state before that waits for nothing saved resumes running", CTolvane::STATUS_DIALOG,
         CTolvane::STATUS_WAITING, false, false, CTolvane::STATUS_RUNNING, CTolvane::STATUS_RUNNING},
        {"so does a transition before a video", CTolvane::STATUS_VIDEO, CTolvane::STATUS_TRANSITION, false,
         false, CTolvane::STATUS_RUNNING, CTolvane::STATUS_RUNNING},
    };
    for (const auto& c : cases) {
        Caret caret;
        caret.runState = c.state;
        caret.previousRunState = c.previous;
        caret.waitForTime = c.waitForTime;
        caret.waitUntil = 1234;
        caret.waitForVideo = c.waitForVideo;
        Caret loaded = readBack<Caret>(archive(caret));
        EXPECT_EQ(loaded.runState, c.expectedState) << c.title;
        EXPECT_EQ(loaded.previousRunState, c.expectedPrevious) << c.title;
        // Waits are not saved.
        EXPECT_FALSE(loaded.isWaiting()) << c.title;
        EXPECT_EQ(loaded.waitUntil, 0u) << c.title;
    }
}

// A saved state the writer no longer writes (an earlier build wrote the transition's, an edited save holds
// anything) is read as the writer now writes it: the state before when that one needs nothing the save lacks,
// else running. A state the writer writes is read as it stands.
TEST(Caret, AStateTheWriterNoLongerWritesIsReadAsItWritesIt) {
    using S = CTolvane::STATUS;
    struct SCase {
        const char* title;
        int32_t state;
        int32_t previous;
        S expectedState;
        S expectedPrevious;
    };
    const SCase cases[] = {
        {"transition after a click wait", 2, 1, S::STATUS_CLICK_WAIT, S::STATUS_CLICK_WAIT},
        {"transition while running", 2, 0, S::STATUS_RUNNING, S::STATUS_RUNNING},
        {"transition over a transition", 2, 2, S::STATUS_RUNNING, S::STATUS_RUNNING},
        {"wait without its flag", 4, 3, S::STATUS_STOP, S::STATUS_STOP},
        {"dialog", 9, 1, S::STATUS_CLICK_WAIT, S::STATUS_CLICK_WAIT},
        {"halted", 13, 13, S::STATUS_RUNNING, S::STATUS_RUNNING},
        {"no run state", 99, 1, S::STATUS_CLICK_WAIT, S::STATUS_CLICK_WAIT},
        {"negative", -1, -7, S::STATUS_RUNNING, S::STATUS_RUNNING},
        {"the state before is no run state", 2, 1000, S::STATUS_RUNNING, S::STATUS_RUNNING},
        // What the writer writes stays as it is.
        {"click wait", 1, 0, S::STATUS_CLICK_WAIT, S::STATUS_RUNNING},
        {"stop", 3, 1, S::STATUS_STOP, S::STATUS_CLICK_WAIT},
        {"running after a wait", 0, 4, S::STATUS_RUNNING, S::STATUS_WAITING},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        CWriter saved([&c](CSerializer& serializer) {
            serializer.writeInt(c.state, 1);
            serializer.writeInt(c.previous, 2);
            serializer.writeString("scene.iet", 3);
            serializer.writeInt(5, 4);
        });
        const Caret loaded = readBack<Caret>(archive(saved));
        EXPECT_EQ(loaded.runState, c.expectedState);
        EXPECT_EQ(loaded.previousRunState, c.expectedPrevious);
        EXPECT_EQ(loaded.index, 5);
    }
}

// A question the player has not answered (a text field) is asked again by the loaded game: its tag runs
// before anything else queued. A wait whose thing ended without one resumes running.
TEST(Caret, AWaitOnSomethingUnsavedAsksItsQuestionAgain) {
    for (const bool asks : {true, false}) {
        Caret caret("scene.iet", 7);
        caret.pendingBlocks.push_back(makeBlock("queued", {}, 0));
        caret.setRunState(CTolvane::STATUS_WAITING);
        caret.waitForRelease = true;
        auto token = makeWaitToken();
        caret.releaseToken = token;
        if (asks) caret.askAgain = makeBlock("ime", {{"type", "field"}, {"varname", "name"}}, 4);
        Caret loaded = readBack<Caret>(archive(caret));
        EXPECT_EQ(loaded.runState, CTolvane::STATUS_RUNNING) << asks;
        EXPECT_FALSE(loaded.isWaiting()) << asks;
        ASSERT_EQ(loaded.pendingBlocks.size(), asks ? 2u : 1u);
        if (asks) {
            EXPECT_EQ(loaded.pendingBlocks[0].toString(), R"([ime type="field" varname="name"])");
        }
        EXPECT_EQ(loaded.pendingBlocks.back().name, "queued");
        EXPECT_EQ(caret.pendingBlocks.size(), 1u) << "the running caret keeps its own queue";
        EXPECT_EQ(loaded.index, 7);
    }
}

// A transition the player may not skip waits on its tween's life; saved, the game resumes in the state the
// transition's end returns to (a loaded game's click wait), not running.
TEST(Caret, AWaitOnAnUnskippableTransitionResumesTheStateBefore) {
    Caret caret("scene.iet", 7);
    caret.setRunState(CTolvane::STATUS_CLICK_WAIT);
    caret.setRunState(CTolvane::STATUS_WAITING);
    caret.waitForRelease = caret.restoreOnRelease = true;
    auto token = makeWaitToken();
    caret.releaseToken = token;
    Caret loaded = readBack<Caret>(archive(caret));
    EXPECT_EQ(loaded.runState, CTolvane::STATUS_CLICK_WAIT);
    EXPECT_EQ(loaded.previousRunState, CTolvane::STATUS_CLICK_WAIT);
    EXPECT_FALSE(loaded.isWaiting());
}

TEST(Caret, PositionQueueAndCurrentBlockRoundTrip) {
    Caret caret("scene.iet", 42);
    caret.pendingBlocks.push_back(makeBlock("a", {{"k", "1"}}, 3));
    caret.pendingBlocks.push_back(makeBlock("b", {}, 0));
    caret.currentBlock = makeBlock("print", {{"data", "text"}}, 9);
    caret.setRunState(CTolvane::STATUS_CLICK_WAIT);
    EXPECT_EQ(caret.previousRunState, CTolvane::STATUS_RUNNING);

    Caret loaded;
    loaded.pendingBlocks.push_back(makeBlock("stale", {}, 0));
    CSerializer reader;
    reader.beginRead(archive(caret));
    loaded.load(reader);
    EXPECT_EQ(loaded.file, "scene.iet");
    EXPECT_EQ(loaded.index, 42);
    ASSERT_EQ(loaded.pendingBlocks.size(), 2u);
    EXPECT_EQ(loaded.pendingBlocks[0].toString(), R"([a k="1"])");
    EXPECT_EQ(loaded.pendingBlocks[0].line, 3);
    EXPECT_EQ(loaded.pendingBlocks[1].toString(), "[b]");
    EXPECT_EQ(loaded.currentBlock.toString(), R"([print data="text"])");
    EXPECT_EQ(loaded.currentBlock.line, 9);
    EXPECT_EQ(loaded.runState, CTolvane::STATUS_CLICK_WAIT);
}

TEST(Caret, ReadsWaitUntilOfOlderSaves) {
    CWriter old([](CSerializer& s) {
        s.writeInt(4, 1);
        s.writeString("a.iet", 3);
        s.writeInt(777, 5);
    });
    Caret loaded = readBack<Caret>(archive(old));
    EXPECT_EQ(loaded.waitUntil, 777u);
    EXPECT_EQ(loaded.runState, CTolvane::STATUS_WAITING);
    EXPECT_EQ(loaded.file, "a.iet");
    EXPECT_EQ(loaded.index, 0);
}

TEST(Caret, SavedCopiesAreIndependent) {
    Caret caret("a.iet", 1);
    caret.pendingBlocks.push_back(CScriptBlock("x"));
    Caret copy = caret;
    caret.pendingBlocks.clear();
    caret.index = 2;
    EXPECT_EQ(copy.pendingBlocks.size(), 1u);
    EXPECT_EQ(copy.index, 1);
}

} // namespace
} // namespace tolvane
