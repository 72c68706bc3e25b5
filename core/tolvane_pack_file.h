// CTolvanePackFile: the engine's file class, a CPackFile that also understands script-defined aliases:
// ":name/rest" opens the base path registered for name in its context followed by "/rest".
#pragma once

#include "core/pack_file.h"

#include <string>

namespace tolvane {

class CTolvanePackFile : public CPackFile {
public:
    explicit CTolvanePackFile(std::shared_ptr<CPackContext> context) : CPackFile(std::move(context)) {}

    // Kept so that a clone is of the receiver's class and resolves aliases too.
    std::shared_ptr<CFile> clone(bool copyState) const override;
    bool open(const std::string& path) override;
};

} // namespace tolvane
