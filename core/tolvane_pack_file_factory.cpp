/*
 * Makes pack files that all share the factory's one pack context.
 */
#include "core/tolvane_pack_file_factory.h"

#include "core/pack_context.h"
#include "core/tolvane_pack_file.h"

namespace tolvane {

// A null context is replaced here, so create never hands a file a null context.
CTolvanePackFileFactory::CTolvanePackFileFactory(std::shared_ptr<CPackContext> context)
    : context(context ? std::move(context) : std::make_shared<CPackContext>()) {}

std::shared_ptr<CFile> CTolvanePackFileFactory::create() {
    return std::make_shared<CTolvanePackFile>(context);
}

} // namespace tolvane
