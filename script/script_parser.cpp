#include "script/script_parser.h"

#include <cstring>
#include <utility>

#include "core/char_code.h"

namespace tolvane {

namespace {

// The delimiter sets the scanner itself passes to readToken and readUntil.
constexpr char kWordDelimiters[] = " \n";
constexpr char kArgumentDelimiters[] = ",\r\n";
constexpr char kNameDelimiters[] = " \n]";
constexpr char kKeyDelimiters[] = " \n=]";
constexpr char kQuoteDelimiters[] = "\"";

bool isDelimiter(const char* delimiters, char c) {
    // Delimiter sets are two to four bytes long: a plain loop beats a library call per byte.
    for (; *delimiters; ++delimiters)
        if (*delimiters == c) return true;
    return false;
}

bool startsWith(const char* at, const std::string& marker) {
    return !marker.empty() && std::strncmp(at, marker.data(), marker.size()) == 0;
}

} // namespace

CScriptParser::CScriptParser() : charCodeKind(CharCodeKind) {
    updateTables();
}

CScriptParser::~CScriptParser() = default;

void CScriptParser::setText(const char* text) {
    textStart = cursor = text;
    textEnd = text + std::strlen(text);
    line = 1;
    lineStart = 1;
}

void CScriptParser::setCharCodeKind(int kind) {
    charCodeKind = kind;
    updateTables();
}

void CScriptParser::updateTables() {
    for (int byte = 0; byte < 256; ++byte) {
        int trail = 0;
        trailBytes[byte] = isLeadByte((unsigned char)byte, &trail, charCodeKind) ? (uint8_t)trail : 0;
        charClass[byte] = 0;
    }
    for (char c : commandChars) charClass[(unsigned char)c] |= kClassCommand;
    for (char c : lineCommandChars) charClass[(unsigned char)c] |= kClassLineCommand;
    for (const auto& pair : brackets) charClass[(unsigned char)pair.first] |= kClassOpenBracket;
    charClass[(unsigned char)'\t'] |= kClassSkipStart;
    charClass[(unsigned char)'\r'] |= kClassSkipStart;
    for (const auto& marker : lineComments)
        if (!marker.empty()) charClass[(unsigned char)marker[0]] |= kClassSkipStart;
    for (const auto& markers : blockComments)
        if (!markers.first.empty()) charClass[(unsigned char)markers.first[0]] |= kClassSkipStart;
    stepsReady = false;
}

void CScriptParser::onCommandChar(char) {}
void CScriptParser::onLineCommand(char, const std::string&, const Arguments&) {}
void CScriptParser::onTag(char, char, const std::string&, Parameters&) {}
void CScriptParser::onLineHead() {}
void CScriptParser::onText(std::string&) {}
void CScriptParser::onLineEnd(const std::string&) {}
void CScriptParser::onBlankLine() {}

bool CScriptParser::skipComment() {
    for (const auto& marker : lineComments) {
        if (!startsWith(cursor, marker)) continue;
        while (*cursor && *cursor != '\n') consumeChar();
        return true;
    }
    for (const auto& markers : blockComments) {
        if (!startsWith(cursor, markers.first)) continue;
        for (size_t i = 0; i < markers.first.size(); ++i) consumeByte();
        // Comments do not nest; an unterminated one runs to the end of the text.
        while (*cursor && !startsWith(cursor, markers.second)) consumeChar();
        for (size_t i = 0; i < markers.second.size() && *cursor; ++i) consumeByte();
        return true;
    }
    return false;
}

bool CScriptParser::skipBlanksAndComments(bool skipSpaces, bool skipNewlines) {
    bool skipped = false;
    for (;;) {
        const char c = *cursor;
        if (c == '\t' || c == '\r') {
            // Tabs and carriage returns vanish without ending "start of line".
            ++cursor;
        } else if (c == ' ' && skipSpaces) {
            consumeByte();
        } else if (c == '\n' && skipNewlines) {
            consumeByte();
        } else if ((charClass[(unsigned char)c] & kClassSkipStart) && skipComment()) {
            // comment consumed
        } else {
            return skipped;
        }
        skipped = true;
    }
}

void CScriptParser::parse() {
    while (*cursor) {
        skipBlanks(false, false);
        const char c = *cursor;
        const uint8_t cls = charClass[(unsigned char)c];
        if (c != 0 && (cls & kClassCommand)) {
            onCommandChar(c);
            consumeByte();
        } else if (c != 0 && (cls & kClassOpenBracket)) {
            consumeByte();
            parseTag(c);
        } else if (c == '\n') {
            if (lineStart) onBlankLine();
            consumeByte();
        } else if (lineStart && c != escapeChar && c != 0 && (cls & kClassLineCommand)) {
            consumeChar();
            lineStart = 0;
            parseLineCommand(c);
        } else if (lineStart && c != escapeChar && lineTagsEnabled &&
                   ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '&')) {
            parseLineCommand(0);
        } else {
            // Also reached at the NUL after trailing tabs or a comment: the scan reports that empty run.
            parseText();
        }
    }
}

