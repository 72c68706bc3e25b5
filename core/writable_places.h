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

// The game folder as the rules judge it: "GameDataPath" as a native path (the working folder when empty),
// spelled as the disk spells it, as isOpenFileWithin compares.
std::string judgedGameFolder();

// Holds, from start-up on, the folder the save folder is found from: nativeBase (the game folder, or the
// base a "SAVEPATH_CSIDL" names) and the save folder's levels below it, nativeRelative ("SAVEPATH"; empty
// when the save folder is the base itself). Writers then judge against the save folder found from that held
// base one level at a time, links not followed (openSaveFolder): a plain folder at the save path is the save
// folder, made again when it went missing; a link there is followed only as far as the base or the game
// folder, never out of them, so a link put in the save folder's place, however often, leads no write out.
// Without a hold (a base not there at start, a test that sets the setting alone) the setting's path is
// followed as it leads.
void holdSaveFolder(const std::string& nativeBase, const std::string& nativeRelative);
// Lets the held base go (the end of the process, tests).
void releaseSaveFolder();

// Whether finding the save folder makes its missing levels: a writer does (unless "ini.NoSave" is set), with
// mode 0700 as start-up makes them; a reader only looks.
enum class ESaveFolderMissing { kMake, kLeave };

// The save folder as it is now, open (O_PATH; the caller closes it), found as holdSaveFolder says; missing
// levels are made as missing says. -1 with the reason in message when there is none: a link on the way
// leads out, or it is missing and is not made (then *wouldBe, when given, is where it would be).
int openSaveFolder(std::string& message, std::string* wouldBe = nullptr,
                   ESaveFolderMissing missing = ESaveFolderMissing::kMake);

// The save folder as writers judge it: where openSaveFolder finds it, spelled as the disk spells it (no link
// on the way), or where it would be when it is missing and is not made. Empty when a link on the way leads
// out: nothing is inside it then (and *why, when given, says so).
std::string judgedSaveFolder(ESaveFolderMissing missing = ESaveFolderMissing::kMake,
                             std::string* why = nullptr);

// Whether a writer may make the missing folder name in the folder open on parent (TFolderMaking), judged
// where that folder is on disk, spelled as the disk spells it (isSpelledWithin): the new folder must lie in
// the save folder or on the way to it, or with gameFolderToo in the game folder. With "ini.NoSave" set the
// save folder and the folders on the way to it are never made: a game that keeps no saves leaves no save
// folder behind.
bool mayMakeFolder(int parent, const std::string& name, bool gameFolderToo);
// The same for the save folder nativeSaveFolder, spelled as the disk spells it (judgedSaveFolder for the
// game's).
bool mayMakeFolderIn(int parent, const std::string& name, const std::string& nativeSaveFolder,
                     bool gameFolderToo);

// True when the native path lies in the game folder ("GameDataPath", the working folder when empty) or in
// the save folder ("SaveDataPath", which scripts reach through "s.savepath" when it lies elsewhere).
bool isWritablePlace(const std::string& nativePath, ELastLevel last = ELastLevel::kFollowed);

// True when the file open on descriptor lies in the game or the save folder, judged where the file is on
// disk (the kernel's name for the descriptor, compared as spelled with the game folder's and the judged save
// folder's), whatever links the path it was opened by went through: a link made after the path was judged
// cannot carry the open out of the folders.
bool isOpenFileInWritablePlace(int descriptor);

// True when the file open on descriptor lies in nativeFolder, a folder spelled as the disk spells it
// (judgedSaveFolder), judged the same way (isOpenFileInWritablePlace).
bool isOpenFileWithin(int descriptor, const std::string& nativeFolder);

// replaceFileContents for a file that must stay in nativeFolder (a save, a screenshot in the save folder;
// spelled as the disk spells it, judgedSaveFolder): the temporary file is judged where it was made, and
// removed unwritten, with true and the reason in message, when it lies outside; a folder swapped for a link
// after the caller judged the path cannot carry the write out.
bool replaceFileContentsWithin(const std::string& nativeFolder, const std::string& nativePath,
                               const void* data, size_t size, std::string& message,
                               const std::time_t* modificationTime = nullptr);

// Replaces the file that nativeName (a native relative path, its folders '/'-separated) names below
// folderOnDisk, a folder spelled as the disk spells it: missing folders on the way are made (mayMakeFolderIn
// with folderOnDisk as the save folder), a folder in the file's place is left alone, and the file is written
// through replaceFileContentsWithin. True on failure, with the reason in message.
bool replaceFileBelow(const std::string& folderOnDisk, const std::string& nativeName, const void* data,
                      size_t size, std::string& message, const std::time_t* modificationTime = nullptr);

// The one way a file goes into the game's save folder (saves, synced saves, screenshots, saved layer
// images): replaceFileBelow in the save folder that openSaveFolder finds now, so that one removed or replaced
// by a plain folder while the game runs is written again and one replaced by a link leading out is refused.
bool replaceSaveFolderFile(const std::string& nativeName, const void* data, size_t size, std::string& message,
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
