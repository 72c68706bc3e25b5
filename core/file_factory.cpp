/*
 * Creates a closed disk CFile, with an empty base folder and the current kind.
 */
#include "core/file_factory.h"

namespace tolvane {

std::shared_ptr<CFile> CFileFactory::create() {
    return std::make_shared<CFile>();
}

} // namespace tolvane
