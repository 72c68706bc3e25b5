#include "script/script_loader.h"

#include <utility>

#include "core/char_code.h"
#include "core/charset.h"
#include "core/game_data_name.h"
#include "core/ini.h"
#include "core/tolvane_pack_file_factory.h"
#include "script/precompiled_script.h"

namespace tolvane {

namespace {

const char* const kScriptExtension = ".iet";
const char* const kTagIniName = "tag.ini";

// Written in UTF-8; Shift-JIS games get them in Shift-JIS, as their authors read them.
const char* const kDamaged = u8"コンパイル済みスクリプトが壊れているため、読み込めません。(オフセット ";
const char* const kTooLarge = u8"スクリプトファイルが大きすぎるため、読み込めません。";

std::string authorText(const char* utf8) {
    return CharCodeKind == kCharCodeShiftJis ? utf8ToSjis(utf8) : utf8;
}

} // namespace

CScriptLoader::CScriptLoader(std::shared_ptr<CFileFactory> files) : files(std::move(files)) {
    if (!this->files) this->files = std::make_shared<CTolvanePackFileFactory>();
}

void CScriptLoader::log(const std::string& line) {
    if (logWriter) logWriter(1, line);
}

const ScriptBlockList* CScriptLoader::getBlocks(const std::string& name) const {
    if (lastBlocks && name == lastName) return lastBlocks;
    auto it = scripts.find(name);
    if (it == scripts.end()) return nullptr;
    lastName = name;
    lastBlocks = &it->second;
    return lastBlocks;
}

const LabelMap* CScriptLoader::getLabels(const std::string& name) const {
    auto it = labelMaps.find(name);
    return it != labelMaps.end() ? &it->second : nullptr;
}

void CScriptLoader::clear() {
    scripts.clear();
    labelMaps.clear();
    lastBlocks = nullptr;
    lastName.clear();
}

bool CScriptLoader::readWholeFile(const std::string& name, std::string& bytes) {
    std::shared_ptr<CFile> file = files->create();
    if (!file || file->open(name)) return true;
    // Every script meets here, whoever named it (a scenario's jump through a variable a saved game set, a
    // macro file, a load's positions, Lua): a script runs its Lua as it loads, and no game needs one from
    // outside its folder and packs, nor one its save folder holds (put there with a save, or downloaded).
    switch (placeOfOpenFile(*file)) {
    case EGameDataPlace::kGameData:
        break;
    case EGameDataPlace::kOutside:
        log("script outside the game folder and its packs, not loaded: " + name);
        return true;
    case EGameDataPlace::kSaveFolder:
        log("script in the save folder, not loaded: " + name);
        return true;
    }
    const int64_t size = file->getSize();
    if (size < 0) return true;
    if (size > kMaxScriptFileBytes) {
        log(name + ": " + authorText(kTooLarge));
        return true;
    }
    // One byte more than the file, left 0: the scanner and the ini reader stop at it.
    bytes.assign((size_t)size + 1, '\0');
    const size_t got = size > 0 ? file->read(&bytes[0], (size_t)size) : 0;
    bytes.resize(got + 1);
    bytes[got] = '\0';
    file->close();
    return false;
}

LineTagNames CScriptLoader::loadTagIni() {
    std::string text;
    if (readWholeFile(kTagIniName, text)) return LineTagNames();
    auto ini = std::make_shared<CIni>();
    ini->parse(text.c_str());
    return [ini](const std::string& tag, const std::string& index) { return ini->getString(tag, index); };
}

void CScriptLoader::runLuaBlocks(const std::string& name, ScriptBlockList& blocks) {
    if (!luaRunner) return;
    for (CScriptBlock& block : blocks) {
        if (block.name != "lua") continue;
        std::string error;
        if (luaRunner(block.getParameter("script"), error))
            log(name + "(" + std::to_string(block.line) + "): [Lua] " + error);
        // Run once, at load: executing the block later does nothing.
        block.parameters["script"].clear();
    }
}

bool CScriptLoader::loadScript(std::string& name) {
    if (scripts.count(name)) return false;
    const std::string withExtension = name + kScriptExtension;
    if (scripts.count(withExtension)) {
        name = withExtension;
        return false;
    }
    std::string bytes;
    if (readWholeFile(name, bytes)) {
        if (readWholeFile(withExtension, bytes)) return true;
        name = withExtension;
    }
    const size_t size = bytes.size() - 1;

    ScriptBlockList blocks;
    LabelMap labels;
    std::vector<std::string> warnings;
    if (isPrecompiledScript(bytes.data(), size)) {
        size_t damagedAt = 0;
        if (readPrecompiledScript(bytes.data(), size, blocks, labels, &damagedAt)) {
            log(name + ": " + authorText(kDamaged) + std::to_string(damagedAt) + ")");
            return true;
        }
    } else {
        CTolvaneParser parser(loadTagIni());
        parser.setText(bytes.c_str());
        parser.parse();
        blocks.swap(parser.getBlocks());
        labels.swap(parser.getLabels());
        warnings = parser.getWarnings();
    }
    runLuaBlocks(name, blocks);
    scripts[name].swap(blocks);
    labelMaps[name].swap(labels);
    for (const std::string& warning : warnings) log(name + warning);
    return false;
}

} // namespace tolvane
