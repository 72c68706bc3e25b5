// A game for save and load tests: an engine over a real 64 x 48 stage with the real save data, saving into a
// folder that games share, as a player's save folder outlives the process.
#pragma once

#include "core/dynamic_variables.h"
#include "save/engine_save_host.h"
#include "save/save_data.h"
#include "tests/support/engine_harness.h"
#include "tests/support/stage_fixture.h"

#include <memory>
#include <string>

namespace tolvane {

class CSavingGame {
public:
    explicit CSavingGame(const std::string& saveFolder) {
        CDynamicVariables::getInstance()->setString("SaveDataPath", saveFolder);
        stage = attachStage(harness);
        host = std::make_shared<CEngineSaveHost>(harness.lua, harness.input);
        saveData = std::make_shared<CSaveData>(*host);
        harness.saveDataOverride = saveData;
        host->attach(&harness.engine());
    }

    CEngineHarness harness;
    std::shared_ptr<CStage> stage;
    std::shared_ptr<CEngineSaveHost> host;
    std::shared_ptr<CSaveData> saveData;
};

} // namespace tolvane
