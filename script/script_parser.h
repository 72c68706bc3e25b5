// CScriptParser: the byte-level scanner of scenario text. It walks a NUL-terminated text once and reports
// labels, line tags, bracketed tags, text runs and blank lines through virtual operations; it builds nothing.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

class CScriptParser {
public:
    using Parameters = std::map<std::string, std::string>;
    using Arguments = std::vector<std::string>;

    CScriptParser();
    virtual ~CScriptParser();
    CScriptParser(const CScriptParser&) = delete;
    CScriptParser& operator=(const CScriptParser&) = delete;

    // The text must stay alive and unchanged until parse returns; scanning ends at its first NUL.
    virtual void setText(const char* text);
    virtual int getCharCodeKind() const { return charCodeKind; }
    virtual void setCharCodeKind(int kind);
    virtual void parse();

    int getLine() const { return line; }

protected:
    // Reports. The base versions do nothing.
    virtual void onCommandChar(char ch);
    // ch is the line-command character, or 0 for a line tag that starts with a letter or '&'.
    virtual void onLineCommand(char ch, const std::string& word, const Arguments& arguments);
    virtual void onTag(char openChar, char closeChar, const std::string& name, Parameters& parameters);
    virtual void onLineHead();
    // The run may be taken over (moved from) by the receiver.
    virtual void onText(std::string& text);
    // lastChar is the last character of the run, one to four bytes (empty when the run had none).
    virtual void onLineEnd(const std::string& lastChar);
    virtual void onBlankLine();

    virtual void parseLineCommand(char ch);
    // onLineCommand with the line counter at commandLine, the line the command stands on.
    void reportLineCommand(int commandLine, char ch, const std::string& word, const Arguments& arguments);
    virtual void parseTag(char openChar);
    virtual void parseText();
    virtual bool skipBlanksAndComments(bool skipSpaces, bool skipNewlines);
    // Both append to out (null: only advance). delimiters holds single bytes.
    virtual void readUntil(const char* delimiters, std::string* out);
    virtual void readToken(const char* delimiters, std::string* out);

    // The syntax tables; call updateTables after changing any of them.
    void updateTables();

    // Moves over one non-NUL byte with the line bookkeeping.
    void consumeByte() {
        if (*cursor == '\n') {
            ++line;
            ++lineStart;
        } else {
            lineStart = 0;
        }
        ++cursor;
    }
    // Moves over one character: its lead byte with bookkeeping, then its trail bytes (never past the NUL).
    void consumeChar() {
        int trail = trailBytes[(unsigned char)*cursor];
        consumeByte();
        while (trail-- > 0 && *cursor) ++cursor;
    }
    // Appends one whole character to out (when given) and moves over it.
    void takeChar(std::string* out) {
        const char* start = cursor;
        consumeChar();
        if (out) out->append(start, size_t(cursor - start));
    }

    const char* textStart = nullptr;
    const char* cursor = nullptr;
    const char* textEnd = nullptr;
    int line = 0;
    int lineStart = 0;
    int charCodeKind = 0;
    std::set<char> commandChars;
    std::set<char> lineCommandChars;
    std::map<char, char> brackets;
    std::vector<std::string> lineComments;
    std::vector<std::pair<std::string, std::string>> blockComments;
    bool lineTagsEnabled = true;
    char escapeChar = '\\';

private:
    enum : uint8_t {
        kClassCommand = 0x01,
        kClassLineCommand = 0x02,
        kClassOpenBracket = 0x04,
        kClassSkipStart = 0x08, // tab, carriage return or the first byte of a comment marker
    };
    bool skipComment();
    // skipBlanksAndComments, called only when the byte at the cursor could start something it skips:
    // most places where blanks may stand have none.
    bool skipBlanks(bool skipSpaces, bool skipNewlines) {
        const unsigned char c = (unsigned char)*cursor;
        if (!(charClass[c] & kClassSkipStart) && !(c == ' ' && skipSpaces) && !(c == '\n' && skipNewlines))
            return false;
        return skipBlanksAndComments(skipSpaces, skipNewlines);
    }
    void readDelimited(const char* delimiters, std::string* out, bool stopAtBlanks);
    // Step tables: for each byte, 0 when it ends a stretch, else 1 + its trail bytes, so that a stretch
    // is walked with one load per character. A stretch of readDelimited ends at the delimiters, NUL,
    // newline, the escape character and, when stopAtBlanks, the kClassSkipStart bytes; a stretch of text
    // ends at NUL, newline, the escape character and every byte of a class.
    const uint8_t* stepsFor(const char* delimiters, bool stopAtBlanks) {
        if (!stepsReady || stepsEscape != escapeChar) fillKnownSteps();
        for (size_t i = 0; i < kKnownDelimiterCount; ++i)
            if (delimiters == knownDelimiters[i]) return knownSteps[i][stopAtBlanks ? 1 : 0];
        fillSteps(delimiters, stopAtBlanks, otherSteps);
        return otherSteps;
    }
    void fillSteps(const char* delimiters, bool stopAtBlanks, uint8_t* steps) const;
    void fillKnownSteps();

    static constexpr size_t kKnownDelimiterCount = 5;
    static const char* const knownDelimiters[kKnownDelimiterCount];
    uint8_t knownSteps[kKnownDelimiterCount][2][256] = {};
    uint8_t textSteps[256] = {};
    // The step tables follow the syntax tables and the escape character they were made for.
    bool stepsReady = false;
    char stepsEscape = 0;
    uint8_t otherSteps[256] = {};

    uint8_t charClass[256] = {};
    uint8_t trailBytes[256] = {};
};

} // namespace tolvane
