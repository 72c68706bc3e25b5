// The screenshot tags: takess pictures the screen as it is now, savess writes that picture as a PNG file
// inside the save folder.
#include "core/char_code.h"
#include "core/file_name.h"
#include "display/display_tags.h"
#include "display/i_layer_stage.h"
#include "display/save_folder_path.h"
#include "graphics/surface.h"
#include "script/i_engine_stage.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"

#include <memory>

namespace tolvane {
namespace {

class CScreenshotTags {
public:
    CScreenshotTags(std::shared_ptr<ILayerStage> stage, std::shared_ptr<IEngineStage> screen)
        : stage(std::move(stage)), screen(std::move(screen)) {}

    bool tagTakess(ITagContext&, CScriptBlock&, bool) {
        stage->takeCapture();
        return false;
    }

    bool tagSavess(ITagContext& context, CScriptBlock& block, bool) {
        const int width =
            block.hasParameter("width") ? intParameter(block, "width") : screen->getScreenWidth();
        const int height =
            block.hasParameter("height") ? intParameter(block, "height") : screen->getScreenHeight();
        if (width <= 0 || height <= 0) {
            context.logBlockText(1, block, "不正なパラメータです。");
            return true;
        }
        if (!stage->hasCapture()) {
            context.logBlockText(1, block, "takessタグを実行せずにsavessタグが実行されました。");
            return true;
        }
        const std::shared_ptr<CSurface> picture = stage->captureScreen(width, height);
        if (!picture) {
            context.logBlockText(1, block, "不正なパラメータです。");
            return true;
        }

        const std::string& file = block.getParameter("file");
        std::string name = file;
        if (CFileName(name, CharCodeKind).getExtension().empty()) name += ".png";
        if (isRefusedSaveFolderPicture(name)) {
            context.logBlockText(1, block, "保存先のファイル名が不正です。");
            return true;
        }

        // An image read from the file before is read again the next time it is used: the surface cache
        // serves a picture only while its file is the one it read.
        std::string message;
        const bool failed = writePngFile(name, picture, message);
        if (failed)
            context.logBlockText(1, block, "スクリーンショットを保存できませんでした。 (" + message + ")");
        return failed;
    }

private:
    std::shared_ptr<ILayerStage> stage;
    std::shared_ptr<IEngineStage> screen; // the game screen's size, the picture's when none is given
};

} // namespace

void registerScreenshotTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage,
                            std::shared_ptr<IEngineStage> screen) {
    using T = CScreenshotTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"takess", "", &T::tagTakess, ETagRecord::kNone},
        {"savess", "file height width", &T::tagSavess, ETagRecord::kNone},
    };
    registry.addTable(std::make_shared<T>(std::move(stage), std::move(screen)), kTable);
}

} // namespace tolvane
