// CEngineSaveHost: the save data's view of a running engine. It answers the save data with the engine's
// variables, read marks, Lua handlers and fields, and carries out a restore on the engine and its stage.
#pragma once

#include "save/i_save_data_host.h"

#include <memory>

namespace tolvane {

class CPackContext;
class CTolvane;
class IEngineInput;
class ILuaHost;

class CEngineSaveHost : public ISaveDataHost {
public:
    // The engine is attached once it is made (it takes the save data at construction); until then nothing
    // may be saved or loaded. lua and input may be null.
    CEngineSaveHost(std::shared_ptr<ILuaHost> lua, std::shared_ptr<IEngineInput> input,
                    std::shared_ptr<CPackContext> packs = nullptr);
    void attach(CTolvane* engine) { this->engine = engine; }

    // ISaveDataHost
    CTolvaneVariables& getVariables() override;
    std::map<std::string, CReadMarks>& getReadMarks() override;
    std::string getLuaHandler(ELuaHandler handler) override;
    void clearLuaHandler(ELuaHandler handler) override;
    bool callLuaHandler(ELuaHandler handler, const std::map<std::string, std::string>& params,
                        std::string& error) override;
    void captureState(CEngineStateRecord& record) override;
    std::unique_ptr<ISerializable> makeKeyConfig() override;
    std::shared_ptr<ISavedField> makeSavedField(uint32_t tag) override;
    std::shared_ptr<CPackContext> getPackContext() override { return packs; }

    // IEngineStateTarget
    void resetEngine() override;
    void applyFields(CEngineStateRecord& record) override;
    std::vector<CTolvane::CCaret*> carets() override;
    const std::deque<CScriptBlock>* loadScriptBlocks(const std::string& file) override;
    void logMessage(int level, const std::string& line) override;
    std::string fromUtf8(const std::string& text) override;
    void holdRunState() override;
    void restoreBeforeReplay() override;
    void restoreRunState() override;
    void switchModesOff() override;
    void showRestoredScreen(const CScriptBlock& shownWith) override;
    void makeMessageLayerCurrent(const std::string& name, bool layered) override;
    std::string getCurrentMessageLayer() override;
    void setCurrentMessageLayer(const std::string& name) override;
    void showRestoredPage(bool hidden) override;
    std::optional<bool> pageHiddenBy(const std::string& tagName) override;
    void hideClickWaitGlyphs() override;
    bool mayReplay(ERecordKind kind, const std::string& tagName) override;
    bool makesLayer(const std::string& tagName) override;
    void dispatchReplay(const CScriptBlock& block) override;

private:
    CTolvane* engine = nullptr;
    std::shared_ptr<ILuaHost> lua;
    std::shared_ptr<IEngineInput> input;
    std::shared_ptr<CPackContext> packs;
};

} // namespace tolvane
