// CSystemFontConfig: the installed fonts as fontconfig sees them, plus aliases of our own that send the
// Windows face names games ask for ("ＭＳ ゴシック", "MS Mincho", "メイリオ", ...) to installed Japanese
// families, so that a game's default face is never invisible. Each engine makes its own configuration.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

typedef struct _FcConfig FcConfig;

namespace tolvane {

// One Windows face name and the installed families that stand in for it, best first.
struct SFontAlias {
    const char* name; // UTF-8
    std::vector<const char*> families;
};

// Where a family (with weight and slant) lives on disk.
struct SSystemFontMatch {
    std::string path;
    std::string family; // the file's first family name
    int index = 0;
    bool bold = false;   // the file is bold (otherwise bold must be synthesised)
    bool italic = false; // the file is italic or oblique
};

class CSystemFontConfig {
public:
    // Set-up failures are reported through log (standard error without one).
    explicit CSystemFontConfig(const std::function<void(const std::string&)>& log = nullptr);
    CSystemFontConfig(const CSystemFontConfig&) = delete;
    CSystemFontConfig& operator=(const CSystemFontConfig&) = delete;
    virtual ~CSystemFontConfig();

    // False when fontconfig could not be set up (no system font loads then).
    bool isReady() const { return config != nullptr; }
    // Every installed family name (each name a family goes by) and every alias whose stand-in is
    // installed, in UTF-8; fixedPitchOnly keeps monospaced families (and the monospaced aliases). Japanese,
    // Chinese and Korean families and the aliases come a second time as their vertical faces ("@" + name).
    void listFamilies(std::set<std::string>& names, bool fixedPitchOnly) const;
    // The file for a family (UTF-8), alias or vertical face. True when nothing installed answers to the
    // name.
    bool match(const std::string& family, bool bold, bool italic, SSystemFontMatch& result) const;

    static const std::vector<SFontAlias>& getAliases();

private:
    FcConfig* config = nullptr;
};

} // namespace tolvane
