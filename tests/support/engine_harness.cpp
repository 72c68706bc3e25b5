/*
 * Runs each test in its own temporary game folder, which becomes the working folder, with the
 * harness's manual clock as the tick source. The engine is built lazily on first use from the
 * public fakes, or from their overrides, so tests set those up before calling engine() or boot().
 * frame() is the only thing that moves time, and every console line is kept in the log. The
 * destructor undoes the setup in reverse: engine, tick source, working folder, then the folder's
 * files.
 */
#include "tests/support/engine_harness.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "app/engine_builder.h"
#include "core/dynamic_variables.h"
#include "core/file_system.h"
#include "graphics/png.h"
#include "script/tolvane_variables.h"
#include "sound/sound_tags.h"

namespace tolvane {

namespace {

// nftw callback: FTW_DEPTH hands over children before their folder, so each folder is already
// empty when removed.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

std::string currentFolder() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

} // namespace

// mkdtemp fills in the XXXXXX of pattern in place, which gives the folder its unique name.
CEngineHarness::CEngineHarness(bool lua) : withLua(lua) {
    char pattern[] = "/tmp/tolvane_engine_XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary game folder");
    folder = pattern;
    previousFolder = currentFolder();
    if (chdir(folder.c_str()) != 0) throw std::runtime_error("cannot enter the temporary game folder");
    // The path cache is cleared here, in the destructor and after every written file, so lookups
    // made before a change are not reused.
    clearNativePathCache();
    setTickSource(&clock);
}

CEngineHarness::~CEngineHarness() {
    // The engine goes first, while the clock it ticks from is still installed and the game folder
    // still exists.
    theEngine.reset();
    setTickSource(nullptr);
    if (!previousFolder.empty() && chdir(previousFolder.c_str()) != 0) perror("chdir");
    clearNativePathCache();
    nftw(folder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void CEngineHarness::writeFile(const std::string& name, const std::string& text) {
    std::string path = folder + "/" + name;
    // Creates each folder on the way: for "a/b/c.txt" it makes FOLDER/a, then FOLDER/a/b; mkdir
    // failing on an existing folder is ignored.
    for (size_t slash = path.find('/', folder.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    clearNativePathCache();
}

bool CEngineHarness::writePicture(const std::string& name, const std::shared_ptr<ISurface>& surface,
                                  int compression) {
    SPngBuffer buffer;
    buffer.capacity = 4096;
    buffer.data = new uint8_t[buffer.capacity]; // the writer grows it
    const bool failed = CPng().save(surface, buffer, compression);
    // Ownership is taken only after save, because the writer may have replaced the block with a
    // larger one.
    std::unique_ptr<uint8_t[]> owned(buffer.data);
    if (!failed) writeFile(name, std::string(reinterpret_cast<char*>(buffer.data), buffer.size));
    return failed;
}

CTolvane& CEngineHarness::engine() {
    if (!theEngine) {
        SEngineServices services;
        services.input = input;
        services.window = window;
        // The standard modules get the same stage the services get, override included.
        const std::shared_ptr<IStage> engineStage = stageOverride ? stageOverride : stage;
        services.stage = engineStage;
        modules = addStandardTagModules(services, engineStage);
        services.saveData = saveDataOverride ? saveDataOverride : std::shared_ptr<ISaveData>(saveData);
        services.dialog = dialog;
        if (withLua) services.lua = luaOverride ? luaOverride : std::shared_ptr<ILuaHost>(lua);
        // Managers made by makeSoundManager are not added to soundManagers, so music() and
        // effects() see only the fakes.
        addSoundModule(services, [this]() -> std::shared_ptr<ISoundManager> {
            if (makeSoundManager) return makeSoundManager();
            auto manager = std::make_shared<CFakeSoundManager>();
            soundManagers.push_back(manager);
            return manager;
        });
        // Drops a single trailing line feed, so "ok\n" is logged as "ok".
        services.console = [this](const std::string& line) {
            log.push_back(!line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line);
        };
        // Runs last, so it sees every service and module set above and may replace any of them.
        if (adjustServices) adjustServices(services);
        theEngine = std::make_unique<CTolvane>(services);
    }
    return *theEngine;
}

bool CEngineHarness::boot(const std::string& startScript, int debugLevel) {
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setString("ini.Boot", startScript);
    settings->setInt("ini.DebugMode", 1);
    settings->setInt("ini.DebugLevel", debugLevel);
    return engine().boot(false);
}

void CEngineHarness::frame(uint32_t ms) {
    // The clock moves first, so the step runs at the new tick: frame(16) from 1000 updates at
    // 1016.
    clock.advance(ms);
    engine().update(tickMs());
}

void CEngineHarness::frames(int count, uint32_t ms) {
    for (int i = 0; i < count; ++i) frame(ms);
}

// The run state is checked after every frame, so an exit in the last of count frames still returns
// true.
bool CEngineHarness::runToExit(int count) {
    for (int i = 0; i < count; ++i) {
        frame();
        if (engine().getRunState() == CTolvane::STATUS_EXITING) return true;
    }
    return false;
}

CFakeSoundManager& CEngineHarness::music() {
    // Managers are made in pairs, music before effects. With fewer than two, size() - 2 wraps and
    // at() throws std::out_of_range.
    return *soundManagers.at(soundManagers.size() - 2);
}
CFakeSoundManager& CEngineHarness::effects() {
    return *soundManagers.back();
}

std::string CEngineHarness::var(const std::string& name) {
    return engine().getVariables().getString(name);
}
int CEngineHarness::intVar(const std::string& name) {
    return engine().getVariables().getInt(name);
}

std::vector<std::string> CEngineHarness::logLinesWith(const std::string& text) const {
    std::vector<std::string> found;
    for (const std::string& line : log)
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

std::string CEngineHarness::logText() const {
    std::string text;
    for (const std::string& line : log) text += line + "\n";
    return text;
}

} // namespace tolvane
