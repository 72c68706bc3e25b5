// The video tag. With "id" a frame source (a ".mja" animation first, whatever the extension, then Ogg
// Theora) plays in a layer at that path and the script goes on; the layer's record is the tag, so a loaded
// game starts the video again. Without "id" the stage's player plays the file full-window and the script
// waits in the video run state until it ends or is skipped.
#include "video/video_tags.h"

#include "core/char_code.h"
#include "core/file.h"
#include "core/file_system.h"
#include "display/branch_records.h"
#include "display/i_layer_stage.h"
#include "display/i_window_video.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"
#include "script/tolvane_variables.h"
#include "video/mja.h"
#include "video/theora.h"

namespace tolvane {
namespace {

class CVideoTags {
public:
    explicit CVideoTags(std::shared_ptr<ILayerStage> stage) : stage(std::move(stage)) {}

    bool tagVideo(ITagContext& context, CScriptBlock& block, bool replay) {
        if (block.hasParameter("id")) return playInLayer(context, block, replay);
        return playFullWindow(context, block);
    }

private:
    bool playInLayer(ITagContext& context, CScriptBlock& block, bool replay) {
        if (refusesLayerPlace(context, *stage, block, block.getParameter("id"))) return true;
        const std::string& name = block.getParameter("file");
        std::shared_ptr<CFile> file = stage->openGameFile(name);
        if (!file) file = stage->openGameFile(name + ".mja");
        if (!file) file = stage->openGameFile(name + ".ogv");
        if (!file) {
            context.logBlockText(1, block, "指定されたファイルは見つかりません。");
            return true;
        }
        const std::shared_ptr<ISurface> surface = stage->createEmptySurface();
        const bool loop = block.hasParameter("loop") && switchParameter(block, "loop");
        std::shared_ptr<IVideoLayer> source;
        auto mja = makeMja();
        if (!mja->open(surface, file, loop)) {
            source = mja;
        } else {
            auto theora = makeTheora();
            if (!theora->open(surface, file, loop)) source = theora;
        }
        if (!source) {
            context.logBlockText(1, block, "指定されたファイルは非対応形式です。");
            return true;
        }
        if (block.hasParameter("delaymargin")) source->setDelayMargin(intParameter(block, "delaymargin"));
        // What the layer replaces goes as lydel takes it, the message layers hosted there and their records
        // included.
        ILayerStage::SRemovedBranch replaced;
        stage->createSourceLayer(block.getParameter("id"), surface, source, replay ? nullptr : &replaced);
        eraseBranchRecords(context, replay, replaced);
        // The layer's records become this tag alone, and those below it go with the layers they were for.
        if (ISaveData::TLayerRecords* records = context.getLayerRecords(replay))
            keepTagRecord(*records, ETagRecord::kReplaceLayer, block);
        return false;
    }

    bool playFullWindow(ITagContext& context, CScriptBlock& block) {
        if (context.isDebugSkipping()) return false;
        const int volume = context.getVariables().getInt("s.videovol");
        // A path of the file system, never a pack entry: the player reads the file itself.
        const std::string path =
            resolveNativePathOrSelf(toNativePath(block.getParameter("file"), CharCodeKind));
        IWindowVideo* player = stage->getWindowVideo();
        if (!player || player->play(path, volume)) {
            // A release that packed its videos with the rest loses them here: say so, not only that it
            // failed.
            std::string found;
            if (!resolveNativePath(path, found) && stage->openGameFile(block.getParameter("file")))
                context.logBlockText(1, block,
                                     "再生に失敗しました。全画面の動画はパックの中からは再生できません。"
                                     "ゲームフォルダーにファイルとして置いてください。");
            else
                context.logBlockText(1, block, "再生に失敗しました。");
            return true;
        }
        player->setSkipMode(block.hasParameter("skip") ? intParameter(block, "skip") : 1);
        if (context.getRunState() != ITagContext::STATUS_HALTED) {
            context.setRunState(ITagContext::STATUS_VIDEO);
            // A tap from before the video must not skip it.
            context.setTouchClickWait(false);
        }
        return false;
    }

    std::shared_ptr<ILayerStage> stage;
};

} // namespace

void registerVideoTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage) {
    using T = CVideoTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        // The layer way keeps its record by hand; the full-window way keeps none.
        {"video",
         "delaymargin file id loop skip",
         &T::tagVideo,
         ETagRecord::kNone,
         ERecordKind::kLayer,
         {},
         ELayerMaking::kMakesLayer},
    };
    registry.addTable(std::make_shared<T>(std::move(stage)), kTable);
}

} // namespace tolvane
