#include "script/tolvane_variables.h"

#include "core/serializer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

std::shared_ptr<CMemory> saveStore(CTolvaneVariables& store, bool untagged) {
    CSerializer writer;
    writer.setUntagged(untagged);
    store.save(writer);
    return writer.finish();
}

void loadStore(CTolvaneVariables& store, std::shared_ptr<CMemory> memory, bool untagged) {
    CSerializer reader;
    reader.setUntagged(untagged);
    reader.beginRead(std::move(memory));
    store.load(reader);
}

} // namespace

TEST(TolvaneVariables, GlobalsChangedOnlyOnARealChange) {
    CTolvaneVariables store;
    EXPECT_FALSE(store.isGlobalsChanged());
    store.setInt("x", 1);
    store.setString("s.a", "1");
    store.setString("t.b", "1");
    EXPECT_FALSE(store.isGlobalsChanged());

    store.setInt("g.x", 1); // created
    EXPECT_TRUE(store.isGlobalsChanged());
    store.setGlobalsChanged(false);
    store.setInt("g.x", 1);
    store.setString("g.x", "1");
    EXPECT_FALSE(store.isGlobalsChanged());
    store.setInt("g.x", 2);
    EXPECT_TRUE(store.isGlobalsChanged());

    store.setGlobalsChanged(false);
    EXPECT_EQ(store.evaluate("g.new + 1"), "1"); // reading a missing global creates it
    EXPECT_NE(store.find("g.new"), nullptr);
    EXPECT_TRUE(store.isGlobalsChanged());

    // A deleted global must be written out as much as a changed one.
    store.setGlobalsChanged(false);
    store.erase("g.missing");
    EXPECT_FALSE(store.isGlobalsChanged());
    store.erase("g.x");
    EXPECT_TRUE(store.isGlobalsChanged());
    store.setGlobalsChanged(false);
    store.erase("g");
    EXPECT_TRUE(store.isGlobalsChanged());
    EXPECT_EQ(store.find("g.new"), nullptr);

    // Erasing several names at once judges the globals as erasing them one by one.
    store.setInt("g.y", 1);
    store.setInt("s.lp64", 1);
    store.setGlobalsChanged(false);
    store.eraseEach({"s.lp64", "s.gone", "g.missing"});
    EXPECT_FALSE(store.isGlobalsChanged());
    EXPECT_EQ(store.find("s.lp64"), nullptr);
    store.eraseEach({"s.gone", "g.y"});
    EXPECT_TRUE(store.isGlobalsChanged());
}

TEST(TolvaneVariables, AnEqualValueKeepsTheStoredKind) {
    CTolvaneVariables store;
    store.setString("t", "5");
    store.setInt("t", 5);
    EXPECT_TRUE(store.find("t")->isString());
    store.setInt("i", 5);
    store.setString("i", "5");
    EXPECT_FALSE(store.find("i")->isString());
    store.setString("z", "05"); // a number equal to 5, so left as it is
    store.setInt("z", 5);
    EXPECT_EQ(store.getString("z"), "05");
    store.setString("w", "5 "); // no number: the integer replaces it
    store.setInt("w", 5);
    EXPECT_FALSE(store.find("w")->isString());
}

TEST(TolvaneVariables, CallsPushFramesAndReturnsPopThem) {
    CTolvaneVariables store;
    store.addQuoteChar('\'');
    EXPECT_EQ(store.innermostFrame(), nullptr);
    store.setString("a", "global");

    store.pushLocalFrame(); // a call
    CTolvaneVariables* outer = store.innermostFrame();
    ASSERT_NE(outer, nullptr);
    outer->setString("a", "local");
    EXPECT_EQ(store.getString("a"), "local");
    EXPECT_EQ(store.evaluate("a + '!'"), "local!");
    store.setString("a", "written"); // a plain set goes to the store, hidden while the frame has a
    EXPECT_EQ(store.getString("a"), "local");
    EXPECT_EQ(outer->getString("a"), "local");

    // A missing name read inside a call is created in the store, not in the frame.
    EXPECT_EQ(store.evaluate("m + 1"), "1");
    EXPECT_EQ(outer->find("m"), nullptr);

    store.pushLocalFrame(); // a nested call: outer frames are never consulted
    EXPECT_EQ(store.getString("a"), "written");
    EXPECT_EQ(store.localFrameCount(), 2u);

    store.popLocalFrame(); // returns
    EXPECT_EQ(store.innermostFrame(), outer);
    EXPECT_EQ(store.getString("a"), "local");
    store.popLocalFrame();
    EXPECT_EQ(store.getString("a"), "written");
    EXPECT_NE(store.find("m"), nullptr);
    store.popLocalFrame(); // none left: nothing happens
    EXPECT_EQ(store.localFrameCount(), 0u);
}

