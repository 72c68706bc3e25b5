// CPackContext: everything the pack files of one game share: the root pack's name, the loaded pack indexes,
// the paths known to be missing, the index key, the path aliases and the log damaged packs are reported to.
// The application makes one per game and hands it to every file factory of that game's engine, so two
// engines in one process never see each other's packs. Files are opened from the surface loader thread as
// well as the main thread: every member is guarded by the context's own mutex, and log lines are written
// only after that mutex is released.
#pragma once

#include "core/core_log.h"
#include "core/pack_file.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvane {

class CPackContext {
public:
    // Reports go to log; a context without one makes a log of its own (standard error until routed).
    explicit CPackContext(std::shared_ptr<CCoreLog> log = nullptr);
    CPackContext(const CPackContext&) = delete;
    CPackContext& operator=(const CPackContext&) = delete;

    CCoreLog& getLog() const { return *log; }
    const std::shared_ptr<CCoreLog>& getLogPointer() const { return log; }

    // The root pack's name: "root.pfs" until start-up chooses one; emptied when it cannot be loaded.
    void setRootPackName(const std::string& name);
    std::string getRootPackName() const;

    // Forgets every loaded pack index and every path known to be missing; indexes are read again on demand.
    void clearCaches();

    // The 20-byte table that packs of versions 3, 5, 7 and 9 XOR their index with. It is a key, so it is
    // never built in: it comes from this call (the command line) or, until one is made, from the environment
    // variable TOLVANE_PACK_INDEX_KEY (40 hex digits). Without it such packs do not open.
    void setIndexTable(const std::array<uint8_t, 20>& table);
    // Forgets the table; the environment variable is consulted again on the next use.
    void clearIndexTable();

    // The path aliases (set by scripts). A non-empty base adds or replaces the alias; an empty one removes
    // it.
    void setMagicPath(const std::string& name, const std::string& basePath);
    // The base path of name; false when the alias is unknown.
    bool findMagicPath(const std::string& name, std::string& basePath) const;
    // A copy of the whole table, for listing.
    std::map<std::string, std::string> copyMagicPathTable() const;
    void clearMagicPathTable();

    // For the pack reader, which runs with the mutex held by CPackFile: queues a report about packName
    // unless one was made already, and gives the index key (false when none was configured).
    void reportPackLocked(const std::string& packName, const std::string& what);
    bool currentIndexTableLocked(std::array<uint8_t, 20>& table);

private:
    friend class CPackFile;

    struct SIndexTable {
        bool known = false;
        bool reportedMalformed = false;
        std::array<uint8_t, 20> bytes{};
    };

    // The members below are touched only with mutex held (CPackFile takes it for a whole lookup).
    std::shared_ptr<CCoreLog> log;
    mutable std::mutex mutex;
    std::string rootPackName = "root.pfs";
    std::unordered_map<std::string, std::shared_ptr<CPackFile::CPackFileInfo>> packs;
    std::unordered_set<std::string> missingPaths;
    // Packs already reported as unreadable, so that a pack retried on every lookup logs once.
    std::unordered_set<std::string> reportedPacks;
    SIndexTable indexTable;
    std::map<std::string, std::string> magicPaths;
    // Lines queued with mutex held; written by flushReports once it is released.
    std::vector<std::string> pendingReports;

    // With mutex held: the cached index of name, or none.
    std::shared_ptr<CPackFile::CPackFileInfo> cachedLocked(const std::string& name) const;
    // Without mutex held: writes the queued reports to the log.
    void flushReports();
};

// Parses 40 hex digits into table. False when the text is not exactly that.
bool parsePackIndexTable(const std::string& text, std::array<uint8_t, 20>& table);

} // namespace tolvane
