// IHttpRequest: what the interpreter's HTTP run state needs of the pending request of the httpget and
// httppost tags.
#pragma once

namespace tolvane {

class IHttpRequest {
public:
    virtual ~IHttpRequest() = default;
    // One step of the pending request; true when no request is pending any more.
    virtual bool pollHttpRequest() = 0;
    // Drops the pending request without delivering a result.
    virtual void cancel() = 0;
};

} // namespace tolvane
