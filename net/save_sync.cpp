#include "net/save_sync.h"

#include "core/binary_stream.h"
#include "core/char_code.h"
#include "core/charset.h"
#include "core/file_name.h"
#include "core/text_encoding.h"
#include "net/http_socket.h"
#include "net/mime_multi_part.h"
#include "net/url.h"
#include "platform/clock.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace tolvane {

namespace {

const char kErrorConnect[] = "サーバへの接続に失敗しました";
const char kErrorExchange[] = "サーバとの通信中に問題が発生しました";
const char kErrorInfoReply[] = "情報取得中にサーバが不正な応答を返しました";
const char kErrorOpenFile[] = "指定されたファイルが開けません";
const char kErrorUploadReply[] = "アップロード中にサーバが不正な応答を返しました";

// A local save is read whole to be posted; the same bound as any save the engine reads.
constexpr size_t kMaxUploadBytes = 64u << 20;

std::shared_ptr<CMimeMultiPart> formValue(const std::string& name, const std::string& value) {
    return std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"" + name + "\"", value);
}

} // namespace

bool CSaveSync::asksToEnd() {
    if (ended || !endCheck || !endCheck()) return ended;
    log("ゲームの終了が求められたため、同期を打ち切りました");
    ended = true;
    return true;
}

std::string CSaveSync::fixedText(const char* utf8) const {
    return kind == kCharCodeUtf8 ? std::string(utf8)
                                 : convertCharset(utf8, Charset::Utf8, charsetOfCharCode(kind));
}

std::vector<std::string> CSaveSync::splitReply(const std::string& reply) const {
    std::vector<std::string> parts;
    std::string rest = reply;
    for (;;) {
        std::string part;
        size_t comma = findCharMultibyte(rest, ',', kind, &part);
        parts.push_back(part);
        if (comma >= rest.size() || rest[comma] != ',') break;
        rest = rest.substr(comma + 1);
    }
    return parts;
}

CSaveSync::EExchange CSaveSync::exchange(const std::string& address, const std::string& contentType,
                                         const std::string* body, int& status, std::string& reply) {
    if (asksToEnd()) return kExchangeFailed;
    CUrl url(address, kind);
    CHttpSocket socket(url.getHost(), (uint16_t)url.getPort());
    socket.setNonBlocking();
    socket.setCharCode(kind);
    socket.setTimeout(timeoutMs);
    if (body) socket.setRequestHeaders({{"Content-Type", contentType}});
    if (body ? socket.buildRequest(url.getRequestTarget(), body->data(), (int)body->size())
             : socket.sendGet(url.getRequestTarget()))
        return kExchangeNotStarted;
    std::optional<std::string> received;
    int length = 0;
    // The socket's deadline ends the wait for a server that accepts the connection and never answers, and
    // the game's end ends it at once.
    uint32_t lastCheck = tickMs();
    while (!received) {
        sleepMs(1);
        if (tickDiff(tickMs(), lastCheck) >= int32_t(kEndCheckMs)) {
            lastCheck = tickMs();
            if (asksToEnd()) return kExchangeFailed;
        }
        if (socket.parseResponse(received, &length)) {
            // The host name is looked up on a thread of its own, so a name that does not resolve fails a
            // later step than the first: the request was never started all the same.
            return socket.getErrorPosition() == kPositionResolve ? kExchangeNotStarted : kExchangeFailed;
        }
    }
    status = socket.getStatusCode();
    reply = std::move(*received);
    return kExchangeDone;
}

std::string CSaveSync::syncSaveFile(const std::string& file, const std::string& server,
                                    const std::string& appname, const std::string& id,
                                    const std::string& pass) {
    if (store.isRefusedName(file)) {
        log("同期するファイルの名前がセーブフォルダの外を指しています: " + file);
        return fixedText(kErrorOpenFile);
    }
    CUrl url(server, kind);
    if (!url.isPlainHttp() || !url.hasValidPort()) {
        // No TLS here: the password must not go out in the clear to a server that asked for a secure one.
        log("暗号化された通信 (https) や不正なポートには対応していないため、同期しません: " +
            url.getScheme() + url.getHost());
        return fixedText(kErrorConnect);
    }
    const std::string base = CFileName(file, kind).getName();
    // The sync servers read info and download as GETs with these fields in the query, the password among
    // them, so the URL is a secret: no log line of the sync shows it.
    const std::string fields = "&appname=" + urlEncode(appname) + "&id=" + urlEncode(id) +
                               "&pass=" + urlEncode(pass) + "&filename=" + urlEncode(base);

    int status = 0;
    std::string reply;
    EExchange result = exchange(server + "?mode=info" + fields, std::string(), nullptr, status, reply);
    if (result == kExchangeNotStarted) return fixedText(kErrorConnect);
    if (result == kExchangeFailed) return fixedText(kErrorExchange);
    std::vector<std::string> parts = splitReply(reply);
    if (parts.size() >= 2 && parts[0] == "NG") return parts[1];
    if (parts.size() < 2 || parts[0] != "OK") return fixedText(kErrorInfoReply);
    const std::time_t serverTime = (std::time_t)std::strtoll(parts[1].c_str(), nullptr, 10);
    const std::time_t localTime = store.localTime(file);

    if (localTime < serverTime) {
        result = exchange(server + "?mode=down" + fields, std::string(), nullptr, status, reply);
        if (result == kExchangeNotStarted) return fixedText(kErrorConnect);
        if (result == kExchangeFailed || status != 200) return fixedText(kErrorExchange);
        std::string message;
        if (store.replaceWithDownload(file, reply.data(), reply.size(), serverTime, message)) {
            log("サーバから受け取ったセーブデータを使えません: " + message);
            return fixedText(kErrorExchange);
        }
    } else if (localTime > serverTime) {
        std::vector<uint8_t> bytes;
        std::string message;
        if (!store.readLocal(file, bytes, message)) {
            if (!message.empty()) log("アップロードするセーブデータを読めません: " + file + ": " + message);
            return fixedText(kErrorOpenFile);
        }
        if (bytes.size() > kMaxUploadBytes) return fixedText(kErrorOpenFile);
        std::vector<std::shared_ptr<CMimeMultiPart>> form = {
            formValue("mode", "up"),
            formValue("appname", appname),
            formValue("id", id),
            formValue("pass", pass),
            formValue("filename", base),
            formValue("filetime", std::to_string((long long)localTime)),
            std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"file\"; filename=\"" +
                                                 file + "\"\r\nContent-Type: application/octet-stream",
                                             std::make_shared<CMemory>(bytes.data(), (uint32_t)bytes.size())),
        };
        CBinaryStream stream;
        std::string boundary = writeMultipartBody(stream, form);
        std::shared_ptr<CMemory> body = stream.flatten();
        const std::string upload((const char*)body->getData(), body->getSize());
        result = exchange(server, "multipart/form-data; boundary=" + boundary, &upload, status, reply);
        if (result == kExchangeNotStarted) return fixedText(kErrorConnect);
        if (result == kExchangeFailed) return fixedText(kErrorExchange);
        parts = splitReply(reply);
        if (parts.size() >= 2 && parts[0] == "NG") return parts[1];
        if (parts[0] != "OK") return fixedText(kErrorUploadReply);
    }
    return std::string();
}

} // namespace tolvane
