#include "script/engine_state_record.h"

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

// ---- Writing. The tagged form leaves absent fields out; the untagged form has no way to say a field is
// missing, so it writes the type's empty value in its place and keeps every later field where readers look.

template <class T> bool writes(const CSerializer& s, const std::optional<T>& value) {
    return value.has_value() || s.isUntagged();
}

void writeByte(CSerializer& s, uint32_t tag, const std::optional<bool>& value) {
    if (writes(s, value)) s.writeByteField(value.value_or(false) ? 1 : 0, tag);
}

void writeInt(CSerializer& s, uint32_t tag, const std::optional<int32_t>& value) {
    if (writes(s, value)) s.writeInt(value.value_or(0), tag);
}

void writeString(CSerializer& s, uint32_t tag, const std::optional<std::string>& value) {
    if (writes(s, value)) s.writeString(value.value_or(std::string()), tag);
}

void writeStrings(CSerializer& s, uint32_t tag, const std::optional<CEngineStateRecord::TStrings>& value) {
    if (!writes(s, value)) return;
    s.beginField(tag, false);
    s.writeRawInt(static_cast<int32_t>(value ? value->size() : 0));
    if (value)
        for (const std::string& text : *value) s.writeRawString(text);
}

void writeBlock(CSerializer& s, uint32_t tag, const std::optional<CScriptBlock>& value) {
    if (!writes(s, value)) return;
    CScriptBlock copy = value.value_or(CScriptBlock());
    s.writeObjectField(copy, tag);
}

// A mode's indicator icon as its saved object: whether a layer is named (1) and the layer's path (2).
class CIconInfo : public ISerializable {
public:
    explicit CIconInfo(CTolvane::SIndicator& icon) : icon(icon) {}
    void save(CSerializer& s) override {
        s.writeByteField(icon.enabled ? 1 : 0, 1);
        s.writeString(icon.path, 2);
    }
    void load(CSerializer& s) override {
        s.readBool(icon.enabled, 1);
        s.readString(icon.path, 2);
    }

private:
    CTolvane::SIndicator& icon;
};

void writeIcons(CSerializer& s, uint32_t tag, const std::optional<CEngineStateRecord::TIcons>& value) {
    if (!writes(s, value)) return;
    static const CEngineStateRecord::TIcons none;
    s.writeNamedEntries(value ? *value : none, tag, [&](const CTolvane::SIndicator& icon) {
        CTolvane::SIndicator copy = icon;
        CIconInfo object(copy);
        s.writeObjectField(object, 0);
    });
}

void writeBlocksByKey(CSerializer& s, uint32_t tag,
                      const std::optional<CEngineStateRecord::TBlocksByKey>& value) {
    if (!writes(s, value)) return;
    s.beginField(tag, false);
    s.writeRawInt(static_cast<int32_t>(value ? value->size() : 0));
    if (!value) return;
    for (const auto& [key, block] : *value) {
        s.writeRawInt(key);
        CScriptBlock copy = block;
        s.writeObjectField(copy, 0);
    }
}

void writeBlocksByName(CSerializer& s, uint32_t tag, const SSaveRecords::TBlocks& value) {
    s.writeNamedEntries(value, tag, [&](const CScriptBlock& block) {
        CScriptBlock copy = block;
        s.writeObjectField(copy, 0);
    });
}

void writeBlockLists(CSerializer& s, uint32_t tag, const SSaveRecords::TBlockLists& value) {
    s.writeNamedEntries(value, tag, [&](const std::vector<CScriptBlock>& blocks) {
        s.writeRawInt(static_cast<int32_t>(blocks.size()));
        for (const CScriptBlock& block : blocks) {
            CScriptBlock copy = block;
            s.writeObjectField(copy, 0);
        }
    });
}

// ---- Reading: a field is read only when present; in the untagged form every field counts as present.

bool present(CSerializer& s, uint32_t tag) {
    return !s.seekField(tag, false);
}

