// CVarTag: the var tag, the scripts' general tool for variables. The plain form stores a text; the
// "system" form runs one of the modes (strings, arrays, random numbers, dates, encodings, file and engine
// queries) and writes its results into the target store. The engine reaches it through IVarTagHost, whose
// defaults answer as the subsystems do while they are empty.
#pragma once

#include "script/script_block.h"
#include "script/secret_parameters.h"

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace tolvane {

class CPackContext;
class CTolvaneVariables;
class CVariables;

// What the var tag asks of the engine. Only the variables, the random source and the log are required.
class IVarTagHost {
public:
    // What a sound channel reports; the defaults are those of a channel id no manager knows.
    struct SoundChannelInfo {
        int32_t playing = 0;
        int32_t gain = -1;
        int32_t pan = 0;
    };

    virtual ~IVarTagHost() = default;

    virtual CTolvaneVariables& getVariables() = 0;
    // The engine's random generator reduced to 0 .. 65535.
    virtual int32_t drawRandom() = 0;
    // An error line (level 1) with the tag record in front; message is UTF-8.
    virtual void logBlockError(const CScriptBlock& block, const char* message) = 0;

    // The character code scripts are written in.
    virtual int getScriptCharCode();
    // Seconds since 1970 (UTC).
    virtual std::time_t getCurrentTime();
    // A text from UTF-8 into the script's character code.
    virtual std::string utf8ToScriptEncoding(const std::string& text);

    // The stage and the main window.
    virtual int32_t getScreenWidth() { return 0; }
    virtual int32_t getScreenHeight() { return 0; }
    virtual bool isFullscreen() { return false; }
    virtual bool isMinimized() { return false; }

    // The current message layer; no layer answers 0.
    virtual int32_t getMessageLayerTextWidth() { return 0; }
    virtual int32_t getMessageLayerTextBottom() { return 0; }
    virtual int32_t getMessageLayerLastLineWidth() { return 0; }
    virtual int32_t getMessageLayerIndentDepth() { return 0; }
    // The recorded tags of a message layer as lines (font records first when allFont); false when the save
    // data keeps no records for it.
    virtual bool getMessageTagLines(const std::string& /*layer*/, bool /*allFont*/,
                                    std::vector<std::string>& /*lines*/) {
        return false;
    }
    virtual int32_t getBacklogSize() { return 0; }
    // The same for a backlog page; false for a page that does not exist.
    virtual bool getBacklogTagLines(int32_t /*page*/, bool /*allFont*/, std::vector<std::string>& /*lines*/) {
        return false;
    }

    // Writes the properties of the layer at the dotted path (its edit page) under prefix into target;
    // false when there is no such layer.
    virtual bool writeLayerInfo(CVariables& /*target*/, const std::string& /*path*/,
                                const std::string& /*prefix*/) {
        return false;
    }
    // The dotted paths of every layer below the root: depth first, a group before its children, siblings
    // in name order.
    virtual void listLayerPaths(std::vector<std::string>& /*paths*/) {}

    // Sound: the music channel, one effect by id (false when the id is not in the effect table) and the
    // whole effect table in its order.
    virtual SoundChannelInfo getMusicInfo() { return {}; }
    virtual bool getSoundEffectInfo(const std::string& /*id*/, SoundChannelInfo& /*info*/) { return false; }
    virtual std::vector<std::pair<std::string, SoundChannelInfo>> getSoundEffects() { return {}; }

    // Installed font families in UTF-8 (fixed-pitch ones only when monospace), with the Windows face names
    // that installed families stand in for.
    virtual void getFontFamilies(std::set<std::string>& names, bool monospace);

    // The game's packs, which file queries look through. By default a new context over the working folder.
    virtual std::shared_ptr<CPackContext> getPackContext();
};

class CVarTag {
public:
    explicit CVarTag(IVarTagHost& host) : host(host) {}

    // Runs one var tag. Parameter values arrive already expanded.
    void run(const CScriptBlock& block);

    // The tag's secret parameters: the key of a signature.
    static const STagSecrets& secrets();

    // Numeric character references (&#N; and &#xN;) replaced by their UTF-8 form; a reference to 0, a
    // surrogate or a value past U+10FFFF becomes U+FFFD.
    static std::string characterReferencesToUtf8(const std::string& source);
    // A parameter read as a decimal integer the way scripts expect (leading blanks, a sign, digits up to
    // the first other byte; 0 when there are none); values past the 32-bit range saturate.
    static int32_t readDecimal(const std::string& text);
    // The standard reflected CRC-32 of a whole file read in chunks; false when it cannot be opened.
    static bool fileCrc(const std::shared_ptr<CPackContext>& packs, const std::string& path,
                        const std::string& baseFolder, uint32_t& crc);
    // low + r % (high - low + 1) with the width in 64 bits: the empty range high == low - 1 gives low, and
    // no range, however wide, can trap.
    static int32_t randomInRange(int32_t r, int32_t low, int32_t high);
    // The modification-time format with its tokens replaced (see the file_update_time mode).
    static std::string formatFileTime(const std::string& format, int year, int month, int day, int hour,
                                      int minute, int second, int kind);

private:
    void runMode(const std::string& mode, const CScriptBlock& block, CVariables& target);
    void logError(const CScriptBlock& block, const char* message);

    void modeVarExist(const CScriptBlock& block, CVariables& target);
    void modeRandom(const CScriptBlock& block, CVariables& target);
    void modeLength(const CScriptBlock& block, CVariables& target);
    void modeSubstr(const CScriptBlock& block, CVariables& target);
    void modeImplode(const CScriptBlock& block, CVariables& target);
    void modeExplode(const CScriptBlock& block, CVariables& target);
    void modeConvertEncoding(const CScriptBlock& block, CVariables& target);
    void modeDate(const CScriptBlock& block, CVariables& target);
    void modeTagLines(const CScriptBlock& block, CVariables& target, bool backlog);
    void modeLayerInfo(const CScriptBlock& block, CVariables& target);
    void modeSoundInfo(const CScriptBlock& block, CVariables& target);
    void modeFileExists(const CScriptBlock& block, CVariables& target);
    void modeFileUpdateTime(const CScriptBlock& block, CVariables& target);
    void modeFileCrc(const CScriptBlock& block, CVariables& target);
    void modeExeParameter(const CScriptBlock& block, CVariables& target);
    void modeFont(const CScriptBlock& block, CVariables& target);

    IVarTagHost& host;
};

} // namespace tolvane
