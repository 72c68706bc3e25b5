#include "platform/system_font_config.h"

#include <cstdio>

#include <fontconfig/fontconfig.h>

namespace tolvane {

namespace {

// Each list is in order of preference, since fontconfig tries the prefer families in order.
const std::vector<const char*> kGothic = {"IPAGothic", "IPAexGothic", "Noto Sans Mono CJK JP",
                                          "VL Gothic", "TakaoGothic", "Noto Sans CJK JP"};
const std::vector<const char*> kPGothic = {"IPAPGothic", "IPAexGothic",  "Noto Sans CJK JP",
                                           "VL PGothic", "TakaoPGothic", "IPAGothic"};
const std::vector<const char*> kMincho = {"IPAMincho", "IPAexMincho", "Noto Serif CJK JP", "TakaoMincho"};
const std::vector<const char*> kPMincho = {"IPAPMincho", "IPAexMincho", "Noto Serif CJK JP", "TakaoPMincho",
                                           "IPAMincho"};

// The vectors are compared by their pointers, which match because each alias holds a copy of one
// of these lists; the Gothic and Mincho lists are the fixed-pitch ones.
bool isMonospaceAlias(const SFontAlias& alias) {
    return alias.families == kGothic || alias.families == kMincho;
}

// Only & and < are escaped, which is all that text inside an element needs.
std::string escapeXml(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '&')
            out += "&amp;";
        else if (*p == '<')
            out += "&lt;";
        else
            out += *p;
    }
    return out;
}

// Rules that put the stand-ins in front of the name. A strong binding makes them win over the
// language-based defaults of the system configuration.
std::string aliasRules() {
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    for (const SFontAlias& alias : CSystemFontConfig::getAliases()) {
        xml += "<alias binding=\"strong\"><family>" + escapeXml(alias.name) + "</family><prefer>";
        for (const char* family : alias.families) xml += "<family>" + escapeXml(family) + "</family>";
        xml += "</prefer></alias>\n";
    }
    xml += "</fontconfig>\n";
    return xml;
}

// The prefix of a family's face for vertical writing.
const char kVerticalPrefix = '@';

// Families for the languages written vertically (Japanese, Chinese, Korean) have a second face, their name
// after an at sign, that a game lists and picks for vertical text.
bool hasVerticalFace(FcPattern* font) {
    FcLangSet* languages = nullptr;
    // FcLangSetHasLang gives FcLangEqual or FcLangDifferentTerritory for a supported language, so
    // any result other than FcLangDifferentLang counts.
    if (FcPatternGetLangSet(font, FC_LANG, 0, &languages) != FcResultMatch || !languages) return false;
    for (const char* language : {"ja", "zh", "ko"})
        if (FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) != FcLangDifferentLang)
            return true;
    return false;
}

std::set<std::string> installedFamilies(FcConfig* config, bool fixedPitchOnly) {
    std::set<std::string> names;
    // An empty pattern lists every font; the object set limits each result to family, spacing and
    // language.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_LANG, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        if (fixedPitchOnly) {
            // Dual-width faces (half-width Latin, full-width CJK) are what the system calls fixed pitch.
            int spacing = FC_PROPORTIONAL;
            // A font with no spacing value counts as proportional and is skipped; dual, mono and
            // charcell spacing pass.
            if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch || spacing < FC_DUAL)
                continue;
        }
        const bool vertical = hasVerticalFace(font);
        FcChar8* family = nullptr;
        // A font may carry several family names, such as localised ones; each one is listed.
        for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
            const std::string name = reinterpret_cast<const char*>(family);
            names.insert(name);
            if (vertical) names.insert(kVerticalPrefix + name);
        }
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return names;
}

} // namespace

const std::vector<SFontAlias>& CSystemFontConfig::getAliases() {
    // The table is built once, on the first call; the alias rules and listFamilies both read it.
    static const std::vector<SFontAlias> aliases = {
        {"ＭＳ ゴシック", kGothic}, {"MS Gothic", kGothic},   {"ＭＳ Ｐゴシック", kPGothic},
        {"MS PGothic", kPGothic},   {"ＭＳ 明朝", kMincho},   {"MS Mincho", kMincho},
        {"ＭＳ Ｐ明朝", kPMincho},  {"MS PMincho", kPMincho}, {"MS UI Gothic", kPGothic},
        {"メイリオ", kPGothic},     {"Meiryo", kPGothic},     {"Meiryo UI", kPGothic},
    };
    return aliases;
}

CSystemFontConfig::CSystemFontConfig(const std::function<void(const std::string&)>& log) {
    const auto report = [&log](const std::string& line) {
        if (log)
            log(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    };
    config = FcInitLoadConfigAndFonts();
    if (!config) {
        report("font: fontconfig cannot be set up; installed fonts are not available");
        return;
    }
    const std::string rules = aliasRules();
    // The last argument asks fontconfig to complain about errors. On failure the configuration
    // stays usable, only without the aliases.
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue))
        report("font: the Windows face-name aliases were not accepted by fontconfig");
}

CSystemFontConfig::~CSystemFontConfig() {
    if (config) FcConfigDestroy(config);
}

void CSystemFontConfig::listFamilies(std::set<std::string>& names, bool fixedPitchOnly) const {
    if (!config) return;
    const std::set<std::string> installed = installedFamilies(config, fixedPitchOnly);
    const std::set<std::string> all = fixedPitchOnly ? installedFamilies(config, false) : installed;
    names.insert(installed.begin(), installed.end());
    for (const SFontAlias& alias : getAliases()) {
        if (fixedPitchOnly && !isMonospaceAlias(alias)) continue;
        for (const char* family : alias.families) {
            if (all.count(family)) {
                // The faces named are Japanese ones, each with its vertical face.
                names.insert(alias.name);
                names.insert(kVerticalPrefix + std::string(alias.name));
                break;
            }
        }
    }
}

bool CSystemFontConfig::match(const std::string& family, bool bold, bool italic,
                              SSystemFontMatch& result) const {
    // A vertical face is drawn from its family's own file.
    const std::string name = !family.empty() && family[0] == kVerticalPrefix ? family.substr(1) : family;
    // True means failure, and result is left untouched in that case.
    if (!config || name.empty()) return true;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult status = FcResultNoMatch;
    FcPattern* font = FcFontMatch(config, pattern, &status);
    FcPatternDestroy(pattern);
    if (!font) return true;
    FcChar8* file = nullptr;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    const bool found = FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch && file;
    if (found) {
        result.path = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        FcChar8* name = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch && name)
            result.family = reinterpret_cast<const char*>(name);
        result.index = index;
        // fontconfig's own synthesis rules mark a regular file as bold (with "embolden") or as oblique
        // (with a shear matrix); such a file is not the style it claims.
        FcBool embolden = FcFalse;
        FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden);
        FcMatrix* shear = nullptr;
        const bool sheared =
            FcPatternGetMatrix(font, FC_MATRIX, 0, &shear) == FcResultMatch && shear && shear->xy != 0;
        // FC_WEIGHT_DEMIBOLD or heavier counts as bold. So a bold request met by a regular file
        // with embolden set gives bold false.
        result.bold = weight >= FC_WEIGHT_DEMIBOLD && !embolden;
        result.italic = slant != FC_SLANT_ROMAN && !sheared;
    }
    FcPatternDestroy(font);
    return !found;
}

} // namespace tolvane
