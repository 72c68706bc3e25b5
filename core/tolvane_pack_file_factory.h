// CTolvanePackFileFactory: the stage's factory; its files come from loose files or packs and resolve
// aliases.
#pragma once

#include "core/file_factory.h"

namespace tolvane {

class CTolvanePackFileFactory : public CFileFactory {
public:
    std::shared_ptr<CFile> create() override;
};

} // namespace tolvane
