// The POSIX side of the file layer: game paths (bytes in the game's character set, '\' separators) become
// UTF-8 paths, and names that a game written for Windows spells in another case are still found.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace tolvane {

// Converts a game path to a POSIX path in UTF-8. A '\' becomes '/' only where it starts a character, since
// 0x5C is also a Shift-JIS trail byte; kinds 0 and 1 are converted from code page 932 and EUC-JP (a
// character that cannot be converted becomes '?'), kind 2 and unknown kinds pass through.
std::string toNativePath(const std::string& path, int kind);

// The native path for a game path looked up relative to folder (a game path too) instead of the working
// folder; folder is ignored when empty or when the path is absolute.
std::string toNativePathIn(const std::string& folder, const std::string& path, int kind);

// Finds an existing file or folder: the exact name first, then each folder level matched without regard to
// case. Listings are cached per folder and read again when the folder changes, so files added later are
// found. False when nothing matches.
bool resolveNativePath(const std::string& path, std::string& resolved);

// Opens an existing regular file for reading ("rb") through resolveNativePath. The name actually opened
// goes to *opened when given. Only regular files open (see openRegularFileForRead). nullptr on failure.
std::FILE* openNativeFileForRead(const std::string& path, std::string* opened = nullptr);

// Opens the file at a native path, taken as it is spelled, for reading ("rb") when it is a regular file.
// Anything else (a folder, a FIFO, a device, a socket) is refused without blocking: game data is files, and
// opening a FIFO waits for a writer for good while a device may never end. nullptr on failure.
std::FILE* openRegularFileForRead(const std::string& nativePath);

// Opens a file for writing in binary mode, creating the missing folders on the way; existing folder levels
// are matched like resolveNativePath, so a game that writes "Save/a.dat" reuses a folder named "save".
std::FILE* createNativeFile(const std::string& path);

// Whether a missing folder may be made: parent is a descriptor of the folder it would be made in (to judge
// where that folder is on disk, not where a path leads now), name its name there.
using TFolderMaking = std::function<bool(int parent, const std::string& name)>;

// Where a file at path is to be written, for writers that do not open it themselves (a replacement): the
// existing levels matched like resolveNativePath and the missing folders made, as createNativeFile does,
// each level reached from the descriptor of the one before it; with mayMake, only the folders it allows are
// made. True on failure (an empty path).
bool prepareNativeTarget(const std::string& path, std::string& resolved, const TFolderMaking& mayMake = {});

// Where the file or folder open on descriptor is on disk: the kernel's name for it, from the root with no
// link on the way. False when it has none to give (no /proc, removed since): that is no proof of a place.
bool onDiskPathOf(int descriptor, std::string& path);

// True when path is folder or lies inside it, both spelled as the disk spells them (onDiskPathOf,
// resolveNativeFileIdentity): compared level by level as written, no link followed, so that a link put on
// the way after they were taken cannot make an outside place look inside.
bool isSpelledWithin(const std::string& path, const std::string& folder);

// Whether a walk goes on through a symbolic link: opened is the folder the link leads to, open.
using TLinkFollowing = std::function<bool(int opened)>;

// Opens the folder that the native relative path names below the folder open on start, one level at a time
// from the descriptor of the one before: a level matched like resolveNativePath, opened without following a
// link unless mayFollow accepts the folder it leads to, a missing level made (mkdirat, mode 0700: it is the
// way to the save folder, which start-up makes so too, the player's alone) when mayMake allows it and opened
// as made. "." levels are skipped and ".." refused. Returns a descriptor (O_PATH) the caller
// closes, or -1 with the reason in message; when the walk stopped at a level missing and not to be made,
// *wouldBe is where the folder would be (the last level found, on disk, and the levels after it).
int openFolderBelow(int start, const std::string& relative, const TFolderMaking& mayMake,
                    const TLinkFollowing& mayFollow, std::string& message, std::string* wouldBe = nullptr);

// Resolves an existing path for operations other than opening (remove, stat, chdir): the resolved name, or
// the path unchanged when nothing matches so that the caller's call fails as it would have.
std::string resolveNativePathOrSelf(const std::string& path);

// What the last level of a path stands for when it is a symbolic link: what it leads to (a file written or
// opened through the path), or the entry itself (what removing the path takes away).
enum class ELastLevel { kFollowed, kEntry };

// True when the native path is folder itself or lies inside it once both are resolved as the file system
// resolves them: relative paths are taken from the working folder, symbolic links are followed, "." and ".."
// lead where they lead on disk, a level missing in the spelling given is matched without regard to case (as
// createNativeFile and resolveNativePath match it) and the levels that exist nowhere yet count as the folders
// a writer would make. A link that leads nowhere (dangling, a loop) is outside, since a file made through it
// could land anywhere. Keeps paths from scripts and settings in the folder they belong to, links included.
bool isNativePathWithin(const std::string& path, const std::string& folder,
                        ELastLevel last = ELastLevel::kFollowed);

// The one absolute spelling of the file a native path leads to, resolved as isNativePathWithin resolves it
// (working folder, links, ".." and case), so that every spelling of one file compares equal: what caches
// keyed by a name's text compare when that file is rewritten. Empty when a link on the way leads nowhere.
std::string resolveNativeFileIdentity(const std::string& path);

// Forgets every cached folder listing (the working folder changed, or a test wants a clean start).
void clearNativePathCache();

} // namespace tolvane
