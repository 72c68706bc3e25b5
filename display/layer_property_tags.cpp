// The tags that change an existing layer's look: lyprop sets its property keywords (and is what a loaded
// game replays to restore them, tween end values included), lyshader compiles a pixel shader that the
// "shader" keyword then names.
#include "display/display_tags.h"
#include "display/i_layer_stage.h"
#include "display/layer_properties.h"
#include "script/layer_records.h"
#include "script/tag_context.h"
#include "script/tag_registry.h"

namespace tolvane {
namespace {

// Shader sources are a few kilobytes; a file far beyond that is no shader and is not read into memory.
constexpr size_t kMaxShaderSourceBytes = size_t(4) << 20;

class CLayerPropertyTags {
public:
    explicit CLayerPropertyTags(std::shared_ptr<ILayerStage> stage) : stage(std::move(stage)) {}

    bool tagLyprop(ITagContext& context, CScriptBlock& block, bool replay) {
        if (stage->setLayerProperties(block.getParameter("id"), block.parameters) ==
            ILayerStage::ETarget::kNone) {
            context.logBlockText(1, block, "指定されたレイヤーが見つかりません。");
            return true;
        }
        // Merged, so that one record per layer carries the newest value of every keyword set so far.
        if (ISaveData::TLayerRecords* records = context.getLayerRecords(replay))
            mergeLayerRecord(*records, block);
        return false;
    }

    bool tagLyshader(ITagContext& context, CScriptBlock& block, bool) {
        std::string source;
        if (stage->readGameFile(block.getParameter("file"), kMaxShaderSourceBytes, source)) {
            context.logBlockText(1, block, "指定されたファイルが見つかりません。");
            return true;
        }
        // The source is text: it ends at the first NUL.
        const size_t end = source.find('\0');
        if (end != std::string::npos) source.resize(end);
        const std::string error = stage->compileUserShader(block.getParameter("id"), source);
        if (error.empty()) return false;
        context.logBlockText(1, block, "シェーダーのコンパイルに失敗しました。\n" + error);
        return true;
    }

private:
    std::shared_ptr<ILayerStage> stage;
};

} // namespace

CScriptBlock makeLayerPropertyRecord(const std::string& id) {
    CScriptBlock record("lyprop");
    record.parameters["id"] = id;
    return record;
}

void registerLayerPropertyTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage) {
    using T = CLayerPropertyTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"lyprop",
         "id " TOLVANE_LAYER_PROPERTY_PARAMETERS
         " shadertexture clickablethreshold draggable dragarea intermediate_render intermediate_render_mask",
         &T::tagLyprop, ETagRecord::kNone, ERecordKind::kLayer},
        {"lyshader", "file id", &T::tagLyshader, ETagRecord::kNone, ERecordKind::kLayer},
    };
    registry.addTable(std::make_shared<T>(std::move(stage)), kTable);
}

} // namespace tolvane
