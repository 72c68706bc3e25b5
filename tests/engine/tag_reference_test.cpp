// docs/tags.md against the tag registry of an engine built with every standard module: each registered tag
// has a row there, each row names a registered tag, and each row's parameters are those its table row lists.
// Where a test can see it, what the reference says a parameter means or defaults to is held against what the
// engine does when it plays the tag.
// With TOLVANE_TAG_REFERENCE_OUT set to a path, the reference is written there brought up to date instead
// (tools/update_tag_reference.sh): rows of tags that are gone are dropped, tags without a row get one under
// "Not yet described", to be filled in by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "script/engine_state_record.h"
#include "tests/support/engine_harness.h"
#include "tests/support/marking_harness.h"

namespace tolvane {
namespace {

const char kReferencePath[] = TOLVANE_SOURCE_ROOT "/docs/tags.md";
const char kUndescribedHeading[] = "## Not yet described";

// The tag a table row documents: the first cell, written as `name`; empty for any other line.
std::string rowTag(const std::string& line) {
    if (line.compare(0, 3, "| `") != 0) return std::string();
    const size_t end = line.find('`', 3);
    return end == std::string::npos ? std::string() : line.substr(3, end - 3);
}

std::vector<std::string> readLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

struct SReferenceGaps {
    std::vector<std::string> undocumented; // registered, without a row
    std::vector<std::string> unregistered; // a row, not registered
};

SReferenceGaps compareReference(const std::vector<std::string>& lines,
                                const std::vector<std::string>& registered) {
    std::set<std::string> documented;
    for (const std::string& line : lines)
        if (std::string tag = rowTag(line); !tag.empty()) documented.insert(tag);
    const std::set<std::string> known(registered.begin(), registered.end());
    SReferenceGaps gaps;
    for (const std::string& name : known)
        if (!documented.count(name)) gaps.undocumented.push_back(name);
    for (const std::string& name : documented)
        if (!known.count(name)) gaps.unregistered.push_back(name);
    return gaps;
}

// The tags a script can name: the parser's own hidden blocks start with a byte no script can write.
std::vector<std::string> registeredTags() {
    CEngineHarness harness;
    std::vector<std::string> names = harness.engine().getTagNames();
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return !name.empty() && name[0] == 0x0B; }),
                names.end());
    return names;
}