void readByte(CSerializer& s, uint32_t tag, std::optional<bool>& value) {
    if (!present(s, tag)) return;
    bool read = false;
    s.readBool(read, tag);
    value = read;
}

void readInt(CSerializer& s, uint32_t tag, std::optional<int32_t>& value) {
    if (!present(s, tag)) return;
    int32_t read = 0;
    s.readInt(read, tag);
    value = read;
}

void readString(CSerializer& s, uint32_t tag, std::optional<std::string>& value) {
    if (!present(s, tag)) return;
    std::string read;
    s.readString(read, tag);
    value = std::move(read);
}

void readStrings(CSerializer& s, uint32_t tag, std::optional<CEngineStateRecord::TStrings>& value) {
    uint32_t count = 0;
    if (s.readCount(count, tag, kStringMinBytes)) return;
    CEngineStateRecord::TStrings read(count);
    for (std::string& text : read) s.readString(text, 0);
    value = std::move(read);
}

void readBlock(CSerializer& s, uint32_t tag, std::optional<CScriptBlock>& value) {
    if (!present(s, tag)) return;
    CScriptBlock read;
    s.readObjectField(read, tag);
    value = std::move(read);
}

void readBlocksByKey(CSerializer& s, uint32_t tag, std::optional<CEngineStateRecord::TBlocksByKey>& value) {
    uint32_t count = 0;
    if (s.readCount(count, tag, kStringMinBytes + s.scopedElementMinBytes())) return;
    CEngineStateRecord::TBlocksByKey read;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t key = 0;
        s.readInt(key, 0);
        CScriptBlock block;
        s.readObjectField(block, 0);
        read.emplace(key, std::move(block));
    }
    value = std::move(read);
}

void readBlocksByName(CSerializer& s, uint32_t tag, SSaveRecords::TBlocks& value) {
    s.readNamedEntries(value, tag, kStringMinBytes + s.scopedElementMinBytes(), [&](std::string name) {
        CScriptBlock block;
        s.readObjectField(block, 0);
        value.emplace(std::move(name), std::move(block));
    });
}

void readBlockLists(CSerializer& s, uint32_t tag, SSaveRecords::TBlockLists& value) {
    s.readNamedEntries(value, tag, 2 * kStringMinBytes, [&](std::string name) {
        uint32_t blocks = 0;
        s.readCount(blocks, 0, s.scopedElementMinBytes());
        std::vector<CScriptBlock>& list = value[name];
        list.clear();
        for (uint32_t k = 0; k < blocks; ++k) {
            list.emplace_back();
            s.readObjectField(list.back(), 0);
        }
    });
}

void readIcons(CSerializer& s, uint32_t tag, std::optional<CEngineStateRecord::TIcons>& value) {
    CEngineStateRecord::TIcons read;
    if (s.readNamedEntries(read, tag, kStringMinBytes + s.scopedElementMinBytes(), [&](std::string name) {
            CTolvane::SIndicator icon;
            CIconInfo object(icon);
            s.readObjectField(object, 0);
            read.emplace(std::move(name), std::move(icon));
        }))
        return;
    value = std::move(read);
}

template <class T, class Make> void readObject(CSerializer& s, uint32_t tag, T& holder, Make make) {
    if (!present(s, tag)) return;
    holder = make();
    if (holder) s.readObjectField(*holder, tag);
}

void dropForeignHandler(CScriptBlock& block, const std::function<bool(const std::string&)>& isScriptFunction,
                        std::vector<std::string>& dropped) {
    auto found = block.parameters.find("handler");
    if (found == block.parameters.end() || found->second.empty() || isScriptFunction(found->second)) return;
    dropped.push_back(found->second);
    block.parameters.erase(found);
}

} // namespace

CEngineStateRecord::CEngineStateRecord() = default;
CEngineStateRecord::CEngineStateRecord(CEngineStateRecord&&) noexcept = default;
CEngineStateRecord& CEngineStateRecord::operator=(CEngineStateRecord&&) noexcept = default;
CEngineStateRecord::~CEngineStateRecord() = default;

