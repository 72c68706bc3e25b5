#include "script/secret_parameters.h"

#include <cctype>
#include <cstring>

#include "core/text_encoding.h"

namespace tolvane {

const char* const kRedactedValue = "***";

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

bool isHttpTag(const CScriptBlock& block) {
    return block.name == "httpget" || block.name == "httppost";
}

// Form fields whose name says they hold a password or a token.
bool isCredentialField(const std::string& field) {
    std::string lower = lowerAscii(field);
    return lower.find("pass") != std::string::npos || lower.find("token") != std::string::npos ||
           lower.find("secret") != std::string::npos;
}

// "scheme://user:password@host/..." keeps the user and hides the password.
std::string redactUrlPassword(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    size_t authority = scheme + 3;
    size_t end = url.find_first_of("/?#", authority);
    if (end == std::string::npos) end = url.size();
    size_t at = url.rfind('@', end);
    if (at == std::string::npos || at < authority) return url;
    size_t colon = url.find(':', authority);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + kRedactedValue + url.substr(at);
}

} // namespace

bool isCredentialHeader(const std::string& header) {
    std::string lower = lowerAscii(header);
    return lower == "authorization" || lower == "proxy-authorization" || lower == "cookie" ||
           lower.find("token") != std::string::npos || lower.find("api-key") != std::string::npos;
}

bool isSecretParameter(const CScriptBlock& block, const std::string& key) {
    if (block.name == "var") return key == "key" && block.getParameter("system") == "hmac_sha1_base64";
    if (block.name == "unison") return key == "pass";
    if (!isHttpTag(block)) return false;
    if (startsWith(key, "header_value"))
        return isCredentialHeader(block.getParameter("header_key" + key.substr(strlen("header_value"))));
    if (startsWith(key, "value"))
        return isCredentialField(block.getParameter("key" + key.substr(strlen("value"))));
    return false;
}

std::string loggableValue(const CScriptBlock& block, const std::string& key, const std::string& value) {
    if (isSecretParameter(block, key)) return kRedactedValue;
    if (isHttpTag(block) && key == "url") return redactUrlPassword(value);
    return value;
}

CScriptBlock redactSecrets(const CScriptBlock& block) {
    CScriptBlock copy(block);
    for (auto& parameter : copy.parameters)
        parameter.second = loggableValue(block, parameter.first, parameter.second);
    return copy;
}

} // namespace tolvane
