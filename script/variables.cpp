#include "script/variables.h"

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

} // namespace tolvane
