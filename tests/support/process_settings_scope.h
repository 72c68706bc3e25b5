// CProcessSettingsScope: the one way a test changes what the process has only one of. The character code and
// the settings store come back as they were when the scope ends, however the test ended, and so does any
// other process-wide value the test hands a restore step for (the blend vector level, say).
#pragma once

#include "core/char_code.h"
#include "core/dynamic_variables.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

class CProcessSettingsScope {
public:
    CProcessSettingsScope()
        : charCodeKind(CharCodeKind), settings(CDynamicVariables::getInstance()->copyValues()) {}
    ~CProcessSettingsScope() {
        for (auto restore = restores.rbegin(); restore != restores.rend(); ++restore) (*restore)();
        CDynamicVariables::getInstance()->replaceValues(settings);
        CharCodeKind = charCodeKind;
    }
    CProcessSettingsScope(const CProcessSettingsScope&) = delete;
    CProcessSettingsScope& operator=(const CProcessSettingsScope&) = delete;

    void setCharCodeKind(int kind) { CharCodeKind = kind; }
    void setString(const std::string& name, const std::string& value) {
        CDynamicVariables::getInstance()->setString(name, value);
    }
    // Runs restore when the scope ends, the last given first.
    void restoreAtEnd(std::function<void()> restore) { restores.push_back(std::move(restore)); }

private:
    int charCodeKind;
    CDynamicVariables::TValues settings;
    std::vector<std::function<void()>> restores;
};

// The scope most tests need: the character code set to kind for a while.
class CCharCodeScope : public CProcessSettingsScope {
public:
    explicit CCharCodeScope(int kind) { setCharCodeKind(kind); }
};

} // namespace tolvane
