// Which tag parameters carry secrets (signing keys, passwords, authorisation headers), so that log lines show
// a placeholder in their place instead of the value.
#pragma once

#include <string>

#include "script/script_block.h"

namespace tolvane {

// Printed in place of a secret value.
extern const char* const kRedactedValue;

// Request headers that carry credentials (authorisation, cookies, tokens, API keys), compared without regard
// to case, as HTTP does: their values are never logged, nor sent on to another origin by a redirect.
bool isCredentialHeader(const std::string& header);

bool isSecretParameter(const CScriptBlock& block, const std::string& key);

// The value as a log line may show it: kRedactedValue for a secret parameter; a URL keeps everything but the
// password of its user information.
std::string loggableValue(const CScriptBlock& block, const std::string& key, const std::string& value);

// A copy of the block whose secret values are replaced, for printing.
CScriptBlock redactSecrets(const CScriptBlock& block);

} // namespace tolvane
