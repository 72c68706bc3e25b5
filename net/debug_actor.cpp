#include "net/debug_actor.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sys/stat.h>

#include "core/char_code.h"
#include "core/file_system.h"
#include "core/text_encoding.h"
#include "core/tolvane_pack_file.h"
#include "core/writable_places.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "platform/random_token.h"
#include "script/caret.h"
#include "script/i_lua_host.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"

namespace tolvane {

namespace {

const char* charsetName(int kind) {
    switch (kind) {
    case kCharCodeUtf8:
        return "utf-8";
    case kCharCodeEucJp:
        return "euc-jp";
    default:
        return "shift_jis";
    }
}

std::string pathOf(const std::string& target) {
    return target.substr(0, target.find('?'));
}

// The value of a "name=value" cookie in a Cookie header.
std::string cookieValue(const std::string& header, const std::string& name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        size_t start = header.find_first_not_of(' ', pos);
        if (start < end && header.compare(start, name.size() + 1, name + "=") == 0)
            return header.substr(start + name.size() + 1, end - start - name.size() - 1);
        pos = end + 1;
    }
    return std::string();
}

std::string sizeList(const CSurfaceManager::TSurfaceMap& surfaces) {
    std::map<std::string, int64_t> sorted;
    for (const auto& entry : surfaces) sorted[entry.first] = entry.second ? entry.second->getByteSize() : 0;
    std::string line;
    int64_t total = 0;
    for (const auto& entry : sorted) {
        line += entry.first + "," + std::to_string(entry.second) + ",";
        total += entry.second;
    }
    return line + std::to_string(total) + "\n";
}

} // namespace

std::vector<std::string> splitTarget(const std::string& target) {
    std::string path = pathOf(target);
    std::vector<std::string> segments(1);
    for (size_t pos = path.empty() ? 0 : 1; pos < path.size();) {
        size_t length = characterLength(path, pos, kCharCodeUtf8);
        if (length == 0) length = 1;
        if (length == 1 && path[pos] == '/')
            segments.emplace_back();
        else
            segments.back().append(path, pos, length);
        pos += length;
    }
    return segments;
}

std::string queryParameter(const std::string& target, const std::string& name) {
    size_t query = target.find('?');
    if (query == std::string::npos) return std::string();
    size_t pos = query + 1;
    while (pos <= target.size()) {
        size_t end = target.find('&', pos);
        if (end == std::string::npos) end = target.size();
        if (target.compare(pos, name.size() + 1, name + "=") == 0)
            return urlDecode(target.substr(pos + name.size() + 1, end - pos - name.size() - 1));
        pos = end + 1;
    }
    return std::string();
}

std::string escapeJson(const std::string& value, int kind) {
    std::string out;
    for (size_t pos = 0; pos < value.size();) {
        size_t length = characterLength(value, pos, kind);
        if (length > 1) {
            out.append(value, pos, length);
            pos += length;
            continue;
        }
        unsigned char c = (unsigned char)value[pos++];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += (char)c;
            }
        }
    }
    return out;
}

bool documentPath(const std::string& decodedTarget, std::string& relative) {
    if (decodedTarget.find('\0') != std::string::npos) return false;
    std::string path = decodedTarget;
    // "\" is a separator to the pack layer and to games written for Windows; a Shift-JIS trail byte equal
    // to it is no separator, so the file-name bytes are stepped over as characters.
    for (size_t pos = 0; pos < path.size();) {
        size_t length = characterLength(path, pos, CharCodeKind);
        if (length <= 1 && path[pos] == '\\') path[pos] = '/';
        pos += length ? length : 1;
    }
    if (path.empty()) path = "/";
    if (path[0] == '/') path.erase(0, 1);
    if (path.empty() || path.back() == '/') path += "index.html";
    // What is left must be relative: no second "/" (an absolute path), no alias, no drive letter.
    if (path[0] == '/' || path[0] == ':' || path.find(':') != std::string::npos) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    relative = path;
    return true;
}

CDebugActor::CDebugActor(int socket, std::string peer, CTolvane* engine,
                         std::shared_ptr<const SDebugServerIdentity> identity,
                         std::shared_ptr<const SDebugInspection> inspection)
    : CHttpActor(socket, std::move(peer)), engine(engine), identity(std::move(identity)),
      inspection(std::move(inspection)) {}

std::unique_ptr<CActor> CDebugActorFactory::createActor(int socket, const std::string& peer) {
    return std::unique_ptr<CActor>(new CDebugActor(socket, peer, engine, identity, inspection));
}

std::string CDebugActor::cookieName() const {
    // Browsers keep cookies per host, not per port: two engines on one machine must not share one.
    return "tolvane_debug_" + std::to_string(identity->port);
}

