// CFakeTagFacts: what the engine's tag registrations declare to a restore (which tags a load may replay,
// which make layers, which hide or show the page), for the stand-ins of engine state targets in tests.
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

} // namespace tolvane
