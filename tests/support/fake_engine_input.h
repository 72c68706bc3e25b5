// CFakeEngineInput: input that tests script. Roles and keys queued before a frame are seen during that
// frame's step and are gone afterwards, as a decided key is.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "app/tolvane_key_config.h"
#include "script/i_engine_input.h"

namespace tolvane {

class CFakeEngineInput : public IEngineInput {
public:
    // The role triggers in the next frame.
    void triggerRole(int role) { queuedRoles.insert(role); }
    void click() { triggerRole(0); }
    // The key is decided (and pushed) in the next frame.
    void decideKey(int key) { queuedKeys.insert(key); }
    void holdControlSkip(bool held) { controlSkipHeld = held; }

    bool isLongPressEnabled() const { return longPress; }
    int getKeyConfigResets() const { return keyConfigResets; }
    int getResets() const { return resets; }
    uint32_t getLastUpdate() const { return lastUpdate; }

    void update(uint32_t now) override {
        lastUpdate = now;
        roles.swap(queuedRoles);
        queuedRoles.clear();
        keys.swap(queuedKeys);
        queuedKeys.clear();
    }
    void reset() override {
        ++resets;
        roles.clear();
        keys.clear();
    }
    bool isRoleTriggered(int role) override { return roles.count(role) != 0; }
    bool isControlSkipHeld() override { return controlSkipHeld; }
    bool isDecide(int key) override { return keys.count(key) != 0; }
    bool isPush(int key) override { return keys.count(key) != 0; }
    void setLongPressEnabled(bool on) override { longPress = on; }
    void resetKeyConfig() override {
        ++keyConfigResets;
        keyConfig.setDefaults();
    }
    ISerializable* getKeyConfigObject() override { return &keyConfig; }
    std::unique_ptr<ISerializable> makeDefaultKeyConfig() override {
        return std::make_unique<CTolvane::CTolvaneKeyConfig>();
    }
    // The configuration saved games hold; tests change it to see it come back.
    CTolvane::CTolvaneKeyConfig keyConfig;
    void setRoleKeys(int role, const std::vector<int>& keys) override { roleKeys[role] = keys; }
    void warpPointer(int x, int y) override { warps.emplace_back(x, y); }

    std::map<int, std::vector<int>> roleKeys; // as the keyconfig tag left them
    std::vector<std::pair<int, int>> warps;

private:
    std::set<int> queuedRoles, roles;
    std::set<int> queuedKeys, keys;
    bool controlSkipHeld = false;
    bool longPress = false;
    int keyConfigResets = 0;
    int resets = 0;
    uint32_t lastUpdate = 0;
};

} // namespace tolvane
