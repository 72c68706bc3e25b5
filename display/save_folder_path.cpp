#include "display/save_folder_path.h"

#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "core/file_replacement.h"
#include "core/file_system.h"
#include "core/game_path.h"
#include "core/save_folder_name.h"
#include "core/writable_places.h"
#include "graphics/png.h"

namespace tolvane {
namespace {

// Most screenshots and layer images fit at once; the writer grows the block when not.
constexpr uint32_t kPngInitialCapacity = 102400;

} // namespace

bool resolveSaveFolderPath(const std::string& name, std::string& path) {
    if (isRefusedSaveFolderName(name)) return true;
    const std::string folder = CDynamicVariables::getInstance()->getString("SaveDataPath");
    path = joinGamePath(folder, name, CharCodeKind);
    // Judged where it leads too: the game may ship the save folder (its own folder by default) with
    // symbolic links in it. The folder is the one held since start-up, wherever its path leads now.
    const std::string saveFolder = judgedSaveFolder();
    return saveFolder.empty() || !isNativePathWithin(toNativePath(path, CharCodeKind), saveFolder);
}

bool writePngFile(const std::string& path, const std::shared_ptr<ISurface>& surface) {
    SPngBuffer buffer;
    buffer.data = new uint8_t[kPngInitialCapacity];
    buffer.capacity = kPngInitialCapacity;
    // The writer replaces (and frees) the array as it grows; the last one is ours.
    const bool failed = CPng().save(surface, buffer, -1);
    const std::unique_ptr<uint8_t[]> owner(buffer.data);
    if (failed) return true;
    // A picture of that name stays whole until the new one is: a crash never leaves half a PNG.
    std::string target;
    if (prepareNativeTarget(
            toNativePath(path, CharCodeKind), target,
            [](int parent, const std::string& name) { return mayMakeFolder(parent, name, false); }))
        return true;
    // Judged again where the file is made: the folder may have become a link since the path was looked at.
    const std::string saveFolder = judgedSaveFolder();
    std::string message;
    return saveFolder.empty() ||
           replaceFileContentsWithin(saveFolder, target, buffer.data, buffer.size, message);
}

} // namespace tolvane
