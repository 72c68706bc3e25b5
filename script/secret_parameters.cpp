#include "script/secret_parameters.h"

#include <algorithm>
#include <cctype>

#include "core/text_encoding.h"

namespace tolvane {

const char* const kRedactedValue = "***";

namespace {

bool contains(const std::vector<std::string>& names, const std::string& key) {
    return std::find(names.begin(), names.end(), key) != names.end();
}

} // namespace

bool STagSecrets::isSecret(const CScriptBlock& block, const std::string& key) const {
    if (contains(names, key)) return true;
    return isSecretInBlock && isSecretInBlock(block, key);
}

std::string STagSecrets::loggableValue(const CScriptBlock& block, const std::string& key,
                                       const std::string& value) const {
    if (isSecret(block, key)) return kRedactedValue;
    if (contains(urls, key)) return redactUrlPassword(value);
    return value;
}

CScriptBlock STagSecrets::redact(const CScriptBlock& block) const {
    CScriptBlock copy(block);
    for (auto& parameter : copy.parameters)
        parameter.second = loggableValue(block, parameter.first, parameter.second);
    return copy;
}

bool isCredentialName(const std::string& name) {
    // Parts of the names that services give their keys and proofs, whatever they are joined to.
    static const char* const kMarks[] = {"pass",       "token", "secret", "session", "auth",     "cookie",
                                         "credential", "csrf",  "xsrf",   "jwt",     "signature"};
    const std::string lower = lowerAscii(name);
    for (const char* mark : kMarks)
        if (lower.find(mark) != std::string::npos) return true;
    // A key is named by a word of its own or glued to what it opens ("apikey", "accesskey"), never by a word
    // that only starts with it ("keyboard", "keep").
    static const std::string kKey = "key";
    for (size_t end = kKey.size(); end <= lower.size(); ++end) {
        const bool wordEnds = end == lower.size() || !std::isalnum(static_cast<unsigned char>(lower[end]));
        if (wordEnds && lower.compare(end - kKey.size(), kKey.size(), kKey) == 0) return true;
    }
    return false;
}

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

} // namespace tolvane
