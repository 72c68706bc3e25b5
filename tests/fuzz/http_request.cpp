// Parses arbitrary bytes as HTTP requests to the debug server's actor: the first byte sets the size of the
// pieces they arrive in, the second whether the requests carry the server's Host and token, so the pages,
// the document paths and the refusals are all reached. Every request either closes the connection or is
// answered; answers are read back and thrown away.
#include "net/debug_actor.h"
#include "script/tolvane.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

class CFuzzActor : public tolvane::CDebugActor {
public:
    CFuzzActor(tolvane::CTolvane* engine, std::shared_ptr<const tolvane::SDebugServerIdentity> identity,
               std::shared_ptr<const tolvane::SDebugInspection> inspection)
        : CDebugActor(-1, "127.0.0.1", engine, std::move(identity), std::move(inspection)) {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static tolvane::CTolvane engine;
    auto identity = std::make_shared<tolvane::SDebugServerIdentity>();
    identity->port = 8080;
    identity->token = "t";
    // A root that does not exist: document paths are checked without reading the disk's files.
    identity->documentRoot = "/nonexistent-fuzz-root";
    CFuzzActor actor(&engine, identity, std::make_shared<tolvane::SDebugInspection>());
    const size_t pieceSize = 1 + data[0] % 64;
    std::string bytes;
    if (data[1] & 1) bytes = "GET /var HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX-Debug-Token: t\r\n\r\n";
    bytes.append(reinterpret_cast<const char*>(data + 2), size - 2);
    for (size_t offset = 0; offset < bytes.size(); offset += pieceSize) {
        std::string piece = bytes.substr(offset, pieceSize);
        if (actor.parseRequest(piece.c_str(), piece.size())) break;
    }
    return 0;
}
