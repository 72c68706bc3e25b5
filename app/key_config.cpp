/*
 * Binds numbered roles to keys and answers role queries by asking the input object each frame.
 * Wheel keys are kept as per-role flags and other keys in per-role sets; isTriggered reads decided
 * keys of any role, while isDown reads held keys of the control-skip role only.
 */
#include "app/key_config.h"

#include "app/input.h"

namespace tolvane {

namespace {
constexpr int kKeyReturnVk = 13;
constexpr int kKeyAltVk = 18;

// A role never assigned or cleared reads as false, and this lookup adds no entry to the map.
bool flagOf(const std::map<int, bool>& flags, int role) {
    auto found = flags.find(role);
    return found != flags.end() && found->second;
}
} // namespace

CKeyConfig::CKeyConfig(CInputBase* inputObject) : input(inputObject ? inputObject : currentInput) {}

// Assigning the same key twice leaves one entry, and a role may hold both wheel flags and any
// number of keys.
void CKeyConfig::assign(int role, int key) {
    if (key == kKeyWheelUp)
        wheelUpRoles[role] = true;
    else if (key == kKeyWheelDown)
        wheelDownRoles[role] = true;
    else
        roleKeys[role].insert(key);
}

void CKeyConfig::clearRole(int role) {
    roleKeys[role].clear();
    wheelUpRoles[role] = false;
    wheelDownRoles[role] = false;
}

bool CKeyConfig::hasWheelUp(int role) const {
    return flagOf(wheelUpRoles, role);
}

bool CKeyConfig::hasWheelDown(int role) const {
    return flagOf(wheelDownRoles, role);
}

bool CKeyConfig::isTriggered(int role) {
    if (!input) return false;
    bool triggered = (hasWheelUp(role) && input->isDecide(kKeyWheelUp)) ||
                     (hasWheelDown(role) && input->isDecide(kKeyWheelDown));
    auto keys = roleKeys.find(role);
    if (!triggered && keys != roleKeys.end()) {
        for (int key : keys->second) {
            if (input->isDecide(key)) {
                triggered = true;
                break;
            }
        }
    }
    // The Alt+Enter check runs only once a trigger is found, and then it drops the whole role for
    // this frame even when the wheel or another of its keys decided it.
    if (!triggered) return false;
    // Alt+Enter belongs to the window (full screen), not to the role that holds Return.
    if (keys != roleKeys.end() && keys->second.count(kKeyReturnVk) && input->isDown(kKeyAltVk) &&
        input->isDecide(kKeyReturnVk))
        return false;
    return true;
}

bool CKeyConfig::isDown() {
    if (!input) return false;
    if (hasWheelUp(kRoleControlSkip) && input->isDown(kKeyWheelUp)) return true;
    if (hasWheelDown(kRoleControlSkip) && input->isDown(kKeyWheelDown)) return true;
    auto keys = roleKeys.find(kRoleControlSkip);
    if (keys == roleKeys.end()) return false;
    for (int key : keys->second)
        if (input->isDown(key)) return true;
    return false;
}

} // namespace tolvane
