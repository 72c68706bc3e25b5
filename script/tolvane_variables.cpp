#include "script/tolvane_variables.h"

#include <set>
#include <unordered_map>

namespace tolvane {

namespace {

// Loads in progress on this thread: 1 for the store, 2 for its frames. Frames hold no frames, and those a
// save claims for them are read (to stay in step with the data) and dropped. Below this depth nothing is
// read at all, so damaged data cannot nest frames without end.
constexpr int kMaxFrameLoadNesting = 16;
thread_local int frameLoadNesting = 0;

enum : uint32_t { kFieldQuoteChars = 1, kFieldVariables = 2, kFieldFrames = 3 };

} // namespace

CVariant* CTolvaneVariables::find(const std::string& name) {
    if (!localFrames.empty())
        if (CVariant* local = localFrames.back()->find(name)) return local;
    return CVariables::find(name);
}

int32_t CTolvaneVariables::getInt(const std::string& name) {
    CVariant* value = find(name);
    return value ? value->getInt() : 0;
}

std::string CTolvaneVariables::getString(const std::string& name) {
    CVariant* value = find(name);
    return value ? value->getString() : std::string();
}

bool CTolvaneVariables::setInt(const std::string& name, int32_t value) {
    CVariant* current = CVariables::find(name);
    if (current && current->equalsInt(value)) return false;
    if (isGlobalName(name)) globalsChanged = true;
    values[name].setInt(value);
    return false;
}

bool CTolvaneVariables::setString(const std::string& name, std::string value) {
    CVariant* current = CVariables::find(name);
    if (current && current->getString() == value) return false;
    if (isGlobalName(name)) globalsChanged = true;
    values[name].setString(std::move(value));
    return false;
}

void CTolvaneVariables::erase(const std::string& name) {
    // A deleted global must reach the global data file as much as a changed one.
    if (name.empty()) {
        for (auto it = values.begin(); it != values.end();) {
            if (isSystemName(it->first)) {
                ++it;
                continue;
            }
            if (isGlobalName(it->first)) globalsChanged = true;
            it = values.erase(it);
        }
        return;
    }
    const size_t before = values.size();
    const bool exact = values.count(name) != 0;
    CVariables::erase(name);
    // Only a "g." name, or the family "g" as a whole, can take globals with it.
    if (values.size() != before && (isGlobalName(name) || (name == "g" && !exact))) globalsChanged = true;
}

void CTolvaneVariables::eraseEach(const std::vector<std::string>& names) {
    // Names that may take globals (and "", which keeps the "s." ones) go one by one, so that the changed
    // flag is judged as erase judges it; the others together.
    std::vector<std::string> others;
    for (const std::string& name : names) {
        if (name.empty() || name == "g" || isGlobalName(name))
            erase(name);
        else
            others.push_back(name);
    }
    CVariables::eraseEach(others);
}

void CTolvaneVariables::clearLocal() {
    for (auto it = values.begin(); it != values.end();) {
        if (isGlobalName(it->first) || isSystemName(it->first))
            ++it;
        else
            it = values.erase(it);
    }
}

void CTolvaneVariables::save(CSerializer& serializer) {
    std::set<uint8_t> quotes;
    for (char c : quoteChars) quotes.insert((uint8_t)c);
    serializer.writeByteSet(quotes, kFieldQuoteChars);

    std::unordered_map<std::string, std::string> state;
    for (auto& [name, value] : values)
        if (!isGlobalName(name) && !isSystemName(name) && !isTemporaryName(name))
            state[name] = value.getString();
    serializer.writeStringMap(state, kFieldVariables);

    serializer.writeLocalFrameDeque(localFrames, kFieldFrames);
}

void CTolvaneVariables::load(CSerializer& serializer) {
    struct Nesting {
        Nesting() { ++frameLoadNesting; }
        ~Nesting() { --frameLoadNesting; }
    } nesting;

    std::set<uint8_t> quotes;
    for (char c : quoteChars) quotes.insert((uint8_t)c);
    serializer.readByteSet(quotes, kFieldQuoteChars);
    quoteChars.clear();
    for (uint8_t c : quotes) quoteChars.insert((char)c);

    clearLocal();
    std::unordered_map<std::string, std::string> state;
    serializer.readStringMapTagged(state, kFieldVariables);
    // Straight into the map: restoring a slot is no change of the globals.
    for (auto& [name, text] : state) values[name].setString(text);

    localFrames.clear();
    if (frameLoadNesting < kMaxFrameLoadNesting) serializer.readLocalFrameDeque(localFrames, kFieldFrames);
    if (frameLoadNesting > 1) localFrames.clear();
}

} // namespace tolvane
