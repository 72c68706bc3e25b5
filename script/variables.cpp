#include "script/variables.h"

#include <unordered_set>
#include <utility>

namespace tolvane {

CVariant* CVariables::find(const std::string& name) {
    auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
}

int32_t CVariables::getInt(const std::string& name) {
    CVariant* value = find(name);
    return value ? value->getInt() : 0;
}

std::string CVariables::getString(const std::string& name) {
    CVariant* value = find(name);
    return value ? value->getString() : std::string();
}

bool CVariables::setInt(const std::string& name, int32_t value) {
    values[name].setInt(value);
    return false;
}

bool CVariables::setString(const std::string& name, std::string value) {
    values[name].setString(std::move(value));
    return false;
}

void CVariables::erase(const std::string& name) {
    if (name.empty()) {
        values.clear();
        return;
    }
    if (values.erase(name) != 0) return;
    const std::string prefix = name + ".";
    for (auto it = values.begin(); it != values.end();) {
        if (it->first.compare(0, prefix.size(), prefix) == 0)
            it = values.erase(it);
        else
            ++it;
    }
}

void CVariables::eraseEach(const std::vector<std::string>& names) {
    // A name that exists goes alone; the others take their "name." families, which the one walk below finds
    // by looking up each variable's dotted beginnings. The end is the same as erasing the names one by one.
    std::unordered_set<std::string> families;
    for (const std::string& name : names) {
        if (name.empty()) {
            values.clear();
            return;
        }
        if (values.erase(name) == 0) families.insert(name);
    }
    if (families.empty() || values.empty()) return;
    for (auto it = values.begin(); it != values.end();) {
        const std::string& key = it->first;
        bool member = false;
        for (size_t dot = key.find('.'); dot != std::string::npos && !member; dot = key.find('.', dot + 1))
            member = families.count(key.substr(0, dot)) != 0;
        if (member)
            it = values.erase(it);
        else
            ++it;
    }
}

} // namespace tolvane
