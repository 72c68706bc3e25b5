#include "script/script_loader.h"

#include <utility>

#include "core/char_code.h"
#include "core/ini.h"
#include "core/tolvane_pack_file_factory.h"
#include "script/precompiled_script.h"

namespace tolvane {

namespace {

const char* const kScriptExtension = ".iet";
const char* const kTagIniName = "tag.ini";

// clang-format off
const char* const kDamagedUtf8 = u8"コンパイル済みスクリプトが壊れているため、読み込めません。(オフセット ";
const char* const kDamagedSjis = "\x83R\x83\x93\x83p\x83" "C\x83\x8B\x8D\xCF\x82\xDD\x83X\x83N\x83\x8A\x83v\x83g\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xE9\x82\xBD\x82\xDF\x81" "A\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x81" "B(\x83I\x83t\x83Z\x83" "b\x83g ";
const char* const kTooLargeUtf8 = u8"スクリプトファイルが大きすぎるため、読み込めません。";
const char* const kTooLargeSjis = "\x83X\x83N\x83\x8A\x83v\x83g\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xE9\x82\xBD\x82\xDF\x81" "A\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// clang-format on

const char* authorText(const char* utf8, const char* sjis) {
    return CharCodeKind == kCharCodeShiftJis ? sjis : utf8;
}

} // namespace

CScriptLoader::CScriptLoader(std::shared_ptr<CFileFactory> files) : files(std::move(files)) {
    if (!this->files) this->files = std::make_shared<CTolvanePackFileFactory>();
}

void CScriptLoader::log(const std::string& line) {
    if (logWriter) logWriter(1, line);
}

const ScriptBlockList* CScriptLoader::getBlocks(const std::string& name) const {
    auto it = scripts.find(name);
    return it != scripts.end() ? &it->second : nullptr;
}

const LabelMap* CScriptLoader::getLabels(const std::string& name) const {
    auto it = labelMaps.find(name);
    return it != labelMaps.end() ? &it->second : nullptr;
}

void CScriptLoader::clear() {
    scripts.clear();
    labelMaps.clear();
}

bool CScriptLoader::readWholeFile(const std::string& name, std::string& bytes) {
    std::shared_ptr<CFile> file = files->create();
    if (!file || file->open(name)) return true;
    const int64_t size = file->getSize();
    if (size < 0) return true;
    if (size > kMaxScriptFileBytes) {
        log(name + ": " + authorText(kTooLargeUtf8, kTooLargeSjis));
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
            log(name + ": " + authorText(kDamagedUtf8, kDamagedSjis) + std::to_string(damagedAt) + ")");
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
