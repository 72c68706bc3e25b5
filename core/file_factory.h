// CFileFactory: hands out closed file objects of one class, so a loader opens every name the same way
// without knowing whether packs are involved.
#pragma once

#include "core/file.h"

#include <memory>

namespace tolvane {

class CFileFactory {
public:
    virtual ~CFileFactory() = default;
    virtual std::shared_ptr<CFile> create();
};

} // namespace tolvane
