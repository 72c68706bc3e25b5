// The tags that work on a layer's pixels: lyedit filters its image for good (and is replayed, in order,
// when a game is loaded), lysave writes its image as a PNG file inside the save folder.
#include "core/char_code.h"
#include "core/file_name.h"
#include "display/display_tags.h"
#include "display/i_layer_stage.h"
#include "display/save_folder_path.h"
#include "script/tag_context.h"
#include "script/tag_registry.h"

namespace tolvane {
namespace {

const char* const kLayerMissing = "指定されたレイヤーが見つかりません。";

class CLayerEditTags {
public:
    explicit CLayerEditTags(std::shared_ptr<ILayerStage> stage) : stage(std::move(stage)) {}

    bool tagLyedit(ITagContext& context, CScriptBlock& block, bool replay) {
        const std::string& path = block.getParameter("id");
        std::string message;
        if (!stage->editLayerPixels(path, block.parameters, message)) {
            context.logBlockText(1, block, kLayerMissing);
            return true;
        }
        if (!message.empty()) {
            context.logBlockText(1, block, message);
            // A debug skip edits surface-less placeholders; the record still has to repeat the edit on the
            // real layer that the skip's end rebuilds.
            if (!context.isDebugSkipping()) return true;
        }
        // Appended, never merged: several edits replay in the order they were made.
        if (ISaveData::TLayerRecords* records = context.getLayerRecords(replay))
            (*records)[path].push_back(block);
        return false;
    }

    bool tagLysave(ITagContext& context, CScriptBlock& block, bool) {
        std::shared_ptr<ISurface> surface;
        if (!stage->findLayerSurface(block.getParameter("id"), surface)) {
            context.logBlockText(1, block, kLayerMissing);
            return true;
        }
        if (!surface) {
            context.logBlockText(1, block, "このレイヤーにはサーフェイスがありません。");
            return true;
        }
        std::string name = block.getParameter("file");
        if (CFileName(name, CharCodeKind).getExtension().empty()) name += ".png";
        if (isRefusedSaveFolderPicture(name)) {
            context.logBlockText(1, block, "保存先のファイル名が不正です。");
            return true;
        }
        std::string message;
        if (!writePngFile(name, surface, message)) return false;
        context.logBlockText(1, block, "レイヤーの画像を保存できませんでした。 (" + message + ")");
        return true;
    }

private:
    std::shared_ptr<ILayerStage> stage;
};

} // namespace

void registerLayerEditTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage) {
    using T = CLayerEditTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"lyedit", "id mode color file left top", &T::tagLyedit, ETagRecord::kNone, ERecordKind::kLayer},
        {"lysave", "file id", &T::tagLysave, ETagRecord::kNone},
    };
    registry.addTable(std::make_shared<T>(std::move(stage)), kTable);
}

} // namespace tolvane
