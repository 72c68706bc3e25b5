#include "core/tolvane_pack_file.h"

#include "core/game_path.h"
#include "core/pack_context.h"

namespace tolvane {

std::shared_ptr<CFile> CTolvanePackFile::clone(bool copyState) const {
    auto copy = std::make_shared<CTolvanePackFile>(context);
    copy->setBaseFolder(getBaseFolder());
    if (copyState) copyPackStateTo(*copy);
    return copy;
}

bool CTolvanePackFile::open(const std::string& path) {
    if (path.empty() || path[0] != ':') return CPackFile::open(path);
    // A separator ends the name: a character of its own, never the trail byte of one ("ソ").
    size_t end = findPathSeparator(path, 1, getCharCodeKind());
    if (end == std::string::npos) end = path.size();
    std::string alias = path.substr(1, end - 1);
    std::string base;
    if (alias.empty() || !context->findMagicPath(alias, base)) {
        close();
        return true;
    }
    return CPackFile::open(base + path.substr(end));
}

} // namespace tolvane