std::string readReference() {
    std::ifstream file(kReferencePath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

void writeUpdatedReference(const std::vector<std::string>& lines, const SReferenceGaps& gaps,
                           const std::string& path) {
    const std::set<std::string> gone(gaps.unregistered.begin(), gaps.unregistered.end());
    std::vector<std::string> kept;
    bool hasUndescribed = false;
    for (const std::string& line : lines) {
        if (gone.count(rowTag(line))) continue;
        if (line == kUndescribedHeading) hasUndescribed = true;
        kept.push_back(line);
    }
    if (!gaps.undocumented.empty() && !hasUndescribed) {
        kept.insert(kept.end(), {"", kUndescribedHeading, "", "| tag | parameters (default) | what it does |",
                                 "|---|---|---|"});
    }
    for (const std::string& name : gaps.undocumented) kept.push_back("| `" + name + "` | ? | ? |");
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : kept) out << line << '\n';
}

// The parameters a row documents: every `name` in its second cell; "as `tag`" stands for that tag's own.
using TDocumentedParameters = std::map<std::string, std::set<std::string>>;

std::string parameterCell(const std::string& line) {
    const size_t start = line.find(" | ");
    if (start == std::string::npos) return std::string();
    const size_t end = line.find(" | ", start + 3);
    return line.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

TDocumentedParameters documentedParameters(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> cells;
    for (const std::string& line : lines)
        if (std::string tag = rowTag(line); !tag.empty()) cells[tag] = parameterCell(line);
    TDocumentedParameters documented;
    for (const auto& [tag, cell] : cells) {
        std::set<std::string>& names = documented[tag];
        for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
            const size_t close = cell.find('`', open + 1);
            if (close == std::string::npos) break;
            const std::string name = cell.substr(open + 1, close - open - 1);
            const bool borrowed = open >= 3 && cell.compare(open - 3, 3, "as ") == 0;
            if (!borrowed) {
                names.insert(name);
            } else if (const auto other = cells.find(name); other != cells.end()) {
                // One level is enough: a borrowed row never borrows in turn.
                for (size_t o = other->second.find('`'); o != std::string::npos;) {
                    const size_t c = other->second.find('`', o + 1);
                    if (c == std::string::npos) break;
                    names.insert(other->second.substr(o + 1, c - o - 1));
                    o = other->second.find('`', c + 1);
                }
            } else {
                names.insert("as " + name);
            }
            open = close + 1;
        }
    }
    return documented;
}

// "tag: documented but not read a, b; read but not documented c" for each row that differs from its table.
std::vector<std::string> parameterGaps(const TDocumentedParameters& documented,
                                       const CTagRegistry& registry) {
    std::vector<std::string> gaps;
    for (const auto& [tag, names] : documented) {
        if (!registry.has(tag)) continue;
        const std::vector<std::string>& listed = registry.getParameters(tag);
        const std::set<std::string> read(listed.begin(), listed.end());
        std::vector<std::string> notRead, notDocumented;
        for (const std::string& name : names)
            if (!read.count(name)) notRead.push_back(name);
        for (const std::string& name : read)
            if (!names.count(name)) notDocumented.push_back(name);
        if (notRead.empty() && notDocumented.empty()) continue;
        std::string gap = tag + ":";
        if (!notRead.empty()) gap += " documented but not read " + joined(notRead) + ";";
        if (!notDocumented.empty()) gap += " read but not documented " + joined(notDocumented);
        gaps.push_back(gap);
    }
    return gaps;
}

TEST(TagReference, EveryRegisteredTagIsDocumentedAndEveryDocumentedTagIsRegistered) {
    const std::vector<std::string> lines = readLines(readReference());
    ASSERT_FALSE(lines.empty()) << kReferencePath << " is missing or empty";
    const std::vector<std::string> registered = registeredTags();
    const SReferenceGaps gaps = compareReference(lines, registered);
    if (const char* out = std::getenv("TOLVANE_TAG_REFERENCE_OUT"); out && *out) {
        writeUpdatedReference(lines, gaps, out);
        return;
    }
    EXPECT_TRUE(gaps.undocumented.empty())
        << "registered but not in docs/tags.md: " << joined(gaps.undocumented)
        << " (tools/update_tag_reference.sh adds their rows)";
    EXPECT_TRUE(gaps.unregistered.empty())
        << "in docs/tags.md but not registered: " << joined(gaps.unregistered);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kUndescribedHeading), 0)
        << "docs/tags.md has tags without a description";
}

TEST(TagReference, EveryRowNamesTheParametersItsHandlerReads) {
    const std::vector<std::string> lines = readLines(readReference());
    ASSERT_FALSE(lines.empty()) << kReferencePath << " is missing or empty";
    CEngineHarness harness;
    const std::vector<std::string> gaps =
        parameterGaps(documentedParameters(lines), harness.engine().getTagRegistry());
    std::string all;
    for (const std::string& gap : gaps) all += "\n  " + gap;
    EXPECT_TRUE(gaps.empty()) << "docs/tags.md and the tag tables differ:" << all;
}

// The parameter check itself: a row that names a parameter its tag does not read, or leaves one out, is named
// with both; a row that borrows another's ("as `splay`") gets that row's names.
TEST(TagReference, AParameterTooManyOrMissingIsNamed) {
    CEngineHarness harness;
    const CTagRegistry& registry = harness.engine().getTagRegistry();
    const std::vector<std::string> lines = {
        "| `lydel` | `id`, `file` | deletes |",
        "| `lyrename` | `id` | renames |",
        "| `splay` | `file`, `loop`, `buffer`, `gain`, `pan`, `time` | plays |",
        "| `sfadein` | as `splay` | the same |",
    };
    EXPECT_EQ(parameterGaps(documentedParameters(lines), registry),
              (std::vector<std::string>{"lydel: documented but not read file;",
                                        "lyrename: read but not documented to"}));
}

// The check itself: a row taken out of the reference, or a row of a name the engine does not know, is named.
TEST(TagReference, ARemovedRowAndAForeignRowAreBothNamed) {
    std::vector<std::string> lines = readLines(readReference());
    const auto lyc =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return rowTag(l) == "lyc"; });
    ASSERT_NE(lyc, lines.end());
    lines.erase(lyc);
    lines.push_back("| `nosuchtag` | none | nothing |");
    const SReferenceGaps gaps = compareReference(lines, registeredTags());
    EXPECT_EQ(gaps.undocumented, std::vector<std::string>{"lyc"});
    EXPECT_EQ(gaps.unregistered, std::vector<std::string>{"nosuchtag"});
}

