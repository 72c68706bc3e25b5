// CTolvaneParser: turns scenario text into the flat list of tag records the interpreter walks, with the
// label map, the compiled if/elseif/else and loop jumps, held Lua bodies, preprocessor directives and
// warnings.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/script_block.h"
#include "script/script_parser.h"

namespace tolvane {

// A deque: blocks never move while the list grows, and a long script costs no reallocation copies.
using ScriptBlockList = std::deque<CScriptBlock>;
using LabelMap = std::unordered_map<std::string, int>;

// The names of line-tag arguments from "tag.ini": given the tag (the ini section) and the argument index
// in decimal (the key), the parameter name, or "" when the ini has none. Empty when there is no tag.ini.
using LineTagNames = std::function<std::string(const std::string& tag, const std::string& index)>;

class CTolvaneParser : public CScriptParser {
public:
    explicit CTolvaneParser(LineTagNames lineTagNames = LineTagNames());
    ~CTolvaneParser() override;

    // Scans the text set with setText; afterwards blocks, labels and warnings hold the results.
    void parse() override;

    // Parses text as if it stood at the cursor; does nothing while an insertion runs.
    void insertText(const std::string& text);
    // Appends "(" line "): " message; the message is in the script's character code.
    void addWarning(const std::string& message, int atLine);

    ScriptBlockList& getBlocks() { return blocks; }
    LabelMap& getLabels() { return labels; }
    const std::vector<std::string>& getWarnings() const { return warnings; }

protected:
    void onCommandChar(char ch) override;
    void onLineCommand(char ch, const std::string& word, const Arguments& arguments) override;
    void onTag(char openChar, char closeChar, const std::string& name, Parameters& parameters) override;
    void onLineHead() override;
    void onText(std::string& text) override;
    void onLineEnd(const std::string& lastChar) override;
    void onBlankLine() override;
    void parseText() override;

    void runDirective(const std::string& name, const Parameters& parameters);

private:
    void appendBlock(const std::string& name, Parameters&& parameters, int atLine);
    void setJumpTarget(int blockIndex, int target);
    void readLuaBody(CScriptBlock& block);
    void closeOpenStructures();
    // A UTF-8 message in the script's character code: Shift-JIS for Shift-JIS scripts, else unchanged.
    std::string scriptText(const char* utf8) const;

    ScriptBlockList blocks;
    LabelMap labels;
    // Labels met by the running parse, entered into labels when it ends.
    std::vector<std::pair<std::string, int>> pendingLabels;
    std::vector<std::string> warnings;
    std::string blankLineText;
    std::string lineHeadText;
    std::string lineEndText;
    std::map<std::string, std::string> lineEndInserts;
    LineTagNames lineTagNames;
    const char* runStart = nullptr;
    std::vector<int> ifStack;
    std::vector<std::vector<int>> pendingJumps;
    std::vector<int> loopStack;
    // Line of each open if and loop, for the warning when the text ends with them still open.
    std::vector<int> ifLines;
    std::vector<int> loopLines;
    bool inserting = false;
};

} // namespace tolvane
