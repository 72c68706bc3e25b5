// System variables ("s.") that the engine sets at start-up and couples to the sound managers, and the text
// conversions between UTF-8 and the script encoding at the platform boundary.
#include "script/system_variables.h"
#include "core/char_code.h"
#include "core/charset.h"
#include "core/dynamic_variables.h"
#include "script/i_engine_input.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_stage.h"
#include "script/i_sound_manager.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"

#include <iterator>
#include <string>
#include <vector>

namespace tolvane {

namespace {

const char* const kCopyright =
    "Tolvane Framework\n"
    "Copyright (C) The Tolvane developers.\n"
    "\n"
    "This program uses the following libraries:\n"
    "zlib, Copyright (C) Jean-loup Gailly and Mark Adler.\n"
    "libpng, Copyright (C) the PNG Reference Library Authors.\n"
    "libjpeg-turbo, Copyright (C) the libjpeg-turbo Project and the Independent JPEG Group.\n"
    "libogg, libvorbis and libtheora, Copyright (C) Xiph.Org Foundation.\n"
    "FreeType, Copyright (C) The FreeType Project (www.freetype.org).\n"
    "Lua 5.1, Copyright (C) Lua.org, PUC-Rio.\n"
    "LuaSocket, Copyright (C) Diego Nehab.\n"
    "Boost, distributed under the Boost Software License, Version 1.0.\n"
    "SDL2, Copyright (C) Sam Lantinga.\n";

const char* const kRemovedPlatformVariables[] = {
    "s.lp64",
    "s.llp64",
    "s.arm64ec",
    "s.iphonemodel",
    "s.iphoneversion",
    "s.iphonelanguage",
    "s.iphone64",
    "s.androidmodel",
    "s.androidversion",
    "s.versioncode",
    "s.versionname",
    "s.status.screendirection",
    "s.status.screendirectionprevious",
    "s.status.statusbar",
    "s.enterbuttonassign",
    "s.macosmodel",
    "s.macosversion",
};

} // namespace

void CTolvane::initSystemVariables() {
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    variables->setInt("s.engineversion", 3201);
    variables->setString("s.builddate", "Sun Apr 14 04:07:57 2024");
    variables->setInt("s.minimumsupportversion", 1103);
    variables->setInt("s.savedataversion", 1003);
    variables->setString("s.datapath", settings->getString("GameDataPath"));
    variables->setString("s.savepath", settings->getString("SaveDataPath"));
    variables->setString("s.copyright", kCopyright);
    variables->setInt("s.status.automode", 0);
    variables->setInt("s.status.commandskip", 0);
    variables->setInt("s.status.controlskip", 0);
    variables->setInt("s.status.alreadyread", 0);
    variables->setInt("s.status.avoid", 0);
    // Games written for Windows take their usual path on this version.
    variables->setString("s.windowsversion", "10.0");
    variables->setInt("s.windowstouch", services.input && services.input->isTouchAvailable() ? 1 : 0);
    variables->setInt("s.status.windowbutton", 0);
    // The software renderer has no feature level: 0.
    variables->setInt("s.windowsfeaturelevel", services.stage ? services.stage->getFeatureLevel() : 0);
    eraseOtherPlatformVariables(*variables);
}

void eraseOtherPlatformVariables(CVariables& variables) {
    // One by one, each name would walk every variable: a global data file at the variable bound made that
    // seconds of start-up.
    variables.eraseEach(
        std::vector<std::string>(std::begin(kRemovedPlatformVariables), std::end(kRemovedPlatformVariables)));
}

void CTolvane::updateSoundVariables() {
    if (services.sound) services.sound->updateVolumes(*variables);
}

std::string CTolvane::utf8ToScriptEncoding(const std::string& text) const {
    return scriptEncoding == kCharCodeShiftJis ? utf8ToSjis(text) : text;
}

std::string CTolvane::scriptEncodingToUtf8(const std::string& text) const {
    return scriptEncoding == kCharCodeShiftJis ? sjisToUtf8(text) : text;
}

void CTolvane::setVariableFromUtf8(const std::string& name, const std::string& text) {
    variables->setString(name, utf8ToScriptEncoding(text));
}

} // namespace tolvane