// The default a row gives a parameter: what the parentheses right after `parameter` in its second cell hold,
// without the quotes of a text; empty when it gives none.
std::string documentedDefault(const std::vector<std::string>& lines, const std::string& tag,
                              const std::string& parameter) {
    for (const std::string& line : lines) {
        if (rowTag(line) != tag) continue;
        const std::string cell = parameterCell(line);
        const std::string name = "`" + parameter + "` (";
        const size_t at = cell.find(name);
        if (at == std::string::npos) return std::string();
        const size_t open = at + name.size();
        const size_t close = cell.find(')', open);
        if (close == std::string::npos) return std::string();
        std::string value = cell.substr(open, close - open);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::string();
}

// The text of a section of the reference (from its heading to the next one), its line ends and runs of blanks
// made single blanks, so that a phrase is found however the lines wrap.
std::string sectionText(const std::string& reference, const std::string& heading) {
    const size_t start = reference.find("\n" + heading + "\n");
    if (start == std::string::npos) return std::string();
    const size_t end = reference.find("\n## ", start + heading.size() + 2);
    std::string flat;
    for (char c : reference.substr(start, end == std::string::npos ? std::string::npos : end - start)) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank || (!flat.empty() && flat.back() != ' ')) flat += blank ? ' ' : c;
    }
    return flat;
}

// Answers OK at once with a long text, keeping what it was asked.
class CAnsweringDialog : public ITextDialog {
public:
    SRequest request;
    bool open(const SRequest& asked, TCompletion done) override {
        request = asked;
        done(1, "abcdefghijkl");
        return false;
    }
    void close() override {}
    bool isOpen() const override { return false; }
    void followWindow() override {}
};

using TObservation = std::function<std::string(CEngineHarness&, CAnsweringDialog&)>;

// A parameter whose default a test can see: the tag is played without the parameter and with the default the
// reference gives it, and the engine must do the same both times.
struct SDefaultCase {
    const char* tag;
    const char* parameter;
    std::string script;   // the start script; {} stands where the parameter goes (" name=value", or nothing)
    TObservation observe; // what the engine did
    int logLevel = 3;
};

// One field of the engine's saved state, as text.
template <class T> TObservation stateOf(std::optional<T> CEngineStateRecord::*field) {
    return [field](CEngineHarness& h, CAnsweringDialog&) {
        CEngineStateRecord record;
        h.engine().captureState(record);
        const std::optional<T>& value = record.*field;
        if (!value) return std::string("(none)");
        std::ostringstream text;
        text << *value;
        return text.str();
    };
}

std::string runState(CEngineHarness& h, CAnsweringDialog&) {
    return std::to_string(int(h.engine().getRunState()));
}

std::string played(const SDefaultCase& c, const std::string& given) {
    CEngineHarness h;
    auto dialog = std::make_shared<CAnsweringDialog>();
    h.dialog = dialog;
    std::string script = c.script;
    script.replace(script.find("{}"), 2, given);
    h.writeFile("main.iet", script);
    if (h.boot("main.iet", c.logLevel)) return "(no boot)";
    h.frames(2);
    return c.observe(h, *dialog);
}

