#include "script/engine_state_record.h"

#include "core/field_visitors.h"

namespace tolvane {

namespace {

enum : uint32_t {
    kFieldAutomodeAllowed = 1,
    kFieldAutomodeOn = 72,
    kFieldAutomodeIcons = 19,
    kFieldSkipAllowed = 2,
    kFieldCommandSkipOn = 73,
    kFieldControlSkipOn = 74,
    kFieldMacroFiles = 36,
    kFieldAlreadyReadOn = 71,
    kFieldCaret = 3,
    kFieldCallStack = 4,
    kFieldRclickAllowed = 6,
    kFieldRclickFile = 51,
    kFieldInRclickMode = 7,
    kFieldRclickDepth = 8,
    kFieldAutosaveMode = 5,
    kFieldDebugMode = 9,
    kFieldDebugLevel = 39,
    kFieldAutomodeStopByClick = 57,
    kFieldAutomodeStopByStop = 58,
    kFieldAutomodeSyncSe = 35,
    kFieldSkipUnread = 68,
    kFieldAvoidFile = 81,
    kFieldAvoidWindowButton = 82,
    kFieldCurrentMessageLayer = 11,
    kFieldMessageLayerStack = 12,
    kFieldHideAllowed = 15,
    kFieldHideLayers = 16,
    kFieldBacklogMessageLayer = 62,
    kFieldBacklogWrite = 52,
    kFieldBacklogIncludeFont = 61,
    kFieldBacklogAllowed = 17,
    kFieldBacklogLayers = 37,
    kFieldBacklogIcons = 20,
    kFieldMouseHide = 79,
    kFieldPushEvents = 56,
    kFieldPushRepeatEvents = 78,
    kFieldFirstModeEvent = 40,
    kFieldWindowButtonEvents = 83,
    kFieldWindowButtonEvent = 77,
    kFieldDirChangeEvent = 33,
    kFieldPageTagRecords = 24,
    kFieldProhibitRecords = 66,
    kFieldPageProhibitRecords = 67,
    kFieldIndentRecords = 75,
    kFieldPageIndentRecords = 76,
    kFieldWordPartsRecords = 85,
    kFieldPageWordPartsRecords = 86,
    kFieldLayerRecords = 26,
    kFieldEffectSlotRecords = 53,
    kFieldMusicLooping = 28,
    kFieldMusicRecord = 29,
    kFieldKeyConfig = 65,
    kFieldVariables = 30,
    kFieldLayeredMessageLayers = 64,
    kFieldDefaultFont = 63,
    kFieldTextTweensIn = 13,
    kFieldTextTweensOut = 14,
    kFieldTextTweensShow = 59,
    kFieldTextTweensHide = 60,
    kFieldClickWaitGlyphs = 18,
    kFieldFontStacks = 25,
    kFieldPageIndents = 87,
    kFieldBacklog = 31,
};

// The Lua handler names in the engine's order: onEnterFrame, onClickWaitIn, onClickWaitOut, onSave, onLoad,
// onInputEvent, onDebugSkipOut.
constexpr uint32_t kLuaHandlerFields[] = {34, 38, 50, 69, 70, 84, 80};
static_assert(sizeof kLuaHandlerFields / sizeof kLuaHandlerFields[0] == CEngineStateRecord::kLuaHandlerCount,
              "one field per Lua handler");

// Least bytes of a string, and of an element held in a nested scope, so that a damaged count is cut down to
// what the rest of the record can hold.
constexpr uint32_t kStringMinBytes = 4;

// A mode's indicator icon as its saved object: whether a layer is named (1) and the layer's path (2).
class CIconInfo : public ISerializable {
public:
    explicit CIconInfo(SIndicator& icon) : icon(icon) {}
    void save(CSerializer& s) override {
        CFieldWriter writer(s);
        visitFields(writer);
    }
    void load(CSerializer& s) override {
        CFieldReader reader(s);
        visitFields(reader);
    }

private:
    template <class Visitor> void visitFields(Visitor& v) {
        v.field(1, icon.enabled);
        v.field(2, icon.path);
    }

