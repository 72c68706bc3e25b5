// CKeyConfig: numbered key roles (click, right-click menu, hide, backlog, automode, skip ...) bound to keys
// of the input's key space, so that the frame step asks for a role instead of testing keys.
#pragma once

#include "script/i_engine_input.h"

#include <cstdint>
#include <map>
#include <set>

namespace tolvane {

class CInputBase;

class CKeyConfig {
public:
    // Reads currentInput when input is null.
    explicit CKeyConfig(CInputBase* input = nullptr);
    virtual ~CKeyConfig() = default;

    // The wheel keys become the role's wheel flags; any other key joins its key set.
    void assign(int role, int key);
    void clearRole(int role);
    // A key of the role was decided in this frame (touch keys on release, others on the push).
    bool isTriggered(int role);
    // A key of the control-skip role is held.
    bool isDown();

    const std::map<int32_t, std::set<int32_t>>& getRoleKeys() const { return roleKeys; }
    bool hasWheelUp(int role) const;
    bool hasWheelDown(int role) const;

protected:
    CInputBase* input;
    std::map<int32_t, std::set<int32_t>> roleKeys;
    std::map<int, bool> wheelUpRoles;
    std::map<int, bool> wheelDownRoles;
};

} // namespace tolvane
