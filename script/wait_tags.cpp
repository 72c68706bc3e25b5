// Wait, file and macro tags: waiting for time, sound, video or text; copying and deleting files; the list of
// macro files.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/file_operations.h"
#include "core/pack_context.h"
#include "core/tolvane_pack_file.h"
#include "platform/clock.h"
#include "script/caret.h"
#include "script/i_engine_sound.h"
#include "script/i_message_layer.h"
#include "script/i_sound_manager.h"
#include "script/tag_parameters.h"
#include "script/tolvane.h"

namespace tolvane {

namespace {

constexpr size_t kCopyPieceSize = 1048576;

} // namespace

void CTolvane::tagWait(CScriptBlock& block, bool) {
    const int input = block.hasParameter("input") ? intParameter(block, "input") : 0;
    if (input == 2 && isSkipping()) return;

    if (block.hasParameter("se")) {
        const std::string& slot = block.getParameter("se");
        int channel = 0;
        if (!services.sound || !services.sound->findEffectSlot(slot, channel)) return;
        if (!block.hasParameter("time")) {
            caret->waitForSound = true;
            caret->soundSlotName = slot;
            caret->soundChannel = channel;
        } else {
            const uint32_t started = services.sound->getEffectStartTime(channel);
            if (started == 0) return;
            caret->waitForTime = true;
            caret->waitUntil = started + durationParameter(block, "time");
        }
    } else if (block.hasParameter("video")) {
        caret->waitForVideo = true;
        caret->videoLayer = block.getParameter("video");
    } else {
        const int scenario = block.hasParameter("scenario") ? intParameter(block, "scenario") : 0;
        if (scenario == 1) {
            caret->waitForTextDisplay = true;
            if (IMessageLayer* layer = currentMessageLayer()) layer->playInTweens(false);
        } else if (scenario == 2) {
            caret->waitForTextClear = true;
        } else {
            caret->waitForTime = true;
            caret->waitUntil = tickMs() + durationParameter(block, "time");
            showNewText();
        }
    }
    setRunState(input == 1 ? STATUS_CLICK_WAIT : STATUS_WAITING);
}

void CTolvane::tagFile(CScriptBlock& block, bool) {
    const std::string& command = block.getParameter("command");
    if (command == "copy") {
        CTolvanePackFile source(services.packs);
        if (source.open(block.getParameter("src"))) {
            logBlockMessage(1, block, "ファイルが見つかりません。");
            return;
        }
        std::FILE* target = nullptr;
        if (createFileWithFolders(block.getParameter("dst"), &target, scriptEncoding)) {
            logBlockMessage(1, block, "書き込み先ファイルが作成できません。");
            return;
        }
        std::vector<char> piece(kCopyPieceSize);
        for (;;) {
            int64_t got = source.read(piece.data(), piece.size());
            if (got <= 0) break;
            std::fwrite(piece.data(), 1, (size_t)got, target);
            if ((size_t)got < piece.size()) break;
        }
        std::fclose(target);
        source.close();
    } else if (command == "delete") {
        removeFile(block.getParameter("target"), scriptEncoding);
    } else if (command == "clear_cache") {
        services.packs->clearCaches();
    }
}

void CTolvane::tagMacroadd(CScriptBlock& block, bool) {
    const std::string& file = block.getParameter("file");
    if (std::find(macroFiles.begin(), macroFiles.end(), file) == macroFiles.end()) macroFiles.push_back(file);
}

void CTolvane::tagMacrodel(CScriptBlock& block, bool) {
    auto entry = std::find(macroFiles.begin(), macroFiles.end(), block.getParameter("file"));
    if (entry != macroFiles.end()) macroFiles.erase(entry);
}

void CTolvane::registerWaitTags() {
    static const SEngineTag kTable[] = {
        {"wait", &CTolvane::tagWait},
        {"file", &CTolvane::tagFile},
        {"macroadd", &CTolvane::tagMacroadd},
        {"macrodel", &CTolvane::tagMacrodel},
    };
    addEngineTags(kTable);
}

} // namespace tolvane
