/*
 * Turns script text into a flat list of blocks and a label table. The base CScriptParser scans the
 * text and calls back onTag, onText, onLineCommand and the line hooks, and this class appends the
 * blocks. The if, elseif, else and loop tags become jump targets stored as decimal text in each
 * block's "\vindex" parameter, with "\vgoto" blocks added at branch ends. Open structures live in
 * parallel stacks (ifStack, pendingJumps, ifLines, loopStack, loopLines) that are pushed and
 * popped together. Names starting with '&' are directives that change the parser's own settings
 * mid-file, and insertText parses configured text in place at line heads, blank lines and line
 * ends.
 */
#include "script/tolvane_parser.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/char_code.h"
#include "core/charset.h"
#include "core/ini.h"

namespace tolvane {

namespace {

// Warnings are written here in UTF-8; Shift-JIS scripts get them in Shift-JIS, as their authors read them.
const char* const kLineTagWithoutIni =
    u8"スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
const char* const kLineTagNotConfigured = u8"スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当"
                                          u8"のタグの設定が見つからないか、不足しているため、無視されます。";
const char* const kElseifWithoutIf = u8"elseif に対応する if が見つかりません。";
const char* const kElseifAfterElse = u8"else の次に elseif がきています。";
const char* const kElseWithoutIf = u8"else に対応する if が見つかりません。";
const char* const kElseAfterElse = u8"else の次に else がきています。";
const char* const kEndifWithoutIf = u8"/if に対応する if が見つかりません。";
const char* const kEndloopWithoutLoop = u8"/loop に対応する loop が見つかりません。";
const char* const kScpModeInvalid = u8"&scpsupport modeパラメータが不正です。";
const char* const kUnknownDirectiveHead = u8"未知のプリプロセッサ ";
const char* const kUnknownDirectiveTail = u8" が見つかりました。無視されます。";
const char* const kIfNotClosed = u8"if に対応する /if が見つかりません。";
const char* const kLoopNotClosed = u8"loop に対応する /loop が見つかりません。";

// Made once: the parser writes these for most blocks.
const std::string kPrint = "print";
const std::string kData = "data";
const std::string kGoto = "\vgoto";
const std::string kIndex = "\vindex";
const char* const kEndLua = "[/lua]";

} // namespace

CTolvaneParser::CTolvaneParser(LineTagNames lineTagNames) : lineTagNames(std::move(lineTagNames)) {
    // The default syntax: '@' commands, '*' label lines, bracket tags and both comment styles.
    // updateTables must run after any of these sets changes, as runDirective also does.
    commandChars = {'@'};
    lineCommandChars = {'*'};
    brackets = {{'[', ']'}};
    lineComments = {"//", ";"};
    blockComments = {{"/*", "*/"}};
    updateTables();
}

CTolvaneParser::~CTolvaneParser() = default;

void CTolvaneParser::parse() {
    // Room for one label per half kilobyte of scenario (denser than most scripts) spares the label table
    // its regrowth.
    if (!inserting && textStart) labels.reserve(labels.size() + size_t(textEnd - textStart) / 512);
    CScriptParser::parse();
    // An insertion leaves pending labels and open structures for the outer parse to finish.
    if (inserting) return;
    // Entered in one go, in the order met (a repeated label keeps its last place): between blocks the
    // table's lines would have left the cache, and each entry would wait for them.
    for (auto& label : pendingLabels) labels[std::move(label.first)] = label.second;
    pendingLabels.clear();
    // Runs after the labels are entered. Anything still open is aimed at the end of the file.
    closeOpenStructures();
}

void CTolvaneParser::addWarning(const std::string& message, int atLine) {
    // The format is "(12): message", with the line given by the caller rather than the current
    // one.
    warnings.push_back("(" + std::to_string(atLine) + "): " + message);
}

std::string CTolvaneParser::scriptText(const char* utf8) const {
    // Only Shift-JIS scripts are converted; any other code kind gets the UTF-8 bytes unchanged.
    return charCodeKind == kCharCodeShiftJis ? utf8ToSjis(utf8) : utf8;
}

void CTolvaneParser::appendBlock(const std::string& name, Parameters&& parameters, int atLine) {
    blocks.emplace_back(name);
    CScriptBlock& block = blocks.back();
    block.parameters = std::move(parameters);
    block.line = atLine;
}

void CTolvaneParser::setJumpTarget(int blockIndex, int target) {
    // blockIndex must name a block already appended. A later call for the same block overwrites
    // the earlier target.
    blocks[(size_t)blockIndex].parameters[kIndex] = std::to_string(target);
}

void CTolvaneParser::insertText(const std::string& text) {
    // Text inserted while an insertion runs is dropped, so line hooks fired inside inserted text
    // cannot recurse.
    if (inserting) return;
    // Scan a copy: a directive inside the inserted text may replace the member it came from.
    const std::string inserted = text;
    // The scanner's whole position is saved and put back afterwards, so the outer scan resumes
    // exactly where the hook fired.
    const char* savedStart = textStart;
    const char* savedCursor = cursor;
    const char* savedEnd = textEnd;
    const char* savedRunStart = runStart;
    const int savedLineStart = lineStart;
    textStart = cursor = inserted.c_str();
    textEnd = textStart + inserted.size();
    lineStart = 1;
    inserting = true;
    CScriptParser::parse();
    textStart = savedStart;
    cursor = savedCursor;
    textEnd = savedEnd;
    lineStart = savedLineStart;
    // The run being reported around this insertion still lies in the outer text.
    runStart = savedRunStart;
    inserting = false;
}

void CTolvaneParser::onCommandChar(char ch) {
    // A lone command character becomes a block named by that character, e.g. "@".
    appendBlock(std::string(1, ch), Parameters(), line);
}

void CTolvaneParser::onLineCommand(char ch, const std::string& word, const Arguments& arguments) {
    if (ch == '*') {
        // The label takes the index of the next block to be appended, so a jump to it lands on the
        // block after the label line. It enters the table at the end of parse.
        pendingLabels.emplace_back(word, (int)blocks.size());
        return;
    }
    Parameters parameters;
    if (!arguments.empty()) {
        // Arguments map by position: lineTagNames(word, "0") names the key of the first one.
        // Without the callback, or with any key empty, the whole line is dropped with a warning.
        if (!lineTagNames) {
            addWarning(scriptText(kLineTagWithoutIni), line);
            return;
        }
        for (size_t i = 0; i < arguments.size(); ++i) {
            const std::string key = lineTagNames(word, std::to_string(i));
            if (key.empty()) {
                addWarning(scriptText(kLineTagNotConfigured), line);
                return;
            }
            parameters[key] = arguments[i];
        }
    }
    // Passed on as an ordinary bracket tag, so structure names and directives work from line tags
    // too.
    onTag('[', ']', word, parameters);
}

void CTolvaneParser::onTag(char, char, const std::string& name, Parameters& parameters) {
    // Directives run now and append no block.
    if (!name.empty() && name[0] == '&') {
        runDirective(name, parameters);
        return;
    }
    const int next = (int)blocks.size();
    // Most tags are none of the structure names below; the first byte and the length tell which could be.
    const char first = name.empty() ? 0 : name[0];
    const size_t length = name.size();
    // Every structure name (if, elseif, else, /if, loop, /loop, lua) starts with i, e, l or / and
    // is 2 to 6 bytes long. A name like "print" takes the plain path at once.
    if ((first != 'i' && first != 'e' && first != 'l' && first != '/') || length < 2 || length > 6) {
        appendBlock(name, std::move(parameters), line);
    } else if (name == "if") {
        // The top of ifStack is the block whose failed condition jumps to the next branch.
        // pendingJumps collects the gotos that leave a finished branch past /if.
        ifStack.push_back(next);
        pendingJumps.emplace_back();
        ifLines.push_back(line);
        appendBlock(name, std::move(parameters), line);
    } else if (name == "elseif") {
        if (ifStack.empty()) {
            addWarning(scriptText(kElseifWithoutIf), line);
        } else if (ifStack.back() == -1) {
            addWarning(scriptText(kElseifAfterElse), line);
        } else {
            // Example: with if at 0 and text at 1, the elseif adds a goto at 2, sets block 0's
            // target to 3 and becomes block 3, the new open condition.
            pendingJumps.back().push_back(next);
            appendBlock(kGoto, Parameters(), 0);
            setJumpTarget(ifStack.back(), next + 1);
            ifStack.back() = next + 1;
            appendBlock(name, std::move(parameters), line);
        }
    } else if (name == "else") {
        if (ifStack.empty()) {
            addWarning(scriptText(kElseWithoutIf), line);
        } else if (ifStack.back() == -1) {
            addWarning(scriptText(kElseAfterElse), line);
        } else {
            // The previous condition now fails into the first block of the else branch. Setting -1
            // marks that no condition is open, so a later elseif or else only warns.
            pendingJumps.back().push_back(next);
            appendBlock(kGoto, Parameters(), 0);
            setJumpTarget(ifStack.back(), next + 1);
            ifStack.back() = -1;
        }
    } else if (name == "/if") {
        if (ifStack.empty()) {
            addWarning(scriptText(kEndifWithoutIf), line);
        } else {
            // /if adds no block. Example: with if 0, text 1, else (goto 2, block 0 → 3) and text
            // 3, the /if sets goto 2 → 4.
            if (ifStack.back() != -1) setJumpTarget(ifStack.back(), next);
            for (int jump : pendingJumps.back()) setJumpTarget(jump, next);
            ifStack.pop_back();
            pendingJumps.pop_back();
            ifLines.pop_back();
        }
    } else if (name == "loop") {
        // The loop block's exit target is set when /loop is met.
        loopStack.push_back(next);
        loopLines.push_back(line);
        appendBlock(name, std::move(parameters), line);
    } else if (name == "/loop") {
        if (loopStack.empty()) {
            addWarning(scriptText(kEndloopWithoutLoop), line);
        } else {
            // Example: with loop at 0 and text at 1, /loop adds goto 2 → 0, and block 0 exits to
            // 3, past that goto.
            appendBlock(kGoto, Parameters(), 0);
            setJumpTarget(next, loopStack.back());
            setJumpTarget(loopStack.back(), next + 1);
            loopStack.pop_back();
            loopLines.pop_back();
        }
    } else if (name == "lua") {
        CScriptBlock block(name);
        block.parameters = std::move(parameters);
        readLuaBody(block);
        block.line = line;
        blocks.push_back(std::move(block));
    } else {
        appendBlock(name, std::move(parameters), line);
    }
}

void CTolvaneParser::readLuaBody(CScriptBlock& block) {
    // The body is raw Lua: no escapes, no comments, only the exact closing tag ends it.
    const char* bodyStart = cursor;
    const size_t endLength = std::strlen(kEndLua);
    while (*cursor) {
        if (std::strncmp(cursor, kEndLua, endLength) == 0) {
            // The body excludes the closing tag, which is then stepped over byte by byte.
            block.parameters["script"] = std::string(bodyStart, cursor);
            for (size_t i = 0; i < endLength; ++i) consumeByte();
            return;
        }
        consumeChar();
    }
}

void CTolvaneParser::closeOpenStructures() {
    // An if or loop left open would jump to block 0 when its condition fails (no index set), restarting
    // the file within one frame for ever; aim it at the end of the file instead and say so.
    const int end = (int)blocks.size();
    // Warnings for both kinds are sorted by opening line. The stable sort keeps an if before a
    // loop on the same line.
    std::vector<std::pair<int, const char*>> notes;
    for (size_t i = 0; i < ifStack.size(); ++i) {
        // An if already in its else branch (-1) has no open condition, only branch-end gotos.
        if (ifStack[i] != -1) setJumpTarget(ifStack[i], end);
        for (int jump : pendingJumps[i]) setJumpTarget(jump, end);
        notes.emplace_back(ifLines[i], kIfNotClosed);
    }
    for (size_t i = 0; i < loopStack.size(); ++i) {
        setJumpTarget(loopStack[i], end);
        notes.emplace_back(loopLines[i], kLoopNotClosed);
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& note : notes) addWarning(scriptText(note.second), note.first);
    // Cleared so the next parse starts with empty stacks.
    ifStack.clear();
    pendingJumps.clear();
    ifLines.clear();
    loopStack.clear();
    loopLines.clear();
}

void CTolvaneParser::parseText() {
    // Marks the raw bytes of this run, so onText can tell escaped blanks from plain ones after
    // unescaping.
    runStart = cursor;
    CScriptParser::parseText();
}

void CTolvaneParser::onText(std::string& text) {
    size_t stripped = 0;
    while (stripped < text.size() && text[stripped] == ' ') ++stripped;
    if (stripped > 0 && runStart) {
        // An escaped blank in the raw text keeps itself and every blank after it.
        const char* raw = runStart;
        for (size_t counted = 0; counted < stripped;) {
            if (*raw == ' ') {
                ++raw;
                ++counted;
            } else {
                if (*raw == escapeChar && raw[1] == ' ') stripped = counted;
                break;
            }
        }
    }
    // A run of only stripped blanks yields no block.
    if (stripped > 0 && stripped == text.size()) return;
    text.erase(0, stripped);
    Parameters parameters;
    parameters.emplace(kData, std::move(text));
    appendBlock(kPrint, std::move(parameters), line);
}

void CTolvaneParser::onLineHead() {
    // Text set by &autoinsert target=linehead.
    if (!lineHeadText.empty()) insertText(lineHeadText);
}

void CTolvaneParser::onBlankLine() {
    if (!blankLineText.empty()) insertText(blankLineText);
}

void CTolvaneParser::onLineEnd(const std::string& lastChar) {
    if (!lineEndInserts.empty()) {
        // The entry for the line's last character wins; the "" entry, from &scpsupport without
        // char, serves any other character. lineEndText is inserted after either.
        auto it = lineEndInserts.find(lastChar);
        if (it == lineEndInserts.end()) it = lineEndInserts.find(std::string());
        if (it != lineEndInserts.end()) insertText(it->second);
    }
    if (!lineEndText.empty()) insertText(lineEndText);
}

void CTolvaneParser::runDirective(const std::string& name, const Parameters& parameters) {
    // Yields a pointer to the value, or null when the key is absent.
    auto parameter = [&](const char* key) -> const std::string* {
        auto it = parameters.find(key);
        return it != parameters.end() ? &it->second : nullptr;
    };
    if (name == "&linetag") {
        const std::string* allow = parameter("allow");
        const std::string* prefix = parameter("prefix");
        // With allow nonzero and a prefix, the prefix's first byte becomes another line-command
        // character and line tags switch off. With allow alone the set resets to '*' and line tags
        // switch on. Otherwise both reset.
        if (allow && CIni::readInt(*allow) != 0) {
            if (prefix && !prefix->empty()) {
                // Prefixes add up; '*' stays the label marker.
                lineCommandChars.insert((*prefix)[0]);
                lineTagsEnabled = false;
            } else {
                lineCommandChars = {'*'};
                lineTagsEnabled = true;
            }
        } else {
            lineCommandChars = {'*'};
            lineTagsEnabled = false;
        }
        updateTables();
    } else if (name == "&scpsupport") {
        const std::string* mode = parameter("mode");
        // With no parameters, or mode=init, every line-end insertion is cleared.
        if (parameters.empty() || (mode && *mode == "init")) {
            lineEndInserts.clear();
        } else if (mode && (*mode == "add" || *mode == "addsp")) {
            const std::string* command = parameter("command");
            const std::string commandText = command ? *command : std::string();
            const std::string insert =
                !commandText.empty() && commandText[0] == '@' ? "@" : "[" + commandText + "]";
            const std::string* character = parameter("char");
            lineEndInserts[character ? *character : std::string()] += insert;
        } else {
            addWarning(scriptText(kScpModeInvalid), line);
        }
    } else if (name == "&autoinsert") {
        const std::string* target = parameter("target");
        const std::string* command = parameter("command");
        const std::string commandText = command ? *command : std::string();
        // A missing or unknown target changes nothing. A missing command sets that text empty,
        // which turns its insertion off.
        if (!target) return;
        if (*target == "blankline")
            blankLineText = commandText;
        else if (*target == "linehead")
            lineHeadText = commandText;
        else if (*target == "lineend")
            lineEndText = commandText;
    } else {
        // The name is the script's own bytes: only the message around it is converted.
        addWarning(scriptText(kUnknownDirectiveHead) + name + scriptText(kUnknownDirectiveTail), line);
    }
}

} // namespace tolvane
