/*
 * Checks that CUrl splits a URL into scheme, host, port text, request target and fragment, removes
 * dot segments, and treats a byte as a separator according to the character code. It also checks
 * writeMultipartBody, which writes parts between boundary lines into a CBinaryStream and returns
 * the boundary. That boundary reads as a second count from the clock, and it is changed when a
 * data part already holds it.
 */
#include "core/binary_stream.h"
#include "core/char_code.h"
#include "net/mime_multi_part.h"
#include "net/url.h"

#include <ctime>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

struct SUrlCase {
    const char* url;
    const char* scheme;
    const char* host;
    const char* portText;
    const char* target;
    const char* fragment;
};

TEST(Url, SplitsAndNormalises) {
    // Traced: "/a/./b/../c" drops "." and "b/.." to give "/a/c"; "/../x" climbs above the root and
    // leaves "x" without its slash; a trailing ".." keeps the slash in "/a/"; backslashes act as
    // separators; with no slash after the host, "?x=1" stays in the host; the first "#" starts the
    // fragment even before a "?"; an unclosed "[" stays in the host.
    const SUrlCase cases[] = {
        {"http://example.test", "http://", "example.test", "", "", ""},
        {"http://[::1]:8080/a/./b/../c?x=1&y=2#frag", "http://", "::1", "8080", "/a/c?x=1&y=2", "#frag"},
        {"host:81/p/q", "", "host", "81", "/p/q", ""},
        {"http://h/../x", "http://", "h", "", "x", ""},
        {"http://h/a/b/..", "http://", "h", "", "/a/", ""},
        {"http://h/a\\.\\b", "http://", "h", "", "/a\\b", ""},
        {"http://h?x=1", "http://", "h?x=1", "", "", ""},
        {"http://h/p#f?x", "http://", "h", "", "/p", "#f?x"},
        {"http://h/p?a#b#c", "http://", "h", "", "/p?a", "#b#c"},
        {"http://[::1/p", "http://", "[::1", "", "/p", ""},
    };
    for (const SUrlCase& c : cases) {
        CUrl url(c.url, kCharCodeUtf8);
        EXPECT_EQ(url.getScheme(), c.scheme) << c.url;
        EXPECT_EQ(url.getHost(), c.host) << c.url;
        EXPECT_EQ(url.getPortText(), c.portText) << c.url;
        EXPECT_EQ(url.getRequestTarget(), c.target) << c.url;
        EXPECT_EQ(url.getFragment(), c.fragment) << c.url;
    }
}

TEST(Url, KeepsShiftJisTrailBytesThatLookLikeSeparators) {
    // 0x95 0x5C is one Shift-JIS character whose trail byte is a backslash.
    CUrl url("http://h/\x95\x5C/./x", kCharCodeShiftJis);
    // The "./" segment is removed, but the 0x5C trail byte stays inside its character.
    EXPECT_EQ(url.getRequestTarget(), "/\x95\x5C/x");
}

TEST(Url, PortsAndSchemes) {
    EXPECT_EQ(CUrl("http://h:8080/", kCharCodeUtf8).getPort(), 8080);
    EXPECT_EQ(CUrl("http://h/", kCharCodeUtf8).getPort(), 0);
    // Port texts that are out of range, hold a non-digit, are zero or are negative are rejected,
    // while an empty port text after the colon counts as valid.
    for (const char* bad : {"http://h:99999/", "http://h:8o/", "http://h:0/", "http://h:-1/"})
        EXPECT_FALSE(CUrl(bad, kCharCodeUtf8).hasValidPort()) << bad;
    EXPECT_TRUE(CUrl("http://h:/", kCharCodeUtf8).hasValidPort());
    // The scheme is compared without regard to case, and a URL with no scheme counts as plain
    // HTTP.
    EXPECT_TRUE(CUrl("HTTP://h/", kCharCodeUtf8).isPlainHttp());
    EXPECT_TRUE(CUrl("h/", kCharCodeUtf8).isPlainHttp());
    EXPECT_FALSE(CUrl("https://h/", kCharCodeUtf8).isPlainHttp());
    EXPECT_FALSE(CUrl("ftp://h/", kCharCodeUtf8).isPlainHttp());
}

// A null flattened block gives an empty string; otherwise every byte is copied, NUL bytes
// included.
std::string bodyText(CBinaryStream& stream) {
    auto memory = stream.flatten();
    return memory ? std::string((const char*)memory->getData(), memory->getSize()) : std::string();
}

TEST(MultipartBody, FramesEveryPartInOrder) {
    const char bytes[] = {'a', '\0', 'b'};
    std::vector<std::shared_ptr<CMimeMultiPart>> parts = {
        std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"k\"", "v 1"),
        std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"f\"; filename=\"x.bin\"",
                                         std::make_shared<CMemory>(bytes, 3)),
    };
    // The boundary must parse as a number between the clock readings taken before and after the
    // write.
    std::time_t before = std::time(nullptr);
    CBinaryStream stream;
    std::string boundary = writeMultipartBody(stream, parts);
    long long value = std::stoll(boundary);
    EXPECT_GE(value, (long long)before);
    EXPECT_LE(value, (long long)std::time(nullptr));
    // Each part is "--boundary" and CRLF, its header, a blank line, its data and CRLF;
    // "--boundary--" and CRLF close the body.
    std::string expected = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv 1\r\n--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n\r\n" +
                           std::string(bytes, 3) + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(bodyText(stream), expected);
}

TEST(MultipartBody, ABoundaryThatADataPartHoldsIsLengthened) {
    std::string now = std::to_string((int32_t)std::time(nullptr));
    std::string next = std::to_string((int32_t)std::time(nullptr) + 1);
    // Holds the boundary of this second and of the next, so the clash happens whichever one is taken.
    std::string clash = "x--" + now + "\r\n--" + next + "--\r\n";
    std::vector<std::shared_ptr<CMimeMultiPart>> parts = {std::make_shared<CMimeMultiPart>(
        "H", std::make_shared<CMemory>(clash.data(), (uint32_t)clash.size()))};
    CBinaryStream stream;
    std::string boundary = writeMultipartBody(stream, parts);
    EXPECT_NE(boundary, now);
    EXPECT_NE(boundary, next);
    EXPECT_EQ(clash.find("--" + boundary), std::string::npos);
    EXPECT_EQ(bodyText(stream), "--" + boundary + "\r\nH\r\n\r\n" + clash + "\r\n--" + boundary + "--\r\n");
}

TEST(MultipartBody, NoPartsStillCloses) {
    CBinaryStream stream;
    // With no parts, only the closing delimiter is written.
    std::string boundary = writeMultipartBody(stream, {});
    EXPECT_EQ(bodyText(stream), "--" + boundary + "--\r\n");
}

} // namespace
} // namespace tolvane
