/*
 * Checks parseCommandLine against a table of texts and the maps they should give, and that
 * joinArguments quotes words so parsing returns them unchanged.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using Map = std::map<std::string, std::string>;

struct SCase {
    const char* text;
    Map expected;
};

TEST(CommandLine, FormsOfKeysValuesAndBareWords) {
    // As the cases show: a - or / starts a key, a following plain word is its value, other words
    // are numbered from 0, quotes of either kind keep spaces, tabs do not split, and the last
    // repeat of a key wins.
    const SCase cases[] = {
        {"", {}},
        {"   ", {}},
        {"-a -b value", {{"a", ""}, {"b", "value"}}},
        {"/fsr", {{"fsr", ""}}},
        {"first second", {{"0", "first"}, {"1", "second"}}},
        {"-title \"a  b\" /x 'c d'", {{"title", "a  b"}, {"x", "c d"}}},
        {"-k 1 -k 2", {{"k", "2"}}},
        {"word -", {{"0", "word"}, {"", ""}}},
        {"-a\tb c", {{"a\tb", "c"}}},
        {"\"quoted bare\" -s", {{"0", "quoted bare"}, {"s", ""}}},
        {"-open \"never closed", {{"open", "never closed"}}},
        {"/p   /s", {{"p", ""}, {"s", ""}}},
    };
    for (const SCase& c : cases) {
        Map map;
        parseCommandLine(c.text, map);
        EXPECT_EQ(map, c.expected) << "text: " << c.text;
    }
}

TEST(CommandLine, JoinedArgumentsReadBackAsTheSameValues) {
    Map map;
    parseCommandLine(joinArguments({"-name", "two words", "-q", "say \"hi\" now", "bare"}), map);
    EXPECT_EQ(map, (Map{{"name", "two words"}, {"q", "say \"hi\" now"}, {"0", "bare"}}));
}

} // namespace
} // namespace tolvane