TEST(TolvaneVariables, DeletionAndClearingKeepTheirNameSpaces) {
    CTolvaneVariables store;
    for (const char* name : {"s.a", "g.b", "t.c", "d", "e.0"}) store.setInt(name, 1);
    store.pushLocalFrame();
    store.innermostFrame()->setInt("local", 1);

    store.clearLocal();
    EXPECT_NE(store.find("s.a"), nullptr);
    EXPECT_NE(store.find("g.b"), nullptr);
    EXPECT_EQ(store.find("t.c"), nullptr);
    EXPECT_EQ(store.find("d"), nullptr);
    EXPECT_EQ(store.find("e.0"), nullptr);
    EXPECT_NE(store.find("local"), nullptr);

    store.erase("");
    EXPECT_NE(store.find("s.a"), nullptr);
    EXPECT_EQ(store.find("g.b"), nullptr);
    EXPECT_EQ(store.localFrameCount(), 1u);
    EXPECT_NE(store.find("local"), nullptr);
}

TEST(TolvaneVariables, SaveAndLoadRoundTrip) {
    for (bool untagged : {false, true}) {
        SCOPED_TRACE(untagged ? "untagged" : "tagged");
        CTolvaneVariables store;
        store.addQuoteChar('\'');
        store.addQuoteChar('"');
        store.setInt("x", 7);
        store.setString("name.0", "hello");
        store.setString("empty", "");
        store.setString("s.sys", "1");
        store.setString("g.glob", "1");
        store.setString("t.tmp", "1");
        store.pushLocalFrame();
        store.innermostFrame()->setString("p", "outer");
        store.pushLocalFrame();
        store.innermostFrame()->setInt("q", -3);
        auto saved = saveStore(store, untagged);

        CTolvaneVariables loaded;
        loaded.setString("g.keep", "g");
        loaded.setString("s.keep", "s");
        loaded.setString("t.drop", "t");
        loaded.setString("drop", "d");
        loaded.pushLocalFrame();
        loaded.setGlobalsChanged(false);
        loadStore(loaded, saved, untagged);

        // Integers come back as their decimal texts.
        ASSERT_NE(loaded.find("x"), nullptr);
        EXPECT_TRUE(loaded.find("x")->isString());
        EXPECT_EQ(loaded.getString("x"), "7");
        EXPECT_EQ(loaded.getInt("x"), 7);
        EXPECT_EQ(loaded.getString("name.0"), "hello");
        EXPECT_NE(loaded.find("empty"), nullptr);
        // "g.", "s." and "t." are not in a slot; the loading store's globals and system variables stay.
        EXPECT_EQ(loaded.find("s.sys"), nullptr);
        EXPECT_EQ(loaded.find("g.glob"), nullptr);
        EXPECT_EQ(loaded.find("t.tmp"), nullptr);
        EXPECT_EQ(loaded.getString("g.keep"), "g");
        EXPECT_EQ(loaded.getString("s.keep"), "s");
        EXPECT_EQ(loaded.find("t.drop"), nullptr);
        EXPECT_EQ(loaded.find("drop"), nullptr);
        EXPECT_FALSE(loaded.isGlobalsChanged());

        ASSERT_EQ(loaded.localFrameCount(), 2u);
        EXPECT_EQ(loaded.getString("q"), "-3");
        EXPECT_EQ(loaded.find("p"), nullptr); // only the innermost frame is read
        loaded.popLocalFrame();
        EXPECT_EQ(loaded.getString("p"), "outer");

        EXPECT_EQ(loaded.getQuoteChars(), store.getQuoteChars());
        EXPECT_EQ(loaded.evaluate("\"a\" + 'b'"), "ab");
    }
}

