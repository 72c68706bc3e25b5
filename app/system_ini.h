// "system.ini": the game's settings of the section [WINDOWS], stored as "ini.*" settings over their defaults,
// and the character set they choose for the whole process.
#pragma once

#include <memory>
#include <string>

namespace tolvane {

class CDynamicVariables;
class CPackContext;
class CIni;

// Stores every setting of the table from the ini's section, each key's current setting as the default.
void applyIniSection(CDynamicVariables& store, const std::string& section, const CIni& ini);

// Stores the defaults, applies the section "WINDOWS" of "system.ini" when it opens (loose or from the
// game's packs), then sets CharCodeKind from "ini.Charset". A missing file leaves the defaults.
void loadSystemIni(const std::shared_ptr<CPackContext>& packs);

// The character-code kind of a stored CHARSET value: UTF-8 only for exactly "UTF-8", Shift-JIS otherwise.
int charCodeKindOfCharset(const std::string& charset);

} // namespace tolvane
