// The network subsystem's tag modules: the script requests ("httpget", "httppost").
#pragma once

#include "script/i_http_request.h"
#include "script/tag_registry.h"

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

} // namespace tolvane
