/*
 * Runs the var tag. run picks where results go: the store's own variables, or the innermost local
 * frame when writelocal is on and a call is open. A data parameter is stored as it is; otherwise
 * the "system" parameter picks a mode in runMode, and most handlers write under "name", with lists
 * as name.size plus name.0, name.1 and so on. Engine state comes through IVarTagHost, whose
 * default methods here give the character code, the clock, text encoding, a pack context and font
 * families. Error logs go through logError, which strips the secret key first.
 */
#include "script/var_tag.h"

#include "core/char_code.h"
#include "core/charset.h"
#include "core/dynamic_variables.h"
#include "core/file_operations.h"
#include "core/game_path.h"
#include "core/ini.h"
#include "core/pack_context.h"
#include "core/text_encoding.h"
#include "core/tolvane_pack_file.h"
#include "platform/platform_services.h"
#include "platform/system_font_config.h"
#include "script/secret_parameters.h"
#include "script/tolvane_variables.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

namespace {

// An array count comes from the script: a hostile one must not make implode build gigabytes of
// delimiters between missing elements.
constexpr int32_t kMaxImplodeElements = 1 << 20;
// Files are checksummed in pieces of this size, never loaded whole.
constexpr size_t kCrcChunkSize = 1048576;

// A flag counts as on when it is present with any value other than exactly "0", so an empty value
// turns it on.
bool isFlagOn(const CScriptBlock& block, const char* key) {
    return block.hasParameter(key) && block.getParameter(key) != "0";
}

// A NUL, a surrogate or a number past Unicode becomes U+FFFD: a character reference never cuts a text short.
void appendReferencedCharacter(std::string& out, uint32_t code) {
    // Examples: "&#0;" and "&#xD800;" both give U+FFFD, as does any number the digit loop has
    // clamped to 0x110000.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
    appendUtf8(out, code);
}

// The decimal branch returns -1 for anything outside '0'..'9', and a negative value ends the digit
// loop in characterReferencesToUtf8.
int digitValue(char c, bool hex) {
    if (hex) return hexDigitValue(c);
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// A relative path is taken inside folder; an absolute one, or no folder, leaves the path as it is.
std::string pathInFolder(const std::string& folder, const std::string& path, int kind) {
    // With folder "save", "a.txt" is joined by joinGamePath, but "/x.txt" and an empty path come
    // back unchanged.
    if (folder.empty() || path.empty() || path[0] == '/') return path;
    return joinGamePath(folder, path, kind);
}

// A throw from the settings store becomes "", and pathInFolder then leaves the path as given.
std::string settingString(const char* name) {
    try {
        return CDynamicVariables::getInstance()->getString(name);
    } catch (const std::exception&) {
        return std::string();
    }
}

} // namespace

// The default host reports the build's CharCodeKind, and every encoding choice in this file goes
// through this method.
int IVarTagHost::getScriptCharCode() {
    return CharCodeKind;
}

std::time_t IVarTagHost::getCurrentTime() {
    return std::time(nullptr);
}

std::string IVarTagHost::utf8ToScriptEncoding(const std::string& text) {
    return utf8ToCharCode(text, getScriptCharCode());
}

// The default builds a new pack context on each call, so no pack state carries from one file open
// to the next.
std::shared_ptr<CPackContext> IVarTagHost::getPackContext() {
    return std::make_shared<CPackContext>();
}

void IVarTagHost::getFontFamilies(std::set<std::string>& names, bool monospace) {
    // The families the system-font back end can load, our Windows face-name aliases included.
    CSystemFontConfig().listFamilies(names, monospace);
}

// Numbers from parameters are read as the ini reader reads them.
int32_t CVarTag::readDecimal(const std::string& text) {
    return CIni::readInt(text);
}

// Bytes are copied unchanged except at "&#". Then an optional x or X picks hex, the digits are
// summed, and one character is added. Example: "&#65;B" gives "AB", and "&#x41;" gives "A". With
// no digits, as in "&#;", the code stays 0 and becomes U+FFFD.
std::string CVarTag::characterReferencesToUtf8(const std::string& source) {
    std::string out;
    out.reserve(source.size());
    size_t pos = 0;
    while (pos < source.size()) {
        // A '&' that is last, or not followed by '#', is copied as plain text.
        if (source[pos] != '&' || pos + 1 >= source.size() || source[pos + 1] != '#') {
            out += source[pos++];
            continue;
        }
        pos += 2;
        bool hex = false;
        if (pos < source.size() && (source[pos] == 'x' || source[pos] == 'X')) {
            hex = true;
            ++pos;
        }
        uint32_t code = 0;
        for (int digit; pos < source.size() && (digit = digitValue(source[pos], hex)) >= 0; ++pos) {
            // Anything past the last code point is as invalid as any other value there.
            code = std::min<uint32_t>(code * (hex ? 16u : 10u) + (uint32_t)digit, 0x110000u);
        }
        appendReferencedCharacter(out, code);
        // The terminator is consumed whatever it is, so "&#65 x" gives "Ax": the space that ended
        // the number is dropped.
        if (pos < source.size()) ++pos; // the byte that ended the number, normally ';'
    }
    return out;
}

// Returns false and leaves crc as it was when the open fails; a nonzero result from open means
// failure. Otherwise the file is read a chunk at a time until read returns 0. An empty file yields
// zlib's start value, 0.
bool CVarTag::fileCrc(const std::shared_ptr<CPackContext>& packs, const std::string& path,
                      const std::string& baseFolder, uint32_t& crc) {
    CTolvanePackFile file(packs);
    file.setBaseFolder(baseFolder);
    if (file.open(path)) return false;
    std::vector<unsigned char> buffer(kCrcChunkSize);
    // crc32 with a null buffer returns zlib's initial value, which the loop then extends piece by
    // piece.
    uLong value = crc32(0L, Z_NULL, 0);
    for (;;) {
        size_t count = file.read(buffer.data(), buffer.size());
        if (count == 0) break;
        value = crc32(value, buffer.data(), (uInt)count);
    }
    file.close();
    crc = (uint32_t)value;
    return true;
}

// Each field is filled in order: year, month, day, hour, minute, second. Its long token is
// replaced if the text holds it; otherwise its short token is. Example with hour 9 and minute 5:
// "hh:mm" gives "09:05" and "h:m" gives "9:5". When a long token is present, a lone short token of
// the same field stays as literal text.
std::string CVarTag::formatFileTime(const std::string& format, int year, int month, int day, int hour,
                                    int minute, int second, int kind) {
    struct Field {
        const char* longToken;
        const char* shortToken;
        int value;
        int shortValue;
    };
    // The short year is year % 100, printed with two digits, so a year ending in 5 shows as "05".
    // Case tells month ("M") from minute ("m").
    const Field fields[] = {
        {"yyyy", "yy", year, year % 100}, {"MM", "M", month, month},   {"dd", "d", day, day},
        {"hh", "h", hour, hour},          {"mm", "m", minute, minute}, {"ss", "s", second, second},
    };
    std::string text = format.empty() ? std::string("yyyy/MM/dd hh:mm:ss") : format;
    char number[16];
    for (const Field& field : fields) {
        if (text.find(field.longToken) != std::string::npos) {
            // The year's long form is unpadded; every other long form has two digits.
            std::snprintf(number, sizeof number, field.longToken[0] == 'y' ? "%d" : "%02d", field.value);
            text = replaceAll(text, field.longToken, number, kind);
        } else {
            std::snprintf(number, sizeof number, field.shortToken[0] == 'y' ? "%02d" : "%d",
                          field.shortValue);
            text = replaceAll(text, field.shortToken, number, kind);
        }
    }
    return text;
}

// The key parameter is treated as secret only on blocks whose system is hmac_sha1_base64. There it
// is the HMAC key.
const STagSecrets& CVarTag::secrets() {
    static const STagSecrets kSecrets{{}, {}, [](const CScriptBlock& block, const std::string& key) {
                                          return key == "key" &&
                                                 block.getParameter("system") == "hmac_sha1_base64";
                                      }};
    return kSecrets;
}

void CVarTag::logError(const CScriptBlock& block, const char* message) {
    // The host's log redacts too; a record that never holds the secret cannot leak it through any sink.
    host.logBlockError(secrets().redact(block), message);
}

// Example: low 1, high 6, r 17 gives width 6, 17 % 6 = 5, result 6. The width is counted in 64
// bits, so low INT32_MIN with high INT32_MAX gives 2^32 and does not overflow. A width of 0
// happens only when high is one below low, and then returns low.
int32_t CVarTag::randomInRange(int32_t r, int32_t low, int32_t high) {
    const int64_t width = (int64_t)high - low + 1;
    if (width == 0) return low;
    // r is never negative, so the truncating remainder lies in 0 .. |width| - 1 for either sign of width.
    return (int32_t)(uint32_t)(uint64_t)(low + (int64_t)r % width);
}

// Without an open frame, writelocal falls back to the store's own variables. Writing to the store
// goes through CTolvaneVariables, so "g." writes mark the globals changed; writing to a frame does
// not touch the store's flag.
void CVarTag::run(const CScriptBlock& block) {
    CTolvaneVariables& store = host.getVariables();
    CVariables* target = &store;
    if (isFlagOn(block, "writelocal")) {
        if (CTolvaneVariables* frame = store.innermostFrame()) target = frame;
    }
    // data wins over system: the name is set to data, and no mode runs even if system is given.
    if (block.hasParameter("data")) {
        target->setString(block.getParameter("name"), block.getParameter("data"));
        return;
    }
    runMode(block.getParameter("system"), block, *target);
}

// Compares mode against each name in turn and returns after the first match. name and source are
// read once here and passed on or used by the simple modes that follow.
void CVarTag::runMode(const std::string& mode, const CScriptBlock& block, CVariables& target) {
    const std::string& name = block.getParameter("name");
    const std::string& source = block.getParameter("source");

    if (mode == "var_exist") return modeVarExist(block, target);
    if (mode == "delete") return target.erase(name);
    // Only name.size is reset to 0. Elements already stored under name.0, name.1 and so on stay.
    if (mode == "array") {
        target.setInt(name + ".size", 0);
        return;
    }
    if (mode == "random") return modeRandom(block, target);
    if (mode == "length") return modeLength(block, target);
    if (mode == "find") {
        // find gives a byte offset, or -1 when the string is absent. An empty "string" parameter
        // matches at 0.
        size_t found = source.find(block.getParameter("string"));
        target.setInt(name, found == std::string::npos ? -1 : (int32_t)std::min<size_t>(found, INT32_MAX));
        return;
    }
    if (mode == "substr") return modeSubstr(block, target);
    if (mode == "implode") return modeImplode(block, target);
    if (mode == "explode") return modeExplode(block, target);
    if (mode == "convert_encoding") return modeConvertEncoding(block, target);
    if (mode == "to_utf8") {
        target.setString(name, sjisToUtf8(source));
        return;
    }
    if (mode == "to_sjis") {
        target.setString(name, utf8ToSjis(source));
        return;
    }
    if (mode == "character_reference_to_utf8") {
        target.setString(name, characterReferencesToUtf8(source));
        return;
    }
    if (mode == "url_encode") {
        target.setString(name, urlEncode(source));
        return;
    }
    if (mode == "url_decode") {
        target.setString(name, urlDecode(source));
        return;
    }
    if (mode == "base64_encode") {
        target.setString(name, base64Encode(source));
        return;
    }
    if (mode == "hmac_sha1_base64") {
        target.setString(name, hmacSha1Base64(block.getParameter("key"), block.getParameter("message")));
        return;
    }
    if (mode == "date") return modeDate(block, target);
    if (mode == "unixtime") {
        // The time is cut to 32 bits when stored.
        target.setInt(name, (int32_t)host.getCurrentTime());
        return;
    }
    if (mode == "os") {
        // Games branch on this answer; they take their usual path on "windows".
        target.setString(name, "windows");
        return;
    }
    if (mode == "screen_width") {
        target.setInt(name, host.getScreenWidth());
        return;
    }
    if (mode == "screen_height") {
        target.setInt(name, host.getScreenHeight());
        return;
    }
    if (mode == "fullscreen") {
        target.setInt(name, host.isFullscreen() ? 1 : 0);
        return;
    }
    if (mode == "minimize") {
        target.setInt(name, host.isMinimized() ? 1 : 0);
        return;
    }
    if (mode == "get_message_layer_width") {
        target.setInt(name, host.getMessageLayerTextWidth());
        return;
    }
    if (mode == "get_message_layer_height") {
        target.setInt(name, host.getMessageLayerTextBottom());
        return;
    }
    if (mode == "get_message_layer_line_width") {
        target.setInt(name, host.getMessageLayerLastLineWidth());
        return;
    }
    if (mode == "get_message_layer_indent_nest") {
        target.setInt(name, host.getMessageLayerIndentDepth());
        return;
    }
    if (mode == "get_message_tags") return modeTagLines(block, target, false);
    if (mode == "get_backlog_size") {
        target.setInt(name, host.getBacklogSize());
        return;
    }
    if (mode == "get_backlog_tags") return modeTagLines(block, target, true);
    if (mode == "get_layer_info") return modeLayerInfo(block, target);
    if (mode == "get_sound_info") return modeSoundInfo(block, target);
    if (mode == "file_exists" || mode == "file_exist") return modeFileExists(block, target);
    if (mode == "file_update_time") return modeFileUpdateTime(block, target);
    if (mode == "file_crc") return modeFileCrc(block, target);
    if (mode == "get_exe_parameter") return modeExeParameter(block, target);
    if (mode == "get_font") return modeFont(block, target);
    if (mode == "is_emote") {
        target.setInt(name, 1);
        return;
    }
    // Any other mode does nothing, silently.
}

// With local on, only the innermost frame is searched, and the answer is 0 outside calls.
// Otherwise store.find looks in that frame and then the own variables. The answer goes to the
// target chosen by run.
void CVarTag::modeVarExist(const CScriptBlock& block, CVariables& target) {
    CTolvaneVariables& store = host.getVariables();
    const std::string& variable = block.getParameter("target");
    bool exists = false;
    if (isFlagOn(block, "local")) {
        CTolvaneVariables* frame = store.innermostFrame();
        exists = frame && frame->find(variable) != nullptr;
    } else {
        exists = store.find(variable) != nullptr;
    }
    target.setInt(block.getParameter("name"), exists ? 1 : 0);
}

void CVarTag::modeRandom(const CScriptBlock& block, CVariables& target) {
    const std::string& name = block.getParameter("name");
    const int32_t r = host.drawRandom();
    // With neither bound given, the host's raw draw is stored as it is.
    if (!block.hasParameter("min") && !block.hasParameter("max")) {
        target.setInt(name, r);
        return;
    }
    // With only one bound given the other reads as 0, as any absent parameter does.
    target.setInt(name, randomInRange(r, readDecimal(block.getParameter("min")),
                                      readDecimal(block.getParameter("max"))));
}

// Mode 0 or none counts bytes, and mode 1 counts characters in the script's character code. Any
// other mode writes nothing.
void CVarTag::modeLength(const CScriptBlock& block, CVariables& target) {
    const std::string& source = block.getParameter("source");
    const std::string& mode = block.getParameter("mode");
    if (mode.empty() || mode == "0")
        target.setInt(block.getParameter("name"), (int32_t)std::min<size_t>(source.size(), INT32_MAX));
    else if (mode == "1")
        target.setInt(block.getParameter("name"), countCharacters(source, host.getScriptCharCode()));
}

// Example: source "abcdef", position 2, length 3 gives "cde" in mode 0. Position 4 with length 3
// adds up to 7, which is more than 6, so an error is logged and nothing is written. The range
// check always uses the byte length, even in mode 1.
void CVarTag::modeSubstr(const CScriptBlock& block, CVariables& target) {
    const std::string& source = block.getParameter("source");
    const int32_t position = readDecimal(block.getParameter("position"));
    const int32_t length = readDecimal(block.getParameter("length"));
    if (position < 0 || length < 0) {
        logError(block, "positionパラメータまたはlengthパラメータに負の値が設定されています。");
        return;
    }
    // Summed in 64 bits: two large values must not wrap round to a small one.
    if ((int64_t)position + (int64_t)length > (int64_t)source.size()) {
        logError(block,
                 "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。");
        return;
    }
    const std::string& mode = block.getParameter("mode");
    if (mode.empty() || mode == "0")
        target.setString(block.getParameter("name"), source.substr((size_t)position, (size_t)length));
    else if (mode == "1")
        target.setString(block.getParameter("name"),
                         substringByCharacters(source, position, length, host.getScriptCharCode()));
}

// Reads source.size and source.0, source.1 and so on through the target, so with writelocal the
// list is looked up through the frame. Example: size 3 with elements a, b, c gives "a,b,c". A size
// of 0 or below writes "".
void CVarTag::modeImplode(const CScriptBlock& block, CVariables& target) {
    if (!block.hasParameter("source")) return;
    const std::string& source = block.getParameter("source");
    const std::string delimiter = block.hasParameter("delimiter") ? block.getParameter("delimiter") : ",";
    const int32_t count = std::min(target.getInt(source + ".size"), kMaxImplodeElements);
    std::string joined;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) joined += delimiter;
        joined += target.getString(source + "." + std::to_string(i));
    }
    target.setString(block.getParameter("name"), joined);
}

