// CFileName: a path string that knows where its file name and its extension begin, stepping over multibyte
// characters so that a Shift-JIS trail byte equal to '\' or '.' is never taken for a separator.
#pragma once

#include <string>

namespace tolvane {

class CFileName {
public:
    // Takes the process-wide character-code setting as it is now.
    explicit CFileName(const std::string& path);
    CFileName(const std::string& path, int kind);
    virtual ~CFileName() = default;

    // Finds the name and extension starts again; derived classes call it after changing path or flags.
    void parse();

    const std::string& getPath() const { return path; }
    // Bytes after the last dot of the file name, without the dot; "" when the name has no dot.
    std::string getExtension() const;
    // The path up to, not including, the last dot of the file name; the whole path when it has none.
    std::string getPathWithoutExtension() const;
    // Index of the first byte of the file name (0 without a separator).
    int getNameStart() const { return nameStart; }
    // Index of the first byte after the last dot of the file name, -1 without a dot.
    int getExtensionStart() const { return extensionStart; }
    std::string getName() const { return path.substr((size_t)nameStart); }
    // The text before the file name, without its separator ("" when the path has no folder).
    std::string getFolder() const;

protected:
    std::string path;
    bool backslashSeparates = true; // '/' always separates; '\' while this is set
    int kind;                       // character-code kind copied at construction
    int nameStart = 0;
    int extensionStart = -1;
};

} // namespace tolvane
