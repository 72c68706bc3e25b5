// CScriptBlock: one tag as the interpreter executes it (name, parameters in key order, source position).
// The parser makes them, the script cache holds them, event tags and saved games keep copies.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tolvane {

class CScriptBlock {
public:
    using Parameters = std::map<std::string, std::string>;

    CScriptBlock() = default;
    explicit CScriptBlock(std::string name) : name(std::move(name)) {}
    CScriptBlock(const CScriptBlock&) = default;
    CScriptBlock(CScriptBlock&&) noexcept = default;
    CScriptBlock& operator=(const CScriptBlock&) = default;
    CScriptBlock& operator=(CScriptBlock&&) noexcept = default;
    virtual ~CScriptBlock() = default;

    // "[name k1="v1" k2="v2"]" in key order: the form of log lines.
    std::string toString() const;
    // "name,k1,v1,k2,v2" in key order, commas inside values escaped with '\' (not trail bytes under
    // charCodeKind): the form the var tag hands to scripts.
    std::string toCommaList(int charCodeKind) const;

    // An absent parameter reads as the empty text.
    const std::string& getParameter(const std::string& key) const;
    bool hasParameter(const std::string& key) const { return parameters.count(key) != 0; }

    std::string name;
    Parameters parameters;
    // Meaningful only when line is negative.
    std::string file;
    // > 0: line in the script the caret runs; < 0: minus the line in file; 0: no position.
    int32_t line = 0;
};

} // namespace tolvane
