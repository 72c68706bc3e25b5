// The network subsystem's tag modules: the script requests ("httpget", "httppost") and the save sync
// ("unison").
#pragma once

#include "script/i_http_request.h"
#include "script/tag_registry.h"

#include <cstdint>
#include <memory>

namespace tolvane {

class CPackContext;

// The script requests' module: registration adds its tags, and request goes into SEngineServices::http so
// that the frame step drives the pending request in the HTTP run state. Form files are read through packs.
struct SHttpTagModule {
    std::shared_ptr<IHttpRequest> request;
    TTagModule registration;
};
SHttpTagModule makeHttpTagModule(std::shared_ptr<CPackContext> packs);

// The save sync's tag. Uploads read save files through packs too; replyTimeoutMs bounds each reply wait (0
// for the sync's default).
TTagModule makeUnisonTagModule(std::shared_ptr<CPackContext> packs, uint32_t replyTimeoutMs = 0);

} // namespace tolvane