// Frames never hold frames; a saved graph that claims otherwise is read without them.
TEST(TolvaneVariables, FramesInsideFramesAreNotRestored) {
    for (bool untagged : {false, true}) {
        CTolvaneVariables store;
        store.pushLocalFrame();
        store.innermostFrame()->setString("a", "1");
        store.innermostFrame()->pushLocalFrame();
        store.innermostFrame()->innermostFrame()->pushLocalFrame();
        store.pushLocalFrame();
        store.innermostFrame()->setString("b", "2");
        auto saved = saveStore(store, untagged);

        CTolvaneVariables loaded;
        loadStore(loaded, saved, untagged);
        ASSERT_EQ(loaded.localFrameCount(), 2u);
        EXPECT_EQ(loaded.innermostFrame()->localFrameCount(), 0u);
        EXPECT_EQ(loaded.getString("b"), "2");
    }
}

// Damaged saves (cut short or overwritten) load what they can and never crash: one damaged byte or one cut
// spoils at most the one variable it falls in, and a tagged save cut short has lost its directory (the last
// word), so none of its variables comes back.
TEST(TolvaneVariables, DamagedSavesLoadSafely) {
    CTolvaneVariables store;
    store.addQuoteChar('\'');
    for (int i = 0; i < 20; ++i) store.setString("v" + std::to_string(i), std::string(i, 'x'));
    for (int f = 0; f < 3; ++f) {
        store.pushLocalFrame();
        store.innermostFrame()->setInt("f", f);
    }
    struct SOutcome {
        int restored = 0; // variables with their saved value
        int wrong = 0;    // variables with another value
    };
    auto outcomeOf = [](CTolvaneVariables& loaded) {
        SOutcome outcome;
        for (int i = 0; i < 20; ++i) {
            CVariant* value = loaded.find("v" + std::to_string(i));
            if (!value) continue;
            ++(value->getString() == std::string(i, 'x') ? outcome.restored : outcome.wrong);
        }
        return outcome;
    };
    for (bool untagged : {false, true}) {
        SCOPED_TRACE(untagged ? "untagged" : "tagged");
        auto saved = saveStore(store, untagged);
        const std::vector<uint8_t> bytes(saved->getData(), saved->getData() + saved->getSize());
        {
            CTolvaneVariables loaded;
            loadStore(loaded, std::make_shared<CMemory>(bytes.data(), (uint32_t)bytes.size()), untagged);
            EXPECT_EQ(outcomeOf(loaded).restored, 20);
            ASSERT_EQ(loaded.localFrameCount(), 3u);
            EXPECT_EQ(loaded.innermostFrame()->getString("f"), "2");
        }
        for (uint32_t cut = 0; cut < bytes.size(); ++cut) {
            CTolvaneVariables loaded;
            loadStore(loaded, std::make_shared<CMemory>(bytes.data(), cut), untagged);
            const SOutcome outcome = outcomeOf(loaded);
            EXPECT_LE(outcome.wrong, 1) << "cut at " << cut;
            if (!untagged) {
                EXPECT_EQ(outcome.restored + outcome.wrong, 0) << "cut at " << cut;
            }
            EXPECT_LE(loaded.localFrameCount(), 3u) << "cut at " << cut;
        }
        for (size_t at = 0; at < bytes.size(); ++at) {
            std::vector<uint8_t> damaged = bytes;
            damaged[at] ^= 0xFF;
            CTolvaneVariables loaded;
            loadStore(loaded, std::make_shared<CMemory>(damaged.data(), (uint32_t)damaged.size()), untagged);
            EXPECT_LE(outcomeOf(loaded).wrong, 1) << "byte " << at;
        }
    }
}
