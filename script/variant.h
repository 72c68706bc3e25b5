// CVariant: one script value, a 32-bit integer or a text, that converts to the other form on demand and
// keeps the conversion until the value is set again.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

class CVariant {
public:
    CVariant() = default;
    CVariant(const CVariant&) = default;
    CVariant& operator=(const CVariant&) = default;
    virtual ~CVariant() = default;

    // The text, or the integer in decimal ("-" for negatives, no leading zeros).
    virtual const std::string& getString();
    // The integer, or the text read like an unsigned long ("0x" texts in base 16), as signed 32 bits.
    virtual int32_t getInt();
    virtual void setString(std::string value);
    virtual void setInt(int32_t value);
    virtual bool isString() const { return isText; }
    // An integer, or a text of an optional '-' and decimal digits, or "0x" and hexadecimal digits.
    virtual bool isNumber() const;
    virtual bool equalsInt(int32_t value);

    // The conversion a text value gets: strtoul semantics on a 32-bit unsigned long, so "4294967295"
    // and every overflow give -1 and "-1" gives -1 too.
    static int32_t textToInt(const std::string& text);
    static bool textIsNumber(const std::string& text);

private:
    bool isText = false;
    bool cacheValid = false; // the representation that is not the value's own kind is up to date
    std::string text;
    int32_t number = 0;
};

} // namespace tolvane
