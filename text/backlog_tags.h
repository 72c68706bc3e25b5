// The backlog's module: the engine's backlog object with its settings (recording on, font tags recorded, the
// message layer of page mode), the tags "writebacklog" and "backloglayer", the page hook of the "rp" tag and
// the interpreter's view of it (IBacklog).
#pragma once

#include "text/backlog.h"
#include "text/text_layer_finder.h"
#include "text/text_tags.h"

#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CScriptBlock;
class CTextLayer;
class ITagContext;
struct SEngineServices;

// What the message text tags (and tests) reach of the backlog module.
class IBacklogModule {
public:
    virtual ~IBacklogModule() = default;
    // The hook of the "rp" tag when it turns the page of layer: records the page (its font stack at the
    // start and its recorded tags) when the tag's "backlog" parameter, or without one the recording
    // setting, says so, with the annotation of "s.backlog.annotation".
    virtual void recordPage(ITagContext& context, const CScriptBlock& rp, CTextLayer& layer,
                            const CBackLog::TFontStack& fontStack, const CBackLog::TTags& tags) = 0;
    virtual CBackLog& getBacklog() = 0;
    virtual void setTextLayerFinder(TTextLayerFinder finder) = 0;
};

// Makes the module over stage (message layers found through finder, which the text module sets when none
// is given), sets it as services.backlog and adds its tags to services.tagModules.
std::shared_ptr<IBacklogModule> addBacklogModule(SEngineServices& services, STextStage stage,
                                                 TTextLayerFinder finder = TTextLayerFinder());

} // namespace tolvane
