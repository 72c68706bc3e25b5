// Wait, file and macro tags: waiting for time, sound, video or text; copying and deleting files; the list of
// macro files.
#include <cstdio>
#include <vector>

#include "core/charset.h"
#include "core/file_operations.h"
#include "core/file_replacement.h"
#include "core/file_system.h"
#include "core/pack_context.h"
#include "core/tolvane_pack_file.h"
#include "core/writable_places.h"
#include "platform/clock.h"
#include "script/engine_services.h"
#include "script/engine_tags.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_tag_host.h"
#include "script/i_message_layer.h"
#include "script/i_sound_manager.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"

namespace tolvane {

namespace {

constexpr size_t kCopyPieceSize = 1048576;

class CWaitTags : public CEngineTagModule {
public:
    using CEngineTagModule::CEngineTagModule;

    bool tagWait(ITagContext& context, CScriptBlock& block, bool) {
        const int input = block.hasParameter("input") ? intParameter(block, "input") : 0;
        if (input == 2 && context.isSkipping()) return false;

        if (block.hasParameter("se")) {
            const std::string& slot = block.getParameter("se");
            int channel = 0;
            if (!services.sound || !services.sound->findEffectSlot(slot, channel)) return false;
            if (!block.hasParameter("time")) {
                host.waitForEffect(slot, channel);
            } else {
                const uint32_t started = services.sound->getEffectStartTime(channel);
                if (started == 0) return false;
                host.waitForTime(started + durationParameter(block, "time"));
            }
        } else if (block.hasParameter("video")) {
            host.waitForVideo(block.getParameter("video"));
        } else {
            const int scenario = block.hasParameter("scenario") ? intParameter(block, "scenario") : 0;
            if (scenario == 1) {
                host.waitForTextDisplay();
                if (IMessageLayer* layer = currentMessageLayer(services)) layer->playInTweens(false);
            } else if (scenario == 2) {
                host.waitForTextClear();
            } else {
                host.waitForTime(tickMs() + durationParameter(block, "time"));
                // The page's new text shows while the time passes.
                showNewText(context, services);
            }
        }
        context.setRunState(input == 1 ? ITagContext::STATUS_CLICK_WAIT : ITagContext::STATUS_WAITING);
        return false;
    }

    bool tagFile(ITagContext&, CScriptBlock& block, bool) {
        const std::string& command = block.getParameter("command");
        if (command == "copy") {
            // Both ends stay in the game and save folders, judged where they lead as the files are opened:
            // a path out (by "..", from the root, through a link) is refused, and so is a link made to lead
            // out after the path was looked at.
            const std::string destination = toNativePath(block.getParameter("dst"), scriptEncoding);
            const std::string& sourceName = block.getParameter("src");
            if (!isWritablePlace(destination) || !isWritablePlace(toNativePath(sourceName, scriptEncoding))) {
                logError(block, kOutsideGameFoldersText);
                return false;
            }
            CTolvanePackFile source(services.packs);
            if (source.open(sourceName)) {
                logError(block, "ファイルが見つかりません。");
                return false;
            }
            // A pack entry was found under a name inside the folders; a loose file is judged where it is.
            if (source.getEntry().packName.empty() && !isOpenFileInWritablePlace(source.getDescriptor())) {
                logError(block, kOutsideGameFoldersText);
                return false;
            }
            // Through the one safe writer: a copy cut short (a full disk, a crash) leaves the old file, which
            // may be a save, whole. A destination that is a link counts where it leads: one leading out is
            // refused, one leading in is replaced by the copy as any file is.
            std::string message;
            CFileReplacement replacement;
            const EWritableStart start = beginWritableReplacement(replacement, destination, message);
            if (start == EWritableStart::kOutside) {
                logError(block, kOutsideGameFoldersText);
                return false;
            }
            if (start == EWritableStart::kFailed) {
                logError(block, "書き込み先ファイルが作成できません。");
                return false;
            }
            std::vector<char> piece(kCopyPieceSize);
            bool readFailed = false;
            for (;;) {
                const int64_t got = source.read(piece.data(), piece.size());
                readFailed = got < 0;
                if (got <= 0) break;
                replacement.write(piece.data(), (size_t)got);
                if ((size_t)got < piece.size()) break;
            }
            source.close();
            if (readFailed) {
                replacement.abandon();
                logError(block, "ファイルが読み込めません。");
            } else if (replacement.commit(message)) {
                logError(block, ("書き込み先ファイルに書き込めません。" + message).c_str());
            }
        } else if (command == "delete") {
            // A link named as the target is what goes, never the file it leads to; a target that cannot be
            // removed (most often one that is not there) is passed over without a word, as remove() was.
            std::string message;
            const EWritableRemoval removal =
                removeWritableEntry(toNativePath(block.getParameter("target"), scriptEncoding), message);
            if (removal == EWritableRemoval::kOutside) logError(block, kOutsideGameFoldersText);
        } else if (command == "clear_cache") {
            services.packs->clearCaches();
        }
        return false;
    }

    bool tagMacroadd(ITagContext&, CScriptBlock& block, bool) {
        host.addMacroFile(block.getParameter("file"));
        return false;
    }

    bool tagMacrodel(ITagContext&, CScriptBlock& block, bool) {
        host.removeMacroFile(block.getParameter("file"));
        return false;
    }
};

} // namespace

void addWaitTags(CTagRegistry& registry, IEngineTagHost& host, const SEngineServices& services,
                 int scriptEncoding) {
    using T = CWaitTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"wait", "input scenario se time video", &T::tagWait, ETagRecord::kNone},
        {"file",
         "command src dst target",
         &T::tagFile,
         ETagRecord::kNone,
         {},
         {},
         ELayerMaking::kUsesLayer,
         ERestoredBlock::kRefused},
        {"macroadd",
         "file",
         &T::tagMacroadd,
         ETagRecord::kNone,
         {},
         {},
         ELayerMaking::kUsesLayer,
         ERestoredBlock::kScriptInFile},
        {"macrodel", "file", &T::tagMacrodel, ETagRecord::kNone},
    };
    registry.addTable(std::make_shared<T>(host, services, scriptEncoding), kTable);
}

} // namespace tolvane
