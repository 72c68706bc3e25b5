#include "platform/platform_services.h"

#include "platform/native_module.h"
#include "platform/process_launch.h"
#include "platform/user_folders.h"

#include <fontconfig/fontconfig.h>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace tolvane {

namespace {
// The game folder, which is also the process's working folder after start-up: like the working folder it is
// one per process. Guarded because module calls may come from any thread.
std::mutex moduleFolderMutex;
std::string moduleFolder = ".";
} // namespace

std::string getExecutablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

std::string getSpecialFolderPath(int csidl) {
    return xdgFolderOfCsidl(csidl);
}

bool getOsVersion(int& major, int& minor) {
    major = 10;
    minor = 0;
    return false;
}

void enumFontFamilies(std::set<std::string>& names, bool trueTypeOnly, bool fixedPitchOnly,
                      bool shiftJisOnly) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_SPACING, FC_LANG, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    FcLangSet* japanese = FcLangSetCreate();
    FcLangSetAdd(japanese, reinterpret_cast<const FcChar8*>("ja"));
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        if (trueTypeOnly) {
            FcChar8* format = nullptr;
            if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) continue;
            const std::string kind(reinterpret_cast<const char*>(format));
            if (kind != "TrueType" && kind != "CFF") continue;
        }
        if (fixedPitchOnly) {
            int spacing = FC_PROPORTIONAL;
            if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch || spacing < FC_MONO)
                continue;
        }
        if (shiftJisOnly) {
            FcLangSet* languages = nullptr;
            if (FcPatternGetLangSet(font, FC_LANG, 0, &languages) != FcResultMatch ||
                FcLangSetContains(languages, japanese) == FcFalse)
                continue;
        }
        FcChar8* family = nullptr;
        for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n)
            names.insert(reinterpret_cast<const char*>(family));
    }
    FcLangSetDestroy(japanese);
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
}

bool shellExecute(const std::string& file, const std::string& parameters, bool wait, uint32_t* exitCode) {
    return launchProgram(file, parameters, wait, exitCode);
}

void setNativeModuleFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(moduleFolderMutex);
    moduleFolder = folder;
}

std::string callDllFunction(const std::string& moduleName, const std::string& function,
                            const std::string& argument) {
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(moduleFolderMutex);
        folder = moduleFolder;
    }
    return callNativeFunction(folder, moduleName, function, argument);
}

void splitLocalTime(std::time_t time, int& year, int& month, int& day, int& hour, int& minute, int& second) {
    std::tm local{};
    localtime_r(&time, &local);
    year = 1900 + local.tm_year;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
    second = local.tm_sec;
}

} // namespace tolvane
