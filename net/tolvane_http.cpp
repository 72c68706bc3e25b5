#include "net/tolvane_http.h"

#include "core/binary_stream.h"
#include "core/file_name.h"
#include "core/writable_places.h"
#include "net/http_socket.h"
#include "net/mime_multi_part.h"
#include "net/url.h"
#include "script/secret_parameters.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tolvane {

namespace {

const char kMessageNotStarted[] = "ドメインが見つからないか、不正なURLです";
const char kMessageSendFailed[] = "サーバとの通信に失敗しました";
const char kMessageReceiveFailed[] = "サーバからの受信に失敗しました";

const char* messageFor(int code) {
    if (code == -1) return kMessageNotStarted;
    if (code == -2) return kMessageSendFailed;
    return kMessageReceiveFailed;
}

std::string indexed(const char* name, int index) {
    return name + std::to_string(index);
}

} // namespace

CTolvaneHttp::~CTolvaneHttp() = default;

bool CTolvaneHttp::startHttpRequest(const CScriptBlock& block) {
    if (socket) return true;
    record = block;
    const int charCode = host.getScriptCharCode();
    CUrl url(block.getParameter("url"), charCode);
    if (!url.isPlainHttp()) {
        deliverFailure(-1, kPositionUnsupportedScheme, 0);
        return false;
    }
    if (!url.hasValidPort()) {
        deliverFailure(-1, kPositionBadPort, 0);
        return false;
    }
    // Downloads stay in the game and save folders, as the file tag's copies do. Nothing is sent, and the
    // script learns of it as of a reply that could not be written.
    const std::string& file = block.getParameter("filename");
    if (!file.empty() && !isWritablePlace(toNativePath(file, charCode))) {
        host.logBlockText(1, record, kOutsideGameFoldersText);
        deliverFailure(-3, kPositionWriteBody, 0);
        return false;
    }
    socket = std::make_shared<CHttpSocket>(url.getHost(), (uint16_t)url.getPort());
    socket->setNonBlocking();
    socket->setCharCode(charCode);
    int32_t timeout = host.getIntVariable("s.http.timeout");
    socket->setTimeout((uint32_t)(timeout > 0 ? timeout : kDefaultTimeoutMs));
    const int32_t maxDownload = host.getIntVariable("s.http.max_download_bytes");
    socket->setMaxFileBodyBytes(maxDownload > 0 ? maxDownload : CHttpSocket::kDefaultMaxFileBodyBytes);

    std::map<std::string, std::string> headers;
    for (int i = 0;
         block.hasParameter(indexed("header_key", i)) && block.hasParameter(indexed("header_value", i)); ++i)
        headers[block.getParameter(indexed("header_key", i))] =
            block.getParameter(indexed("header_value", i));
    socket->setRequestHeaders(headers);
    if (!file.empty()) socket->setResponseFile(file);

    bool failed = block.name == "httppost" ? startPost(url.getRequestTarget(), headers)
                                           : socket->sendGet(url.getRequestTarget());
    if (failed) deliverFailure(-1, socket->getErrorPosition(), socket->getWinsockError());
    return false;
}

