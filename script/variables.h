// CVariables: a flat map of script variables by name; names are byte strings compared exactly, and a
// dot only matters to deletion, which can remove a whole "name." family at once.
#pragma once

#include "script/variant.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvane {

class CVariables {
public:
    CVariables() = default;
    CVariables(const CVariables&) = default;
    CVariables& operator=(const CVariables&) = default;
    virtual ~CVariables() = default;

    // The variable's value in place, null when missing. The pointer stays valid until that variable is
    // erased, whatever else is added.
    virtual CVariant* find(const std::string& name);
    virtual int32_t getInt(const std::string& name);
    virtual std::string getString(const std::string& name);
    // Both create the variable when missing and return false.
    virtual bool setInt(const std::string& name, int32_t value);
    // The value is taken over, so a large text moves into the variable rather than being copied.
    virtual bool setString(const std::string& name, std::string value);
    // "" deletes everything; an exact name deletes only that variable; otherwise every "name." child goes.
    virtual void erase(const std::string& name);
    // Erases each of names as erase does, in one walk over the variables for all the families among them
    // rather than one walk per name.
    virtual void eraseEach(const std::vector<std::string>& names);

    size_t size() const { return values.size(); }
    // Read-only walk over the own variables, for the save data and the debug pages.
    const std::unordered_map<std::string, CVariant>& all() const { return values; }

protected:
    std::unordered_map<std::string, CVariant> values;
};

} // namespace tolvane
