// Byte-level encodings for the var tag's text functions, the save-file sync, the debug server and the pack
// reader: base64, URL percent-encoding, SHA-1, an HMAC-SHA1 signature and ASCII lower-casing (for header
// names and the like). They know nothing of character sets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

// Standard alphabet with '=' padding, no line breaks.
std::string base64Encode(const void* bytes, size_t length);
inline std::string base64Encode(const std::string& bytes) {
    return base64Encode(bytes.data(), bytes.size());
}

// Keeps A-Z, a-z, 0-9 and "-._~"; every other byte becomes '%' and two upper-case hex digits.
std::string urlEncode(const std::string& text);

// '+' becomes a blank; '%' and the two bytes after it become one byte read as hex up to the first byte that
// is not a hex digit (none gives 0). A '%' with fewer than two bytes after it is copied as it stands.
std::string urlDecode(const std::string& text);

// A-Z become a-z; every other byte stays as it is.
std::string lowerAscii(std::string text);

// The 20-byte SHA-1 digest of the bytes.
std::array<uint8_t, 20> sha1Digest(const void* bytes, size_t length);

// Appends code as UTF-8: one to four bytes by its size, whatever it is; callers pass Unicode scalar values.
void appendUtf8(std::string& out, uint32_t code);

// The value of a hexadecimal digit of either case; -1 for any other character.
int hexDigitValue(char c);

// HMAC-SHA1 of message under key, as base64 of the 20-byte digest. A key shorter than 20 bytes gives "".
std::string hmacSha1Base64(const std::string& key, const std::string& message);

} // namespace tolvane
