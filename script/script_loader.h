// CScriptLoader: the script cache. It loads script files by name through the file layer (loose files and
// packs alike), as scenario text or in the precompiled form, once per run, and keeps their blocks and labels.
//
// How the engine uses it (CTolvane owns one and its loadScript only forwards):
//   CScriptLoader scripts;                       // files through CTolvanePackFileFactory
//   scripts.setLogWriter(writeLogLine);          // (level, line): level 1 lines for warnings and errors
//   scripts.setLuaRunner(runLuaChunk);           // (chunk, error out) -> true on failure; see below
//   std::string name = "start";
//   if (scripts.loadScript(name)) ...            // true on failure; name may have become "start.iet"
//   const ScriptBlockList* blocks = scripts.getBlocks(name);  // null when not loaded
//   const LabelMap* labels = scripts.getLabels(name);
//   scripts.clear();                             // debug reload: every entry is dropped
// Blocks keep their addresses for as long as their entry lives, so callers may hold pointers into a list
// until the next clear. Without a Lua runner, "lua" blocks keep their "script" text unrun.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/file_factory.h"
#include "script/tolvane_parser.h"

namespace tolvane {

class CScriptLoader {
public:
    using LuaRunner = std::function<bool(const std::string& chunk, std::string& error)>;
    using LogWriter = std::function<void(int level, const std::string& line)>;

    // A script file larger than this is refused rather than read: no scenario comes near it, and a
    // damaged size must not make the engine allocate gigabytes.
    static constexpr int64_t kMaxScriptFileBytes = 256 * 1024 * 1024;

    // files: where scripts and "tag.ini" come from; null means the engine's pack-aware factory.
    explicit CScriptLoader(std::shared_ptr<CFileFactory> files = nullptr);

    void setLuaRunner(LuaRunner runner) { luaRunner = std::move(runner); }
    void setLogWriter(LogWriter writer) { logWriter = std::move(writer); }

    // True on failure. Tries the cache under name and name + ".iet", then the file name and name + ".iet";
    // when the ".iet" form is the one found, name becomes it. A file that opens under neither name fails
    // without a log line (callers report it); a damaged precompiled file fails with one, and so does a file
    // that is not the game's own (placeOfOpenFile: outside the game folder and its packs, or in the save
    // folder, where it is on disk), which is never read.
    bool loadScript(std::string& name);

    const ScriptBlockList* getBlocks(const std::string& name) const;
    const LabelMap* getLabels(const std::string& name) const;
    const std::map<std::string, ScriptBlockList>& getScripts() const { return scripts; }
    void clear();

private:
    bool readWholeFile(const std::string& name, std::string& bytes);
    LineTagNames loadTagIni();
    void runLuaBlocks(const std::string& name, ScriptBlockList& blocks);
    void log(const std::string& line);

    std::shared_ptr<CFileFactory> files;
    LuaRunner luaRunner;
    LogWriter logWriter;
    std::map<std::string, ScriptBlockList> scripts;
    std::unordered_map<std::string, LabelMap> labelMaps;
    // The last list found: the frame step asks for the caret's file once per block, nearly always the
    // same one. Entries live until clear, which forgets it.
    mutable std::string lastName;
    mutable const ScriptBlockList* lastBlocks = nullptr;
};

} // namespace tolvane
