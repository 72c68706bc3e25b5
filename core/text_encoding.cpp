/*
 * Implements the header's byte-level encodings around one internal SHA-1 helper. The helper hashes
 * one or two buffers in sequence and unpacks the digest most significant byte first. sha1Digest
 * wraps it directly, and hmacSha1Base64 calls it twice (inner pad with message, outer pad with
 * inner digest) before base64Encode turns the 20 bytes into text. urlDecode reads each escape's
 * digits through hexDigitValue.
 */
#include "core/text_encoding.h"

#include <algorithm>
#include <array>
#include <boost/uuid/detail/sha1.hpp>
#include <cstdint>

namespace tolvane {

namespace {

// The key is hashed or zero-filled to exactly this many bytes before the pads are made from it.
constexpr size_t kSha1BlockSize = 64;
constexpr size_t kSha1DigestSize = 20;
// A key shorter than this gives no signature at all (an empty result).
constexpr size_t kMinimumHmacKeySize = 20;

using Sha1Digest = std::array<unsigned char, kSha1DigestSize>;

// Hashing second right after first equals hashing the two joined, so HMAC never builds one
// combined buffer; a secondSize of 0 skips second.
Sha1Digest sha1(const void* first, size_t firstSize, const void* second = nullptr, size_t secondSize = 0) {
    boost::uuids::detail::sha1 hash;
    hash.process_bytes(first, firstSize);
    if (secondSize) hash.process_bytes(second, secondSize);
    boost::uuids::detail::sha1::digest_type words;
    hash.get_digest(words);
    Sha1Digest digest;
    // The library yields five 32-bit words; each is split most significant byte first, so word 0
    // fills digest bytes 0 to 3.
    for (size_t i = 0; i < 5; ++i) {
        uint32_t word = words[i];
        digest[i * 4] = (unsigned char)(word >> 24);
        digest[i * 4 + 1] = (unsigned char)(word >> 16);
        digest[i * 4 + 2] = (unsigned char)(word >> 8);
        digest[i * 4 + 3] = (unsigned char)word;
    }
    return digest;
}

} // namespace

std::array<uint8_t, 20> sha1Digest(const void* bytes, size_t length) {
    return sha1(bytes, length);
}

void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += (char)code;
    } else if (code < 0x800) {
        out += (char)(0xC0 | (code >> 6));
        out += (char)(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += (char)(0xE0 | (code >> 12));
        out += (char)(0x80 | ((code >> 6) & 0x3F));
        out += (char)(0x80 | (code & 0x3F));
    } else {
        out += (char)(0xF0 | (code >> 18));
        out += (char)(0x80 | ((code >> 12) & 0x3F));
        out += (char)(0x80 | ((code >> 6) & 0x3F));
        out += (char)(0x80 | (code & 0x3F));
    }
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string base64Encode(const void* bytes, size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    uint32_t bits = 0;
    // Counts the low bits of bits not yet emitted; it is below 6 after each byte, and older bits
    // shifted out of the 32-bit word were already written.
    int pending = 0;
    for (size_t i = 0; i < length; ++i) {
        bits = (bits << 8) | in[i];
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            out += alphabet[(bits >> pending) & 0x3F];
        }
    }
    // One input byte emits one character and leaves 2 bits pending; they are shifted left by 4
    // into a second character, and two '=' make four.
    if (pending > 0) out += alphabet[(bits << (6 - pending)) & 0x3F];
    while (out.size() % 4 != 0) out += '=';
    return out;
}

std::string urlEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string urlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
            ++i;
        } else if (c == '%' && i + 2 < text.size()) {
            int value = 0;
            for (size_t k = i + 1; k < i + 3; ++k) {
                int digit = hexDigitValue(text[k]);
                // A non-hex byte stops the value at the digits read so far: "%4G" gives byte 4,
                // and all three bytes are still consumed.
                if (digit < 0) break;
                value = value * 16 + digit;
            }
            out += (char)value;
            i += 3;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return text;
}

std::string hmacSha1Base64(const std::string& key, const std::string& message) {
    if (key.size() < kMinimumHmacKeySize) return "";
    std::array<unsigned char, kSha1BlockSize> block{};
    // A key over 64 bytes is replaced by its 20-byte SHA-1; the rest of block stays zero from its
    // initializer, as after any shorter key.
    if (key.size() > kSha1BlockSize) {
        Sha1Digest hashed = sha1(key.data(), key.size());
        std::copy(hashed.begin(), hashed.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<unsigned char, kSha1BlockSize> pad;
    // The inner pad: each block byte XORed with 0x36, then hashed followed by the message.
    for (size_t i = 0; i < kSha1BlockSize; ++i) pad[i] = block[i] ^ 0x36;
    Sha1Digest inner = sha1(pad.data(), pad.size(), message.data(), message.size());
    // The same array is reused for the outer pad with 0x5C, hashed followed by the inner digest.
    for (size_t i = 0; i < kSha1BlockSize; ++i) pad[i] = block[i] ^ 0x5C;
    Sha1Digest outer = sha1(pad.data(), pad.size(), inner.data(), inner.size());
    return base64Encode(outer.data(), outer.size());
}

} // namespace tolvane
