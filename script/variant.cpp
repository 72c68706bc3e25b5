/*
 * Implements CVariant's two-way conversion. A value is held as text or as a 32-bit integer, and
 * getString or getInt fills in the other form once and marks it valid through cacheValid until a
 * setter clears it. Text becomes an integer through a locale-free copy of strtoul's rules over 32
 * bits, with base 16 picked only for a leading "0x". isNumber uses a stricter shape test, so a
 * text can convert to an integer without counting as a number.
 */
#include "script/variant.h"

#include <utility>

namespace tolvane {

namespace {

bool isHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int digitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is above every base used, so any byte that is neither a digit nor a letter stops the
    // digit loop; letters past 'f' give 16 to 35 and stop it too.
    return 99;
}

bool isCSpace(unsigned char c) {
    // Matches isspace in the C locale: space, tab, newline, vertical tab, form feed and carriage
    // return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool hasHexPrefix(const std::string& text, size_t at) {
    return text.size() >= at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
}

// strtoul over a 32-bit unsigned long, independent of the locale.
uint32_t toUnsigned32(const std::string& text, int base) {
    size_t pos = 0;
    while (pos < text.size() && isCSpace((unsigned char)text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // strtoul takes the prefix only when a hexadecimal digit follows it; "0x" alone reads as 0.
    if (base == 16 && hasHexPrefix(text, pos) && pos + 2 < text.size() &&
        isHexDigit((unsigned char)text[pos + 2]))
        pos += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (; pos < text.size(); ++pos) {
        int digit = digitValue((unsigned char)text[pos]);
        if (digit >= base) break;
        value = value * (uint64_t)base + (uint64_t)digit;
        // Once past 32 bits the result is pinned to 0xFFFFFFFF even with a '-' sign, so
        // "-4294967296" gives 4294967295, which reads as -1 once cast to int32_t.
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull; // keeps the accumulator bounded while the digits run on
        }
    }
    if (overflow) return 0xFFFFFFFFu;
    uint32_t result = (uint32_t)value;
    // A sign negates modulo 2^32 as strtoul does: "-1" gives 4294967295, which textToInt casts
    // back to -1.
    return negative ? (uint32_t)(0u - result) : result;
}

} // namespace

int32_t CVariant::textToInt(const std::string& text) {
    // Only a "0x" at the very start picks base 16; " 0x10" with a leading blank reads in base 10
    // and stops at the 'x', giving 0.
    return (int32_t)toUnsigned32(text, hasHexPrefix(text, 0) ? 16 : 10);
}

bool CVariant::textIsNumber(const std::string& text) {
    if (text.empty()) return false;
    if (hasHexPrefix(text, 0)) {
        for (size_t i = 2; i < text.size(); ++i)
            if (!isHexDigit((unsigned char)text[i])) return false;
        return true;
    }
    // Unlike textToInt, no leading blanks or '+' are accepted here; a lone "-" or a lone "0x"
    // passes, because the digit loops then run over nothing.
    size_t i = text[0] == '-' ? 1 : 0;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

const std::string& CVariant::getString() {
    if (!isText && !cacheValid) {
        text = std::to_string(number);
        cacheValid = true;
    }
    return text;
}

int32_t CVariant::getInt() {
    if (isText && !cacheValid) {
        number = textToInt(text);
        cacheValid = true;
    }
    return number;
}

void CVariant::setString(std::string value) {
    text = std::move(value);
    isText = true;
    cacheValid = false;
}

void CVariant::setInt(int32_t value) {
    number = value;
    isText = false;
    cacheValid = false;
}

bool CVariant::isNumber() const {
    return !isText || textIsNumber(text);
}

bool CVariant::equalsInt(int32_t value) {
    return isNumber() && getInt() == value;
}

} // namespace tolvane
