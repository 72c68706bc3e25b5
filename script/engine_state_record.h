// CEngineStateRecord: the engine state a slot file or a snapshot holds, as plain values read apart from the
// engine, so that a record is checked whole before the engine is reset for it. Every engine field is
// optional: one the record lacks keeps the value the engine's reset gave it.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/serializer.h"
#include "script/caret.h"
#include "script/i_lua_host.h"
#include "script/i_saved_state.h"
#include "script/mode_indicator.h"
#include "script/save_records.h"
#include "script/tolvane_variables.h"

namespace tolvane {

// A field of a record a load applies: the saved value when the record holds one, else what the field holds.
template <class T, class V> void putBack(T& field, const std::optional<V>& value) {
    if (value) field = *value;
}

class CEngineStateRecord : public ISerializable {
public:
    using TStrings = std::vector<std::string>;
    using TBlocksByKey = std::map<int32_t, CScriptBlock>;
    // Mode indicator icons by message layer: a layer is named, and its path.
    using TIcons = std::map<std::string, SIndicator>;

    // Fields that modules write and read themselves (ISavedField), each at its place in the record: the
    // default font (63), the text tweens "in", "out", "show", "hide" (13, 14, 59, 60), the click-wait glyphs
    // (18), the font stacks (25), the indents each message layer's page began in (87) and the backlog (31).
    static constexpr uint32_t kModuleFieldTags[] = {63, 13, 14, 59, 60, 18, 25, 87, 31};
    static constexpr uint32_t kBacklogFieldTag = 31;

    // Order of the ten mode event blocks (fields 40 to 49).
    enum EModeEvent {
        kAutomodeIn,
        kAutomodeOut,
        kCommandSkipIn,
        kCommandSkipOut,
        kControlSkipIn,
        kControlSkipOut,
        kHideIn,
        kHideOut,
        kBacklogIn,
        kBacklogOut,
        kModeEventCount
    };
    // Order of the Lua handler names, as the Lua host numbers them.
    static constexpr int kLuaHandlerCount = ILuaHost::kHandlerCount;

    CEngineStateRecord();
    CEngineStateRecord(CEngineStateRecord&&) noexcept;
    CEngineStateRecord& operator=(CEngineStateRecord&&) noexcept;
    ~CEngineStateRecord() override;

    // Writes the present fields in the record's order. The untagged form of in-memory snapshots cannot leave
    // a field out, so there an absent field is written empty (the key configuration as makeKeyConfig makes
    // it: a snapshot needs one of the two).
    void save(CSerializer& serializer) override;
    void load(CSerializer& serializer) override;

    // True, with the reason, when the record lacks a field no game can be restored without: the execution
    // position, the call stack and the variables.
    bool lacksCoreFields(std::string& message) const;
    // Takes out every script name of the record's own fields that refused judges (the carets' files, the
    // macro files, the right-click script): the one list of the names a load brings back outside tag blocks,
    // which the engine holds to the game folder before it puts them back. Names inside blocks are judged
    // where a restored block runs (ERestoredBlock, CTolvane::refusesSavedScript).
    void dropRefusedScriptNames(const std::function<bool(const std::string&)>& refused);
    // True, with the reason, when a module's field was found cut short or holding counts its bytes cannot
    // hold (the field is then left out of moduleFields).
    bool hasDamagedModuleField(std::string& message) const;

    std::optional<bool> automodeAllowed, automodeOn, skipAllowed, commandSkipOn, controlSkipOn, alreadyReadOn;
    std::optional<TIcons> automodeIcons, backlogIcons;
    std::optional<TStrings> macroFiles;
    std::optional<CTolvane::CCaret> caret;
    std::optional<std::vector<CTolvane::CCaret>> callStack;
    std::optional<bool> rclickAllowed;
    std::optional<std::string> rclickFile;
    std::optional<bool> inRclickMode;
    std::optional<int32_t> rclickDepth, autosaveMode, debugMode, debugLevel;
    std::optional<bool> automodeStopByClick, automodeStopByStop;
    std::optional<TStrings> automodeSyncSe;
    std::optional<bool> skipUnread;
    std::optional<std::string> avoidFile;
    std::optional<int32_t> avoidWindowButton;
    std::optional<std::string> currentMessageLayer;
    std::optional<TStrings> messageLayerStack;
    std::optional<bool> hideAllowed;
    std::optional<TStrings> hideLayers;
    std::optional<std::string> backlogMessageLayer;
    std::optional<bool> backlogWrite, backlogIncludeFont, backlogAllowed;
    std::optional<TStrings> backlogLayers;
    std::optional<int32_t> mouseHide;
    std::optional<TBlocksByKey> pushEvents, pushRepeatEvents;
    std::array<std::optional<CScriptBlock>, kModeEventCount> modeEvents;
    std::optional<TBlocksByKey> windowButtonEvents;
    std::optional<CScriptBlock> windowButtonEvent, dirChangeEvent;
    std::array<std::optional<std::string>, kLuaHandlerCount> luaHandlers;
    // The records are emptied by the engine's reset, so an absent one is simply empty.
    SSaveRecords records;
    // The key configuration belongs to the input side of the application: the record holds whatever object
    // makeKeyConfig gives; without makeKeyConfig a tagged record skips the field.
    // Shared so that a record written from the running engine can point at the engine's own objects.
    std::shared_ptr<ISerializable> keyConfig; // null when absent
    std::function<std::unique_ptr<ISerializable>()> makeKeyConfig;
    std::shared_ptr<CTolvaneVariables> variables; // null when absent
    std::optional<TStrings> layeredMessageLayers;
    // Values of kModuleFieldTags by tag, absent when no module captured them. makeModuleField gives an empty
    // value for a tag (null when no module owns it): a tagged record reads only those, and an untagged one
    // writes and reads exactly those, an empty value standing in for one not captured.
    std::map<uint32_t, std::shared_ptr<ISavedField>> moduleFields;
    std::function<std::shared_ptr<ISavedField>(uint32_t tag)> makeModuleField;
    std::vector<uint32_t> damagedModuleFields; // tags of module fields that load found damaged

private:
    struct CModuleFieldCodec;
    // Walks every saved field in the record's order: CFieldWriter writes them, CFieldReader reads them.
    template <class Visitor> void visitFields(Visitor& visitor);
    void saveModuleField(CSerializer& serializer, uint32_t tag);
    void loadModuleField(CSerializer& serializer, uint32_t tag);
};

} // namespace tolvane