// The source text is split into name.0 onward, with name.size set first. An empty result still
// makes one empty element, so size is at least 1. Higher-numbered elements left from an earlier,
// longer list are not erased.
void CVarTag::modeExplode(const CScriptBlock& block, CVariables& target) {
    if (!block.hasParameter("source")) return;
    const std::string delimiter = block.hasParameter("delimiter") ? block.getParameter("delimiter") : ",";
    const std::string escape = block.hasParameter("escape") ? block.getParameter("escape") : "\\";
    std::vector<std::string> parts;
    splitString(block.getParameter("source"), parts, delimiter, escape, host.getScriptCharCode());
    if (parts.empty()) parts.emplace_back();
    const std::string& name = block.getParameter("name");
    target.setInt(name + ".size", (int32_t)std::min<size_t>(parts.size(), INT32_MAX));
    for (size_t i = 0; i < parts.size(); ++i) target.setString(name + "." + std::to_string(i), parts[i]);
}

// to and source are required, and an unknown to name is an error. An absent or unknown from name
// falls back to detecting the source's charset.
void CVarTag::modeConvertEncoding(const CScriptBlock& block, CVariables& target) {
    if (!block.hasParameter("to")) {
        logError(block, "変換先文字コード(to)の指定がありません。");
        return;
    }
    if (!block.hasParameter("source")) {
        logError(block, "変換元(source)の指定がありません。");
        return;
    }
    std::optional<Charset> to = charsetFromName(block.getParameter("to"));
    if (!to) {
        logError(block, "変換先文字コード(to)の指定が不正です。");
        return;
    }
    const std::string& source = block.getParameter("source");
    std::optional<Charset> from = charsetFromName(block.getParameter("from"));
    target.setString(block.getParameter("name"),
                     convertCharset(source, from ? *from : detectCharset(source), *to));
}

