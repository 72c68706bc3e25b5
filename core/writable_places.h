// The one rule for where the engine may write or delete a file that a script or a debug page names (the file
// tag, the downloads of "httpget" and "httppost", the debug server's font cache) and where the file tag may
// copy from: the game folder and the save folder. Scripts may build
// those names from player text, and a game may ship symbolic links, so the rule looks at resolved paths.
#pragma once

#include "core/file_replacement.h"
#include "core/file_system.h"

#include <string>

namespace tolvane {

// The log line of a refused path.
extern const char kOutsideGameFoldersText[];

// True when the native path lies in the game folder ("GameDataPath", the working folder when empty) or in
// the save folder ("SaveDataPath", which scripts reach through "s.savepath" when it lies elsewhere).
bool isWritablePlace(const std::string& nativePath, ELastLevel last = ELastLevel::kFollowed);

// True when the file open on descriptor lies in the game or the save folder, judged where the file is on
// disk (the kernel's name for the descriptor), whatever links the path it was opened by went through: a
// link made after the path was judged cannot carry the open out of the folders.
bool isOpenFileInWritablePlace(int descriptor);

// True when the file open on descriptor lies in nativeFolder, judged the same way
// (isOpenFileInWritablePlace).
bool isOpenFileWithin(int descriptor, const std::string& nativeFolder);

// replaceFileContents for a file that must stay in nativeFolder (a save, a screenshot in the save folder):
// the temporary file is judged where it was made, and removed unwritten, with true and the reason in
// message, when it lies outside; a folder swapped for a link after the caller judged the path cannot carry
// the write out.
bool replaceFileContentsWithin(const std::string& nativeFolder, const std::string& nativePath,
                               const void* data, size_t size, std::string& message,
                               const std::time_t* modificationTime = nullptr);

// How beginWritableReplacement ended.
enum class EWritableStart { kStarted, kOutside, kFailed };

// Starts replacing the file at nativePath in the game or save folder: the path is judged where it leads
// when the file is opened (not when the script named it), its missing folders are made, and the temporary
// file is judged again where it was made, then removed unwritten when it lies outside. kFailed carries the
// reason in message.
EWritableStart beginWritableReplacement(CFileReplacement& replacement, const std::string& nativePath,
                                        std::string& message);

// Starts replacing the folder at nativeFolder in the game or save folder as a whole (CFolderReplacement),
// judged as beginWritableReplacement judges a file: where the path leads (a link in its place is followed
// and the folder replaced where it leads), then the hidden folder where it was made.
EWritableStart beginWritableFolderReplacement(CFolderReplacement& replacement,
                                              const std::string& nativeFolder, std::string& message);

// How removeWritableEntry ended.
enum class EWritableRemoval { kRemoved, kOutside, kFailed };

// Removes the entry at nativePath in the game or save folder, as remove() does (a file, a link but never
// what it leads to, an empty folder). Its folder is opened, judged where it is on disk, and the entry removed
// relative to it, so that a folder swapped for a link after the judging cannot take the removal elsewhere.
// kFailed carries the reason in message; hook is for tests (EWriteStep).
EWritableRemoval removeWritableEntry(const std::string& nativePath, std::string& message,
                                     const TWriteStepHook& hook = {});

} // namespace tolvane
