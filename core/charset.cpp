#include "core/charset.h"

#include "core/byte_order.h"
#include "core/char_code.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <vector>

namespace tolvane {

namespace {

constexpr int kCharsetCount = 5;
// Valid UTF-8 sequences per invalid byte above which a text is still taken for damaged UTF-8.
constexpr size_t kUtf8SequencesPerError = 4;
constexpr char32_t kQuestionMark = U'?';
const iconv_t kNoDescriptor = (iconv_t)-1;

// glibc's "SHIFT_JIS" turns 0x5C into the yen sign; game text means a backslash there.
const char* iconvName(Charset charset) {
    switch (charset) {
    case Charset::ShiftJis:
        return "CP932";
    case Charset::EucJp:
        return "EUC-JP-MS";
    case Charset::Jis:
        return "ISO-2022-JP";
    case Charset::Utf8:
        return "UTF-8";
    case Charset::Utf16Le:
        return "UTF-16LE";
    }
    return "UTF-8";
}

// Every conversion goes through UTF-32, so that a character the source cannot decode and a character the
// target cannot hold are told apart and each is replaced by one "?".
const char* const kPivot = "UTF-32LE";

// Descriptors are opened once per thread (files are also read on the surface loader thread) and reset to
// their initial shift state before each use.
struct DescriptorCache {
    iconv_t decoders[kCharsetCount];
    iconv_t encoders[kCharsetCount];
    DescriptorCache() {
        for (int i = 0; i < kCharsetCount; ++i) decoders[i] = encoders[i] = kNoDescriptor;
    }
    ~DescriptorCache() {
        for (int i = 0; i < kCharsetCount; ++i) {
            if (decoders[i] != kNoDescriptor) iconv_close(decoders[i]);
            if (encoders[i] != kNoDescriptor) iconv_close(encoders[i]);
        }
    }
    DescriptorCache(const DescriptorCache&) = delete;
    DescriptorCache& operator=(const DescriptorCache&) = delete;

