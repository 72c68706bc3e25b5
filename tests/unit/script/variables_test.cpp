#include "script/variables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace tolvane;

TEST(Variables, MissingNamesReadAsDefaults) {
    CVariables variables;
    EXPECT_EQ(variables.find("x"), nullptr);
    EXPECT_EQ(variables.getInt("x"), 0);
    EXPECT_EQ(variables.getString("x"), "");
    EXPECT_EQ(variables.size(), 0u); // reading creates nothing
}

TEST(Variables, SetCreatesAndConverts) {
    CVariables variables;
    EXPECT_FALSE(variables.setString("hex", "0x1F"));
    EXPECT_FALSE(variables.setInt("n", -7));
    EXPECT_EQ(variables.getInt("hex"), 31);
    EXPECT_EQ(variables.getString("n"), "-7");
    variables.setString("n", "abc"); // a set replaces the kind too
    EXPECT_TRUE(variables.find("n")->isString());
    EXPECT_EQ(variables.getInt("n"), 0);
}

// Names are bytes compared exactly; a dot has no meaning except to deletion.
TEST(Variables, NamesAreExact) {
    CVariables variables;
    variables.setInt("A", 1);
    variables.setInt("a", 2);
    variables.setInt("a.", 3);
    EXPECT_EQ(variables.getInt("A"), 1);
    EXPECT_EQ(variables.getInt("a"), 2);
    EXPECT_EQ(variables.getInt("a."), 3);
    EXPECT_EQ(variables.find(" a"), nullptr);
}

TEST(Variables, DeletionOfANameThenItsFamily) {
    CVariables variables;
    for (const char* name : {"a", "a.0", "a.size", "ab", "b.a.1"}) variables.setInt(name, 1);
    variables.erase("a"); // the exact name only
    EXPECT_EQ(variables.find("a"), nullptr);
    EXPECT_NE(variables.find("a.0"), nullptr);
    EXPECT_NE(variables.find("a.size"), nullptr);
    variables.erase("a"); // now the "a." family
    EXPECT_EQ(variables.find("a.0"), nullptr);
    EXPECT_EQ(variables.find("a.size"), nullptr);
    EXPECT_NE(variables.find("ab"), nullptr);
    EXPECT_NE(variables.find("b.a.1"), nullptr);
    variables.erase("nothing");
    EXPECT_EQ(variables.size(), 2u);
    variables.erase("");
    EXPECT_EQ(variables.size(), 0u);
}

// Erasing a list of names at once leaves what erasing them one by one leaves: names that exist go alone,
// the others take their families, deeper names and names the list repeats included.
TEST(Variables, ErasingSeveralNamesAtOnceEndsAsOneByOne) {
    const std::vector<std::string> stored = {"a",   "a.0",   "a.b",   "a.b.c",   "ab",
                                             "b.x", "b.x.y", "c.d.e", "s.lp64.x"};
    const std::vector<std::vector<std::string>> lists = {
        {"a"},        {"a", "a"}, {"a.b", "a"},     {"b", "b.x"}, {"b.x", "b"},
        {"c", "c.d"}, {"c.d"},    {"s.lp64", "zz"}, {"b", ""},    {}};
    for (const auto& names : lists) {
        CVariables oneByOne, atOnce;
        for (const std::string& name : stored) {
            oneByOne.setInt(name, 1);
            atOnce.setInt(name, 1);
        }
        for (const std::string& name : names) oneByOne.erase(name);
        atOnce.eraseEach(names);
        std::set<std::string> left, expected;
        for (const auto& entry : atOnce.all()) left.insert(entry.first);
        for (const auto& entry : oneByOne.all()) expected.insert(entry.first);
        EXPECT_EQ(left, expected) << names.size() << " names starting with "
                                  << (names.empty() ? "" : names[0]);
    }
}

// Expressions hold pointers to variables while they create others.
TEST(Variables, PointersSurviveGrowth) {
    CVariables variables;
    variables.setInt("keep", 5);
    CVariant* keep = variables.find("keep");
    for (int i = 0; i < 5000; ++i) variables.setInt("v" + std::to_string(i), i);
    EXPECT_EQ(variables.find("keep"), keep);
    EXPECT_EQ(keep->getInt(), 5);
}