TEST(TagReference, TheDefaultsOfTheRowsAreWhatAMissingParameterDoes) {
    const std::vector<std::string> lines = readLines(readReference());
    ASSERT_FALSE(lines.empty()) << kReferencePath << " is missing or empty";
    using D = CAnsweringDialog;
    const auto logged = [](CEngineHarness& h, D&) {
        return h.logLinesWith("probe").empty() ? "silent" : "logged";
    };
    const SDefaultCase cases[] = {
        {"wait", "input", "[wait time=60000{}]\n[stop]\n", runState},
        {"debugprint", "level", "[debugprint data=probe{}]\n[stop]\n", logged, 0},
        {"dialog", "fontsize", "[dialog{}]\n[stop]\n",
         [](CEngineHarness&, D& d) { return std::to_string(d.request.fontSize); }},
        {"dialog", "minwidth", "[dialog{}]\n[stop]\n",
         [](CEngineHarness&, D& d) { return std::to_string(d.request.minWidth); }},
        {"dialog", "textfieldsize", "[dialog textfield=t.typed{}]\n[stop]\n",
         [](CEngineHarness& h, D&) { return h.var("t.typed"); }},
        {"automode", "stopbyclick", "[automode allow=1{}]\n[stop]\n",
         stateOf(&CEngineStateRecord::automodeStopByClick)},
        {"automode", "stopbystop", "[automode allow=1{}]\n[stop]\n",
         stateOf(&CEngineStateRecord::automodeStopByStop)},
        {"avoid", "windowbutton", "[avoid file=cover.png{}]\n[stop]\n",
         stateOf(&CEngineStateRecord::avoidWindowButton)},
        {"backlog", "includefont", "[backlog allow=1{}]\n[stop]\n",
         stateOf(&CEngineStateRecord::backlogIncludeFont)},
        {"backlog", "messagelayer", "[backlog allow=1{}]\n[stop]\n",
         stateOf(&CEngineStateRecord::backlogMessageLayer)},
    };
    for (const SDefaultCase& c : cases) {
        const std::string value = documentedDefault(lines, c.tag, c.parameter);
        if (value.empty()) {
            ADD_FAILURE() << "the row of " << c.tag << " gives `" << c.parameter << "` no default";
            continue;
        }
        EXPECT_EQ(played(c, ""), played(c, " " + std::string(c.parameter) + "=" + value))
            << "docs/tags.md gives " << c.tag << " `" << c.parameter << "` the default " << value
            << ", but the engine does otherwise without it";
    }
}

// The check itself: a default a row gets wrong is seen, and a right one is not.
TEST(TagReference, AWrongDefaultIsSeen) {
    const SDefaultCase wait = {"wait", "input", "[wait time=60000{}]\n[stop]\n", runState};
    EXPECT_EQ(played(wait, ""), played(wait, " input=0"));
    EXPECT_NE(played(wait, ""), played(wait, " input=1"));
    const std::vector<std::string> lines = {"| `wait` | `time` (ms), `input` (1), `se` | waits |",
                                            "| `backlog` | `messagelayer` (\"backlog\") | sets up |"};
    EXPECT_EQ(documentedDefault(lines, "wait", "input"), "1");
    EXPECT_EQ(documentedDefault(lines, "wait", "time"), "ms");
    EXPECT_EQ(documentedDefault(lines, "wait", "se"), "");
    EXPECT_EQ(documentedDefault(lines, "backlog", "messagelayer"), "backlog");
}

// What the reference says the events' `handler` is, held against the engine: it names a tag or a macro, which
// runs with the event's parameters; a Lua function's name is no tag, and Lua is reached through calllua.
TEST(TagReference, TheEventHandlerIsATagOrAMacroAsTheReferenceSays) {
    const std::string events = sectionText(readReference(), "## Events");
    ASSERT_FALSE(events.empty()) << "docs/tags.md has no section \"## Events\"";
    for (const char* said :
         {"`handler` names a tag or a macro, which runs as a call with a copy of every parameter "
          "of the event tag",
          "It is not a Lua function", "Lua is reached with `handler=calllua function=onclick`"})
        EXPECT_NE(events.find(said), std::string::npos)
            << "the events' introduction no longer says: " << said;

    SMarking m;
    m.h.lua->functions["onclick"] = [&m](const std::map<std::string, std::string>&) {
        m.marks.push_back("onclick");
    };
    m.h.writeFile("macro.iet", "*greet\n[var name=greeted data=$who]\n[return]\n");
    m.h.writeFile("main.iet",
                  "[lyc id=macro file=a.png]\n[lyc id=lua file=b.png]\n[lyc id=calllua file=c.png]\n"
                  "[setonclick id=macro handler=greet who=Ann]\n"
                  "[setonclick id=lua handler=onclick]\n"
                  "[setonclick id=calllua handler=calllua function=mark p=reached]\n[stop]\n");
    ASSERT_FALSE(m.h.boot());
    m.h.frame();
    for (const char* layer : {"macro", "lua", "calllua"}) {
        m.h.stage->queueLayerEvent(layer, 0);
        m.h.frames(2);
    }
    EXPECT_EQ(m.h.var("greeted"), "Ann")
        << "the macro named as the handler did not run with the event's parameters";
    EXPECT_EQ(m.marks, std::vector<std::string>{"reached"}) << "only calllua reaches Lua";
    EXPECT_EQ(
        m.h.logLinesWith("[onclick handler=\"onclick\" id=\"lua\"] 未知のタグ、または未定義のマクロです。")
            .size(),
        1u)
        << m.h.logText();
}

} // namespace
} // namespace tolvane
