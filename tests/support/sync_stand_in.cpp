/*
 * Answers the loopback server's requests as a save-sync server: answer sorts each by method, path
 * and query fields and replies with the text a test put in the public reply fields beforehand.
 */
#include "tests/support/sync_stand_in.h"

#include "core/text_encoding.h"

namespace tolvane {

namespace {

const char kPath[] = "/sync.php";

// The request line's first word; the whole head when it has no space.
std::string method(const SLoopbackRequest& request) {
    return request.head.substr(0, request.head.find(' '));
}

} // namespace

CSyncStandIn::CSyncStandIn() : server([this](const SLoopbackRequest& request) { return answer(request); }) {}

std::string CSyncStandIn::url() const {
    return "http://127.0.0.1:" + std::to_string(server.getPort()) + kPath;
}

std::map<std::string, std::string> CSyncStandIn::queryFields(const SLoopbackRequest& request) {
    std::map<std::string, std::string> fields;
    const size_t question = request.target.find('?');
    if (method(request) != "GET" || question == std::string::npos) return fields;
    std::string query = request.target.substr(question + 1);
    // Splits on '&': a pair without '=' is dropped and a repeated name keeps its last value, so
    // "a=1&b&a=2" gives a = 2 only.
    for (size_t start = 0; start <= query.size();) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) fields[pair.substr(0, equals)] = urlDecode(pair.substr(equals + 1));
        start = end + 1;
    }
    return fields;
}

SLoopbackReply CSyncStandIn::answer(const SLoopbackRequest& request) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path == kPath && method(request) == "GET") {
        std::map<std::string, std::string> fields = queryFields(request);
        bool complete = true;
        for (const char* name : {"appname", "id", "pass", "filename"})
            complete = complete && fields.count(name);
        if (complete && fields["mode"] == "info") return SLoopbackReply{httpReply(200, infoReply)};
        // downReply is already a whole HTTP reply, so it is sent unwrapped.
        if (complete && fields["mode"] == "down") return SLoopbackReply{downReply};
    }
    // An upload must go to the bare path and carry a multipart Content-Type header and a form part
    // mode set to up.
    if (request.target == kPath && method(request) == "POST" &&
        request.head.find("\r\nContent-Type: multipart/form-data; boundary=") != std::string::npos &&
        request.body.find("name=\"mode\"\r\n\r\nup\r\n") != std::string::npos)
        return SLoopbackReply{httpReply(200, upReply)};
    return SLoopbackReply{httpReply(200, "NG,unknown request")};
}

} // namespace tolvane
