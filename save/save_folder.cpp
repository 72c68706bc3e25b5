#include "save/save_folder.h"

#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "core/file_replacement.h"
#include "core/file_system.h"
#include "core/game_data_name.h"
#include "core/pack_file.h"
#include "core/save_folder_name.h"
#include "core/writable_places.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tolvane {

CSaveFolder::CSaveFolder(std::string folder, int charCodeKind, std::shared_ptr<CPackContext> packs)
    : folder(std::move(folder)), charCodeKind(charCodeKind), packs(std::move(packs)) {}

CSaveFolder CSaveFolder::fromSettings(std::shared_ptr<CPackContext> packs) {
    return CSaveFolder(CDynamicVariables::getInstance()->getString("SaveDataPath"), CharCodeKind,
                       std::move(packs));
}

bool CSaveFolder::isRefusedName(const std::string& name) {
    return isRefusedSaveFolderName(name);
}

std::string CSaveFolder::nativePath(const std::string& name) const {
    const std::string base = folder.empty() ? "." : folder;
    return toNativePathIn(base, name, charCodeKind);
}

bool CSaveFolder::findOnDisk(std::string& onDisk, std::string& message) const {
    // Looked at, never made: a folder not there holds nothing to read.
    if (folder == CDynamicVariables::getInstance()->getString("SaveDataPath")) {
        onDisk = judgedSaveFolder(ESaveFolderMissing::kLeave, &message);
        return onDisk.empty();
    }
    onDisk = resolveNativeFileIdentity(nativePath("."));
    if (onDisk.empty()) message = "the save folder leads nowhere";
    return onDisk.empty();
}

bool CSaveFolder::writeFile(const std::string& name, const std::vector<uint8_t>& bytes, std::string& message,
                            const std::time_t* modificationTime) const {
    if (isRefusedName(name)) {
        message = "refused save file name \"" + name + "\": it would reach outside the save folder";
        return true;
    }
    const std::string nativeName = toNativePath(name, charCodeKind);
    // The game's save folder is judged where it is now, found from its base (replaceSaveFolderFile); another
    // folder where its path leads.
    if (folder == CDynamicVariables::getInstance()->getString("SaveDataPath")) {
        return replaceSaveFolderFile(nativeName, bytes.data(), bytes.size(), message, modificationTime);
    }
    std::string onDisk;
    if (findOnDisk(onDisk, message)) {
        message = "refused save file name \"" + name + "\": " + message;
        return true;
    }
    return replaceFileBelow(onDisk, nativeName, bytes.data(), bytes.size(), message, modificationTime);
}

bool CSaveFolder::readFile(const std::string& name, size_t maxSize, std::vector<uint8_t>& bytes,
                           std::string& message) const {
    message.clear();
    if (isRefusedName(name)) {
        message = "refused save file name \"" + name + "\": it would reach outside the save folder";
        return true;
    }
    // CPackFile, not the engine's file class: script aliases (":name/...") must not lead a save name
    // elsewhere.
    std::unique_ptr<CFile> file = packs ? std::make_unique<CPackFile>(packs) : std::make_unique<CFile>();
    file->setCharCodeKind(charCodeKind);
    file->setBaseFolder(folder);
    if (file->open(name)) return true;
    // Read as the writers find the folder, judged where the opened file is on disk: a save folder replaced by
    // a link that leads out, or a link in it, reads nothing from elsewhere. The game's packs are its own.
    if (!isRootPackEntry(*file)) {
        std::string onDisk;
        if (findOnDisk(onDisk, message)) return true;
        if (!isOpenFileWithin(file->getDescriptor(), onDisk)) {
            message = name + " leads outside the save folder " + onDisk;
            return true;
        }
    }
    const int64_t size = file->getSize();
    if (size < 0) {
        message = "cannot read the size of " + name;
        return true;
    }
    if (static_cast<uint64_t>(size) > maxSize) {
        message = name + " is too large to be a save file (" + std::to_string(size) + " bytes)";
        return true;
    }
    std::vector<uint8_t> content(static_cast<size_t>(size));
    if (size > 0 && file->read(content.data(), content.size()) != content.size()) {
        message = "cannot read " + name;
        return true;
    }
    bytes = std::move(content);
    return false;
}

} // namespace tolvane