bool CDebugActor::admit(const std::string& target, EProof proof) {
    setCookie = false;
    const THeaders& headers = getHeaders();
    const std::string port = std::to_string(identity->port);
    const std::string ownHosts[] = {"127.0.0.1:" + port, "[::1]:" + port, "localhost:" + port};
    auto header = [&headers](const char* name) {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    };
    // Only the server's own address passes, so a page of another site that rebinds its name to this machine
    // reaches nothing.
    std::string host = lowerAscii(header("host"));
    bool hostOk = std::find(std::begin(ownHosts), std::end(ownHosts), host) != std::end(ownHosts);
    bool originOk = true;
    if (headers.count("origin")) {
        std::string origin = lowerAscii(header("origin"));
        originOk = false;
        for (const std::string& own : ownHosts)
            if (origin == "http://" + own) originOk = true;
    }
    const std::string& token = identity->token;
    bool proven = !token.empty() && equalSecrets(header("x-debug-token"), token);
    if (!proven && proof == EProof::kQueryOrHeader && !token.empty()) {
        if (equalSecrets(queryParameter(target, "token"), token)) {
            proven = true;
            setCookie = true;
        } else {
            proven = equalSecrets(cookieValue(header("cookie"), cookieName()), token);
        }
    }
    if (hostOk && originOk && proven) return true;
    std::string reason = !hostOk                        ? "Forbidden: wrong host\n"
                         : !originOk                    ? "Forbidden: foreign origin\n"
                         : proof == EProof::kHeaderOnly ? "Forbidden: the X-Debug-Token header is required\n"
                                                        : "Forbidden: token required\n";
    THeaders refusal;
    refusal["Content-Type"] = "text/plain";
    setCookie = false;
    reply("403", reason, refusal);
    return false;
}

void CDebugActor::reply(const std::string& status, const std::string& body, const THeaders& headers) {
    THeaders all = headers;
    // The token travels in the page's address; no link on a served page may pass it on.
    all["Referrer-Policy"] = "no-referrer";
    all["Cache-Control"] = "no-store";
    if (setCookie)
        all["Set-Cookie"] = cookieName() + "=" + identity->token + "; Path=/; HttpOnly; SameSite=Strict";
    sendResponseWithHeaders(status, body.data(), body.size(), false, all);
}

void CDebugActor::replyText(const std::string& body, const char* type) {
    THeaders headers;
    // Values come from scripts and from replies of other servers: they are shown as text, never run as a
    // page.
    headers["Content-Type"] = std::string(type) + "; charset=" + charsetName(CharCodeKind);
    headers["X-Content-Type-Options"] = "nosniff";
    reply("200", body, headers);
}

std::string CDebugActor::variableList() const {
    std::map<std::string, std::string> sorted;
    CTolvaneVariables& variables = engine->getVariables();
    for (const auto& entry : variables.all()) sorted[entry.first] = variables.getString(entry.first);
    std::string body = "{";
    bool first = true;
    for (const auto& entry : sorted) {
        if (!first) body += ",";
        first = false;
        body += "\n\t\"" + escapeJson(entry.first, CharCodeKind) + "\": \"" +
                escapeJson(entry.second, CharCodeKind) + "\"";
    }
    return body + "\n}\n";
}

std::string CDebugActor::trace() const {
    auto lineOf = [this](const std::string& file, int32_t index) {
        const ScriptBlockList* blocks = engine->findBlocks(file);
        if (!blocks || blocks->empty()) return 0;
        size_t at = (size_t)std::max<int32_t>(0, std::min<int32_t>(index, (int32_t)blocks->size() - 1));
        return (int)(*blocks)[at].line;
    };
    const CTolvane::CCaret& caret = engine->getCaret();
    // The caret's index is the next block; the one running is the one before it.
    std::string body = caret.file + "(" + std::to_string(lineOf(caret.file, caret.index - 1)) + "): \n";
    const auto& stack = engine->getCallStack();
    for (auto entry = stack.rbegin(); entry != stack.rend(); ++entry)
        body += entry->file + "(" + std::to_string(lineOf(entry->file, entry->index)) + "): \n";
    return body;
}

std::string CDebugActor::memoryReport() const {
    std::string body;
    if (inspection->surfaces) {
        body += sizeList(inspection->surfaces->getLiveSurfaces());
        body += sizeList(inspection->surfaces->getCachedSurfaces());
    } else {
        body += "0\n0\n";
    }
    return body + std::to_string(inspection->atlasBytes ? inspection->atlasBytes() : 0) + "\n";
}

