// A save-sync server on 127.0.0.1 that answers only the requests sync servers are written for: "info" and
// "down" as a GET of its path with mode, appname, id, pass and filename in the query, "up" as a multipart
// POST to the path itself. Anything else is refused with "NG,unknown request", as such servers do.
#pragma once

#include "tests/support/loopback_server.h"

#include <map>
#include <string>

namespace tolvane {

class CSyncStandIn {
public:
    CSyncStandIn();

    // "http://127.0.0.1:port/sync.php"
    std::string url() const;
    std::vector<SLoopbackRequest> getRequests() { return server.getRequests(); }
    // The query of a GET, decoded; empty for any other request.
    static std::map<std::string, std::string> queryFields(const SLoopbackRequest& request);

    // Set before a sync runs: the body of the info reply, the whole download reply, the body of the upload
    // reply.
    std::string infoReply = "OK,0";
    std::string downReply = httpReply(200, "QZVSserver");
    std::string upReply = "OK";

private:
    SLoopbackReply answer(const SLoopbackRequest& request);

    CLoopbackServer server;
};

} // namespace tolvane