const char* const CScriptParser::knownDelimiters[kKnownDelimiterCount] = {
    kWordDelimiters, kArgumentDelimiters, kNameDelimiters, kKeyDelimiters, kQuoteDelimiters};

void CScriptParser::fillSteps(const char* delimiters, bool stopAtBlanks, uint8_t* steps) const {
    for (int byte = 0; byte < 256; ++byte)
        steps[byte] = stopAtBlanks && (charClass[byte] & kClassSkipStart) ? 0 : uint8_t(1 + trailBytes[byte]);
    steps[0] = 0;
    steps[(unsigned char)'\n'] = 0;
    steps[(unsigned char)escapeChar] = 0;
    for (const char* d = delimiters; *d; ++d) steps[(unsigned char)*d] = 0;
}

void CScriptParser::fillKnownSteps() {
    // The scanner's own delimiter sets get their tables once per table update.
    for (size_t i = 0; i < kKnownDelimiterCount; ++i)
        for (int blanks = 0; blanks < 2; ++blanks)
            fillSteps(knownDelimiters[i], blanks != 0, knownSteps[i][blanks]);
    for (int byte = 0; byte < 256; ++byte)
        textSteps[byte] = charClass[byte] ? 0 : uint8_t(1 + trailBytes[byte]);
    textSteps[0] = 0;
    textSteps[(unsigned char)'\n'] = 0;
    textSteps[(unsigned char)escapeChar] = 0;
    stepsEscape = escapeChar;
    stepsReady = true;
}

void CScriptParser::readDelimited(const char* delimiters, std::string* out, bool stopAtBlanks) {
    // One table holds every byte that needs a test of its own; the others start a stretch at once.
    const uint8_t* steps = stepsFor(delimiters, stopAtBlanks);
    for (;;) {
        const char c = *cursor;
        if (!steps[(unsigned char)c]) {
            if (stopAtBlanks && (charClass[(unsigned char)c] & kClassSkipStart) &&
                skipBlanksAndComments(false, false))
                return;
            if (c == 0 || isDelimiter(delimiters, c)) return;
            if (c == escapeChar) {
                consumeByte();
                // The escaped character is taken whole, so that its trail bytes are never delimiters either.
                if (*cursor) takeChar(out);
                continue;
            }
            if (c == '\n') {
                takeChar(out);
                continue;
            }
        }
        // A stretch of characters that need no test of their own is appended in one go.
        const char* start = cursor;
        for (;;) {
            uint8_t step = steps[(unsigned char)*cursor];
            if (!step) break;
            ++cursor;
            while (--step > 0 && *cursor) ++cursor;
        }
        if (cursor == start) {
            takeChar(out);
        } else {
            lineStart = 0;
            if (out) out->append(start, size_t(cursor - start));
        }
    }
}

void CScriptParser::readUntil(const char* delimiters, std::string* out) {
    readDelimited(delimiters, out, false);
}

void CScriptParser::readToken(const char* delimiters, std::string* out) {
    readDelimited(delimiters, out, true);
}

void CScriptParser::parseLineCommand(char ch) {
    const int commandLine = line;
    skipBlanks(true, false);
    std::string word;
    readToken(kWordDelimiters, &word);
    if (*cursor == '\n') {
        consumeByte();
        if (!word.empty()) reportLineCommand(commandLine, ch, word, Arguments());
        return;
    }
    skipBlanks(true, false);
    Arguments arguments;
    while (*cursor) {
        arguments.emplace_back();
        readUntil(kArgumentDelimiters, &arguments.back());
        if (*cursor == ',') {
            consumeByte();
            continue;
        }
        // The line ends here (or the text does). After a carriage return the newline is left to the main
        // loop, which then sees no blank line because lineStart is 0.
        if (*cursor) consumeByte();
        reportLineCommand(commandLine, ch, word, arguments);
        return;
    }
    // The text ended before any argument, or right after a comma.
    if (!word.empty()) reportLineCommand(commandLine, ch, word, Arguments());
}

