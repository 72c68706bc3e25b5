// CDebugActor: the HTTP actor of the local debug server. It answers the pages that look into the running
// engine (variables, execution position, memory, glyph cache), serves files of the document root and runs
// posted Lua, but only for requests that prove they come from the author: the server's own Host, no foreign
// Origin, and the token of this server's start. CDebugActorFactory makes one per connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http_actor.h"

namespace tolvane {

class CPackContext;
class CSurfaceManager;
class CTolvane;
class ILuaHost;

// What the pages read besides the engine; every member may be empty.
struct SDebugInspection {
    std::shared_ptr<ILuaHost> lua;
    // Files the document root names inside a pack are opened through these.
    std::shared_ptr<CPackContext> packs;
    std::shared_ptr<CSurfaceManager> surfaces;
    // Bytes held by the glyph atlas pages.
    std::function<int64_t()> atlasBytes;
    // Writes the glyph cache into the folder; true on failure (the cache logs why).
    std::function<bool(const std::string& folder)> saveFontCache;
};

// Shared by the factory and its actors: who the server is and what proves a request is the author's.
struct SDebugServerIdentity {
    uint16_t port = 0;
    std::string token;
    std::string documentRoot; // empty: the game folder
};

class CDebugActor : public CHttpActor {
public:
    CDebugActor(int socket, std::string peer, CTolvane* engine,
                std::shared_ptr<const SDebugServerIdentity> identity,
                std::shared_ptr<const SDebugInspection> inspection);

    void onGet(const std::string& target) override;
    void onPost(const std::string& target, const char* body, size_t length) override;

    // A served file larger than this is answered as missing rather than read into memory whole.
    static constexpr int64_t kMaxFileBytes = 64ll << 20;
    // Where "font_cache" writes the glyph cache: inside the working folder, which is the game folder. Fixed,
    // so that no request chooses where files are written.
    static constexpr const char* kFontCacheFolder = "_font_cache/";

private:
    enum class EProof { kQueryOrHeader, kHeaderOnly };
    // True when the request may go on; otherwise the refusal is sent.
    bool admit(const std::string& target, EProof proof);
    void reply(const std::string& status, const std::string& body, const THeaders& headers);
    void replyText(const std::string& body, const char* type = "text/plain");
    std::string variableList() const;
    std::string trace() const;
    std::string memoryReport() const;
    void serveFile(const std::string& path);
    std::string cookieName() const;

    CTolvane* engine;
    std::shared_ptr<const SDebugServerIdentity> identity;
    std::shared_ptr<const SDebugInspection> inspection;
    bool setCookie =
        false; // the request proved itself by the query: the browser keeps the token for its files
};

class CDebugActorFactory : public CActorFactory {
public:
    CDebugActorFactory(CTolvane* engine, std::shared_ptr<const SDebugServerIdentity> identity,
                       std::shared_ptr<const SDebugInspection> inspection)
        : engine(engine), identity(std::move(identity)), inspection(std::move(inspection)) {}
    std::unique_ptr<CActor> createActor(int socket, const std::string& peer) override;

private:
    CTolvane* engine;
    std::shared_ptr<const SDebugServerIdentity> identity;
    std::shared_ptr<const SDebugInspection> inspection;
};

// The request target's path (before any "?") without its first character, split at "/"; multibyte
// characters of the game's character set are stepped over whole.
std::vector<std::string> splitTarget(const std::string& target);
// The value of a query parameter of the target, percent-decoded; empty when absent.
std::string queryParameter(const std::string& target, const std::string& name);
// A value as the inside of a JSON string: backslash, quote and control characters escaped, multibyte
// characters of kind copied whole.
std::string escapeJson(const std::string& value, int kind);
// The path relative to the document root that a decoded target names, or false when it must not be served:
// absolute after the leading "/", a ".." segment (after "\" became "/"), a NUL byte, or an alias.
bool documentPath(const std::string& decodedTarget, std::string& relative);
// Reads the document at relative (as documentPath gives it) below root: a regular file on disk inside the
// root after links are resolved, else an entry of the packs when no disk file has that name. False when there
// is none or it is larger than CDebugActor::kMaxFileBytes.
bool readDocument(const std::string& root, const std::string& relative,
                  const std::shared_ptr<CPackContext>& packs, std::string& bytes);

} // namespace tolvane
