// CTolvaneHttp: the pending request of the "httpget" and "httppost" tags. The tag starts it; the engine's
// frame step in the HTTP run state drives it one non-blocking step per frame; the result lands in the two
// variables the tag names and the tag record then runs as an event record.
#pragma once

#include "core/memory.h"
#include "script/i_http_request.h"
#include "script/script_block.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tolvane {

class CHttpSocket;

// What a script request needs of the engine.
class IHttpRequestHost {
public:
    virtual ~IHttpRequestHost() = default;
    virtual int32_t getIntVariable(const std::string& name) = 0;
    virtual void setIntVariable(const std::string& name, int32_t value) = 0;
    // Takes the value over: a large reply body moves into the variable rather than being copied.
    virtual void setTextVariable(const std::string& name, std::string value) = 0;
    // A log line with the tag record in front; text is UTF-8.
    virtual void logBlockText(int level, const CScriptBlock& block, const std::string& text) = 0;
    // A UTF-8 text in the character code scripts are written in.
    virtual std::string toScriptText(const std::string& utf8) = 0;
    virtual int getScriptCharCode() = 0;
    // Runs the record as an event record (a jump, a call or a Lua handler).
    virtual void runEventRecord(const CScriptBlock& block) = 0;
    // Reads a file whole through the pack-file layer; false when it cannot be opened.
    virtual bool readGameFile(const std::string& path, std::shared_ptr<CMemory>& contents) = 0;
};

class CTolvaneHttp : public IHttpRequest {
public:
    // Milliseconds a request may take when "s.http.timeout" holds no positive value.
    static constexpr int32_t kDefaultTimeoutMs = 30000;
    // Form files are posted from memory, and request lengths are ints.
    static constexpr int64_t kMaxFormFileBytes = 256 * 1024 * 1024;

    explicit CTolvaneHttp(IHttpRequestHost& host) : host(host) {}
    ~CTolvaneHttp() override;

    // Starts the request of a tag record; true, doing nothing, while another one is pending.
    // A download to a file ("filename") fails past "s.http.max_download_bytes" bytes when that holds a
    // positive value, else past CHttpSocket::kDefaultMaxFileBodyBytes.
    bool startHttpRequest(const CScriptBlock& block);
    bool pollHttpRequest() override;
    void cancel() override { socket.reset(); }
    bool isPending() const { return socket != nullptr; }

    // Stores a result in the tag's two variables and runs the record as an event record.
    void deliverHttpResult(int code, std::string text);

private:
    bool startPost(const std::string& target, std::map<std::string, std::string> headers);
    // A failure delivered with its code: -1 when the request never got going (the host did not resolve
    // either), else the code of the step that failed.
    void deliverFailure(int code, int position, int winsockError);

    IHttpRequestHost& host;
    std::shared_ptr<CHttpSocket> socket;
    CScriptBlock record;
};

} // namespace tolvane