    SIndicator& icon;
};

// The icons of a mode by message layer: the count, then each layer's name and its icon object.
struct SIconsCodec {
    void write(CSerializer& s, uint32_t tag, CEngineStateRecord::TIcons& icons) const {
        s.writeNamedEntries(icons, tag, [&](SIndicator& icon) {
            CIconInfo object(icon);
            s.writeObjectField(object, 0);
        });
    }
    void read(CSerializer& s, uint32_t tag, CEngineStateRecord::TIcons& icons) const {
        s.readNamedEntries(icons, tag, kStringMinBytes + s.scopedElementMinBytes(), [&](std::string name) {
            SIndicator icon;
            CIconInfo object(icon);
            s.readObjectField(object, 0);
            icons.emplace(std::move(name), std::move(icon));
        });
    }
};

// Event blocks by key: the count, then each key and its block.
struct SBlocksByKeyCodec {
    void write(CSerializer& s, uint32_t tag, CEngineStateRecord::TBlocksByKey& blocks) const {
        s.beginField(tag, false);
        s.writeRawInt(static_cast<int32_t>(blocks.size()));
        for (auto& [key, block] : blocks) {
            s.writeRawInt(key);
            s.writeObjectField(block, 0);
        }
    }
    void read(CSerializer& s, uint32_t tag, CEngineStateRecord::TBlocksByKey& blocks) const {
        uint32_t count = 0;
        if (s.readCount(count, tag, kStringMinBytes + s.scopedElementMinBytes())) return;
        blocks.clear();
        for (uint32_t i = 0; i < count; ++i) {
            int32_t key = 0;
            s.readInt(key, 0);
            CScriptBlock block;
            s.readObjectField(block, 0);
            blocks.emplace(key, std::move(block));
        }
    }
};

// Tag records by name: the count, then each name and its block.
struct SBlocksByNameCodec {
    void write(CSerializer& s, uint32_t tag, SSaveRecords::TBlocks& blocks) const {
        s.writeNamedEntries(blocks, tag, [&](CScriptBlock& block) { s.writeObjectField(block, 0); });
    }
    void read(CSerializer& s, uint32_t tag, SSaveRecords::TBlocks& blocks) const {
        s.readNamedEntries(blocks, tag, kStringMinBytes + s.scopedElementMinBytes(), [&](std::string name) {
            CScriptBlock block;
            s.readObjectField(block, 0);
            blocks.emplace(std::move(name), std::move(block));
        });
    }
};

// Lists of tag records by name: the count, then each name, its list's count and the list's blocks.
struct SBlockListsCodec {
    void write(CSerializer& s, uint32_t tag, SSaveRecords::TBlockLists& lists) const {
        s.writeNamedEntries(lists, tag, [&](std::vector<CScriptBlock>& blocks) {
            s.writeRawInt(static_cast<int32_t>(blocks.size()));
            for (CScriptBlock& block : blocks) s.writeObjectField(block, 0);
        });
    }
    void read(CSerializer& s, uint32_t tag, SSaveRecords::TBlockLists& lists) const {
        s.readNamedEntries(lists, tag, 2 * kStringMinBytes, [&](std::string name) {
            uint32_t blocks = 0;
            s.readCount(blocks, 0, s.scopedElementMinBytes());
            std::vector<CScriptBlock>& list = lists[name];
            list.clear();
            for (uint32_t k = 0; k < blocks; ++k) {
                list.emplace_back();
                s.readObjectField(list.back(), 0);
            }
        });
    }
};

// An object the record holds by pointer, null when absent, made by make before it is read (no maker: the
// field is skipped). The untagged form cannot leave it out, so there an absent one is written as make makes
// it.
template <class Holder> struct SMadeObjectCodec {
    std::function<Holder()> make;

    void write(CSerializer& s, uint32_t tag, Holder& holder) const {
        if (holder) {
            s.writeObjectField(*holder, tag);
        } else if (s.isUntagged() && make) {
            if (Holder defaults = make()) s.writeObjectField(*defaults, tag);
        }
    }
    void read(CSerializer& s, uint32_t tag, Holder& holder) const {
        if (!make || s.seekField(tag, false)) return;
        holder = make();
        if (holder) s.readObjectField(*holder, tag);
    }
};

} // namespace

CEngineStateRecord::CEngineStateRecord() = default;
CEngineStateRecord::CEngineStateRecord(CEngineStateRecord&&) noexcept = default;
CEngineStateRecord& CEngineStateRecord::operator=(CEngineStateRecord&&) noexcept = default;
CEngineStateRecord::~CEngineStateRecord() = default;

// A module's field, written and read by the module's own ISavedField.
struct CEngineStateRecord::CModuleFieldCodec {
    void write(CSerializer& s, uint32_t tag, CEngineStateRecord& record) const {
        record.saveModuleField(s, tag);
    }
    void read(CSerializer& s, uint32_t tag, CEngineStateRecord& record) const {
        record.loadModuleField(s, tag);
    }
};

// The record's one list of saved fields, in the order they stand in the record.
template <class Visitor> void CEngineStateRecord::visitFields(Visitor& v) {
    const SStringListCodec strings;
    const CModuleFieldCodec module;
    v.field(kFieldAutomodeAllowed, automodeAllowed);
    v.field(kFieldAutomodeOn, automodeOn);
    v.field(kFieldAutomodeIcons, automodeIcons, SIconsCodec());
    v.field(kFieldSkipAllowed, skipAllowed);
    v.field(kFieldCommandSkipOn, commandSkipOn);
    v.field(kFieldControlSkipOn, controlSkipOn);
    v.field(kFieldMacroFiles, macroFiles, strings);
    v.field(kFieldAlreadyReadOn, alreadyReadOn);
    v.field(kFieldCaret, caret);
    v.field(kFieldCallStack, callStack, SObjectListCodec());
    v.field(kFieldRclickAllowed, rclickAllowed);
    v.field(kFieldRclickFile, rclickFile);
    v.field(kFieldInRclickMode, inRclickMode);
    v.field(kFieldRclickDepth, rclickDepth);
    v.field(kFieldAutosaveMode, autosaveMode);
    v.field(kFieldDebugMode, debugMode);
    v.field(kFieldDebugLevel, debugLevel);
    v.field(kFieldAutomodeStopByClick, automodeStopByClick);
    v.field(kFieldAutomodeStopByStop, automodeStopByStop);
    v.field(kFieldAutomodeSyncSe, automodeSyncSe, strings);
    v.field(kFieldSkipUnread, skipUnread);
    v.field(kFieldAvoidFile, avoidFile);
    v.field(kFieldAvoidWindowButton, avoidWindowButton);
    v.field(kFieldCurrentMessageLayer, currentMessageLayer);
    v.field(kFieldMessageLayerStack, messageLayerStack, strings);
    for (uint32_t tag : {kFieldDefaultFont, kFieldTextTweensIn, kFieldTextTweensOut, kFieldTextTweensShow,
                         kFieldTextTweensHide})
        v.field(tag, *this, module);
    v.field(kFieldHideAllowed, hideAllowed);
    v.field(kFieldHideLayers, hideLayers, strings);
    v.field(kFieldBacklogMessageLayer, backlogMessageLayer);
    v.field(kFieldBacklogWrite, backlogWrite);
    v.field(kFieldBacklogIncludeFont, backlogIncludeFont);
    v.field(kFieldBacklogAllowed, backlogAllowed);
    v.field(kFieldBacklogLayers, backlogLayers, strings);
    v.field(kFieldBacklogIcons, backlogIcons, SIconsCodec());
    v.field(kFieldClickWaitGlyphs, *this, module);
    v.field(kFieldMouseHide, mouseHide);
    v.field(kFieldPushEvents, pushEvents, SBlocksByKeyCodec());
    v.field(kFieldPushRepeatEvents, pushRepeatEvents, SBlocksByKeyCodec());
    for (int i = 0; i < kModeEventCount; ++i) v.field(kFieldFirstModeEvent + i, modeEvents[i]);
    v.field(kFieldWindowButtonEvents, windowButtonEvents, SBlocksByKeyCodec());
    v.field(kFieldWindowButtonEvent, windowButtonEvent);
    v.field(kFieldDirChangeEvent, dirChangeEvent);
    for (int i = 0; i < kLuaHandlerCount; ++i) v.field(kLuaHandlerFields[i], luaHandlers[i]);
    v.field(kFieldPageTagRecords, records.pageTagRecords, SBlockListsCodec());
    v.field(kFieldFontStacks, *this, module);
    v.field(kFieldPageIndents, *this, module);
    v.field(kFieldProhibitRecords, records.prohibitRecords, SBlocksByNameCodec());
    v.field(kFieldPageProhibitRecords, records.pageProhibitRecords, SBlocksByNameCodec());
    v.field(kFieldIndentRecords, records.indentRecords, SBlocksByNameCodec());
    v.field(kFieldPageIndentRecords, records.pageIndentRecords, SBlocksByNameCodec());
    v.field(kFieldWordPartsRecords, records.wordPartsRecords, SBlocksByNameCodec());
    v.field(kFieldPageWordPartsRecords, records.pageWordPartsRecords, SBlocksByNameCodec());
    v.field(kFieldLayerRecords, records.layerRecords, SBlockListsCodec());
    v.field(kFieldEffectSlotRecords, records.effectSlotRecords, SBlocksByNameCodec());
    v.field(kFieldMusicLooping, records.musicLooping);
    if (records.musicLooping) v.field(kFieldMusicRecord, records.musicRecord);
    // Without a key configuration to read into, the field is skipped: an untagged writer without one wrote
    // none either.
    SMadeObjectCodec<std::shared_ptr<ISerializable>> keyConfigCodec;
    if (makeKeyConfig)
        keyConfigCodec.make = [this] { return std::shared_ptr<ISerializable>(makeKeyConfig()); };
    v.field(kFieldKeyConfig, keyConfig, keyConfigCodec);
    v.field(kFieldVariables, variables, SMadeObjectCodec<std::shared_ptr<CTolvaneVariables>>{[] {
                return std::make_shared<CTolvaneVariables>();
            }});
    v.field(kFieldLayeredMessageLayers, layeredMessageLayers, strings);
    v.field(kFieldBacklog, *this, module);
}

void CEngineStateRecord::save(CSerializer& s) {
    CFieldWriter writer(s);
    visitFields(writer);
}

void CEngineStateRecord::load(CSerializer& s) {
    CFieldReader reader(s);
    visitFields(reader);
}

void CEngineStateRecord::saveModuleField(CSerializer& s, uint32_t tag) {
    auto captured = moduleFields.find(tag);
    if (!s.isUntagged()) {
        if (captured != moduleFields.end() && captured->second) captured->second->save(s, tag);
        return;
    }
    // Untagged, a value is written exactly where a reader of this engine will look for one.
    std::shared_ptr<ISavedField> empty = makeModuleField ? makeModuleField(tag) : nullptr;
    if (!empty) return;
    (captured != moduleFields.end() && captured->second ? captured->second : empty)->save(s, tag);
}

void CEngineStateRecord::loadModuleField(CSerializer& s, uint32_t tag) {
    if (!makeModuleField || s.seekField(tag, false)) return;
    std::shared_ptr<ISavedField> value = makeModuleField(tag);
    if (!value) return;
    // A module's value is read whole or not at all: one cut short or holding a count its bytes cannot hold
    // would restore a part of what the module had.
    const bool damagedBefore = s.isDamaged();
    value->load(s, tag);
    if (!damagedBefore && s.isDamaged()) {
        damagedModuleFields.push_back(tag);
        return;
    }
    moduleFields[tag] = std::move(value);
}

bool CEngineStateRecord::lacksCoreFields(std::string& message) const {
    std::string missing;
    if (!caret) missing += " execution position";
    if (!callStack) missing += " call stack";
    if (!variables) missing += " variables";
    if (missing.empty()) return false;
    message = "the saved game lacks its" + missing;
    return true;
}

void CEngineStateRecord::dropRefusedScriptNames(const std::function<bool(const std::string&)>& refused) {
    // A position in a refused script is left without one: the frame step returns from it as from a finished
    // call, and the load's self-repair reports the position it could not find.
    auto confineCaret = [&refused](CTolvane::CCaret& frame) {
        if (refused(frame.file)) frame.file.clear();
    };
    if (caret) confineCaret(*caret);
    if (callStack)
        for (CTolvane::CCaret& frame : *callStack) confineCaret(frame);
    // Left out, not emptied: an empty macro file would be read as the current script.
    if (macroFiles) {
        TStrings kept;
        for (std::string& name : *macroFiles)
            if (!refused(name)) kept.push_back(std::move(name));
        macroFiles = std::move(kept);
    }
    // Absent, the menu keeps the script the reset gave it.
    if (rclickFile && refused(*rclickFile)) rclickFile.reset();
}

bool CEngineStateRecord::hasDamagedModuleField(std::string& message) const {
    if (damagedModuleFields.empty()) return false;
    message = "the saved field " + std::to_string(damagedModuleFields.front()) + " is damaged or cut short";
    return true;
}

} // namespace tolvane
