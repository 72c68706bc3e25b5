#include "core/tolvane_pack_file_factory.h"

#include "core/tolvane_pack_file.h"

namespace tolvane {

std::shared_ptr<CFile> CTolvanePackFileFactory::create() {
    return std::make_shared<CTolvanePackFile>();
}

} // namespace tolvane
