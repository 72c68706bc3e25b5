#include "core/charset.h"

#include "core/char_code.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// "ソ表示" in each encoding: two of its Shift-JIS characters end in the byte 0x5C.
const std::string kSjisText = "\x83\x5C\x95\x5C\x8E\xA6";
const std::string kUtf8Text = "\xE3\x82\xBD\xE8\xA1\xA8\xE7\xA4\xBA";
const std::string kEucText = "\xA5\xBD\xC9\xBD\xBC\xA8";
const std::string kJisText = "\x1B$B%=I=<(\x1B(B";
// "あ" in each encoding.
const std::string kSjisA = "\x82\xA0", kUtf8A = "\xE3\x81\x82", kEucA = "\xA4\xA2", kJisA = "\x1B$B$\"\x1B(B";

} // namespace

TEST(Charset, ConvertsBetweenEveryPair) {
    struct Form {
        Charset charset;
        std::string text;
    } forms[] = {
        {Charset::ShiftJis, "a\\" + kSjisText + "~\\z" + kSjisA},
        {Charset::EucJp, "a\\" + kEucText + "~\\z" + kEucA},
        {Charset::Jis, "a\\" + kJisText.substr(0, kJisText.size() - 3) + "\x1B(B~\\z" + kJisA},
        {Charset::Utf8, "a\\" + kUtf8Text + "~\\z" + kUtf8A},
    };
    for (const auto& from : forms)
        for (const auto& to : forms)
            EXPECT_EQ(convertCharset(from.text, from.charset, to.charset), to.text)
                << (int)from.charset << " -> " << (int)to.charset;
}

TEST(Charset, ShiftJisIsCodePage932) {
    // 0x5C stays a backslash and 0x7E a tilde both ways; the trail byte 0x5C belongs to its character.
    EXPECT_EQ(sjisToUtf8("C:\\a~" + kSjisText), "C:\\a~" + kUtf8Text);
    EXPECT_EQ(utf8ToSjis("C:\\a~" + kUtf8Text), "C:\\a~" + kSjisText);
    // NEC special characters, IBM extensions and the Microsoft mappings of the wave dash and the minus.
    struct Case {
        std::string sjis, utf8;
    } cases[] = {
        {"\x87\x40", "\xE2\x91\xA0"},             // circled digit one
        {"\xFA\x5C", "\xE7\xBA\x8A"},             // IBM extension, trail byte 0x5C
        {"\x81\x60", "\xEF\xBD\x9E"},             // wave dash as full-width tilde
        {"\x81\x7C", "\xEF\xBC\x8D"},             // minus as full-width hyphen-minus
        {"\xB1\xDF", "\xEF\xBD\xB1\xEF\xBE\x9F"}, // half-width katakana
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sjisToUtf8(c.sjis), c.utf8);
        EXPECT_EQ(utf8ToSjis(c.utf8), c.sjis);
    }
    // The NEC-selected copy of an IBM extension comes back as the IBM code, as on Windows.
    EXPECT_EQ(utf8ToSjis(sjisToUtf8("\xED\x40")), "\xFA\x5C");
    // Text typed with the JIS mappings still lands on the same code points.
    EXPECT_EQ(utf8ToSjis("\xE3\x80\x9C"), "\x81\x60");
}

TEST(Charset, UnconvertibleCharactersBecomeQuestionMarks) {
    const std::string emoji = "\xF0\x9F\x98\x80", eAcute = "\xC3\xA9", yen = "\xC2\xA5";
    const std::string halfWidthA = "\xEF\xBD\xB1";
    struct Case {
        const char* what;
        std::string text;
        Charset from, to;
        std::string expected;
    } cases[] = {
        {"no such character", "a" + emoji + "b", Charset::Utf8, Charset::ShiftJis, "a?b"},
        {"e acute", "a" + eAcute + kUtf8A, Charset::Utf8, Charset::ShiftJis, "a?" + kSjisA},
        {"yen sign never becomes 0x5C", "a" + yen + "b", Charset::Utf8, Charset::ShiftJis, "a?b"},
        {"yen sign in EUC-JP", "a" + yen + "b", Charset::Utf8, Charset::EucJp, "a?b"},
        {"no half-width kana in JIS", "a" + halfWidthA + "b", Charset::Utf8, Charset::Jis, "a?b"},
        {"JIS returns to ASCII for the mark", kUtf8A + emoji + kUtf8A, Charset::Utf8, Charset::Jis,
         kJisA + "?" + kJisA},
        {"broken UTF-8 keeps what follows", "a\xE3\x81" + std::string("b"), Charset::Utf8, Charset::ShiftJis,
         "a?b"},
        {"same set is left alone", "a\xFF", Charset::Utf8, Charset::Utf8, "a\xFF"},
        {"unassigned single bytes", "a\x80\xA0\xFD", Charset::ShiftJis, Charset::Utf8, "a???"},
        {"lead byte before a line feed", "a\x83\n", Charset::ShiftJis, Charset::Utf8, "a?\n"},
        {"cut-off lead byte", "a\x83", Charset::ShiftJis, Charset::Utf8, "a?"},
        {"EUC-JP lead byte before ASCII", "\xA4" + std::string("a"), Charset::EucJp, Charset::Utf8, "?a"},
    };
    for (const auto& c : cases) EXPECT_EQ(convertCharset(c.text, c.from, c.to), c.expected) << c.what;
}

