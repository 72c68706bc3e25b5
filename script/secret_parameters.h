// Which tag parameters carry secrets (signing keys, passwords, authorisation headers), so that log lines show
// a placeholder in their place instead of the value. Each tag declares its own in its registration
// (CTagRegistry); this is what the declarations are made of and how a block is printed by them.
#pragma once

#include <string>
#include <vector>

#include "script/script_block.h"

namespace tolvane {

// Printed in place of a secret value.
extern const char* const kRedactedValue;

// The secret parameters of one tag; a tag that declares none has none.
struct STagSecrets {
    // Parameters whose values are always hidden.
    std::vector<std::string> names{};
    // Parameters holding a URL: shown without the password of its user information.
    std::vector<std::string> urls{};
    // Parameters that another parameter of the block makes secret (a signing key of one kind of signature,
    // the value of a field named "password"); null when the tag has none.
    bool (*isSecretInBlock)(const CScriptBlock& block, const std::string& key) = nullptr;

    bool isSecret(const CScriptBlock& block, const std::string& key) const;
    // The value as a log line may show it: kRedactedValue for a secret parameter; a URL keeps everything but
    // the password of its user information.
    std::string loggableValue(const CScriptBlock& block, const std::string& key,
                              const std::string& value) const;
    // A copy of the block whose secret values are replaced, for printing.
    CScriptBlock redact(const CScriptBlock& block) const;
};

// Names of request headers and form fields that carry credentials, compared without regard to case, as HTTP
// does: holding "pass", "token", "secret", "session", "auth", "cookie", "credential", "csrf", "xsrf", "jwt"
// or "signature" anywhere, or a word (between characters that are not letters or digits) that is or ends in
// "key" ("X-Api-Key", "apikey", "X-Access-Key"; "Keyboard-Layout" is no such word). Their values are never
// logged, and such headers are never sent on to another origin by a redirect. One rule for both, so that no
// name hidden from the log still travels.
bool isCredentialName(const std::string& name);

// "scheme://user:password@host/..." with the password replaced by kRedactedValue; any other text unchanged.
std::string redactUrlPassword(const std::string& url);

} // namespace tolvane
