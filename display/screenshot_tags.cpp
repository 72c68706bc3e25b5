// The screenshot tags: takess pictures the screen as it is now, savess writes that picture as a PNG file
// inside the save folder.
#include "core/char_code.h"
#include "core/file_name.h"
#include "core/file_operations.h"
#include "display/save_folder_path.h"
#include "display/stage.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "script/tag_parameters.h"
#include "script/tolvane.h"

#include <cstdio>
#include <memory>

namespace tolvane {
namespace {

// Most screenshots fit at once; the writer grows the block when not.
constexpr uint32_t kPngInitialCapacity = 102400;

} // namespace

void CTolvane::tagTakess(CScriptBlock&, bool) {
    CStage* stage = getStage();
    if (!stage) return;
    stage->drawFrameInto(stage->captureSurface);
}

void CTolvane::tagSavess(CScriptBlock& block, bool) {
    CStage* stage = getStage();
    if (!stage) return;
    const int width = block.hasParameter("width") ? intParameter(block, "width") : stage->screenWidth;
    const int height = block.hasParameter("height") ? intParameter(block, "height") : stage->screenHeight;
    if (width <= 0 || height <= 0) {
        logBlockMessage(1, block, "不正なパラメータです。");
        return;
    }
    if (!stage->hasCapture()) {
        logBlockMessage(1, block, "takessタグを実行せずにsavessタグが実行されました。");
        return;
    }
    const std::shared_ptr<CSurface> picture = stage->captureScreen(width, height);
    if (!picture) {
        logBlockMessage(1, block, "不正なパラメータです。");
        return;
    }

    const std::string& file = block.getParameter("file");
    std::string name = file;
    if (CFileName(name, CharCodeKind).getExtension().empty()) name += ".png";
    std::string path;
    if (resolveSaveFolderPath(name, path)) {
        logBlockMessage(1, block, "保存先のファイル名が不正です。");
        return;
    }

    SPngBuffer buffer;
    buffer.data = new uint8_t[kPngInitialCapacity];
    buffer.capacity = kPngInitialCapacity;
    // The writer replaces (and frees) the array as it grows; the last one is ours.
    bool failed = CPng().save(picture, buffer, -1);
    const std::unique_ptr<uint8_t[]> owner(buffer.data);
    if (!failed) {
        std::FILE* stream = nullptr;
        failed = createFileWithFolders(path, &stream, CharCodeKind);
        if (!failed) {
            failed = std::fwrite(buffer.data, 1, buffer.size, stream) != buffer.size;
            failed = std::fclose(stream) != 0 || failed;
        }
    }
    if (failed) logBlockMessage(1, block, "スクリーンショットを保存できませんでした。");
    // An image of that name is read from the file again the next time it is used.
    stage->surfaceManager->removeCachedByName(file);
}

} // namespace tolvane