// An explicit unixtime is read as a 32-bit decimal. The local time is split into six integer
// fields, name.year through name.second.
void CVarTag::modeDate(const CScriptBlock& block, CVariables& target) {
    const std::time_t time = block.hasParameter("unixtime")
                                 ? (std::time_t)readDecimal(block.getParameter("unixtime"))
                                 : host.getCurrentTime();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    splitLocalTime(time, year, month, day, hour, minute, second);
    const std::string& name = block.getParameter("name");
    target.setInt(name + ".year", year);
    target.setInt(name + ".month", month);
    target.setInt(name + ".day", day);
    target.setInt(name + ".hour", hour);
    target.setInt(name + ".minute", minute);
    target.setInt(name + ".second", second);
}

// A backlog page must lie in 0 .. size - 1. If the page is out of range, or the host fails to give
// the lines, nothing is written. The lines are written before name.size.
void CVarTag::modeTagLines(const CScriptBlock& block, CVariables& target, bool backlog) {
    const bool allFont = isFlagOn(block, "allfont");
    std::vector<std::string> lines;
    if (backlog) {
        const int32_t page = readDecimal(block.getParameter("page"));
        if (page < 0 || page >= host.getBacklogSize()) return;
        if (!host.getBacklogTagLines(page, allFont, lines)) return;
    } else if (!host.getMessageTagLines(block.getParameter("id"), allFont, lines)) {
        return;
    }
    const std::string& name = block.getParameter("name");
    for (size_t i = 0; i < lines.size(); ++i) target.setString(name + "." + std::to_string(i), lines[i]);
    target.setInt(name + ".size", (int32_t)std::min<size_t>(lines.size(), INT32_MAX));
}

