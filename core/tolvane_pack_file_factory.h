// CTolvanePackFileFactory: the stage's factory; its files come from loose files or packs and resolve
// aliases, all through the one pack context it was made with.
#pragma once

#include "core/file_factory.h"

namespace tolvane {

class CPackContext;

class CTolvanePackFileFactory : public CFileFactory {
public:
    // Without a context the factory makes one of its own.
    explicit CTolvanePackFileFactory(std::shared_ptr<CPackContext> context = nullptr);

    std::shared_ptr<CFile> create() override;
    const std::shared_ptr<CPackContext>& getContext() const { return context; }

private:
    std::shared_ptr<CPackContext> context;
};

} // namespace tolvane
