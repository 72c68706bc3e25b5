// CFakeTagFacts: what the engine's tag registrations declare to a restore (which tags a load may replay,
// which make layers, which hide or show the page), for the stand-ins of engine state targets in tests;
// CFieldsOnlyTarget adds the restore's other steps as doing nothing.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "save/i_engine_state_target.h"
#include "script/save_records.h"

namespace tolvane {

template <typename TTarget> class CFakeTagFacts : public TTarget {
public:
    // The tags a load may replay, by the kinds of record their registrations name.
    std::map<std::string, CRecordKinds> replayable = {{"lyc", ERecordKind::kLayer}};

    bool mayReplay(ERecordKind kind, const std::string& tagName) override {
        auto found = replayable.find(tagName);
        return found != replayable.end() && found->second.has(kind);
    }
    bool makesLayer(const std::string& tagName) override { return tagName == "lyc"; }
    std::optional<bool> pageHiddenBy(const std::string& tagName) override {
        if (tagName == "sceout") return true;
        if (tagName == "scein") return false;
        return std::nullopt;
    }
};

// A stand-in that looks only at the fields and records a restore hands it: the steps on the run state, the
// modes and the message layers do nothing.
template <typename TTarget> class CFieldsOnlyTarget : public CFakeTagFacts<TTarget> {
public:
    std::string fromUtf8(const std::string& text) override { return text; }
    void holdRunState() override {}
    void restoreBeforeReplay() override {}
    void restoreRunState() override {}
    void switchModesOff() override {}
    void showRestoredScreen(const CScriptBlock&) override {}
    void makeMessageLayerCurrent(const std::string&, bool) override {}
    std::string getCurrentMessageLayer() override { return ""; }
    void setCurrentMessageLayer(const std::string&) override {}
    void showRestoredPage(bool) override {}
    void hideClickWaitGlyphs() override {}
};

} // namespace tolvane
