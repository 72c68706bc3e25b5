// The process-wide store of named settings ("ini." values, the parsed command line, the game's folders),
// written during start-up and read everywhere. Each name holds exactly one int, bool, text or text map.
#pragma once

#include <boost/any.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace tolvane {

class CDynamicVariables {
public:
    using StringMap = std::map<std::string, std::string>;

    // The one instance, created empty on first use.
    static CDynamicVariables* getInstance();
    // Deletes the instance; a later getInstance starts a new, empty store.
    static void destroyInstance();

    virtual ~CDynamicVariables();

    // Storing replaces whatever the name held, of any kind.
    void setInt(std::string name, int32_t value);
    void setBool(std::string name, bool value);
    void setString(std::string name, std::string value);
    void setStringMap(std::string name, StringMap value);

    // 0, false or "" when the name is missing. A name stored as another kind raises boost::bad_any_cast:
    // the store never converts between kinds.
    int32_t getInt(const std::string& name) const;
    bool getBool(const std::string& name) const;
    std::string getString(const std::string& name) const;
    // TRUE WHEN THE NAME IS MISSING, leaving out as it was; otherwise out receives a copy (a map replaces
    // every former entry). A kind mismatch raises boost::bad_any_cast.
    bool get(const std::string& name, std::string& out) const;
    bool get(const std::string& name, StringMap& out) const;

    // Every value as it stands, and the store set back to such a copy: for whoever changes settings for a
    // while and must leave the process as it found it (a test).
    using TValues = std::unordered_map<std::string, boost::any>;
    TValues copyValues() const { return values; }
    void replaceValues(TValues copy) { values = std::move(copy); }

private:
    CDynamicVariables() = default;
    const boost::any* find(const std::string& name) const;

    TValues values;
};

} // namespace tolvane