// With id, only that layer is written, directly under "name." and with no size. Otherwise every
// layer path is listed. Entries are keyed by index ("name.0.") or, with style=map, by the path
// itself, and each gets an id field plus the host's fields.
void CVarTag::modeLayerInfo(const CScriptBlock& block, CVariables& target) {
    const std::string prefix = block.getParameter("name") + ".";
    if (block.hasParameter("id")) {
        host.writeLayerInfo(target, block.getParameter("id"), prefix);
        return;
    }
    std::vector<std::string> paths;
    host.listLayerPaths(paths);
    const bool map = block.getParameter("style") == "map";
    target.setInt(prefix + "size", (int32_t)std::min<size_t>(paths.size(), INT32_MAX));
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string entry = prefix + (map ? paths[i] : std::to_string(i)) + ".";
        target.setString(entry + "id", paths[i]);
        host.writeLayerInfo(target, paths[i], entry);
    }
}

// With id, an unknown effect writes only name.playing = 0. Without it, the music channel goes
// under "name." and each sound effect under "name.<index>.", with its id.
void CVarTag::modeSoundInfo(const CScriptBlock& block, CVariables& target) {
    const std::string& name = block.getParameter("name");
    auto write = [&target](const std::string& prefix, const IVarTagHost::SoundChannelInfo& info) {
        target.setInt(prefix + "playing", info.playing);
        target.setInt(prefix + "gain", info.gain);
        target.setInt(prefix + "pan", info.pan);
    };
    if (block.hasParameter("id")) {
        IVarTagHost::SoundChannelInfo info;
        if (host.getSoundEffectInfo(block.getParameter("id"), info))
            write(name + ".", info);
        else
            target.setInt(name + ".playing", 0);
        return;
    }
    write(name + ".", host.getMusicInfo());
    const auto effects = host.getSoundEffects();
    target.setInt(name + ".size", (int32_t)std::min<size_t>(effects.size(), INT32_MAX));
    for (size_t i = 0; i < effects.size(); ++i) {
        const std::string entry = name + "." + std::to_string(i) + ".";
        target.setString(entry + "id", effects[i].first);
        write(entry, effects[i].second);
    }
}