bool readDocument(const std::string& root, const std::string& relative,
                  const std::shared_ptr<CPackContext>& packs, std::string& bytes) {
    bool onDisk = false;
    // The root as the disk spells it, links resolved, as the opened file's place is spelled.
    char* realRoot = realpath(root.empty() ? "." : root.c_str(), nullptr);
    if (realRoot) {
        const std::string rootText = realRoot;
        free(realRoot);
        const std::string candidate = rootText + "/" + relative;
        struct stat info;
        onDisk = ::stat(candidate.c_str(), &info) == 0;
        // The file is judged as it was opened, never by its name again: a name swapped for a FIFO or a link
        // out after a look would otherwise hold this thread in the open, or serve what lies outside. The
        // open refuses all but a regular file without waiting; where the opened file lies on disk must be
        // inside the root, links and all.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
            onDisk ? openRegularFileForRead(candidate) : nullptr, &std::fclose);
        if (file && isOpenFileWithin(::fileno(file.get()), rootText) &&
            ::fstat(::fileno(file.get()), &info) == 0 && info.st_size <= CDebugActor::kMaxFileBytes) {
            // The size it had when it opened, never more: a file that grows is not followed.
            bytes.resize((size_t)info.st_size);
            bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file.get()));
            if (!std::ferror(file.get())) return true;
        }
    }
    if (onDisk || !packs) return false;
    // The root names a folder inside a pack: only a pack entry is served, never a disk file the pack layer's
    // lookup might find by another spelling.
    CTolvanePackFile file(packs);
    std::string packPath = root + (root.empty() || root.back() == '/' ? "" : "/") + relative;
    if (file.open(packPath) || file.getEntry().packName.empty() ||
        file.getSize() > CDebugActor::kMaxFileBytes)
        return false;
    bytes.resize((size_t)std::max<int64_t>(0, file.getSize()));
    bytes.resize(file.read(&bytes[0], bytes.size()));
    return true;
}

void CDebugActor::serveFile(const std::string& path) {
    static const char kNotFound[] = "404 Not Found";
    std::string relative;
    std::string bytes;
    if (!documentPath(urlDecode(path), relative) ||
        !readDocument(identity->documentRoot, relative, inspection->packs, bytes)) {
        sendResponse("404", kNotFound, 13, false);
        return;
    }
    THeaders headers;
    size_t dot = relative.rfind('.');
    std::string extension = dot == std::string::npos ? "" : lowerAscii(relative.substr(dot + 1));
    if (extension == "css")
        headers["Content-Type"] = "text/css";
    else if (extension == "jpg" || extension == "jpeg")
        headers["Content-Type"] = "image/jpeg";
    else if (extension == "png")
        headers["Content-Type"] = "image/png";
    reply("200", bytes, headers);
}

void CDebugActor::onGet(const std::string& target) {
    std::vector<std::string> segments = splitTarget(target);
    const std::string& page = segments[0];
    // Writing the glyph cache changes the game folder: like every change it needs the header.
    if (!admit(target, page == "font_cache" ? EProof::kHeaderOnly : EProof::kQueryOrHeader)) return;
    if (page == "var") {
        if (segments.size() == 1) {
            replyText(variableList(), "application/json");
        } else {
            CVariant* value = engine->getVariables().find(urlDecode(segments[1]));
            replyText(value ? value->getString() : "undefined");
        }
    } else if (page == "trace") {
        replyText(trace());
    } else if (page == "memory_layer") {
        replyText(memoryReport());
    } else if (page == "font_cache") {
        // A write that failed is not answered like one that succeeded.
        if (inspection->saveFontCache && inspection->saveFontCache(kFontCacheFolder)) {
            THeaders headers;
            headers["Content-Type"] = "text/plain";
            reply("500", "The font cache could not be written; the debug log says why.\n", headers);
        } else {
            replyText("");
        }
    } else {
        serveFile(pathOf(target));
    }
}

void CDebugActor::onPost(const std::string& target, const char* body, size_t length) {
    // Running code is the endpoint's job, so it takes the header alone: a page of another site can neither
    // set it nor read the address the token came in.
    if (!admit(target, EProof::kHeaderOnly)) return;
    std::vector<std::string> segments = splitTarget(target);
    if (segments[0] != "lua") {
        replyText("");
        return;
    }
    if (length == 0) {
        replyText("Invalid POST body.");
        return;
    }
    ILuaHost* lua = inspection->lua.get();
    if (!lua) {
        replyText("Lua is not available.");
        return;
    }
    if (!lua->runString(std::string(body, length))) {
        lua->setResultText("");
        // Without a function name the body alone runs; its result text (empty) is the reply.
        if (segments.size() > 1 && !segments[1].empty()) lua->callFunction(segments[1], {});
    }
    replyText(lua->getResultText());
}

} // namespace tolvane
