// CTolvanePackFile: the engine's file class, a CPackFile that also understands script-defined aliases:
// ":name/rest" opens the base path registered for name followed by "/rest".
#pragma once

#include "core/pack_file.h"

#include <map>
#include <string>

namespace tolvane {

class CTolvanePackFile : public CPackFile {
public:
    CTolvanePackFile() = default;

    // Kept so that a clone is of the receiver's class and resolves aliases too.
    std::shared_ptr<CFile> clone(bool copyState) const override;
    bool open(const std::string& path) override;
};

// The alias table (set by scripts through the script API). Guarded by packMutex, because the surface loader
// thread resolves aliases too. A non-empty base adds or replaces the alias; an empty one removes it.
void setMagicPath(const std::string& name, const std::string& basePath);
// The base path of name; false when the alias is unknown.
bool findMagicPath(const std::string& name, std::string& basePath);
// A copy of the whole table, for listing.
std::map<std::string, std::string> copyMagicPathTable();
void clearMagicPathTable();

} // namespace tolvane
