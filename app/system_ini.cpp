/*
 * Loads the game's settings. loadSystemIni first writes defaults into the shared settings store,
 * then reads "system.ini" through the packs and lets its WINDOWS section override each key listed
 * in kIniKeys, and last sets the global character set from CHARSET. Each key falls back to what
 * the store already holds, so a key missing from the file keeps that value.
 */
#include "app/system_ini.h"

#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "core/ini.h"
#include "core/tolvane_pack_file.h"

#include <vector>

namespace tolvane {

namespace {

enum class Kind { Int, Bool, Text };

// Ties a key of the file to the setting it fills and the type it is read as.
struct SIniKey {
    const char* key;
    const char* setting;
    Kind kind;
};

// In the order they are applied.
const SIniKey kIniKeys[] = {
    {"WIDTH", "ini.Width", Kind::Int},
    {"HEIGHT", "ini.Height", Kind::Int},
    {"SIDECUT", "ini.SideCut", Kind::Bool},
    {"SIDE_PICTURE", "ini.SidePicture", Kind::Text},
    {"SURFACE_CACHE_SIZE", "ini.SurfaceCacheSize", Kind::Int},
    {"FONT_CACHE_SIZE", "ini.FontCacheSize", Kind::Int},
    {"POWER_SAVING", "ini.PowerSaving", Kind::Int},
    {"BOOT", "ini.Boot", Kind::Text},
    {"CHARSET", "ini.Charset", Kind::Text},
    {"NO_SAVE", "ini.NoSave", Kind::Bool},
    {"DEBUG_MODE", "ini.DebugMode", Kind::Int},
    {"DEBUG_LEVEL", "ini.DebugLevel", Kind::Int},
    {"SCREEN_SAVER", "ini.ScreenSaver", Kind::Bool},
    {"SCREEN_SAVER_TITLE", "ini.ScreenSaverTitle", Kind::Text},
    {"SAVEPATH", "ini.SavePath", Kind::Text},
    {"SAVEPATH_CSIDL", "ini.SavePathCSIDL", Kind::Int},
    {"FRAMELESS", "ini.Frameless", Kind::Bool},
    {"RESIZABLE", "ini.Resizable", Kind::Bool},
    {"FIXED_ASPECT_RATIO", "ini.FixedAspectRatio", Kind::Bool},
    {"FORCE_SOFTWARE_RENDER", "ini.ForceSoftwareRender", Kind::Bool},
    {"PREVENT_MULTIPLE_PROCESS", "ini.PreventMultipleProcess", Kind::Text},
    {"LUA_MEMORY_LIMIT", "ini.LuaMemoryLimit", Kind::Int},
};

// Larger files are not settings files: reading stops there rather than taking the memory.
constexpr int64_t kMaxSystemIniBytes = 1 << 20;

// Runs before the file is read so that applyIniSection's fallbacks find these values.
void storeDefaults(CDynamicVariables& store) {
    store.setInt("ini.Width", 800);
    store.setInt("ini.Height", 600);
    store.setBool("ini.SideCut", false);
    store.setString("ini.SidePicture", "");
    store.setInt("ini.SurfaceCacheSize", 0);
    store.setInt("ini.PowerSaving", 0);
    store.setString("ini.Boot", "main.iet");
    store.setString("ini.Charset", "SHIFT_JIS");
    store.setBool("ini.NoSave", false);
    store.setInt("ini.DebugMode", 0);
    store.setInt("ini.DebugLevel", 0);
    store.setBool("ini.ScreenSaver", false);
    store.setString("ini.ScreenSaverTitle", "");
    store.setString("ini.SavePath", "");
    store.setInt("ini.SavePathCSIDL", -1);
    store.setBool("ini.Frameless", false);
    store.setBool("ini.Resizable", false);
    store.setBool("ini.FixedAspectRatio", false);
    store.setBool("ini.ForceSoftwareRender", false);
    store.setString("ini.PreventMultipleProcess", "");
    store.setInt("ini.LuaMemoryLimit", 1024);
}

} // namespace

void applyIniSection(CDynamicVariables& store, const std::string& section, const CIni& ini) {
    for (const SIniKey& entry : kIniKeys) {
        switch (entry.kind) {
        case Kind::Int:
            // The store's current value is the fallback, so a key absent from the section leaves
            // the setting unchanged.
            store.setInt(entry.setting, ini.getInt(section, entry.key, store.getInt(entry.setting)));
            break;
        case Kind::Bool:
            store.setBool(entry.setting, ini.getBool(section, entry.key, store.getBool(entry.setting)));
            break;
        case Kind::Text: {
            std::string value = ini.getString(section, entry.key, store.getString(entry.setting));
            // CHARSET is upper-cased in the file's own character set, so a lower-case "utf-8"
            // still matches in charCodeKindOfCharset.
            if (std::string(entry.key) == "CHARSET") value = toUpperCase(value, ini.getCharCodeKind());
            store.setString(entry.setting, value);
            break;
        }
        }
    }
}

int charCodeKindOfCharset(const std::string& charset) {
    // Any other name, including an empty or unknown one, gives Shift_JIS.
    return charset == "UTF-8" ? kCharCodeUtf8 : kCharCodeShiftJis;
}

void loadSystemIni(const std::shared_ptr<CPackContext>& packs) {
    CDynamicVariables& store = *CDynamicVariables::getInstance();
    storeDefaults(store);
    CTolvanePackFile file(packs);
    // A false from open means the file opened; otherwise only the defaults apply.
    if (!file.open("system.ini")) {
        const int64_t size = file.getSize();
        // A negative size or one over 1 MiB skips the file.
        if (size >= 0 && size <= kMaxSystemIniBytes) {
            std::vector<char> text(size_t(size) + 1, '\0');
            // The buffer is cut to the bytes actually read plus one and that last byte is zero, so
            // parse gets a terminated text even after a short read.
            text.resize(file.read(text.data(), size_t(size)) + 1, '\0');
            text.back() = '\0';
            CIni ini;
            ini.parse(text.data());
            applyIniSection(store, "WINDOWS", ini);
        }
        file.close();
    }
    // Set after the file is applied, so the global character set follows the file's CHARSET or the
    // SHIFT_JIS default.
    CharCodeKind = charCodeKindOfCharset(store.getString("ini.Charset"));
}

} // namespace tolvane
