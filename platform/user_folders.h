// Where the user's folders are: the special folders that games name by their Windows (CSIDL) numbers, mapped
// to the XDG folders, and the creation of a folder chain such as a save folder.
#pragma once

#include <string>

namespace tolvane {

// CSIDL numbers that have a Linux meaning.
enum : int {
    kCsidlDesktop = 0x00,
    kCsidlPersonal = 0x05, // documents
    kCsidlDesktopDirectory = 0x10,
    kCsidlAppData = 0x1a,      // roaming application data: the XDG config home
    kCsidlLocalAppData = 0x1c, // the XDG data home
    kCsidlCommonAppData = 0x23,
    kCsidlProfile = 0x28,
};

// The folder (UTF-8, no trailing separator) of a CSIDL number; "" for a number without a Linux meaning or
// when the home folder is unknown.
std::string xdgFolderOfCsidl(int csidl);

// Creates every missing folder of a native path (UTF-8, '/' separators) with mode 0700 for new ones. True on
// failure (a part exists as a file, or no right to create).
bool createFolderChain(const std::string& path);

} // namespace tolvane
