/*
 * Builds the debug server and puts its makers into an engine's services. The public constructor
 * makes a new identity (port, document root and a random token of kTokenBytes) and hands it to the
 * private constructor. That one identity is then shared by the CDebugActorFactory, whose actors
 * check requests against it, and by the server's getUrl and getToken. addDebugServices wraps the
 * inspection once, and every server its maker builds reads that same object, while the channel
 * maker builds a process channel named kDebugChannelName.
 */
#include "net/debug_server.h"

#include <cstdio>

#include "net/process_communication.h"
#include "platform/random_token.h"
#include "script/engine_services.h"
#include "script/tolvane.h"

namespace tolvane {

const char kDebugChannelName[] = "Tolvane_Debug";

namespace {

std::shared_ptr<SDebugServerIdentity> makeIdentity(uint16_t port, const std::string& documentRoot) {
    auto identity = std::make_shared<SDebugServerIdentity>();
    identity->port = port;
    identity->documentRoot = documentRoot;
    identity->token = makeRandomToken(CDebugServer::kTokenBytes);
    return identity;
}

} // namespace

CDebugServer::CDebugServer(CTolvane* engine, uint16_t port, const std::string& documentRoot,
                           std::shared_ptr<const SDebugInspection> inspection)
    : CDebugServer(makeIdentity(port, documentRoot), engine, std::move(inspection)) {}

// The base is built before the members, so CServerSocket reads the port and gets the factory from
// the parameter while it still holds the identity; only then does the member take it by move.
CDebugServer::CDebugServer(std::shared_ptr<SDebugServerIdentity> identity, CTolvane* engine,
                           std::shared_ptr<const SDebugInspection> inspection)
    : CServerSocket(std::make_shared<CDebugActorFactory>(engine, identity, inspection), identity->port),
      identity(std::move(identity)), inspection(std::move(inspection)) {}

std::string CDebugServer::getUrl() const {
    // The address must answer: without an index page of the author's own, the variables page.
    std::string index;
    // With no inspection no packs are searched, so only a disk file named index.html in the root
    // counts.
    const bool hasIndex =
        readDocument(identity->documentRoot, "index.html", inspection ? inspection->packs : nullptr, index);
    return "http://127.0.0.1:" + std::to_string(getPort()) + (hasIndex ? "/" : "/var") +
           "?token=" + identity->token;
}

void addDebugServices(SEngineServices& services, SDebugInspection inspection) {
    // Made shared once here, so each server the maker builds reads the same inspection.
    auto shared = std::make_shared<const SDebugInspection>(std::move(inspection));
    services.makeDebugServer = [shared](CTolvane& engine, uint16_t port, const std::string& root) {
        auto server = std::make_shared<CDebugServer>(&engine, port, root, shared);
        CTolvane* owner = &engine;
        server->setLog([owner](const std::string& line) { owner->logMessage(1, "%s", line.c_str()); });
        return std::shared_ptr<IDebugServer>(server);
    };
    services.makeDebugChannel = [](CTolvane&) {
        // The channel's own troubles cannot travel through the channel: they go to standard error.
        return std::shared_ptr<IDebugChannel>(std::make_shared<CProcessCommunication>(
            kDebugChannelName, [](const std::string& line) { fprintf(stderr, "%s\n", line.c_str()); }));
    };
}

} // namespace tolvane
