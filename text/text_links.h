// ITextLinks: the links of a message layer as the backlog makes them: a stretch of text that runs a function
// when clicked. The linkable text layer implements it; a plain text layer has no links, and the backlog then
// shows a voiced passage as plain text.
#pragma once

#include <functional>

namespace tolvane {

class ITextLinks {
public:
    using TLinkFunction = std::function<void()>;

    virtual ~ITextLinks() = default;
    // Every character laid out from now on belongs to a new link (an open one is closed first).
    virtual void beginLink(TLinkFunction click, TLinkFunction rollover, TLinkFunction rollout) = 0;
    virtual void endLink() = 0;
    // A click disables every link of the layer; this makes them clickable again.
    virtual void enableLinks() = 0;
};

} // namespace tolvane
