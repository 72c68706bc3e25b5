// Writing a file so that it is either the old one or the new one whatever happens during the write: the
// bytes go to a hidden temporary file in the same folder (".<name>.tolvane-XXXXXX", created with the mode
// the umask gives and locked while it is written), reach the disk, and only then take the name over. Every
// file written into the save folder, downloaded or copied by the file tag goes through here; a writer killed
// half-way leaves its temporary file behind, which removeStaleReplacements clears. The folder is opened once:
// the temporary file is made, renamed and removed relative to it, so another process that swaps the folder's
// path for a link between the steps cannot move any of them elsewhere.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

namespace tolvane {

// The moments between the steps of a write or a removal where another process may change the file system
// under the path (a folder swapped for a link): tests act there to show that no later step goes by the path.
enum class EWriteStep {
    kOpeningFolder, // the path was judged; the folder is about to be opened by it
    kTemporaryMade, // the temporary file exists in the opened folder
    kRenaming,      // the bytes are on disk; the temporary file is about to take the name
    kRemoving,      // the folder of an entry to remove was judged; the entry is about to go
};
using TWriteStepHook = std::function<void(EWriteStep)>;

// One replacement in progress, for writers that produce their bytes piece by piece (a download). Dropping
// it unfinished removes the temporary file and leaves the old file as it was.
class CFileReplacement {
public:
    CFileReplacement() = default;
    ~CFileReplacement();
    CFileReplacement(const CFileReplacement&) = delete;
    CFileReplacement& operator=(const CFileReplacement&) = delete;

    // Starts replacing the file at nativePath (a UTF-8 POSIX path whose folder exists) by creating the
    // temporary file beside it. True on failure, with the reason in message.
    bool begin(const std::string& nativePath, std::string& message);
    // Appends bytes to the temporary file; true on failure (commit then fails with the reason).
    bool write(const void* data, size_t size);
    // Flushes the bytes to disk and renames the temporary file over the target. With modificationTime
    // (seconds since the epoch) the new file carries that time from the moment it takes the name. On any
    // failure the temporary file is removed, the old file is left as it was, and true is returned with the
    // reason in message.
    bool commit(std::string& message, const std::time_t* modificationTime = nullptr);
    // Gives the replacement up: the temporary file goes, the old file stays.
    void abandon();
    bool isOpen() const { return descriptor >= 0; }
    // The temporary file's descriptor while it is open, -1 otherwise.
    int getDescriptor() const { return descriptor; }
    // Bytes written so far.
    size_t getSize() const { return written; }
    // Called at each step of this replacement (tests only).
    void setStepHook(TWriteStepHook hook) { stepHook = std::move(hook); }
    const TWriteStepHook& getStepHook() const { return stepHook; }

private:
    void step(EWriteStep moment) const {
        if (stepHook) stepHook(moment);
    }

    int descriptor = -1;
    int folderDescriptor = -1; // the folder the temporary file was made in, open while it exists
    std::string target;        // the whole path, for messages
    std::string targetName;    // the target's name in the folder
    std::string temporary;     // the temporary file's name in the folder; empty when there is none
    size_t written = 0;
    int writeError = 0; // errno of the first failed write
    TWriteStepHook stepHook;
};

// Writing a folder of files as one: the files go into a hidden folder beside it (".<name>.tolvane-XXXXXX",
// each through CFileReplacement), and the finished folder takes the name over in one step, so that a reader
// finds the whole old set of files or the whole new one, never some of each; the old folder is removed after.
// Dropping it unfinished removes the hidden folder and leaves the old folder as it was.
class CFolderReplacement {
public:
    CFolderReplacement() = default;
    ~CFolderReplacement();
    CFolderReplacement(const CFolderReplacement&) = delete;
    CFolderReplacement& operator=(const CFolderReplacement&) = delete;

    // Starts replacing the folder at nativeFolder (a UTF-8 POSIX path whose parent exists; a trailing "/"
    // is allowed) by making the hidden folder beside it. True on failure, with the reason in message.
    bool begin(const std::string& nativeFolder, std::string& message);
    // Where the files go until commit; empty when no replacement is under way.
    const std::string& getTemporaryFolder() const { return temporary; }
    // The hidden folder, opened in the folder begin opened (not by its path): a descriptor the caller
    // closes, or -1.
    int openTemporaryFolder() const;
    // Puts the hidden folder in the target's place (exchanged with the old folder in one step where the file
    // system can, else moved aside first and moved back on failure) and removes the old one. On failure
    // the hidden folder is removed, the old folder stays, and true is returned with the reason in message.
    bool commit(std::string& message);
    // Gives the replacement up: the hidden folder and what was written into it go.
    void abandon();

private:
    int parentDescriptor = -1; // the target's folder, as begin found it
    std::string target;        // the path given, for messages
    std::string targetName;    // the target's name in that folder
    std::string temporary;     // the hidden folder's path, for the files written into it
    std::string temporaryName; // its name in that folder
};

// Replaces the file at nativePath with size bytes in one go, as CFileReplacement does; true on failure.
bool replaceFileContents(const std::string& nativePath, const void* data, size_t size, std::string& message,
                         const std::time_t* modificationTime = nullptr);

// True for a file name (no folder) that CFileReplacement makes for its temporary files.
bool isReplacementTemporaryName(const std::string& fileName);

// Removes the temporary files that writers killed half-way left in nativeFolder itself (no folder below it,
// no symbolic link): only regular files of the temporary-name pattern that were last written before this
// process started and that no writer holds locked, so that a write another process has under way, however
// quiet, is left alone. Returns how many went.
size_t removeStaleReplacements(const std::string& nativeFolder);

} // namespace tolvane
