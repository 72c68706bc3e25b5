// The debug server built as the application builds it, over a real stage whose message layers draw a
// pre-rendered font: "memory_layer" counts the glyph atlas, "font_cache" writes the glyph cache into the
// game folder, and the Lua host's restoreFontCache fills the cache from such a folder, or says why not.
#include "core/char_code.h"
#include "lua/lua_host.h"
#include "script/script_block.h"
#include "tests/support/debug_client.h"
#include "tests/support/lua_harness.h"
#include "tests/support/stage_fixture.h"
#include "text/font_cache.h"
#include "tools/rft_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tolvane {
namespace {

namespace rft = rftbuilder;

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

class DebugInspectionTest : public CStageFixture {
protected:
    void SetUp() override {
        CStageFixture::SetUp();
        harness.luaOverride = lua;
        defineEngineSetter(*lua);
        harness.adjustServices = [this](SEngineServices& services) {
            addDebugServer(services, stage, harness.modules);
        };
    }

    // Boots a game that prints text in a pre-rendered font and starts the debug server.
    void start(const std::string& text) {
        rft::Options options;
        options.magic = "rft3";
        options.header = rft::makeHeader(false, false);
        harness.writeFile("fix_20.rft", rft::fixedAdvanceFont(options, 10, 20, rft::asciiCodes()));
        port = freeDebugPort();
        ASSERT_NE(port, 0);
        harness.writeFile("main.iet", "[&linetag allow=0][fontdefault face=fix size=20 left=0 top=0 width=60 "
                                      "height=40]\n[fontinit]\n" +
                                          text + "[debug server=" + std::to_string(port) + "][stop]\n");
        ASSERT_FALSE(harness.boot());
        harness.frames(2);
        // The game folder has no index page: the address names the variables page.
        const auto lines = harness.logLinesWith("http://127.0.0.1:" + std::to_string(port) + "/var?token=");
        ASSERT_EQ(lines.size(), 1u) << harness.logText();
        token = tokenOfUrl(lines[0]);
    }

    // A page, answered by the engine's own frame steps.
    SDebugReply get(const std::string& target) {
        return debugGet(port, token, target, [this] { harness.frame(); });
    }

    CFontCache& fonts() { return *harness.modules.fontCache; }

    std::shared_ptr<CLua> lua = makeLuaHost();
    uint16_t port = 0;
    std::string token;
};

TEST_F(DebugInspectionTest, TheGlyphCacheIsReportedWrittenAndRestored) {
    start("AB");
    ASSERT_TRUE(harness.modules.fontCache);
    ASSERT_GE(fonts().glyphCache.size(), 2u);

    const SDebugReply memory = get("/memory_layer");
    ASSERT_EQ(memory.status, "200");
    const std::string atlasLine = memory.body.substr(memory.body.rfind('\n', memory.body.size() - 2) + 1);
    EXPECT_EQ(atlasLine, std::to_string(4 * 512 * 512) + "\n") << memory.body;

    const SDebugReply written = get("/font_cache");
    EXPECT_EQ(written.status, "200");
    EXPECT_EQ(written.body, "");
    const std::string folder = harness.getFolder() + "/_font_cache/";
    EXPECT_FALSE(readFile(folder + "0.png").empty());
    EXPECT_FALSE(readFile(folder + "index.dat").empty());

    // What the page wrote fills an emptied cache again, and the same text then draws without rasterising.
    const size_t saved = fonts().glyphCache.size();
    fonts().glyphCache.clear();
    runWithEngine(*lua, "engine:restoreFontCache('_font_cache/')");
    EXPECT_EQ(fonts().glyphCache.size(), saved);
    const uint64_t rasterised = fonts().rasterisedGlyphs;
    CScriptBlock print("print");
    print.parameters = {{"data", "BA"}};
    harness.engine().dispatchTag(print, CTolvane::EDispatch::kLive);
    harness.frames(2);
    EXPECT_EQ(fonts().rasterisedGlyphs, rasterised);
}

TEST_F(DebugInspectionTest, AMissingOrDamagedFolderIsLoggedAndRestoresNothing) {
    start("AB");
    ASSERT_FALSE(fonts().saveFontCache("good/", CharCodeKind));
    const std::string index = readFile(harness.getFolder() + "/good/index.dat");
    harness.writeFile("garbage/index.dat", "not an index at all");
    harness.writeFile("cut/index.dat", index.substr(0, index.size() / 2));
    harness.writeFile("badpage/0.png", "not a picture");
    harness.writeFile("badpage/index.dat", index);
    const struct {
        const char* folder;
        const char* line;
    } cases[] = {
        {"nothing/", "nothing/index.dat is missing"},
        {"garbage/", "garbage/index.dat is damaged"},
        {"cut/", "cut/index.dat is damaged"},
        // The glyphs of the page that does not decode are skipped: none is left without its pixels.
        {"badpage/", "badpage/0.png does not decode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fonts().glyphCache.clear();
        runWithEngine(*lua, std::string("engine:restoreFontCache('") + c.folder + "')");
        EXPECT_EQ(harness.logLinesWith(c.line).size(), 1u) << harness.logText();
        EXPECT_TRUE(fonts().glyphCache.empty());
    }
    // The engine goes on: the page still answers.
    EXPECT_EQ(get("/var/s.status.automode").status, "200");
}

} // namespace
} // namespace tolvane
