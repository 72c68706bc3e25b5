#include "save/record_replay.h"

#include <set>

namespace tolvane {

namespace {

const std::set<std::string>& tagsOf(ERecordKind kind) {
    static const std::set<std::string> page = {
        "print",        "rt",        "font", "/font", "fontinit", "scein", "sceout", "prohibit", "indent",
        "indentmodify", "wordparts", "ruby", "/ruby", "link",     "/link", "voice",  "/voice"};
    static const std::set<std::string> prohibit = {"prohibit"};
    static const std::set<std::string> indent = {"indent", "wordparts"};
    static const std::set<std::string> layer = {
        "lyc",         "lyprop",    "lyshader",     "lyevent",    "lydrag",        "lyedit",
        "lytween",     "anime",     "video",        "setonclick", "setonrollover", "setonrollout",
        "setondragin", "setondrag", "setondragout", "delonclick", "delonrollover", "delonrollout",
        "delondragin", "delondrag", "delondragout"};
    static const std::set<std::string> effectSlot = {"seplay", "sefadein", "voice"};
    static const std::set<std::string> music = {"splay", "sfadein", "sxfade"};
    switch (kind) {
    case ERecordKind::kPage:
        return page;
    case ERecordKind::kProhibit:
        return prohibit;
    case ERecordKind::kIndent:
        return indent;
    case ERecordKind::kLayer:
        return layer;
    case ERecordKind::kEffectSlot:
        return effectSlot;
    case ERecordKind::kMusic:
        break;
    }
    return music;
}

// strtoul's reading of a hexadecimal text: leading blanks, an optional sign and "0x", then hex digits.
bool readsAsHexZero(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) break;
        if (c != '0') return false;
    }
    return true;
}

} // namespace

bool mayReplay(ERecordKind kind, const std::string& tagName) {
    return tagsOf(kind).count(tagName) != 0;
}

bool isLayerCreatingTag(const std::string& tagName) {
    return tagName == "lyc" || tagName == "anime" || tagName == "video";
}

void convertOldColorMultiply(SSaveRecords::TBlockLists& layerRecords) {
    for (auto& [path, records] : layerRecords) {
        for (CScriptBlock& record : records) {
            if (record.name != "lyprop" && record.name != "anime") continue;
            auto found = record.parameters.find("colormultiply");
            if (found != record.parameters.end() && readsAsHexZero(found->second)) found->second = "FFFFFF";
        }
    }
}

} // namespace tolvane
