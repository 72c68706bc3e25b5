// What a tag declares in its table row beside its handler: the kinds of saved record a load may replay it
// from, and its secret parameters. The save data and the log ask the registry for them, so a row is the one
// place that says them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "save/engine_save_host.h"
#include "save/save_data.h"
#include "script/tag_context.h"
#include "script/tag_registry.h"
#include "tests/support/engine_harness.h"

namespace tolvane {
namespace {

class CProbeTags {
public:
    std::vector<std::string> runs; // "live a", "replay a"

    bool tagProbe(ITagContext&, CScriptBlock& block, bool replay) {
        runs.push_back((replay ? "replay " : "live ") + block.getParameter("id"));
        return false;
    }
};

TEST(TagRows, DeclaredReplayKindsAndSecretsAreWhatTheSaveDataAndTheLogSee) {
    CEngineHarness h;
    auto probes = std::make_shared<CProbeTags>();
    auto host = std::make_shared<CEngineSaveHost>(h.lua, h.input);
    auto saveData = std::make_shared<CSaveData>(*host);
    h.saveDataOverride = saveData;
    h.adjustServices = [probes](SEngineServices& services) {
        services.tagModules.push_back([probes](CTagRegistry& registry) {
            using T = CProbeTags;
            static const CTagRegistry::SMemberEntry<T> kTable[] = {
                {"probe", "id word other", &T::tagProbe, ETagRecord::kReplaceLayer, ERecordKind::kLayer,
                 STagSecrets{{"word"}}},
                // Declares no replay kind: its record is kept, but a load must not run it.
                {"unreplayed", "id word", &T::tagProbe, ETagRecord::kReplaceLayer},
            };
            registry.addTable(probes, kTable);
        });
    };
    host->attach(&h.engine());
    h.writeFile("main.iet", "[probe id=a word=hunter2 other=plain]\n"
                            "[unreplayed id=b word=visible]\n"
                            "[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frames(2);

    const std::string trace = h.logText();
    EXPECT_EQ(trace.find("hunter2"), std::string::npos) << trace;
    EXPECT_NE(trace.find("word=\"***\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("other=\"plain\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("word=\"visible\""), std::string::npos) << "only the row that declares it hides it";

    EXPECT_TRUE(host->mayReplay(ERecordKind::kLayer, "probe"));
    EXPECT_FALSE(host->mayReplay(ERecordKind::kPage, "probe"));
    EXPECT_FALSE(host->mayReplay(ERecordKind::kLayer, "unreplayed"));

    const auto snapshot = saveData->saveToMemory();
    ASSERT_TRUE(snapshot);
    h.log.clear();
    ASSERT_FALSE(saveData->loadFromMemory(snapshot));
    EXPECT_EQ(probes->runs, (std::vector<std::string>{"live a", "live b", "replay a"}));
    EXPECT_EQ(h.logLinesWith("cannot hold").size(), 1u) << h.logText();
    EXPECT_EQ(h.logText().find("hunter2"), std::string::npos) << h.logText();
}

// The kinds of record each tag was replayed from before the rows declared them: every tag of the standard
// modules declares exactly these, no more and no fewer.
TEST(TagRows, TheStandardTagsDeclareTheReplayKindsTheyAlwaysHad) {
    const std::map<ERecordKind, std::set<std::string>> expected = {
        {ERecordKind::kPage,
         {"print", "rt", "font", "/font", "fontinit", "scein", "sceout", "prohibit", "indent", "indentmodify",
          "wordparts", "ruby", "/ruby", "link", "/link", "voice", "/voice"}},
        {ERecordKind::kProhibit, {"prohibit"}},
        {ERecordKind::kIndent, {"indent", "wordparts"}},
        {ERecordKind::kLayer,
         {"lyc",         "lyprop",    "lyshader",     "lyevent",         "lydrag",        "lyedit",
          "lytween",     "anime",     "video",        "setonclick",      "setonrollover", "setonrollout",
          "setondragin", "setondrag", "setondragout", "delonclick",      "delonrollover", "delonrollout",
          "delondragin", "delondrag", "delondragout", "setonvideofinish"}},
        {ERecordKind::kEffectSlot, {"seplay", "sefadein", "voice"}},
        {ERecordKind::kMusic, {"splay", "sfadein", "sxfade"}},
    };
    CEngineHarness h;
    const CTagRegistry& tags = h.engine().getTagRegistry();
    for (const auto& [kind, names] : expected) {
        std::set<std::string> declared;
        for (const std::string& name : tags.getNames())
            if (tags.mayReplay(kind, name)) declared.insert(name);
        EXPECT_EQ(declared, names) << "record kind " << int(kind);
    }
}

// What a block a load brought back may do: the tags that reach past the game are refused, and those whose
// "file" names a script to run or keep have it judged. A new tag of either kind must join its row here.
TEST(TagRows, TheStandardTagsARestoredBlockMayNotRunFreely) {
    CEngineHarness h;
    const CTagRegistry& tags = h.engine().getTagRegistry();
    std::map<ERestoredBlock, std::set<std::string>> declared;
    for (const std::string& name : tags.getNames()) declared[tags.find(name)->restored].insert(name);
    EXPECT_EQ(declared[ERestoredBlock::kRefused],
              (std::set<std::string>{"callnative", "debug", "file", "httpget", "httppost", "openbrowser",
                                     "unison"}));
    EXPECT_EQ(declared[ERestoredBlock::kScriptInFile],
              (std::set<std::string>{"call", "jump", "macroadd", "rclick"}));
}

// A load replays the layer records of the tags that make their layer before all others; those were always
// exactly these three.
TEST(TagRows, TheStandardTagsThatMakeTheirLayer) {
    CEngineHarness h;
    const CTagRegistry& tags = h.engine().getTagRegistry();
    std::set<std::string> declared;
    for (const std::string& name : tags.getNames())
        if (tags.makesLayer(name)) declared.insert(name);
    EXPECT_EQ(declared, (std::set<std::string>{"anime", "lyc", "video"}));
    EXPECT_FALSE(tags.makesLayer("no such tag"));
}

// The secret parameters each tag had before the rows declared them, as cases: a tag, its block, a parameter
// and what the log may show of it.
TEST(TagRows, TheStandardTagsDeclareTheSecretsTheyAlwaysHad) {
    struct Case {
        const char* tag;
        CScriptBlock::Parameters parameters;
        const char* key;
        const char* shown;
    } cases[] = {
        {"var", {{"system", "hmac_sha1_base64"}, {"key", "k"}}, "key", "***"},
        {"var", {{"system", "hmac_sha1_base64"}, {"message", "m"}}, "message", "m"},
        {"var", {{"system", "substr"}, {"key", "k"}}, "key", "k"},
        {"unison", {{"pass", "p"}, {"id", "me"}}, "pass", "***"},
        {"unison", {{"pass", "p"}, {"id", "me"}}, "id", "me"},
        {"httpget",
         {{"header_key0", "Authorization"}, {"header_value0", "Bearer x"}},
         "header_value0",
         "***"},
        {"httpget", {{"header_key3", "X-Api-Key"}, {"header_value3", "x"}}, "header_value3", "***"},
        {"httpget", {{"header_key1", "Accept"}, {"header_value1", "text"}}, "header_value1", "text"},
        {"httpget", {{"header_key0", "X-Session"}, {"header_value0", "s"}}, "header_value0", "***"},
        {"httppost", {{"key0", "auth_code"}, {"value0", "c"}}, "value0", "***"},
        {"httppost", {{"key0", "Password"}, {"value0", "p"}}, "value0", "***"},
        {"httppost", {{"key2", "session_token"}, {"value2", "t"}}, "value2", "***"},
        {"httppost", {{"key1", "name"}, {"value1", "bob"}}, "value1", "bob"},
        {"httppost", {{"header_key0", "Cookie"}, {"header_value0", "c"}}, "header_value0", "***"},
        {"httpget", {{"url", "http://user:pw@host/x"}}, "url", "http://user:***@host/x"},
        {"httppost", {{"url", "http://host/x?pass=1"}}, "url", "http://host/x?pass=1"},
        {"unison", {{"server", "http://user:pw@host/"}}, "server", "http://user:pw@host/"},
        {"print", {{"pass", "p"}, {"key", "k"}}, "pass", "p"},
        {"nosuchtag", {{"pass", "p"}}, "pass", "p"},
    };
    CEngineHarness h;
    const CTagRegistry& tags = h.engine().getTagRegistry();
    for (const Case& c : cases) {
        CScriptBlock block(c.tag);
        block.parameters = c.parameters;
        const STagSecrets& secrets = tags.getSecrets(c.tag);
        EXPECT_EQ(secrets.loggableValue(block, c.key, block.getParameter(c.key)), c.shown)
            << c.tag << " " << c.key;
        EXPECT_EQ(secrets.isSecret(block, c.key), std::string(c.shown) == "***") << c.tag << " " << c.key;
    }
}

} // namespace
} // namespace tolvane
