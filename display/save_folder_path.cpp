#include "display/save_folder_path.h"

#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "core/file_operations.h"
#include "graphics/png.h"

#include <cstdio>

namespace tolvane {
namespace {

// Most screenshots and layer images fit at once; the writer grows the block when not.
constexpr uint32_t kPngInitialCapacity = 102400;

} // namespace

bool resolveSaveFolderPath(const std::string& name, std::string& path) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    if (name.size() >= 2 && name[1] == ':') return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    const std::string folder = CDynamicVariables::getInstance()->getString("SaveDataPath");
    if (folder.empty())
        path = name;
    else if (folder.back() == '/' || folder.back() == '\\')
        path = folder + name;
    else
        path = folder + "/" + name;
    return false;
}

bool writePngFile(const std::string& path, const std::shared_ptr<ISurface>& surface) {
    SPngBuffer buffer;
    buffer.data = new uint8_t[kPngInitialCapacity];
    buffer.capacity = kPngInitialCapacity;
    // The writer replaces (and frees) the array as it grows; the last one is ours.
    bool failed = CPng().save(surface, buffer, -1);
    const std::unique_ptr<uint8_t[]> owner(buffer.data);
    if (failed) return true;
    std::FILE* stream = nullptr;
    if (createFileWithFolders(path, &stream, CharCodeKind)) return true;
    failed = std::fwrite(buffer.data, 1, buffer.size, stream) != buffer.size;
    return std::fclose(stream) != 0 || failed;
}

} // namespace tolvane
