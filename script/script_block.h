// CScriptBlock: one tag as the interpreter executes it (name, parameters in key order, source position).
// The parser makes them, the script cache holds them, event tags and saved games keep copies.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/serializer.h"

namespace tolvane {

class CScriptBlock : public ISerializable {
public:
    using Parameters = std::map<std::string, std::string>;

    CScriptBlock() = default;
    explicit CScriptBlock(std::string name) : name(std::move(name)) {}
    CScriptBlock(const CScriptBlock&) = default;
    CScriptBlock(CScriptBlock&&) noexcept = default;
    CScriptBlock& operator=(const CScriptBlock&) = default;
    CScriptBlock& operator=(CScriptBlock&&) noexcept = default;
    ~CScriptBlock() override = default;

    // Tagged fields: 2 line, 3 name, 4 parameters in key order. The file is not saved: a loaded block
    // has an empty file. The reader also takes the older form of text runs (tag 1 holding 0, the text as
    // the name), which becomes a "print" block.
    void save(CSerializer& serializer) override;
    void load(CSerializer& serializer) override;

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
    // Read back from saved data (a load), not written by the game's scripts: a save file is outside data,
    // so a Lua function this block names is called only when it is one of the scripts' own. Copies and the
    // blocks an event record queues keep it; it is never saved, since every load sets it again.
    bool restored = false;

private:
    // The block's one list of saved fields, walked by save and load; oldKind is the older form's kind of
    // block (0 a text run), which only a reader meets.
    template <class Visitor> void visitFields(Visitor& visitor, int32_t& oldKind);
};

} // namespace tolvane
