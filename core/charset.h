// Character-set conversions between Shift-JIS (code page 932), EUC-JP, ISO-2022-JP, UTF-8 and UTF-16, and
// the detection of a text's encoding. An unconvertible character becomes "?" and conversion goes on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tolvane {

enum class Charset {
    ShiftJis, // code page 932: 0x5C is a backslash, the NEC and IBM extensions are included
    EucJp,    // with the same Microsoft flavour of mappings as code page 932
    Jis,      // ISO-2022-JP
    Utf8,
    Utf16Le, // as a byte string, two bytes per unit
};

// Detection looks at no more than this many bytes from the start of a text.
constexpr size_t kCharsetDetectionLimit = 8192;

// The names the var tag and the Lua API use: "sjis", "euc", "jis", "utf8" (exact, lower case).
std::optional<Charset> charsetFromName(const std::string& name);

// The character set of a CharCodeKind value; Shift-JIS for values that name none.
Charset charsetOfCharCode(int kind);

std::string convertCharset(const std::string& text, Charset from, Charset to);

// Guesses the encoding of a text from its first kCharsetDetectionLimit bytes: ISO-2022-JP when it holds
// its escape sequences and nothing above 0x7F; UTF-8 when it is valid UTF-8 (plain ASCII included);
// otherwise whichever of Shift-JIS and EUC-JP reads it with fewer invalid bytes, EUC-JP when both read
// it cleanly and Shift-JIS on a tie.
Charset detectCharset(const std::string& text);

std::string utf8ToSjis(const std::string& text);
std::string sjisToUtf8(const std::string& text);

std::u16string convertSjisToUtf16(const std::string& text);
std::string convertUtf16ToSjis(const std::u16string& text);
std::u16string convertUtf8ToUtf16(const std::string& text);
std::string convertUtf16ToUtf8(const std::u16string& text);

// A text in the game's character set (a CharCodeKind) to UTF-8 and back, for the debug log, file names
// handed to the system and texts from the system. UTF-8 games get their text back unchanged.
std::string charCodeToUtf8(const std::string& text, int kind);
std::string utf8ToCharCode(const std::string& text, int kind);

} // namespace tolvane
