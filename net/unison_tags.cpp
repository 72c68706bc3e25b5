// "unison": keeps one save file in step with its copy on a sync server. The script waits inside the tag
// until the sync has ended; a failure lands in the debug log and in "s.result".
#include "core/char_code.h"
#include "core/charset.h"
#include "net/net_tags.h"
#include "net/save_folder_sync_store.h"
#include "net/save_sync.h"
#include "platform/window_system.h"
#include "script/tag_context.h"
#include "script/tolvane_variables.h"

namespace tolvane {
namespace {

std::string toUtf8(const std::string& text) {
    return CharCodeKind == kCharCodeUtf8
               ? text
               : convertCharset(text, charsetOfCharCode(CharCodeKind), Charset::Utf8);
}

class CUnisonTags {
public:
    CUnisonTags(std::shared_ptr<CPackContext> packs, uint32_t timeoutMs)
        : packs(std::move(packs)), timeoutMs(timeoutMs) {}

    bool tagUnison(ITagContext& context, CScriptBlock& block, bool) {
        CSaveFolderSyncStore store(packs);
        // The sync's own lines name no password: only the block's position goes with them, and the
        // block is logged with its secrets hidden.
        CSaveSync sync(store, CharCodeKind,
                       [&context, &block](const std::string& line) { context.logBlockText(1, block, line); });
        if (timeoutMs) sync.setTimeout(timeoutMs);
        // A close or a termination request ends the sync and stays queued for the message loop, which the
        // tag holds: the exit path then saves as ever.
        sync.setEndCheck(isEndRequested);
        const std::string error = sync.syncSaveFile(block.getParameter("file"), block.getParameter("server"),
                                                    block.getParameter("appname"), block.getParameter("id"),
                                                    block.getParameter("pass"));
        if (error.empty()) return false;
        context.logBlockText(1, block, toUtf8(error));
        context.getVariables().setString("s.result", error);
        return false;
    }

private:
    std::shared_ptr<CPackContext> packs;
    uint32_t timeoutMs; // 0: the sync's own
};

} // namespace

TTagModule makeUnisonTagModule(std::shared_ptr<CPackContext> packs, uint32_t replyTimeoutMs) {
    auto module = std::make_shared<CUnisonTags>(std::move(packs), replyTimeoutMs);
    return [module](CTagRegistry& registry) {
        using T = CUnisonTags;
        static const CTagRegistry::SMemberEntry<T> kTable[] = {
            {"unison",
             "appname file id pass server",
             &T::tagUnison,
             ETagRecord::kNone,
             {},
             STagSecrets{{"pass"}},
             ELayerMaking::kUsesLayer,
             ERestoredBlock::kRefused},
        };
        registry.addTable(module, kTable);
    };
}

} // namespace tolvane