void CVarTag::modeFileExists(const CScriptBlock& block, CVariables& target) {
    // The save folder is given to this one open rather than made the working folder, which the surface
    // loader thread shares.
    CTolvanePackFile file(host.getPackContext());
    // An absent or failed SaveDataPath setting gives "" as the base folder.
    if (isFlagOn(block, "save")) file.setBaseFolder(settingString("SaveDataPath"));
    // open returns zero on success, hence the negation. The file is closed at once, since only its
    // existence matters.
    const bool opened = !file.open(block.getParameter("file"));
    if (opened) file.close();
    target.setInt(block.getParameter("name"), opened ? 1 : 0);
}

void CVarTag::modeFileUpdateTime(const CScriptBlock& block, CVariables& target) {
    const int kind = host.getScriptCharCode();
    // Relative names are taken inside the save folder, with the same setting lookup as
    // file_exists.
    const std::string path = pathInFolder(settingString("SaveDataPath"), block.getParameter("file"), kind);
    std::tm local{};
    const std::string& name = block.getParameter("name");
    std::string text;
    // A result of 0 counts as a missing file and gives the noexist text. Otherwise tm_year counts
    // from 1900 and tm_mon from 0, hence the adjustments.
    if (fileTimeSeconds(path, &local, kind) == 0) {
        text = block.getParameter("noexist");
    } else {
        text = formatFileTime(block.getParameter("format"), 1900 + local.tm_year, local.tm_mon + 1,
                              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, kind);
    }
    target.setString(name, text);
    // A "g." result always counts as a change of the globals, even when the text is the one stored.
    if (CTolvaneVariables::isGlobalName(name)) {
        CTolvaneVariables& store = host.getVariables();
        store.setGlobalsChanged(true);
    }
}

