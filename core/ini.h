// Reader of ini text held in memory ("system.ini", "tag.ini", font-file headers): sections of key/value
// pairs with typed lookups, stepping over multibyte characters so that a trail byte is never a symbol.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tolvane {

class CIni {
public:
    using Section = std::map<std::string, std::string>;

    // Takes the character-code kind from the process-wide setting; it does not follow later changes.
    CIni();
    explicit CIni(int charCodeKind);
    virtual ~CIni();

    // Discards the previous content and parses text up to its terminating NUL.
    void parse(const char* text);
    void parse(const std::string& text) { parse(text.c_str()); }

    // "" when the section or the key is missing.
    std::string getString(const std::string& section, const std::string& key) const;
    // The value when present, also when empty; else the default.
    std::string getString(const std::string& section, const std::string& key, const std::string& def) const;
    // The value read like atoi (blanks, one sign, digits; 0 without a digit) when present and not empty,
    // else the default. Out-of-range values are clamped to the 32-bit range.
    int32_t getInt(const std::string& section, const std::string& key, int32_t def) const;
    // True when the value's atoi reading is not 0 ("true" and "yes" read as false); the default when the
    // value is missing or empty.
    bool getBool(const std::string& section, const std::string& key, bool def) const;
    int32_t getFontValue(const std::string& key) const { return getInt("FONT", key, 0); }
    bool isColor32() const { return getBool("FONT", "COLOR_32", false); }

    // The section's entries, or null when the text had no such section.
    const Section* getSection(const std::string& section) const;
    const std::map<std::string, Section>& getContent() const { return content; }
    int getCharCodeKind() const { return charCodeKind; }

    // Cuts leading and trailing tabs, line feeds, carriage returns and blanks, stepping over multibyte
    // characters so that a trail byte is never cut.
    std::string trim(const std::string& text) const;

    // atoi's reading of a text, independent of the locale and clamped to the 32-bit range.
    static int32_t readInt(const std::string& text);

private:
    const std::string* find(const std::string& section, const std::string& key) const;

    int charCodeKind;
    std::map<std::string, Section> content;
};

} // namespace tolvane
