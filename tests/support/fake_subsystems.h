// Fakes of the sound managers, the save data, the Lua host and the debugger channel for engine tests: each
// records what the engine asked of it and answers as the test sets it up.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "script/i_debug_channel.h"
#include "script/i_lua_host.h"
#include "script/i_save_data.h"
#include "script/i_sound_manager.h"
#include "script/script_block.h"

namespace tolvane {

class CFakeSoundManager : public ISoundManager {
public:
    struct SChannel {
        int playState = 1;
        uint32_t startTime = 0;
        std::map<int, int> gains;
        int pan = 0;
    };
    std::map<int, SChannel> channels;
    int masterVolume = 1000;
    bool muted = false;
    int updates = 0;
    int nextChannel = 1;
    std::vector<std::string> created; // paths, in order
    std::set<std::string> unreadable; // paths that make no sound

    int createSound(const std::string& path, int) override {
        if (unreadable.count(path) != 0) return 0;
        created.push_back(path);
        channels[nextChannel].playState = 0;
        return nextChannel++;
    }
    bool play(int channel, int, bool loop) override {
        auto found = channels.find(channel);
        if (found == channels.end()) return true;
        found->second.playState = loop ? 2 : 1;
        return false;
    }
    void stop(int channel, int) override { channels.erase(channel); }
    void setGain(int channel, int key, int perMille, int) override { setKeyGain(channel, key, perMille); }
    void setPan(int channel, int pan, int) override {
        if (channels.count(channel)) channels[channel].pan = pan;
    }
    void setEndCallback(int, std::function<void()>) override {}
    void clearEndCallback(int) override {}

    void update() override { ++updates; }
    // Due at the next frame while any channel plays, as a stream with nothing written ahead would be.
    uint32_t getMsUntilUpdate() const override {
        for (const auto& channel : channels)
            if (channel.second.playState != 0) return msUntilUpdate;
        return kNoUpdateDue;
    }
    uint32_t msUntilUpdate = 0;
    int getMasterVolume() const override { return masterVolume; }
    void setMasterVolume(int perMille) override { masterVolume = perMille; }
    void setMute(bool on) override { muted = on; }
    bool hasChannel(int channel) const override { return channels.count(channel) != 0; }
    int getPlayState(int channel) const override {
        auto found = channels.find(channel);
        return found == channels.end() ? 0 : found->second.playState;
    }
    uint32_t getStartTime(int channel) const override {
        auto found = channels.find(channel);
        return found == channels.end() ? 0 : found->second.startTime;
    }
    int getPan(int channel) const override {
        auto found = channels.find(channel);
        return found == channels.end() ? 0 : found->second.pan;
    }
    int getKeyGain(int channel, int key) const override {
        auto found = channels.find(channel);
        if (found == channels.end()) return -1;
        auto gain = found->second.gains.find(key);
        return gain == found->second.gains.end() ? 1000 : gain->second;
    }
    void setKeyGain(int channel, int key, int perMille) override { channels[channel].gains[key] = perMille; }
};

class CFakeSaveData : public ISaveData {
public:
    struct SSave {
        bool withBacklog;
        bool forceGlobals;
        std::string file;
    };
    std::vector<SSave> saves;
    std::vector<std::string> loads;
    std::vector<CScriptBlock> loadsShownWith; // the transition each load was to show its screen with
    int reloads = 0;
    int recordClears = 0;

    std::set<std::string> unwritable; // file names whose save fails ("" the global and system files)
    std::set<std::string> loadable;   // file names whose load succeeds; every other load fails
    std::function<void()> onLoad;     // runs when a load succeeds, as the state a load restores

    bool save(bool withBacklog, bool forceGlobals, const std::string& file) override {
        saves.push_back({withBacklog, forceGlobals, file});
        return unwritable.count(file) != 0;
    }
    using ISaveData::load;
    bool load(const std::string& file, bool, const CScriptBlock& shownWith) override {
        loads.push_back(file);
        loadsShownWith.push_back(shownWith);
        if (loadable.count(file) == 0) return true;
        if (onLoad) onLoad();
        return false;
    }
    void reloadState() override { ++reloads; }
    void clearRecords() override { ++recordClears; }
    TLayerRecords layerRecords;
    TLayerRecords* getLayerRecords() override { return &layerRecords; }
    SSaveRecords records;
    SSaveRecords* getRecords() override { return &records; }
};

// Each filter is empty (no filter) or a function that sets the result and returns true on a Lua error.
class CFakeLuaHost : public ILuaHost {
public:
    std::vector<std::string> chunks;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> calls;
    std::map<std::string, bool> failingFunctions; // name -> fails
    // C++ stand-ins for Lua functions, called with the parameter map.
    std::map<std::string, std::function<void(const std::map<std::string, std::string>&)>> functions;
    std::function<bool(const CScriptBlock&, int&)> tagFilter;
    std::function<bool(const CScriptBlock&, int&)> eventFilter;
    std::function<bool(const std::string&, int&)> logFilter;
    std::string resultText;

    bool runString(const std::string& code) override {
        chunks.push_back(code);
        return false;
    }
    bool callFunction(const std::string& name, const std::map<std::string, std::string>& params) override {
        calls.emplace_back(name, params);
        auto function = functions.find(name);
        if (function != functions.end()) function->second(params);
        if (failingFunctions.count(name)) {
            resultText = "attempt to call a nil value (" + name + ")";
            return true;
        }
        return false;
    }
    // Names a load brought back, in the order they were called (each also goes to calls).
    std::vector<std::string> restoredCalls;
    bool callRestoredFunction(const std::string& name,
                              const std::map<std::string, std::string>& params) override {
        restoredCalls.push_back(name);
        return callFunction(name, params);
    }
    bool callTagFilter(const CScriptBlock& block, int& result) override {
        return tagFilter ? tagFilter(block, result) : false;
    }
    bool callEventFilter(const CScriptBlock& block, int& result) override {
        return eventFilter ? eventFilter(block, result) : false;
    }
    bool callLogFilter(const std::string& line, int& result) override {
        if (!logFilter) return false;
        bool failed = logFilter(line, result);
        if (failed) logFilter = nullptr; // a failing filter is dropped, as the host does
        return failed;
    }
    std::string getResultText() const override { return resultText; }
    std::string handlers[kHandlerCount];
    void setHandler(EHandler slot, const std::string& name) override { handlers[slot] = name; }
    void restoreHandler(EHandler slot, const std::string& name) override { handlers[slot] = name; }
    const std::string& getHandler(EHandler slot) const override { return handlers[slot]; }
    bool callHandler(EHandler slot, const std::map<std::string, std::string>& params = {}) override {
        return !handlers[slot].empty() && callFunction(handlers[slot], params);
    }
};

class CFakeDebugChannel : public IDebugChannel {
public:
    std::vector<std::string> messages; // each with its terminating zero
    int updates = 0;
    void send(const char* bytes, size_t length) override { messages.emplace_back(bytes, length); }
    void update() override { ++updates; }
};

} // namespace tolvane
