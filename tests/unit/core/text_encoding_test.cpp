/*
 * Checks the core text helpers against fixed cases: base64 encoding with the RFC 4648 vectors, URL
 * percent-encoding and its lenient decoding, and HMAC-SHA1 signatures returned in base64, which
 * come out empty for keys shorter than 20 bytes.
 */
#include "core/text_encoding.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFF\xFE\xFD", "//79"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& c : cases) EXPECT_EQ(base64Encode(c.in), c.out) << c.in;
    // A null pointer with length 0 encodes to an empty string.
    EXPECT_EQ(base64Encode(nullptr, 0), "");
}

TEST(UrlEncoding, EncodeKeepsUnreservedBytesOnly) {
    EXPECT_EQ(urlEncode(" "), "%20");
    EXPECT_EQ(urlEncode("~"), "~");
    // Bytes above 0x7F are escaped with uppercase hex digits.
    EXPECT_EQ(urlEncode("\xE3"), "%E3");
    EXPECT_EQ(urlEncode("Az09-._~"), "Az09-._~");
    EXPECT_EQ(urlEncode("a+b/c=d&e%"), "a%2Bb%2Fc%3Dd%26e%25");
    EXPECT_EQ(urlEncode(std::string("\0\n", 2)), "%00%0A");
}

TEST(UrlEncoding, DecodeCases) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a+b%41", "a bA"},
        {"%zz", std::string(1, '\0')},
        {"%4z", "\x04"}, // a non-hex byte ends the number early
        {"%e3%81%82", "\xE3\x81\x82"},
        {"%2", "%2"}, // too short to decode: left as it stands, never read past the end
        {"a%", "a%"},
        {"100%", "100%"},
        {"%41%", "A%"},
        {"%%41", std::string(1, '\0') + "1"},
    };
    // Take '%%41': the first % takes the two characters '%4', the first of them is not hex so the
    // value is 0, and '1' is left as a literal.
    for (const auto& c : cases) EXPECT_EQ(urlDecode(c.in), c.out) << c.in;
    // Encoding then decoding gives the bytes back, including '+', which encoding escapes as %2B.
    EXPECT_EQ(urlDecode(urlEncode("\x83\x5C a+b")), "\x83\x5C a+b");
}

TEST(HmacSha1, Rfc2202VectorsWithLongEnoughKeys) {
    // Published digests of RFC 2202, written here in base64.
    struct Case {
        std::string key, message, digest;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "thcxhlUFcmTii8C2+zeMjvFGvgA="},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "El1zQrmsEc2Ro5r0iqF7T2PxddM="},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18"
         "\x19",
         std::string(50, '\xcd'), "TJAH9AJiUMa8hBT5v1DIbC1yNdo="},
        {std::string(20, '\x0c'), "Test With Truncation", "TBoDQktV4H/n8nvh1Yu5MkqaWgQ="},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "qkrl4VJy0A6VcFY3zoo7Ve1AIRI="},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6OmdD0UjfXhta7qnllx4CLv/GpE="},
    };
    for (const auto& c : cases) EXPECT_EQ(hmacSha1Base64(c.key, c.message), c.digest) << c.message;
}

TEST(HmacSha1, ShortKeysSignNothing) {
    // Keys under 20 bytes give an empty signature; 19 bytes is the longest refused.
    EXPECT_EQ(hmacSha1Base64("Jefe", "what do ya want for nothing?"), "");
    EXPECT_EQ(hmacSha1Base64(std::string(19, 'k'), "m"), "");
    std::string signature = hmacSha1Base64(std::string(20, 'k'), "m");
    // A 20-byte digest is 28 base64 characters: six groups of three bytes make 24, and the last
    // two bytes make four with one '=' of padding.
    EXPECT_EQ(signature.size(), 28u);
    EXPECT_EQ(signature.back(), '=');
}