void CEngineStateRecord::save(CSerializer& s) {
    writeByte(s, kFieldAutomodeAllowed, automodeAllowed);
    writeByte(s, kFieldAutomodeOn, automodeOn);
    writeIcons(s, kFieldAutomodeIcons, automodeIcons);
    writeByte(s, kFieldSkipAllowed, skipAllowed);
    writeByte(s, kFieldCommandSkipOn, commandSkipOn);
    writeByte(s, kFieldControlSkipOn, controlSkipOn);
    writeStrings(s, kFieldMacroFiles, macroFiles);
    writeByte(s, kFieldAlreadyReadOn, alreadyReadOn);
    if (writes(s, caret)) {
        CTolvane::CCaret copy = caret.value_or(CTolvane::CCaret());
        s.writeObjectField(copy, kFieldCaret);
    }
    if (writes(s, callStack)) {
        std::vector<CTolvane::CCaret> copy = callStack.value_or(std::vector<CTolvane::CCaret>());
        s.writeObjectList(copy, kFieldCallStack);
    }
    writeByte(s, kFieldRclickAllowed, rclickAllowed);
    writeString(s, kFieldRclickFile, rclickFile);
    writeByte(s, kFieldInRclickMode, inRclickMode);
    writeInt(s, kFieldRclickDepth, rclickDepth);
    writeInt(s, kFieldAutosaveMode, autosaveMode);
    writeInt(s, kFieldDebugMode, debugMode);
    writeInt(s, kFieldDebugLevel, debugLevel);
    writeByte(s, kFieldAutomodeStopByClick, automodeStopByClick);
    writeByte(s, kFieldAutomodeStopByStop, automodeStopByStop);
    writeStrings(s, kFieldAutomodeSyncSe, automodeSyncSe);
    writeByte(s, kFieldSkipUnread, skipUnread);
    writeString(s, kFieldAvoidFile, avoidFile);
    writeInt(s, kFieldAvoidWindowButton, avoidWindowButton);
    writeString(s, kFieldCurrentMessageLayer, currentMessageLayer);
    writeStrings(s, kFieldMessageLayerStack, messageLayerStack);
    for (uint32_t tag : {kFieldDefaultFont, kFieldTextTweensIn, kFieldTextTweensOut, kFieldTextTweensShow,
                         kFieldTextTweensHide})
        saveModuleField(s, tag);
    writeByte(s, kFieldHideAllowed, hideAllowed);
    writeStrings(s, kFieldHideLayers, hideLayers);
    writeString(s, kFieldBacklogMessageLayer, backlogMessageLayer);
    writeByte(s, kFieldBacklogWrite, backlogWrite);
    writeByte(s, kFieldBacklogIncludeFont, backlogIncludeFont);
    writeByte(s, kFieldBacklogAllowed, backlogAllowed);
    writeStrings(s, kFieldBacklogLayers, backlogLayers);
    writeIcons(s, kFieldBacklogIcons, backlogIcons);
    saveModuleField(s, kFieldClickWaitGlyphs);
    writeInt(s, kFieldMouseHide, mouseHide);
    writeBlocksByKey(s, kFieldPushEvents, pushEvents);
    writeBlocksByKey(s, kFieldPushRepeatEvents, pushRepeatEvents);
    for (int i = 0; i < kModeEventCount; ++i) writeBlock(s, kFieldFirstModeEvent + i, modeEvents[i]);
    writeBlocksByKey(s, kFieldWindowButtonEvents, windowButtonEvents);
    writeBlock(s, kFieldWindowButtonEvent, windowButtonEvent);
    writeBlock(s, kFieldDirChangeEvent, dirChangeEvent);
    for (int i = 0; i < kLuaHandlerCount; ++i) writeString(s, kLuaHandlerFields[i], luaHandlers[i]);
    writeBlockLists(s, kFieldPageTagRecords, records.pageTagRecords);
    saveModuleField(s, kFieldFontStacks);
    writeBlocksByName(s, kFieldProhibitRecords, records.prohibitRecords);
    writeBlocksByName(s, kFieldPageProhibitRecords, records.pageProhibitRecords);
    writeBlocksByName(s, kFieldIndentRecords, records.indentRecords);
    writeBlocksByName(s, kFieldPageIndentRecords, records.pageIndentRecords);
    writeBlockLists(s, kFieldLayerRecords, records.layerRecords);
    writeBlocksByName(s, kFieldEffectSlotRecords, records.effectSlotRecords);
    s.writeByteField(records.musicLooping ? 1 : 0, kFieldMusicLooping);
    if (records.musicLooping) s.writeObjectField(records.musicRecord, kFieldMusicRecord);
    if (keyConfig) {
        s.writeObjectField(*keyConfig, kFieldKeyConfig);
    } else if (s.isUntagged() && makeKeyConfig) {
        if (std::unique_ptr<ISerializable> defaults = makeKeyConfig())
            s.writeObjectField(*defaults, kFieldKeyConfig);
    }
    if (variables) {
        s.writeObjectField(*variables, kFieldVariables);
    } else if (s.isUntagged()) {
        CTolvaneVariables empty;
        s.writeObjectField(empty, kFieldVariables);
    }
    writeStrings(s, kFieldLayeredMessageLayers, layeredMessageLayers);
    saveModuleField(s, kFieldBacklog);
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
    if (!makeModuleField || !present(s, tag)) return;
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

void CEngineStateRecord::load(CSerializer& s) {
    readByte(s, kFieldAutomodeAllowed, automodeAllowed);
    readByte(s, kFieldAutomodeOn, automodeOn);
    readIcons(s, kFieldAutomodeIcons, automodeIcons);
    readByte(s, kFieldSkipAllowed, skipAllowed);
    readByte(s, kFieldCommandSkipOn, commandSkipOn);
    readByte(s, kFieldControlSkipOn, controlSkipOn);
    readStrings(s, kFieldMacroFiles, macroFiles);
    readByte(s, kFieldAlreadyReadOn, alreadyReadOn);
    if (present(s, kFieldCaret)) {
        caret.emplace();
        s.readObjectField(*caret, kFieldCaret);
    }
    if (present(s, kFieldCallStack)) {
        callStack.emplace();
        s.readObjectList(*callStack, kFieldCallStack);
    }
    readByte(s, kFieldRclickAllowed, rclickAllowed);
    readString(s, kFieldRclickFile, rclickFile);
    readByte(s, kFieldInRclickMode, inRclickMode);
    readInt(s, kFieldRclickDepth, rclickDepth);
    readInt(s, kFieldAutosaveMode, autosaveMode);
    readInt(s, kFieldDebugMode, debugMode);
    readInt(s, kFieldDebugLevel, debugLevel);
    readByte(s, kFieldAutomodeStopByClick, automodeStopByClick);
    readByte(s, kFieldAutomodeStopByStop, automodeStopByStop);
    readStrings(s, kFieldAutomodeSyncSe, automodeSyncSe);
    readByte(s, kFieldSkipUnread, skipUnread);
    readString(s, kFieldAvoidFile, avoidFile);
    readInt(s, kFieldAvoidWindowButton, avoidWindowButton);
    readString(s, kFieldCurrentMessageLayer, currentMessageLayer);
    readStrings(s, kFieldMessageLayerStack, messageLayerStack);
    for (uint32_t tag : {kFieldDefaultFont, kFieldTextTweensIn, kFieldTextTweensOut, kFieldTextTweensShow,
                         kFieldTextTweensHide})
        loadModuleField(s, tag);
    readByte(s, kFieldHideAllowed, hideAllowed);
    readStrings(s, kFieldHideLayers, hideLayers);
    readString(s, kFieldBacklogMessageLayer, backlogMessageLayer);
    readByte(s, kFieldBacklogWrite, backlogWrite);
    readByte(s, kFieldBacklogIncludeFont, backlogIncludeFont);
    readByte(s, kFieldBacklogAllowed, backlogAllowed);
    readStrings(s, kFieldBacklogLayers, backlogLayers);
    readIcons(s, kFieldBacklogIcons, backlogIcons);
    loadModuleField(s, kFieldClickWaitGlyphs);
    readInt(s, kFieldMouseHide, mouseHide);
    readBlocksByKey(s, kFieldPushEvents, pushEvents);
    readBlocksByKey(s, kFieldPushRepeatEvents, pushRepeatEvents);
    for (int i = 0; i < kModeEventCount; ++i) readBlock(s, kFieldFirstModeEvent + i, modeEvents[i]);
    readBlocksByKey(s, kFieldWindowButtonEvents, windowButtonEvents);
    readBlock(s, kFieldWindowButtonEvent, windowButtonEvent);
    readBlock(s, kFieldDirChangeEvent, dirChangeEvent);
    for (int i = 0; i < kLuaHandlerCount; ++i) readString(s, kLuaHandlerFields[i], luaHandlers[i]);
    readBlockLists(s, kFieldPageTagRecords, records.pageTagRecords);
    loadModuleField(s, kFieldFontStacks);
    readBlocksByName(s, kFieldProhibitRecords, records.prohibitRecords);
    readBlocksByName(s, kFieldPageProhibitRecords, records.pageProhibitRecords);
    readBlocksByName(s, kFieldIndentRecords, records.indentRecords);
    readBlocksByName(s, kFieldPageIndentRecords, records.pageIndentRecords);
    readBlockLists(s, kFieldLayerRecords, records.layerRecords);
    readBlocksByName(s, kFieldEffectSlotRecords, records.effectSlotRecords);
    s.readBool(records.musicLooping, kFieldMusicLooping);
    if (records.musicLooping) s.readObjectField(records.musicRecord, kFieldMusicRecord);
    // Without a key configuration to read into, the field is skipped: an untagged writer without one wrote
    // none either.
    if (makeKeyConfig) readObject(s, kFieldKeyConfig, keyConfig, makeKeyConfig);
    readObject(s, kFieldVariables, variables, [] { return std::make_shared<CTolvaneVariables>(); });
    readStrings(s, kFieldLayeredMessageLayers, layeredMessageLayers);
    loadModuleField(s, kFieldBacklog);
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

bool CEngineStateRecord::hasDamagedModuleField(std::string& message) const {
    if (damagedModuleFields.empty()) return false;
    message = "the saved field " + std::to_string(damagedModuleFields.front()) + " is damaged or cut short";
    return true;
}

void CEngineStateRecord::dropForeignHandlers(const std::function<bool(const std::string&)>& isScriptFunction,
                                             std::vector<std::string>& dropped) {
    for (auto& name : luaHandlers) {
        if (!name || name->empty() || isScriptFunction(*name)) continue;
        dropped.push_back(*name);
        name->clear();
    }
    auto dropIn = [&](CScriptBlock& block) { dropForeignHandler(block, isScriptFunction, dropped); };
    for (auto* events : {&pushEvents, &pushRepeatEvents, &windowButtonEvents}) {
        if (*events)
            for (auto& [key, block] : **events) dropIn(block);
    }
    for (auto& event : modeEvents)
        if (event) dropIn(*event);
    if (windowButtonEvent) dropIn(*windowButtonEvent);
    if (dirChangeEvent) dropIn(*dirChangeEvent);
    for (auto& [path, blocks] : records.layerRecords)
        for (CScriptBlock& block : blocks) dropIn(block);
    if (caret)
        for (CScriptBlock& block : caret->pendingBlocks) dropIn(block);
    if (callStack)
        for (auto& frame : *callStack)
            for (CScriptBlock& block : frame.pendingBlocks) dropIn(block);
}

} // namespace tolvane
