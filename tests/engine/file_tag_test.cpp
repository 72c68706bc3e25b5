// The file tag: copying out of the game data, deleting, and its two failure messages.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/support/engine_harness.h"
#include "tests/support/process_settings_scope.h"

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

// A copy cut short (here by a file-size limit, as a full disk would) leaves the old file whole: over a save,
// the save still loads.
TEST(EngineFileTag, ACopyCutShortLeavesTheOldFileWhole) {
    CEngineHarness h;
    h.writeFile("data/big.bin", std::string(3000000, 'n'));
    h.writeFile("slot2.dat", "the old save");
    h.writeFile("main.iet", "[file command=copy src=data/big.bin dst=slot2.dat]\n[exit]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limited = previous;
    limited.rlim_cur = 2000000;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool exited = h.runToExit(1);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(exited);
    EXPECT_EQ(readAll(h.getFolder() + "/slot2.dat"), "the old save");
    ASSERT_EQ(h.log.size(), 1u) << h.logText();
    EXPECT_NE(h.log[0].find("書き込み先ファイルに書き込めません。"), std::string::npos) << h.log[0];
}

// Scripts may build paths from player text: writing or deleting outside the game folder is refused.
TEST(EngineFileTag, PathsThatLeaveTheGameFolderAreRefused) {
    CEngineHarness h;
    const std::string folder = h.getFolder();
    const std::string outside = folder + "-victim.txt"; // beside the game folder
    const std::string outsideName = outside.substr(outside.rfind('/') + 1);
    { std::ofstream(outside) << "not the game's"; }
    h.writeFile("a.txt", "a");
    h.writeFile("main.iet", "[file command=copy src=a.txt dst=../" + outsideName +
                                "]\n"
                                "[file command=copy src=a.txt dst=sub/../../" +
                                outsideName +
                                "]\n"
                                "[file command=copy src=a.txt dst=" +
                                outside +
                                "]\n"
                                "[file command=delete target=../" +
                                outsideName +
                                "]\n"
                                "[file command=delete target=" +
                                outside +
                                "]\n"
                                "[file command=copy src=a.txt dst=sub/../inside.txt]\n"
                                "[file command=copy src=a.txt dst=" +
                                folder +
                                "/inside2.txt]\n"
                                "[exit]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    EXPECT_TRUE(h.runToExit(1));
    EXPECT_EQ(readAll(outside), "not the game's");
    std::remove(outside.c_str());
    ASSERT_EQ(h.log.size(), 5u) << h.logText();
    for (const std::string& line : h.log)
        EXPECT_NE(line.find("ゲームフォルダの外のファイルは扱えません。"), std::string::npos) << line;
    EXPECT_EQ(readAll(folder + "/inside.txt"), "a") << "a path that stays inside is taken";
    EXPECT_EQ(readAll(folder + "/inside2.txt"), "a");
}

// A folder beside the game folder, holding files that are not the game's; gone with the test.
class COutsideFolder {
public:
    COutsideFolder() {
        char pattern[] = "/tmp/tolvane_outside_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~COutsideFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

bool isLink(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A game may ship symbolic links: one that leads out of the game folder takes the file tag no further than
// a "..": the paths are judged where they lead. Links that stay inside, and the save folder wherever it
// lies, are written as before; deleting a link takes the link away, never the file it leads to.
TEST(EngineFileTag, LinksThatLeadOutOfTheGameFolderAreRefused) {
    CEngineHarness h;
    CProcessSettingsScope settings;
    COutsideFolder outside;
    COutsideFolder saves;
    const std::string game = h.getFolder();
    { std::ofstream(outside.path + "/v3.txt") << "not the game's"; }
    h.writeFile("a.txt", "a");
    h.writeFile("sub/keep.txt", "k");
    ASSERT_EQ(symlink(outside.path.c_str(), (game + "/link").c_str()), 0);
    ASSERT_EQ(symlink((outside.path + "/v3.txt").c_str(), (game + "/v3link").c_str()), 0);
    ASSERT_EQ(symlink("sub", (game + "/inside").c_str()), 0);
    ASSERT_EQ(symlink(saves.path.c_str(), (game + "/savelink").c_str()), 0);
    settings.setString("SaveDataPath", game + "/savelink");

    const std::string refused[] = {
        "[file command=copy src=a.txt dst=link/c3.txt]",
        "[file command=copy src=a.txt dst=link\\\\c3.txt]",
        "[file command=copy src=a.txt dst=LINK/c3.txt]", // the case-blind lookup finds the link
        "[file command=copy src=a.txt dst=link/new/c3.txt]",
        "[file command=copy src=a.txt dst=missing/../link/c3.txt]",
        "[file command=copy src=a.txt dst=v3link]", // a link as the destination leads out
        "[file command=copy src=a.txt dst=link/..]",
        "[file command=delete target=link/v3.txt]",
        "[file command=delete target=link\\\\v3.txt]",
        "[file command=delete target=inside/../link/v3.txt]",
    };
    // A '\' is written "\\" in a scenario.
    std::string script;
    for (const std::string& line : refused) script += line + "\n";
    script += "[file command=copy src=a.txt dst=inside/c.txt]\n"
              "[file command=copy src=a.txt dst=inside\\\\..\\\\sub\\\\d.txt]\n"
              "[file command=copy src=a.txt dst=savelink/s.txt]\n"
              "[file command=copy src=a.txt dst=" +
              saves.path +
              "/t.txt]\n"
              "[file command=delete target=v3link]\n"
              "[exit]\n";
    h.writeFile("main.iet", script);
    ASSERT_FALSE(h.boot("main.iet", 1));
    EXPECT_TRUE(h.runToExit(1));

    EXPECT_EQ(h.logLinesWith("ゲームフォルダの外のファイルは扱えません。").size(), std::size(refused))
        << h.logText();
    EXPECT_EQ(h.log.size(), std::size(refused)) << h.logText();
    EXPECT_EQ(readAll(outside.path + "/v3.txt"), "not the game's");
    EXPECT_FALSE(exists(outside.path + "/c3.txt"));
    EXPECT_FALSE(exists(outside.path + "/new"));
    EXPECT_EQ(readAll(game + "/sub/c.txt"), "a");
    EXPECT_EQ(readAll(game + "/sub/d.txt"), "a");
    EXPECT_EQ(readAll(saves.path + "/s.txt"), "a");
    EXPECT_EQ(readAll(saves.path + "/t.txt"), "a");
    EXPECT_FALSE(isLink(game + "/v3link")) << "the link itself is deleted";
    EXPECT_TRUE(isLink(game + "/link"));
}

} // namespace
} // namespace tolvane
