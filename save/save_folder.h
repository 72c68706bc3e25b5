// CSaveFolder: the files of the save folder ("SaveDataPath"), reached by full path so that the process's
// working folder never changes, and only by names that stay inside the folder (slot names come from
// scripts, which may build them from player text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CPackContext;

class CSaveFolder {
public:
    // folder and every name are in the game's character set (kind as the char-code setting); an empty
    // folder is the working folder. With packs, a name that is no file of the folder is looked up in the
    // game's packs too.
    CSaveFolder(std::string folder, int charCodeKind, std::shared_ptr<CPackContext> packs = nullptr);
    // The folder of the "SaveDataPath" setting and the process's char-code kind.
    static CSaveFolder fromSettings(std::shared_ptr<CPackContext> packs = nullptr);

    // True for names that could reach outside the folder (isRefusedSaveFolderName, core/save_folder_name.h).
    static bool isRefusedName(const std::string& name);

    // Replaces the named file whole or not at all (missing folders on the way are made; an existing file or
    // folder spelled in another case is reused). A name refused, or one that leads out of the folder through
    // a symbolic link, writes nothing. The game's save folder is found where it is now
    // (replaceSaveFolderFile, core/writable_places.h). True on failure, with the reason in message.
    // modificationTime, when given, is the new file's time in seconds since the epoch.
    bool writeFile(const std::string& name, const std::vector<uint8_t>& bytes, std::string& message,
                   const std::time_t* modificationTime = nullptr) const;

    // Reads the named file: a loose file of the folder, else a pack entry of that name. True on failure
    // (message says why; empty when the file simply does not exist); files above maxSize are refused
    // unread. The file is read only where it lies in the folder as the writers find it (the game's save
    // folder by openSaveFolder, core/writable_places.h; another where its path leads), judged on the open
    // file: a folder replaced by a link leading out, or a link in it leading out, is refused.
    bool readFile(const std::string& name, size_t maxSize, std::vector<uint8_t>& bytes,
                  std::string& message) const;

    // The file's path on disk for a name that is not refused (whether or not the file exists).
    std::string nativePath(const std::string& name) const;
    const std::string& getFolder() const { return folder; }

private:
    // The folder as the writers find it (the game's save folder as judgedSaveFolder judges it, looked at and
    // never made), spelled as the disk spells it (where it would be when missing). True when there is none
    // (a link on the way leads out), with the reason in message.
    bool findOnDisk(std::string& onDisk, std::string& message) const;

    std::string folder;
    int charCodeKind;
    std::shared_ptr<CPackContext> packs;
};

} // namespace tolvane
