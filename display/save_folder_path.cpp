#include "display/save_folder_path.h"

#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "core/file_replacement.h"
#include "core/file_system.h"
#include "core/save_folder_name.h"
#include "core/writable_places.h"
#include "graphics/png.h"

namespace tolvane {
namespace {

// Most screenshots and layer images fit at once; the writer grows the block when not.
constexpr uint32_t kPngInitialCapacity = 102400;

} // namespace

bool isRefusedSaveFolderPicture(const std::string& name) {
    if (isRefusedSaveFolderName(name)) return true;
    // Judged where it leads too: the game may ship the save folder (its own folder by default) with
    // symbolic links in it. A save folder that cannot be found is the write's failure, with its reason.
    const std::string saveFolder = judgedSaveFolder();
    if (saveFolder.empty()) return false;
    const std::string path =
        (saveFolder == "/" ? saveFolder : saveFolder + "/") + toNativePath(name, CharCodeKind);
    return !isNativePathWithin(path, saveFolder);
}

bool writePngFile(const std::string& name, const std::shared_ptr<ISurface>& surface, std::string& message) {
    SPngBuffer buffer;
    buffer.data = new uint8_t[kPngInitialCapacity];
    buffer.capacity = kPngInitialCapacity;
    // The writer replaces (and frees) the array as it grows; the last one is ours.
    const bool failed = CPng().save(surface, buffer, -1);
    const std::unique_ptr<uint8_t[]> owner(buffer.data);
    if (failed) {
        message = "the picture could not be encoded";
        return true;
    }
    // A picture of that name stays whole until the new one is: a crash never leaves half a PNG. Written where
    // the save folder is now, as every file of the save folder is.
    return replaceSaveFolderFile(toNativePath(name, CharCodeKind), buffer.data, buffer.size, message);
}

} // namespace tolvane
