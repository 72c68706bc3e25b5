/*
 * Tests the process-wide store of named values, each an int, bool, string or string map. The
 * fixture destroys the singleton before and after each test, so every test starts with an empty
 * store. Typed getters return a default for a missing name. The two-argument get overloads fill an
 * out parameter and return true when the name is missing and false when it is found.
 */
#include "core/dynamic_variables.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

class DynamicVariablesTest : public ::testing::Test {
protected:
    void SetUp() override { CDynamicVariables::destroyInstance(); }
    void TearDown() override { CDynamicVariables::destroyInstance(); }
    CDynamicVariables& store() { return *CDynamicVariables::getInstance(); }
};

// A missing name leaves the out parameter untouched, so a caller must set its default before
// calling get.
TEST_F(DynamicVariablesTest, MissingNamesGiveDefaultsAndLeaveOutParametersAlone) {
    EXPECT_EQ(store().getInt("none"), 0);
    EXPECT_FALSE(store().getBool("none"));
    EXPECT_EQ(store().getString("none"), "");
    std::string text = "before";
    EXPECT_TRUE(store().get("none", text));
    EXPECT_EQ(text, "before");
    CDynamicVariables::StringMap map{{"k", "v"}};
    EXPECT_TRUE(store().get("none", map));
    EXPECT_EQ(map.size(), 1u);
}

TEST_F(DynamicVariablesTest, EachKindReadsBackAsStored) {
    store().setInt("ini.Width", -1280);
    store().setBool("ini.NoSave", true);
    store().setString("GameDataPath", "/games/x/");
    store().setStringMap("ApplicationArguments", {{"a", "1"}, {"b", "2"}});
    EXPECT_EQ(store().getInt("ini.Width"), -1280);
    EXPECT_TRUE(store().getBool("ini.NoSave"));
    EXPECT_EQ(store().getString("GameDataPath"), "/games/x/");
    std::string text;
    EXPECT_FALSE(store().get("GameDataPath", text));
    EXPECT_EQ(text, "/games/x/");

    // A found map replaces the out map whole: the stale key is gone and "a" takes the stored
    // value, with no merging.
    CDynamicVariables::StringMap map{{"stale", "entry"}, {"a", "old"}};
    EXPECT_FALSE(store().get("ApplicationArguments", map));
    EXPECT_EQ(map, (CDynamicVariables::StringMap{{"a", "1"}, {"b", "2"}}));
    // Names are compared byte for byte.
    EXPECT_EQ(store().getInt("ini.width"), 0);
}

// Reading a value as another kind throws boost::bad_any_cast instead of converting it. A later set
// of another kind under the same name replaces the old kind, as "flag" shows.
TEST_F(DynamicVariablesTest, ReadingAnotherKindRaisesBadAnyCast) {
    store().setString("text", "5");
    EXPECT_THROW(store().getInt("text"), boost::bad_any_cast);
    store().setStringMap("map", {});
    std::string text;
    EXPECT_THROW(store().get("map", text), boost::bad_any_cast);
    CDynamicVariables::StringMap map;
    EXPECT_THROW(store().get("text", map), boost::bad_any_cast);
    EXPECT_THROW(store().getBool("text"), boost::bad_any_cast);

    store().setInt("flag", 1);
    store().setBool("flag", true);
    EXPECT_TRUE(store().getBool("flag"));
    EXPECT_THROW(store().getInt("flag"), boost::bad_any_cast);
}

TEST_F(DynamicVariablesTest, DestroyInstanceStartsAnEmptyStore) {
    store().setInt("n", 3);
    CDynamicVariables::destroyInstance();
    EXPECT_EQ(store().getInt("n"), 0);
    std::string text = "kept";
    EXPECT_TRUE(store().get("n", text));
}

} // namespace
} // namespace tolvane