TEST(Charset, MicrosoftMappingsReachJis) {
    // Code page 932 reads 0x8160 and 0x817C as the full-width tilde and hyphen-minus, which JIS X 0208 holds
    // as the wave dash and the minus sign.
    EXPECT_EQ(convertCharset("\x81\x60\x81\x7C", Charset::ShiftJis, Charset::Jis), "\x1B$B!A!]\x1B(B");
    EXPECT_EQ(convertCharset("\x1B$B!A!]\x1B(B", Charset::Jis, Charset::ShiftJis), "\x81\x60\x81\x7C");
    EXPECT_EQ(convertCharset("\x81\x60\x87\x40", Charset::ShiftJis, Charset::EucJp), "\xA1\xC1\xAD\xA1");
}

TEST(Charset, ThreadsConvertAtTheSameTime) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                if (sjisToUtf8(kSjisText) != kUtf8Text) ++failures[t];
                if (convertCharset(kUtf8Text, Charset::Utf8, Charset::Jis) != kJisText) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(Charset, Utf16Forms) {
    EXPECT_EQ(convertUtf8ToUtf16("a" + kUtf8A), u"a\u3042");
    EXPECT_EQ(convertUtf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(convertUtf16ToUtf8(u"\U0001F600x"), "\xF0\x9F\x98\x80x");
    EXPECT_EQ(convertSjisToUtf16("\\" + kSjisText), u"\\\u30BD\u8868\u793A");
    EXPECT_EQ(convertUtf16ToSjis(u"\\\u30BD\u8868\u793A"), "\\" + kSjisText);
    std::u16string lone = u"a";
    lone += (char16_t)0xD800;
    lone += u"b";
    EXPECT_EQ(convertUtf16ToUtf8(lone), "a?b");
    EXPECT_EQ(convertCharset("a", Charset::Utf8, Charset::Utf16Le), std::string("a\0", 2));
}

TEST(Charset, GameCharacterSetToUtf8AndBack) {
    EXPECT_EQ(charCodeToUtf8(kSjisText, kCharCodeShiftJis), kUtf8Text);
    EXPECT_EQ(charCodeToUtf8(kEucText, kCharCodeEucJp), kUtf8Text);
    EXPECT_EQ(charCodeToUtf8(kUtf8Text, kCharCodeUtf8), kUtf8Text);
    EXPECT_EQ(utf8ToCharCode(kUtf8Text, kCharCodeShiftJis), kSjisText);
    EXPECT_EQ(utf8ToCharCode(kUtf8Text, kCharCodeEucJp), kEucText);
    EXPECT_EQ(utf8ToCharCode("\xFF", kCharCodeUtf8), "\xFF");
}

TEST(Charset, EveryShiftJisCharacterSurvivesARoundTrip) {
    int checked = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            std::string sjis{(char)lead, (char)trail};
            std::string utf8 = sjisToUtf8(sjis);
            if (utf8 == "?") continue; // unassigned code
            // A few NEC and IBM duplicates map to one code point and come back as the preferred code.
            if (utf8ToSjis(utf8) != sjis) {
                EXPECT_EQ(sjisToUtf8(utf8ToSjis(utf8)), utf8) << std::hex << lead << " " << trail;
                continue;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 7000);
}

TEST(Charset, NamesOfTheScriptApi) {
    EXPECT_EQ(charsetFromName("sjis"), Charset::ShiftJis);
    EXPECT_EQ(charsetFromName("euc"), Charset::EucJp);
    EXPECT_EQ(charsetFromName("jis"), Charset::Jis);
    EXPECT_EQ(charsetFromName("utf8"), Charset::Utf8);
    EXPECT_FALSE(charsetFromName("UTF8"));
    EXPECT_FALSE(charsetFromName("utf-8"));
    EXPECT_FALSE(charsetFromName(""));
}

TEST(CharsetDetection, Cases) {
    // Real texts: a short message in each set.
    const std::string sjisMessage = "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x42" + kSjisText;
    const std::string eucMessage = "\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1\xA4\xCF\xA1\xA3" + kEucText;
    const std::string utf8Message =
        "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF" + kUtf8Text;
    struct Case {
        const char* what;
        std::string text;
        Charset expected;
    } cases[] = {
        {"shift-jis", "name=" + sjisMessage, Charset::ShiftJis},
        {"euc-jp", "name=" + eucMessage, Charset::EucJp},
        {"utf-8", "name=" + utf8Message, Charset::Utf8},
        {"iso-2022-jp", "name=" + kJisText, Charset::Jis},
        {"ascii", "plain text", Charset::Utf8},
        {"empty", "", Charset::Utf8},
        {"shift-jis with a stray byte", sjisMessage + "\xFF", Charset::ShiftJis},
        {"utf-8 with a stray byte", utf8Message + utf8Message + "\xFF", Charset::Utf8},
    };
    for (const auto& c : cases) EXPECT_EQ(detectCharset(c.text), c.expected) << c.what;
}

TEST(CharsetDetection, LooksAtTheFirst8192BytesOnly) {
    // UTF-8 up to the limit, with the limit cutting a character; Shift-JIS bytes only after it.
    std::string text(kCharsetDetectionLimit - 1, 'a');
    text += kUtf8A;
    text += "\x82\xA0\x82\xA0";
    EXPECT_EQ(detectCharset(text), Charset::Utf8);
    std::string sjis(kCharsetDetectionLimit - 1, 'a');
    sjis += kSjisA;
    EXPECT_EQ(detectCharset(sjis), Charset::ShiftJis);
    std::string late(kCharsetDetectionLimit, 'a');
    late += kEucText;
    EXPECT_EQ(detectCharset(late), Charset::Utf8);
}

TEST(CharsetDetection, DetectedTextConvertsBack) {
    for (const std::string& text : {kSjisText, kEucText, kJisText, kUtf8Text})
        EXPECT_EQ(convertCharset(text, detectCharset(text), Charset::Utf8), kUtf8Text);
}