    iconv_t get(Charset charset, bool decoder) {
        iconv_t& slot = (decoder ? decoders : encoders)[(int)charset];
        if (slot == kNoDescriptor)
            slot = decoder ? iconv_open(kPivot, iconvName(charset)) : iconv_open(iconvName(charset), kPivot);
        if (slot != kNoDescriptor) iconv(slot, nullptr, nullptr, nullptr, nullptr);
        return slot;
    }
};

thread_local DescriptorCache descriptors;

bool isSjisLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
bool isSjisTrail(unsigned char c) {
    return c >= 0x40 && c <= 0xFC && c != 0x7F;
}
bool isEucByte(unsigned char c) {
    return c >= 0xA1 && c <= 0xFE;
}

// Bytes of an invalid sequence to pass over, chosen so that an ASCII byte after a broken lead byte is kept.
size_t invalidSequenceLength(Charset charset, const unsigned char* p, size_t left) {
    switch (charset) {
    case Charset::ShiftJis:
        return isSjisLead(p[0]) && left >= 2 && isSjisTrail(p[1]) ? 2 : 1;
    case Charset::EucJp: {
        size_t wanted = p[0] == 0x8F ? 3 : (p[0] == 0x8E || isEucByte(p[0])) ? 2 : 1;
        size_t length = 1;
        while (length < wanted && length < left && isEucByte(p[length])) ++length;
        return length;
    }
    case Charset::Utf8: {
        size_t length = 1;
        while (length < 4 && length < left && (p[length] & 0xC0) == 0x80) ++length;
        return length;
    }
    case Charset::Utf16Le:
        return left >= 2 ? 2 : 1;
    case Charset::Jis:
        return 1;
    }
    return 1;
}

std::u32string decode(const std::string& text, Charset from) {
    std::u32string result;
    result.reserve(text.size());
    iconv_t cd = descriptors.get(from, true);
    if (cd == kNoDescriptor) {
        for (unsigned char c : text) result += c < 0x80 ? (char32_t)c : kQuestionMark;
        return result;
    }
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    unsigned char buffer[4096];
    while (inLeft > 0) {
        char* out = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        size_t status = iconv(cd, &in, &inLeft, &out, &outLeft);
        int error = status == (size_t)-1 ? errno : 0;
        for (unsigned char* p = buffer; p + 4 <= reinterpret_cast<unsigned char*>(out); p += 4)
            result += (char32_t)loadU32(p);
        if (error == 0 || error == E2BIG) continue;
        result += kQuestionMark;
        if (error != EILSEQ) break; // EINVAL: the text ends inside a character
        size_t skip = invalidSequenceLength(from, reinterpret_cast<unsigned char*>(in), inLeft);
        in += skip;
        inLeft -= skip;
    }
    return result;
}

// Code points that code page 932 has its own Unicode mapping for, folded to the ones JIS X 0208 uses, so
// that text read from Shift-JIS can be written as ISO-2022-JP.
char32_t toJisMapping(char32_t c) {
    switch (c) {
    case 0xFF5E:
        return 0x301C; // wave dash
    case 0xFF0D:
        return 0x2212; // minus sign
    case 0x2225:
        return 0x2016; // double vertical line
    case 0xFFE0:
        return 0x00A2;
    case 0xFFE1:
        return 0x00A3;
    case 0xFFE2:
        return 0x00AC;
    default:
        return c;
    }
}

void appendPivot(std::vector<char>& bytes, char32_t c) {
    bytes.push_back((char)(c & 0xFF));
    bytes.push_back((char)((c >> 8) & 0xFF));
    bytes.push_back((char)((c >> 16) & 0xFF));
    bytes.push_back((char)((c >> 24) & 0xFF));
}

std::string encode(const std::u32string& text, Charset to) {
    std::vector<char> pivot;
    pivot.reserve(text.size() * 4);
    for (char32_t c : text) {
        // iconv writes the yen sign as 0x5C in Shift-JIS and EUC-JP, where that byte is a backslash: a path
        // separator or an escape character once the text is used.
        if (c == 0x00A5 && (to == Charset::ShiftJis || to == Charset::EucJp)) c = kQuestionMark;
        if (to == Charset::Jis) c = toJisMapping(c);
        appendPivot(pivot, c);
    }
    std::string result;
    iconv_t cd = descriptors.get(to, false);
    if (cd == kNoDescriptor) {
        for (char32_t c : text) result += c < 0x80 ? (char)c : '?';
        return result;
    }
    char question[4] = {'?', 0, 0, 0};
    char buffer[4096];
    char* in = pivot.data();
    size_t inLeft = pivot.size();
    bool flushed = false;
    while (!flushed) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        size_t status;
        if (inLeft > 0) {
            status = iconv(cd, &in, &inLeft, &out, &outLeft);
        } else {
            // Ends the text in its initial shift state (ISO-2022-JP returns to ASCII).
            status = iconv(cd, nullptr, nullptr, &out, &outLeft);
            flushed = status != (size_t)-1;
        }
        int error = status == (size_t)-1 ? errno : 0;
        result.append(buffer, (size_t)(out - buffer));
        if (error == 0 || error == E2BIG) continue;
        if (error != EILSEQ || inLeft < 4) break;
        in += 4;
        inLeft -= 4;
        char* q = question;
        size_t qLeft = sizeof question;
        out = buffer;
        outLeft = sizeof buffer;
        iconv(cd, &q, &qLeft, &out, &outLeft);
        result.append(buffer, (size_t)(out - buffer));
    }
    return result;
}

bool isPlainAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80 || c == 0x1B) return false;
    return true;
}

std::string utf16ToBytes(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes += (char)(unit & 0xFF);
        bytes += (char)(unit >> 8);
    }
    return bytes;
}

std::u16string bytesToUtf16(const std::string& bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += (char16_t)((unsigned char)bytes[i] | (unsigned char)bytes[i + 1] << 8);
    return text;
}

// Counters of invalid bytes for detection. A character cut by the end of a sample that was itself cut
// from a longer text is not counted.
size_t utf8Errors(const unsigned char* p, size_t n, bool cut, size_t& multibyte) {
    size_t errors = 0;
    multibyte = 0;
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        size_t trail = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            trail = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            trail = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            trail = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            ++errors;
            ++i;
            continue;
        }
        size_t k = 1;
        bool ok = true;
        for (; k <= trail && i + k < n; ++k) {
            unsigned char t = p[i + k];
            if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) {
                ok = false;
                break;
            }
        }
        if (!ok || (k <= trail && !cut)) {
            ++errors;
            ++i;
            continue;
        }
        ++multibyte;
        i += k;
    }
    return errors;
}

size_t sjisErrors(const unsigned char* p, size_t n, bool cut) {
    size_t errors = 0;
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) {
            ++i;
        } else if (isSjisLead(c) && i + 1 < n && isSjisTrail(p[i + 1])) {
            i += 2;
        } else {
            if (!(isSjisLead(c) && i + 1 == n && cut)) ++errors;
            ++i;
        }
    }
    return errors;
}

