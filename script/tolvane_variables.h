// CTolvaneVariables: the engine's variable store. Adds the local frames of calls and macros, the changed
// flag of the "g." name space and saving the game-state variables with a save slot.
#pragma once

#include "core/serializer.h"
#include "script/compute.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace tolvane {

class CTolvaneVariables : public CCompute, public ISerializable {
public:
    CTolvaneVariables() = default;
    ~CTolvaneVariables() override = default;

    // Reading looks into the innermost local frame first, then the store's own variables; outer frames
    // are never consulted.
    CVariant* find(const std::string& name) override;
    int32_t getInt(const std::string& name) override;
    std::string getString(const std::string& name) override;
    // Writing always goes to the store's own variables. A value equal to the stored one changes nothing
    // (not even the stored kind); any other write to a "g." name marks the globals changed.
    bool setInt(const std::string& name, int32_t value) override;
    bool setString(const std::string& name, std::string value) override;
    // A non-empty name deletes as CVariables does, on the own variables only; "" deletes every own
    // variable except the "s." ones. Frames are untouched.
    void erase(const std::string& name) override;
    // As erase for each name, and as cheap as CVariables::eraseEach for names outside the "g." name space.
    void eraseEach(const std::vector<std::string>& names) override;
    // Deletes the game-state variables: every own variable that is neither "g." nor "s." ("t." included).
    virtual void clearLocal();

    // Quote characters, the game-state variables as texts (not "g.", "s." or "t."), then the frames.
    void save(CSerializer& serializer) override;
    // Replaces the quote characters, the game-state variables and the frames; "g." and "s." stay, and the
    // changed flag is left alone.
    void load(CSerializer& serializer) override;

    // The frame of the innermost call, null outside calls. Macro parameters and local results of the var
    // tag are written into it directly.
    CTolvaneVariables* innermostFrame() { return localFrames.empty() ? nullptr : localFrames.back().get(); }
    void pushLocalFrame() { localFrames.push_back(std::make_unique<CTolvaneVariables>()); }
    void popLocalFrame() {
        if (!localFrames.empty()) localFrames.pop_back();
    }
    size_t localFrameCount() const { return localFrames.size(); }

    // Read and cleared by the save data when it writes the global data file.
    bool isGlobalsChanged() const { return globalsChanged; }
    void setGlobalsChanged(bool changed) { globalsChanged = changed; }

    static bool isGlobalName(const std::string& name) { return name.compare(0, 2, "g.") == 0; }
    static bool isSystemName(const std::string& name) { return name.compare(0, 2, "s.") == 0; }
    static bool isTemporaryName(const std::string& name) { return name.compare(0, 2, "t.") == 0; }

private:
    std::deque<std::unique_ptr<CTolvaneVariables>> localFrames; // the innermost at the back
    bool globalsChanged = false;
};

} // namespace tolvane
