/*
 * Makes random hex tokens from the kernel's random source and compares secrets without stopping at
 * the first differing byte; the two functions share no state.
 */
#include "platform/random_token.h"

#include <cerrno>
#include <sys/random.h>
#include <vector>

namespace tolvane {

std::string makeRandomToken(size_t byteCount) {
    std::vector<unsigned char> bytes(byteCount);
    size_t filled = 0;
    // getrandom may fill fewer bytes than asked, so the loop asks again for the rest; an
    // interrupted call is retried, and any other error gives an empty token.
    while (filled < byteCount) {
        ssize_t got = getrandom(bytes.data() + filled, byteCount - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::string();
        }
        filled += (size_t)got;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    // Each byte becomes two digits, high half first: the byte 0x3c gives "3c".
    for (unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

bool equalSecrets(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= (unsigned char)(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace tolvane
