/*
 * Builds the name of an intro's looping partner by replacing a trailing "_a" in the base name with
 * "_b", and opens that file as a new sound through a clone of the given file.
 */
#include "sound/follow_on.h"

#include "core/file.h"
#include "core/file_name.h"
#include "sound/sound.h"

namespace tolvane {

std::string followOnPath(const std::string& path) {
    CFileName name(path);
    const std::string base = name.getPathWithoutExtension();
    if (base.size() < 2 || base.compare(base.size() - 2, 2, "_a") != 0) return std::string();
    return base.substr(0, base.size() - 2) + "_b." + name.getExtension();
}

std::shared_ptr<ISound> openFollowOn(const CFile& file,
                                     const std::function<std::shared_ptr<ISound>()>& makeSound) {
    const std::string path = followOnPath(file.getPath());
    if (path.empty()) return nullptr;
    std::shared_ptr<CFile> partner = file.clone(false);
    // Both opens return true on failure, so a missing or unreadable partner gives nullptr, as does
    // an unreadable sound.
    if (!partner || partner->open(path)) return nullptr;
    std::shared_ptr<ISound> sound = makeSound();
    if (sound->open(partner)) return nullptr;
    return sound;
}

} // namespace tolvane