size_t eucErrors(const unsigned char* p, size_t n, bool cut) {
    size_t errors = 0;
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = c == 0x8F ? 3 : (c == 0x8E || isEucByte(c)) ? 2 : 0;
        bool ok = length > 0;
        size_t k = 1;
        for (; ok && k < length && i + k < n; ++k) {
            unsigned char t = p[i + k];
            ok = c == 0x8E ? (t >= 0xA1 && t <= 0xDF) : isEucByte(t);
        }
        if (ok && k == length) {
            i += length;
        } else {
            if (!(ok && cut && i + k == n)) ++errors;
            ++i;
        }
    }
    return errors;
}

} // namespace

std::optional<Charset> charsetFromName(const std::string& name) {
    if (name == "sjis") return Charset::ShiftJis;
    if (name == "euc") return Charset::EucJp;
    if (name == "jis") return Charset::Jis;
    if (name == "utf8") return Charset::Utf8;
    return std::nullopt;
}

Charset charsetOfCharCode(int kind) {
    switch (kind) {
    case kCharCodeEucJp:
        return Charset::EucJp;
    case kCharCodeUtf8:
        return Charset::Utf8;
    default:
        return Charset::ShiftJis;
    }
}

std::string convertCharset(const std::string& text, Charset from, Charset to) {
    if (from == to) return text;
    if (from != Charset::Utf16Le && to != Charset::Utf16Le && isPlainAscii(text)) return text;
    return encode(decode(text, from), to);
}

Charset detectCharset(const std::string& text) {
    size_t n = text.size() < kCharsetDetectionLimit ? text.size() : kCharsetDetectionLimit;
    bool cut = text.size() > n;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    bool high = false, escape = false;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] >= 0x80) high = true;
        if (p[i] == 0x1B && i + 1 < n && (p[i + 1] == '$' || p[i + 1] == '(')) escape = true;
    }
    if (!high) return escape ? Charset::Jis : Charset::Utf8;
    size_t multibyte = 0;
    size_t utf8 = utf8Errors(p, n, cut, multibyte);
    // Shift-JIS and EUC-JP text almost never forms valid UTF-8 sequences by chance, so a few broken bytes
    // among many valid sequences still mean UTF-8; Shift-JIS, being permissive, reads UTF-8 text cleanly.
    if (utf8 == 0 || multibyte >= kUtf8SequencesPerError * utf8) return Charset::Utf8;
    size_t sjis = sjisErrors(p, n, cut);
    size_t euc = eucErrors(p, n, cut);
    // Text that both read cleanly holds only bytes from 0xA1 up; real Shift-JIS text almost always has
    // hiragana (lead byte 0x82), which EUC-JP cannot read, so such text is most likely EUC-JP.
    if (sjis == 0 && euc == 0) return Charset::EucJp;
    if (sjis <= euc && sjis <= utf8) return Charset::ShiftJis;
    if (euc <= utf8) return Charset::EucJp;
    return Charset::Utf8;
}

std::string utf8ToSjis(const std::string& text) {
    return convertCharset(text, Charset::Utf8, Charset::ShiftJis);
}

std::string sjisToUtf8(const std::string& text) {
    return convertCharset(text, Charset::ShiftJis, Charset::Utf8);
}

std::u16string convertSjisToUtf16(const std::string& text) {
    return bytesToUtf16(convertCharset(text, Charset::ShiftJis, Charset::Utf16Le));
}

std::string convertUtf16ToSjis(const std::u16string& text) {
    return convertCharset(utf16ToBytes(text), Charset::Utf16Le, Charset::ShiftJis);
}

std::u16string convertUtf8ToUtf16(const std::string& text) {
    return bytesToUtf16(convertCharset(text, Charset::Utf8, Charset::Utf16Le));
}

std::string convertUtf16ToUtf8(const std::u16string& text) {
    return convertCharset(utf16ToBytes(text), Charset::Utf16Le, Charset::Utf8);
}

std::string charCodeToUtf8(const std::string& text, int kind) {
    return convertCharset(text, charsetOfCharCode(kind), Charset::Utf8);
}

std::string utf8ToCharCode(const std::string& text, int kind) {
    return convertCharset(text, Charset::Utf8, charsetOfCharCode(kind));
}

} // namespace tolvane