void CVarTag::modeFileCrc(const CScriptBlock& block, CVariables& target) {
    uint32_t crc = 0;
    const std::string& name = block.getParameter("name");
    // Opened through the pack context with no base folder. Any failure stores "" rather than
    // leaving the old value.
    if (!fileCrc(host.getPackContext(), block.getParameter("file"), std::string(), crc)) {
        target.setString(name, "");
        return;
    }
    target.setString(name, formatHex(crc, isFlagOn(block, "zerox"), isFlagOn(block, "caps")));
}

// A true result from get, or a throw, ends the mode with nothing written. Otherwise each argument
// key becomes name.key with its value.
void CVarTag::modeExeParameter(const CScriptBlock& block, CVariables& target) {
    CDynamicVariables::StringMap arguments;
    try {
        if (CDynamicVariables::getInstance()->get("ApplicationArguments", arguments)) return;
    } catch (const std::exception&) {
        return;
    }
    const std::string& name = block.getParameter("name");
    for (const auto& entry : arguments) target.setString(name + "." + entry.first, entry.second);
}

// Families are walked in the set's sorted order. Names starting with '@' are kept only when
// vertical is on, and the others only when it is off, so the indices run without gaps from 0 to
// size - 1. Each name is converted to the script's encoding before it is stored.
void CVarTag::modeFont(const CScriptBlock& block, CVariables& target) {
    std::set<std::string> names;
    host.getFontFamilies(names, isFlagOn(block, "monospace"));
    const bool vertical = isFlagOn(block, "vertical");
    const std::string& name = block.getParameter("name");
    int32_t taken = 0;
    for (const std::string& family : names) {
        if ((!family.empty() && family[0] == '@') != vertical) continue;
        target.setString(name + "." + std::to_string(taken), host.utf8ToScriptEncoding(family));
        ++taken;
    }
    target.setInt(name + ".size", taken);
}

} // namespace tolvane
