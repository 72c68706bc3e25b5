// The file tag: copying out of the game data, deleting, and its two failure messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/engine_harness.h"

namespace tolvane {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

TEST(EngineFileTag, CopiesInPiecesIntoNewFoldersAndDeletes) {
    CEngineHarness h;
    // Larger than two copy pieces, with a pattern that shows a piece out of place.
    std::string big(3000000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 7 + i / 1048576);
    h.writeFile("data/big.bin", big);
    h.writeFile("gone.txt", "x");
    h.writeFile("main.iet", "[file command=copy src=data/big.bin dst=out/deep/copy.bin]\n"
                            "[file command=delete target=gone.txt]\n"
                            "[file command=clear_cache]\n"
                            "[file command=unknown]\n"
                            "[exit]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    EXPECT_TRUE(h.runToExit(1));
    EXPECT_TRUE(h.log.empty()) << h.logText();
    EXPECT_EQ(readAll(h.getFolder() + "/out/deep/copy.bin"), big);
    EXPECT_FALSE(exists(h.getFolder() + "/gone.txt"));
}

TEST(EngineFileTag, ReportsAMissingSourceAndAnUnwritableTarget) {
    CEngineHarness h;
    h.writeFile("a.txt", "a");
    h.writeFile("blocker", "a file where a folder would have to be");
    h.writeFile("main.iet", "[file command=copy src=missing.txt dst=b.txt]\n"
                            "[file command=copy src=a.txt dst=blocker/b.txt]\n"
                            "[exit]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    EXPECT_TRUE(h.runToExit(1));
    EXPECT_EQ(h.log, (std::vector<std::string>{
                         "main.iet(1): [file command=\"copy\" dst=\"b.txt\" src=\"missing.txt\"] "
                         "ファイルが見つかりません。",
                         "main.iet(2): [file command=\"copy\" dst=\"blocker/b.txt\" src=\"a.txt\"] "
                         "書き込み先ファイルが作成できません。"}));
    EXPECT_FALSE(exists(h.getFolder() + "/b.txt"));
}

} // namespace
} // namespace tolvane
