// Flow-control tags: hidden jumps and conditions made by the parser, jumps, calls and returns, the end of the
// game, tags built at run time, the stop at the end of a page, and calls out to Lua and native modules.
#include <vector>

#include "core/char_code.h"
#include "core/charset.h"
#include "platform/platform_services.h"
#include "script/engine_services.h"
#include "script/engine_tags.h"
#include "script/i_engine_input.h"
#include "script/i_engine_tag_host.h"
#include "script/i_lua_host.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"
#include "script/tolvane_variables.h"

namespace tolvane {
namespace {

class CFlowTags : public CEngineTagModule {
public:
    using CEngineTagModule::CEngineTagModule;

    bool tagGoto(ITagContext&, CScriptBlock& block, bool) {
        host.setCaretIndex(intParameter(block, "\vindex"));
        return false;
    }

    bool tagIf(ITagContext&, CScriptBlock& block, bool) {
        if (intParameter(block, "estimate") == 0) host.setCaretIndex(intParameter(block, "\vindex"));
        return false;
    }

    bool tagJump(ITagContext&, CScriptBlock& block, bool) {
        if (host.jump(block.getParameter("file"), block.getParameter("label")))
            logError(block, "指定された場所は見つかりません。");
        return false;
    }

    bool tagCall(ITagContext&, CScriptBlock& block, bool) {
        if (host.callDepthExceeded()) {
            logError(block, "呼び出しの入れ子が深すぎます。");
            return false;
        }
        if (host.call(block.getParameter("file"), block.getParameter("label"), false))
            logError(block, "指定された場所は見つかりません。");
        return false;
    }

    bool tagReturn(ITagContext&, CScriptBlock&, bool) {
        if (host.popCall()) host.endOfScript();
        return false;
    }

    bool tagExit(ITagContext&, CScriptBlock&, bool) {
        host.endOfScript();
        return false;
    }

    bool tagTag(ITagContext&, CScriptBlock& block, bool replay) {
        std::vector<std::string> items;
        splitString(block.getParameter("data"), items, ",", "\\", scriptEncoding);
        if (items.empty()) items.emplace_back();
        if (items.size() % 2 == 0) {
            logError(block, "パラメータが不正です。");
            return false;
        }
        CScriptBlock built(items[0]);
        built.restored = block.restored;
        for (size_t i = 1; i + 1 < items.size(); i += 2) built.parameters[items[i]] = items[i + 1];
        host.dispatchBuiltTag(std::move(built), replay);
        return false;
    }

    bool tagStop(ITagContext& context, CScriptBlock&, bool) {
        // The page's new text shows before the stop.
        showNewText(context, services);
        if (context.getRunState() != ITagContext::STATUS_HALTED) {
            context.setCaretRunState(ITagContext::STATUS_STOP);
            if (services.input) services.input->setLongPressEnabled(false);
            host.autosavePoint();
        }
        host.endAutoModeAtStop();
        return false;
    }

    bool tagCalllua(ITagContext& context, CScriptBlock& block, bool) {
        if (!services.lua) {
            context.logBlockText(1, block, "このタグはまだ使用できません。");
            return false;
        }
        // A block a load brought back (an event record's handler, a saved pending tag) names its function
        // from outside data: only the scripts' own functions may be reached that way.
        const std::string& name = block.getParameter("function");
        const bool failed = block.restored ? services.lua->callRestoredFunction(name, block.parameters)
                                           : services.lua->callFunction(name, block.parameters);
        if (failed) host.logBlockLine(1, block, services.lua->getResultText());
        return false;
    }

    bool tagCallnative(ITagContext& context, CScriptBlock& block, bool) {
        // Texts go to the module and back in the game's character set, as they stand; only the module's name
        // becomes a file name in UTF-8. Any failure leaves the empty text, so that scripts take their
        // fallback path; the log says why, for the game's author.
        std::string failure;
        const std::string result = callDllFunction(block.getParameter("module"), block.getParameter("method"),
                                                   block.getParameter("param"), scriptEncoding, &failure);
        if (!failure.empty()) context.logBlockText(1, block, failure);
        if (block.hasParameter("result"))
            context.getVariables().setString(block.getParameter("result"), result);
        return false;
    }
};

} // namespace

void addFlowTags(CTagRegistry& registry, IEngineTagHost& host, const SEngineServices& services,
                 int scriptEncoding) {
    using T = CFlowTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"\vgoto", "", &T::tagGoto, ETagRecord::kNone},
        {"tag", "data", &T::tagTag, ETagRecord::kNone},
        {"stop", "", &T::tagStop, ETagRecord::kNone},
        {"jump",
         "file label",
         &T::tagJump,
         ETagRecord::kNone,
         {},
         {},
         ELayerMaking::kUsesLayer,
         ERestoredBlock::kScriptInFile},
        {"call",
         "file label",
         &T::tagCall,
         ETagRecord::kNone,
         {},
         {},
         ELayerMaking::kUsesLayer,
         ERestoredBlock::kScriptInFile},
        {"return", "", &T::tagReturn, ETagRecord::kNone},
        {"exit", "", &T::tagExit, ETagRecord::kNone},
        {"calllua", "function", &T::tagCalllua, ETagRecord::kNone},
        {"callnative",
         "method module param result",
         &T::tagCallnative,
         ETagRecord::kNone,
         {},
         {},
         ELayerMaking::kUsesLayer,
         ERestoredBlock::kRefused},
        // Conditions and loops
        {"if", "estimate", &T::tagIf, ETagRecord::kNone},
        {"elseif", "estimate", &T::tagIf, ETagRecord::kNone},
        {"loop", "estimate", &T::tagIf, ETagRecord::kNone},
    };
    registry.addTable(std::make_shared<T>(host, services, scriptEncoding), kTable);
}

} // namespace tolvane
