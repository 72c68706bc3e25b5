// The one rule for names that carry credentials: what it hides from the log and keeps from another origin,
// and the ordinary headers beside them that it must leave alone.
#include <gtest/gtest.h>

#include "script/secret_parameters.h"

namespace tolvane {
namespace {

// The match ignores case ("apikey", "ApiKey", "X-XSRF-TOKEN") and finds credential words inside
// longer names, as in "x-goog-api-key", "client_secret" and "X-Hub-Signature".
TEST(CredentialNames, KeysTokensAndProofsAreCredentialsAndOrdinaryHeadersAreNot) {
    const char* const credentials[] = {"Authorization",
                                       "Proxy-Authorization",
                                       "Cookie",
                                       "X-Auth-Token",
                                       "X-Api-Key",
                                       "apikey",
                                       "ApiKey",
                                       "X-Access-Key",
                                       "x-goog-api-key",
                                       "Ocp-Apim-Subscription-Key",
                                       "key",
                                       "private_key",
                                       "credential",
                                       "X-Credentials",
                                       "X-CSRF-Token",
                                       "X-CSRF",
                                       "X-XSRF-TOKEN",
                                       "csrfmiddleware",
                                       "X-Session-Id",
                                       "password",
                                       "passwd",
                                       "X-Secret",
                                       "client_secret",
                                       "X-JWT-Assertion",
                                       "X-Hub-Signature",
                                       "X-Amz-Security-Token"};
    // Streaming the name identifies which entry failed, and the loop goes on through the rest of
    // the list.
    for (const char* name : credentials) EXPECT_TRUE(isCredentialName(name)) << name;

    // Common request headers, some holding the letters of "key" or "auth"-like parts, must stay
    // visible and be forwarded.
    const char* const ordinary[] = {"Accept",
                                    "Accept-Language",
                                    "Content-Type",
                                    "Content-Length",
                                    "User-Agent",
                                    "Range",
                                    "If-None-Match",
                                    "Cache-Control",
                                    "Keyboard-Layout",
                                    "Keep-Alive",
                                    "X-Keys-Pressed",
                                    "X-Requested-With",
                                    "Referer",
                                    "Origin",
                                    "name",
                                    "keyword",
                                    ""};
    // Checks every ordinary entry, so a rule that grows too broad shows up on the first header it
    // wrongly catches.
    for (const char* name : ordinary) EXPECT_FALSE(isCredentialName(name)) << name;
}

} // namespace
} // namespace tolvane