bool CTolvaneHttp::startPost(const std::string& target, std::map<std::string, std::string> headers) {
    std::string encoded;
    std::vector<std::shared_ptr<CMimeMultiPart>> parts;
    bool hasData = false;
    for (int i = 0; record.hasParameter(indexed("key", i)); ++i) {
        const std::string& key = record.getParameter(indexed("key", i));
        if (record.hasParameter(indexed("value", i))) {
            const std::string& value = record.getParameter(indexed("value", i));
            // Sent as the script wrote them: games that post encoded values encode them themselves.
            if (!encoded.empty()) encoded += "&";
            encoded += key + "=" + value;
            parts.push_back(std::make_shared<CMimeMultiPart>(
                "Content-Disposition: form-data; name=\"" + key + "\"", value));
        } else if (record.hasParameter(indexed("file", i))) {
            const std::string& path = record.getParameter(indexed("file", i));
            std::shared_ptr<CMemory> contents;
            if (!host.readGameFile(path, contents)) {
                host.logBlockText(1, record,
                                  indexed("file", i) + "パラメータで指定されたファイルが見つかりません。");
                continue;
            }
            std::string name = CFileName(path, host.getScriptCharCode()).getName();
            parts.push_back(std::make_shared<CMimeMultiPart>(
                "Content-Disposition: form-data; name=\"" + key + "\"; filename=\"" + name + "\"", contents));
            hasData = true;
        } else {
            host.logBlockText(1, record,
                              indexed("key", i) + "パラメータに対応する " + indexed("value", i) +
                                  "パラメータまたは " + indexed("file", i) + "パラメータがありません。");
        }
    }
    if (!hasData) {
        headers["Content-Type"] = "application/x-www-form-urlencoded";
        socket->setRequestHeaders(headers);
        return socket->buildRequest(target, encoded.data(), (int)encoded.size());
    }
    CBinaryStream stream;
    std::string boundary = writeMultipartBody(stream, parts);
    std::shared_ptr<CMemory> body = stream.flatten();
    headers["Content-Type"] = "multipart/form-data; boundary=" + boundary;
    socket->setRequestHeaders(headers);
    return socket->buildRequest(target, (const char*)body->getData(), (int)body->getSize());
}

bool CTolvaneHttp::pollHttpRequest() {
    if (!socket) return true;
    if (socket->pendingSendBytes() > 0) {
        if (socket->stepConnect()) {
            std::shared_ptr<CHttpSocket> failed = std::move(socket);
            deliverFailure(-2, failed->getErrorPosition(), failed->getWinsockError());
        }
        return false;
    }
    std::optional<std::string> body;
    int length = 0;
    if (socket->parseResponse(body, &length)) {
        std::shared_ptr<CHttpSocket> failed = std::move(socket);
        if (failed->isDestinationRefused()) host.logBlockText(1, record, kOutsideGameFoldersText);
        deliverFailure(-3, failed->getErrorPosition(), failed->getWinsockError());
        return false;
    }
    bool fileMode = !record.getParameter("filename").empty();
    if (body || (fileMode && socket->getResponseFile().empty())) {
        std::shared_ptr<CHttpSocket> done = std::move(socket);
        // A body kept in memory reaches the script as text, up to its first NUL byte. It is the socket's own
        // buffer, handed on to the variable: a large reply is never copied again in the frame that ends it.
        std::string text;
        if (body) {
            text = std::move(*body);
            text.resize(std::min(text.size(), text.find('\0')));
        }
        deliverHttpResult(done->getStatusCode(), std::move(text));
    }
    return false;
}

void CTolvaneHttp::deliverFailure(int code, int position, int winsockError) {
    // Names are looked up on a thread of their own, so a host that does not resolve shows up in a later
    // step; it still means the request never started.
    if (position == kPositionResolve) code = -1;
    if (position == kPositionUnsupportedScheme) {
        // Without TLS a secure URL cannot be honoured, and sending it as plain HTTP would expose what the
        // game meant to protect; the same goes for a redirect to one.
        host.logBlockText(1, record,
                          "暗号化された通信 (https) には対応していないため、リクエストを送信しません: " +
                              redactUrlPassword(record.getParameter("url")));
    }
    char suffix[32];
    snprintf(suffix, sizeof(suffix), " (%d,%d)", position, winsockError);
    socket.reset();
    deliverHttpResult(code, host.toScriptText(messageFor(code) + std::string(suffix)));
}

void CTolvaneHttp::deliverHttpResult(int code, std::string text) {
    host.setIntVariable(record.getParameter("varname_code"), code);
    host.setTextVariable(record.getParameter("varname_data"), std::move(text));
    host.runEventRecord(record);
}

} // namespace tolvane