void CScriptParser::reportLineCommand(int commandLine, char ch, const std::string& word,
                                      const Arguments& arguments) {
    // The newline that ended the command is already behind the cursor, but its blocks and warnings belong
    // to the line the command stands on. Lines the handler itself reads on (a Lua body) still count.
    const int linesEnded = line - commandLine;
    line = commandLine;
    onLineCommand(ch, word, arguments);
    line += linesEnded;
}

void CScriptParser::parseTag(char openChar) {
    auto closeIt = brackets.find(openChar);
    const char closeChar = closeIt != brackets.end() ? closeIt->second : ']';

    skipBlanks(true, false);
    std::string name;
    readToken(kNameDelimiters, &name);
    Parameters parameters;
    if (*cursor == ']') {
        consumeByte();
        if (!name.empty()) onTag(openChar, closeChar, name, parameters);
        return;
    }
    skipBlanks(true, true);
    int counter = 0;
    std::string key;
    std::string value;
    while (*cursor) {
        const char* before = cursor;
        key.clear();
        readToken(kKeyDelimiters, &key);
        if (*cursor == ']') {
            if (!key.empty()) parameters.insert_or_assign(std::to_string(counter), std::move(key));
            consumeByte();
            onTag(openChar, closeChar, name, parameters);
            return;
        }
        if (*cursor != '=') skipBlanks(true, true);
        if (*cursor == '=') {
            consumeByte();
            skipBlanks(true, true);
            value.clear();
            if (*cursor == '"') {
                consumeByte();
                readUntil(kQuoteDelimiters, &value);
                if (*cursor == '"') consumeByte();
            } else {
                readToken(kNameDelimiters, &value);
                if (*cursor == ']') {
                    if (!key.empty()) parameters.insert_or_assign(std::move(key), std::move(value));
                    consumeByte();
                    onTag(openChar, closeChar, name, parameters);
                    return;
                }
            }
            // The key's bytes move into the map; the next round starts from an empty key anyway.
            if (!key.empty()) parameters.insert_or_assign(std::move(key), std::move(value));
            skipBlanks(true, true);
        } else {
            parameters.insert_or_assign(std::to_string(counter), std::move(key));
            ++counter;
        }
        // Every round consumes at least one byte on well-formed and damaged text alike; this guard keeps
        // it that way should a derived table make a delimiter unreachable.
        if (cursor == before) consumeChar();
    }
    // A tag still open at the end of the text is dropped.
}

void CScriptParser::parseText() {
    if (lineStart) onLineHead();
    std::string run;
    // The last character of the run, kept as a range of the text until a line end needs it.
    const char* lastStart = nullptr;
    const char* lastEnd = nullptr;
    if (!stepsReady || stepsEscape != escapeChar) fillKnownSteps();
    const uint8_t* steps = textSteps;
    for (;;) {
        if ((charClass[(unsigned char)*cursor] & kClassSkipStart) && skipBlanksAndComments(false, false))
            continue;
        const char c = *cursor;
        const uint8_t cls = charClass[(unsigned char)c];
        if (c == 0 || (cls & (kClassCommand | kClassOpenBracket))) {
            onText(run);
            return;
        }
        if (c == escapeChar) {
            consumeByte();
            if (*cursor) takeChar(&run);
            continue;
        }
        if (c == '\n') {
            onText(run);
            onLineEnd(lastStart ? std::string(lastStart, lastEnd) : std::string());
            consumeByte();
            return;
        }
        // A stretch of characters that need no test of their own is appended in one go.
        const char* start = cursor;
        const char* last = cursor;
        for (;;) {
            uint8_t step = steps[(unsigned char)*cursor];
            if (!step) break;
            last = cursor;
            ++cursor;
            while (--step > 0 && *cursor) ++cursor;
        }
        if (cursor == start) {
            // A byte of some class that is plain here, such as a '/' that starts no comment.
            consumeChar();
        } else {
            lineStart = 0;
        }
        run.append(start, size_t(cursor - start));
        lastStart = last;
        lastEnd = cursor;
    }
}

} // namespace tolvane
