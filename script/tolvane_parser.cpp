#include "script/tolvane_parser.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/char_code.h"
#include "core/ini.h"

namespace tolvane {

namespace {

// Warnings as authors see them: Shift-JIS for Shift-JIS games, UTF-8 otherwise.
struct SMessage {
    const char* utf8;
    const char* sjis;
};

// clang-format off
const SMessage kLineTagWithoutIni = {
    u8"スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。",
    "\x83X\x83N\x83\x8A\x83v\x83g\x93\xE0\x82\xC9\x83\x89\x83" "C\x83\x93\x83^\x83O\x82\xF0\x8C\xA9\x82\xC2\x82\xAF\x82\xDC\x82\xB5\x82\xBD\x82\xAA\x81" "A\x83^\x83O\x90\xDD\x92\xE8\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2\x82\xBD\x82\xDF\x81" "A\x96\xB3\x8E\x8B\x82\xB3\x82\xEA\x82\xDC\x82\xB7\x81" "B"};
const SMessage kLineTagNotConfigured = {
    u8"スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、不足しているため、無視されます。",
    "\x83X\x83N\x83\x8A\x83v\x83g\x93\xE0\x82\xC9\x83\x89\x83" "C\x83\x93\x83^\x83O\x82\xF0\x8C\xA9\x82\xC2\x82\xAF\x82\xDC\x82\xB5\x82\xBD\x82\xAA\x81" "A\x83^\x83O\x90\xDD\x92\xE8\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x8AY\x93\x96\x82\xCC\x83^\x83O\x82\xCC\x90\xDD\x92\xE8\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2\x82\xA9\x81" "A\x95s\x91\xAB\x82\xB5\x82\xC4\x82\xA2\x82\xE9\x82\xBD\x82\xDF\x81" "A\x96\xB3\x8E\x8B\x82\xB3\x82\xEA\x82\xDC\x82\xB7\x81" "B"};
const SMessage kElseifWithoutIf = {
    u8"elseif に対応する if が見つかりません。",
    "elseif \x82\xC9\x91\xCE\x89\x9E\x82\xB7\x82\xE9 if \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B"};
const SMessage kElseifAfterElse = {
    u8"else の次に elseif がきています。",
    "else \x82\xCC\x8E\x9F\x82\xC9 elseif \x82\xAA\x82\xAB\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "B"};
const SMessage kElseWithoutIf = {
    u8"else に対応する if が見つかりません。",
    "else \x82\xC9\x91\xCE\x89\x9E\x82\xB7\x82\xE9 if \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B"};
const SMessage kElseAfterElse = {
    u8"else の次に else がきています。",
    "else \x82\xCC\x8E\x9F\x82\xC9 else \x82\xAA\x82\xAB\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "B"};
const SMessage kEndifWithoutIf = {
    u8"/if に対応する if が見つかりません。",
    "/if \x82\xC9\x91\xCE\x89\x9E\x82\xB7\x82\xE9 if \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B"};
const SMessage kEndloopWithoutLoop = {
    u8"/loop に対応する loop が見つかりません。",
    "/loop \x82\xC9\x91\xCE\x89\x9E\x82\xB7\x82\xE9 loop \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B"};
const SMessage kScpModeInvalid = {
    u8"&scpsupport modeパラメータが不正です。",
    "&scpsupport mode\x83p\x83\x89\x83\x81\x81[\x83^\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7\x81" "B"};
const SMessage kUnknownDirectiveHead = {
    u8"未知のプリプロセッサ ",
    "\x96\xA2\x92m\x82\xCC\x83v\x83\x8A\x83v\x83\x8D\x83Z\x83" "b\x83T "};
const SMessage kUnknownDirectiveTail = {
    u8" が見つかりました。無視されます。",
    " \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81" "B\x96\xB3\x8E\x8B\x82\xB3\x82\xEA\x82\xDC\x82\xB7\x81" "B"};
const SMessage kIfNotClosed = {
    u8"if に対応する /if が見つかりません。",
    "if \x82\xC9\x91\xCE\x89\x9E\x82\xB7\x82\xE9 /if \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B"};
const SMessage kLoopNotClosed = {
    u8"loop に対応する /loop が見つかりません。",
    "loop \x82\xC9\x91\xCE\x89\x9E\x82\xB7\x82\xE9 /loop \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B"};
// clang-format on

const char* const kPrint = "print";
const char* const kData = "data";
const char* const kGoto = "\vgoto";
const char* const kIndex = "\vindex";
const char* const kEndLua = "[/lua]";

} // namespace

CTolvaneParser::CTolvaneParser(LineTagNames lineTagNames) : lineTagNames(std::move(lineTagNames)) {
    commandChars = {'@'};
    lineCommandChars = {'*'};
    brackets = {{'[', ']'}};
    lineComments = {"//", ";"};
    blockComments = {{"/*", "*/"}};
    updateTables();
}

CTolvaneParser::~CTolvaneParser() = default;

void CTolvaneParser::parse() {
    CScriptParser::parse();
    if (!inserting) closeOpenStructures();
}

void CTolvaneParser::addWarning(const char* utf8Message, const char* sjisMessage, int atLine) {
    warnings.push_back("(" + std::to_string(atLine) +
                       "): " + (charCodeKind == kCharCodeShiftJis ? sjisMessage : utf8Message));
}

void CTolvaneParser::appendBlock(std::string name, Parameters&& parameters, int atLine) {
    blocks.emplace_back(std::move(name));
    CScriptBlock& block = blocks.back();
    block.parameters = std::move(parameters);
    block.line = atLine;
}

void CTolvaneParser::setJumpTarget(int blockIndex, int target) {
    blocks[(size_t)blockIndex].parameters[kIndex] = std::to_string(target);
}

void CTolvaneParser::insertText(const std::string& text) {
    if (inserting) return;
    // Scan a copy: a directive inside the inserted text may replace the member it came from.
    const std::string inserted = text;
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
    appendBlock(std::string(1, ch), Parameters(), line);
}

void CTolvaneParser::onLineCommand(char ch, const std::string& word, const Arguments& arguments) {
    if (ch == '*') {
        labels[word] = (int)blocks.size();
        return;
    }
    Parameters parameters;
    if (!arguments.empty()) {
        if (!lineTagNames) {
            addWarning(kLineTagWithoutIni.utf8, kLineTagWithoutIni.sjis, line);
            return;
        }
        for (size_t i = 0; i < arguments.size(); ++i) {
            const std::string key = lineTagNames(word, std::to_string(i));
            if (key.empty()) {
                addWarning(kLineTagNotConfigured.utf8, kLineTagNotConfigured.sjis, line);
                return;
            }
            parameters[key] = arguments[i];
        }
    }
    onTag('[', ']', word, parameters);
}

void CTolvaneParser::onTag(char, char, const std::string& name, Parameters& parameters) {
    if (!name.empty() && name[0] == '&') {
        runDirective(name, parameters);
        return;
    }
    const int next = (int)blocks.size();
    // Most tags are none of the structure names below; one byte tells which could be.
    const char first = name.empty() ? 0 : name[0];
    if (first != 'i' && first != 'e' && first != 'l' && first != '/') {
        appendBlock(name, std::move(parameters), line);
    } else if (name == "if") {
        ifStack.push_back(next);
        pendingJumps.emplace_back();
        ifLines.push_back(line);
        appendBlock(name, std::move(parameters), line);
    } else if (name == "elseif") {
        if (ifStack.empty()) {
            addWarning(kElseifWithoutIf.utf8, kElseifWithoutIf.sjis, line);
        } else if (ifStack.back() == -1) {
            addWarning(kElseifAfterElse.utf8, kElseifAfterElse.sjis, line);
        } else {
            pendingJumps.back().push_back(next);
            appendBlock(kGoto, Parameters(), 0);
            setJumpTarget(ifStack.back(), next + 1);
            ifStack.back() = next + 1;
            appendBlock(name, std::move(parameters), line);
        }
    } else if (name == "else") {
        if (ifStack.empty()) {
            addWarning(kElseWithoutIf.utf8, kElseWithoutIf.sjis, line);
        } else if (ifStack.back() == -1) {
            addWarning(kElseAfterElse.utf8, kElseAfterElse.sjis, line);
        } else {
            pendingJumps.back().push_back(next);
            appendBlock(kGoto, Parameters(), 0);
            setJumpTarget(ifStack.back(), next + 1);
            ifStack.back() = -1;
        }
    } else if (name == "/if") {
        if (ifStack.empty()) {
            addWarning(kEndifWithoutIf.utf8, kEndifWithoutIf.sjis, line);
        } else {
            if (ifStack.back() != -1) setJumpTarget(ifStack.back(), next);
            for (int jump : pendingJumps.back()) setJumpTarget(jump, next);
            ifStack.pop_back();
            pendingJumps.pop_back();
            ifLines.pop_back();
        }
    } else if (name == "loop") {
        loopStack.push_back(next);
        loopLines.push_back(line);
        appendBlock(name, std::move(parameters), line);
    } else if (name == "/loop") {
        if (loopStack.empty()) {
            addWarning(kEndloopWithoutLoop.utf8, kEndloopWithoutLoop.sjis, line);
        } else {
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
    std::vector<std::pair<int, const SMessage*>> notes;
    for (size_t i = 0; i < ifStack.size(); ++i) {
        if (ifStack[i] != -1) setJumpTarget(ifStack[i], end);
        for (int jump : pendingJumps[i]) setJumpTarget(jump, end);
        notes.emplace_back(ifLines[i], &kIfNotClosed);
    }
    for (size_t i = 0; i < loopStack.size(); ++i) {
        setJumpTarget(loopStack[i], end);
        notes.emplace_back(loopLines[i], &kLoopNotClosed);
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& note : notes) addWarning(note.second->utf8, note.second->sjis, note.first);
    ifStack.clear();
    pendingJumps.clear();
    ifLines.clear();
    loopStack.clear();
    loopLines.clear();
}

void CTolvaneParser::parseText() {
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
    if (stripped > 0 && stripped == text.size()) return;
    text.erase(0, stripped);
    Parameters parameters;
    parameters.emplace(kData, std::move(text));
    appendBlock(kPrint, std::move(parameters), line);
}

void CTolvaneParser::onLineHead() {
    if (!lineHeadText.empty()) insertText(lineHeadText);
}

void CTolvaneParser::onBlankLine() {
    if (!blankLineText.empty()) insertText(blankLineText);
}

void CTolvaneParser::onLineEnd(const std::string& lastChar) {
    auto it = lineEndInserts.find(lastChar);
    if (it == lineEndInserts.end()) it = lineEndInserts.find(std::string());
    if (it != lineEndInserts.end()) insertText(it->second);
    if (!lineEndText.empty()) insertText(lineEndText);
}

void CTolvaneParser::runDirective(const std::string& name, const Parameters& parameters) {
    auto parameter = [&](const char* key) -> const std::string* {
        auto it = parameters.find(key);
        return it != parameters.end() ? &it->second : nullptr;
    };
    if (name == "&linetag") {
        const std::string* allow = parameter("allow");
        const std::string* prefix = parameter("prefix");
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
            addWarning(kScpModeInvalid.utf8, kScpModeInvalid.sjis, line);
        }
    } else if (name == "&autoinsert") {
        const std::string* target = parameter("target");
        const std::string* command = parameter("command");
        const std::string commandText = command ? *command : std::string();
        if (!target) return;
        if (*target == "blankline")
            blankLineText = commandText;
        else if (*target == "linehead")
            lineHeadText = commandText;
        else if (*target == "lineend")
            lineEndText = commandText;
    } else {
        const std::string utf8 = kUnknownDirectiveHead.utf8 + name + kUnknownDirectiveTail.utf8;
        const std::string sjis = kUnknownDirectiveHead.sjis + name + kUnknownDirectiveTail.sjis;
        addWarning(utf8.c_str(), sjis.c_str(), line);
    }
}

} // namespace tolvane
