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
    void setTouchClickWait(bool on) override { touchClickWaits.push_back(on); }
    bool isTouchAvailable() override { return touchAvailable; }
    void setTouchGesturesSuppressed(bool on) override { gesturesSuppressed = on; }
    bool touchAvailable = false;
    bool gesturesSuppressed = false;
    void resetKeyConfig() override {
        ++keyConfigResets;
        keyConfig.setDefaults();
    }
    ISerializable* getKeyConfigObject() override { return &keyConfig; }
    std::unique_ptr<ISerializable> makeDefaultKeyConfig() override {
        return std::make_unique<CTolvaneKeyConfig>();
    }
    // The configuration saved games hold; tests change it to see it come back.
    CTolvaneKeyConfig keyConfig;
    void setRoleKeys(int role, const std::vector<int>& keys) override { roleKeys[role] = keys; }
    void warpPointer(int x, int y) override { warps.emplace_back(x, y); }

    std::map<int, std::vector<int>> roleKeys; // as the keyconfig tag left them
    std::vector<bool> touchClickWaits;        // the touch binding's click-wait flag, as set
    std::vector<std::pair<int, int>> warps;

    // What scripts read and set through the Lua host.
    std::set<int> downKeys, downEdgeKeys, upEdgeKeys; // answered as they stand, every frame
    float pointerX = 0.0f, pointerY = 0.0f;
    std::map<int, std::pair<int, int>> touchPoints;
    int maxTouches = -1;
    int flickThreshold = 40;
    bool globalCapture = false;
    std::vector<std::pair<int, int>> keyOverrides; // (key, status) as asked
    bool isDown(int key) override { return downKeys.count(key) != 0; }
    bool isDownEdge(int key) override { return downEdgeKeys.count(key) != 0; }
    bool isUpEdge(int key) override { return upEdgeKeys.count(key) != 0; }
    void getPointer(float& x, float& y) override {
        x = pointerX;
        y = pointerY;
    }
    std::map<int, std::pair<int, int>> getTouchPoints() override { return touchPoints; }
    void setMaxTouches(int count) override { maxTouches = count; }
    void setFlickThreshold(int pixels) override { flickThreshold = pixels; }
    void overrideKey(int key, int status) override { keyOverrides.emplace_back(key, status); }
    void setUseGlobalCapture(bool on) override { globalCapture = on; }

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
