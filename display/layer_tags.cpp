// The tags that create, delete and rename layers of the tree. lyc declares its record and, as lydel does,
// erases the records of the branch it replaced; lyrename moves those of the layers it moved (and erases those
// of the branch it replaced), by hand. lyc and lyrename refuse a place inside a picture, which the tree does
// not keep.
#include "display/branch_records.h"
#include "display/display_tags.h"
#include "display/i_layer_stage.h"
#include "display/layer_properties.h"
#include "script/i_save_data.h"
#include "script/layer_records.h"
#include "script/save_records.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"
#include "script/tolvane_variables.h"

namespace tolvane {
namespace {

class CLayerTags {
public:
    explicit CLayerTags(std::shared_ptr<ILayerStage> stage) : stage(std::move(stage)) {}

    bool tagLyc(ITagContext& context, CScriptBlock& block, bool replay) {
        const std::string& path = block.getParameter("id");
        if (refusesLayerPlace(context, *stage, block, path)) return true;
        // What the new layer replaces goes as lydel takes it, records included.
        ILayerStage::SRemovedBranch replaced;
        ILayerStage::SRemovedBranch* const report = replay ? nullptr : &replaced;
        if (context.isDebugSkipping()) {
            stage->createPlaceholderLayer(path, report);
            eraseBranchRecords(context, replay, replaced);
            return false;
        }
        ILayerStage::SLayerPicture picture;
        picture.file = block.getParameter("file");
        picture.hasColour =
            block.hasParameter("width") && block.hasParameter("height") && block.hasParameter("color");
        if (picture.hasColour) {
            picture.colour = readTagColour(block.getParameter("color"), &picture.opaque);
            picture.width = intParameter(block, "width");
            picture.height = intParameter(block, "height");
        }
        picture.hasMask = block.hasParameter("mask");
        picture.mask = block.getParameter("mask");
        if (stage->createLayer(path, picture, report)) {
            context.logBlockText(1, block, "指定されたファイルは見つからないか、非対応形式です。");
            return true;
        }
        eraseBranchRecords(context, replay, replaced);
        return false;
    }

    bool tagLydel(ITagContext& context, CScriptBlock& block, bool replay) {
        ILayerStage::SRemovedBranch removed;
        stage->deleteLayerBranch(block.getParameter("id"), removed);
        eraseBranchRecords(context, replay, removed);
        return false;
    }

    bool tagLyrename(ITagContext& context, CScriptBlock& block, bool replay) {
        const std::string& from = block.getParameter("id");
        const std::string& to = block.getParameter("to");
        // A branch moved inside a picture would leave the tree, and its records would name a place the
        // game no longer shows. A place below the branch itself is judged as the move finds it: the branch
        // has left it first, and groups are made on the way (the tree judges which layer that is, "07"
        // being "7").
        if (refusesLayerPlace(context, *stage, block, to, from)) return true;
        std::vector<std::string> moved;
        ILayerStage::SRemovedBranch replaced;
        if (stage->renameLayer(from, to, &moved, &replaced)) {
            context.logBlockText(1, block, "指定されたレイヤーが見つかりません。");
            return true;
        }
        // What the branch replaced at to is gone from the screen: a load must not bring it back. Erased
        // before the move, as the moved records may land on the same paths.
        eraseBranchRecords(context, replay, replaced);
        CTolvaneVariables& variables = context.getVariables();
        for (const std::string& oldPath : moved)
            if (variables.getString("s.current_message_layer") == oldPath)
                variables.setString("s.current_message_layer", to + oldPath.substr(from.size()));
        if (ISaveData::TLayerRecords* records = context.getLayerRecords(replay)) {
            for (const std::string& oldPath : moved) {
                const std::string newPath = to + oldPath.substr(from.size());
                moveLayerRecords(*records, oldPath, newPath);
                // A message layer hosted at the path keeps its property and tween records under "~" and
                // its name; it moved with the branch, and so do they.
                moveLayerRecords(*records, "~" + oldPath, "~" + newPath);
            }
        }
        // A message layer hosted in the tree moves with its branch: its page, prohibit and indent records
        // follow it, so that a load rebuilds them in the layer of the new name.
        if (SSaveRecords* records = context.getSaveRecords(replay)) {
            for (const std::string& oldPath : moved) {
                const std::string newPath = to + oldPath.substr(from.size());
                moveKey(records->pageTagRecords, oldPath, newPath);
                for (const SMessageLayerSetting& setting : kMessageLayerSettings) {
                    moveKey((*records).*setting.page, oldPath, newPath);
                    moveKey((*records).*setting.carried, oldPath, newPath);
                }
            }
        }
        return false;
    }

private:
    // Moves the records kept under from to to, each naming its new path.
    static void moveLayerRecords(ISaveData::TLayerRecords& records, const std::string& from,
                                 const std::string& to) {
        const auto found = records.find(from);
        if (found == records.end()) return;
        std::vector<CScriptBlock> list = std::move(found->second);
        records.erase(found);
        for (CScriptBlock& entry : list) entry.parameters["id"] = to;
        records[to] = std::move(list);
    }

    template <class Map> static void moveKey(Map& map, const std::string& from, const std::string& to) {
        const auto found = map.find(from);
        if (found == map.end()) return;
        auto value = std::move(found->second);
        map.erase(found);
        map[to] = std::move(value);
    }

    std::shared_ptr<ILayerStage> stage;
};

} // namespace

void registerLayerTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage) {
    using T = CLayerTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"lyc",
         "color file height id mask width",
         &T::tagLyc,
         ETagRecord::kReplaceLayer,
         ERecordKind::kLayer,
         {},
         ELayerMaking::kMakesLayer},
        {"lydel", "id", &T::tagLydel, ETagRecord::kNone},
        {"animedel", "id", &T::tagLydel, ETagRecord::kNone},
        {"lyrename", "id to", &T::tagLyrename, ETagRecord::kNone},
    };
    registry.addTable(std::make_shared<T>(std::move(stage)), kTable);
}

} // namespace tolvane
