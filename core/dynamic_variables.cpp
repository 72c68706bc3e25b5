#include "core/dynamic_variables.h"

#include <memory>

namespace tolvane {

namespace {
// The settings of the one game the process runs (its command line and "system.ini"), as the design makes
// them: one global store behind getInstance. Written by start-up before the engine exists and read on the
// main thread afterwards, so it carries no lock.
std::unique_ptr<CDynamicVariables> instance;
} // namespace

CDynamicVariables* CDynamicVariables::getInstance() {
    if (!instance) instance.reset(new CDynamicVariables());
    return instance.get();
}

void CDynamicVariables::destroyInstance() {
    instance.reset();
}

CDynamicVariables::~CDynamicVariables() = default;

void CDynamicVariables::setInt(std::string name, int32_t value) {
    values[std::move(name)] = value;
}

void CDynamicVariables::setBool(std::string name, bool value) {
    values[std::move(name)] = value;
}

void CDynamicVariables::setString(std::string name, std::string value) {
    values[std::move(name)] = std::move(value);
}

void CDynamicVariables::setStringMap(std::string name, StringMap value) {
    values[std::move(name)] = std::move(value);
}

const boost::any* CDynamicVariables::find(const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
}

int32_t CDynamicVariables::getInt(const std::string& name) const {
    const boost::any* value = find(name);
    return value ? boost::any_cast<int32_t>(*value) : 0;
}

bool CDynamicVariables::getBool(const std::string& name) const {
    const boost::any* value = find(name);
    return value ? boost::any_cast<bool>(*value) : false;
}

std::string CDynamicVariables::getString(const std::string& name) const {
    const boost::any* value = find(name);
    return value ? boost::any_cast<const std::string&>(*value) : std::string();
}

bool CDynamicVariables::get(const std::string& name, std::string& out) const {
    const boost::any* value = find(name);
    if (!value) return true;
    out = boost::any_cast<const std::string&>(*value);
    return false;
}

bool CDynamicVariables::get(const std::string& name, StringMap& out) const {
    const boost::any* value = find(name);
    if (!value) return true;
    out = boost::any_cast<const StringMap&>(*value);
    return false;
}

} // namespace tolvane
