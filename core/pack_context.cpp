/*
 * Each public member takes the context's mutex itself. The *Locked helpers instead expect
 * CPackFile to hold it already. flushReports takes the mutex only to take the queued lines and
 * writes them once it is released. reportedPacks allows one report per pack until clearCaches. The
 * index table comes from setIndexTable or, on first use, from the environment.
 */
#include "core/pack_context.h"

#include "core/text_encoding.h"

#include <cstdlib>

namespace tolvane {

// A null log is replaced with a new one, so getLog can always dereference it.
CPackContext::CPackContext(std::shared_ptr<CCoreLog> log)
    : log(log ? std::move(log) : std::make_shared<CCoreLog>()) {}

void CPackContext::setRootPackName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    rootPackName = name;
}

std::string CPackContext::getRootPackName() const {
    std::lock_guard<std::mutex> lock(mutex);
    return rootPackName;
}

// Clearing reportedPacks means a pack that is still unreadable is reported again; the index table
// and the aliases are kept.
void CPackContext::clearCaches() {
    std::lock_guard<std::mutex> lock(mutex);
    packs.clear();
    missingPaths.clear();
    reportedPacks.clear();
}

void CPackContext::setIndexTable(const std::array<uint8_t, 20>& table) {
    std::lock_guard<std::mutex> lock(mutex);
    indexTable.bytes = table;
    indexTable.known = true;
}

void CPackContext::clearIndexTable() {
    std::lock_guard<std::mutex> lock(mutex);
    // Also resets reportedMalformed, so a malformed variable is reported once more.
    indexTable = SIndexTable();
}

void CPackContext::setMagicPath(const std::string& name, const std::string& basePath) {
    std::lock_guard<std::mutex> lock(mutex);
    if (basePath.empty())
        magicPaths.erase(name);
    else
        magicPaths[name] = basePath;
}

bool CPackContext::findMagicPath(const std::string& name, std::string& basePath) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = magicPaths.find(name);
    if (it == magicPaths.end()) return false;
    basePath = it->second;
    return true;
}

std::map<std::string, std::string> CPackContext::copyMagicPathTable() const {
    std::lock_guard<std::mutex> lock(mutex);
    return magicPaths;
}

void CPackContext::clearMagicPathTable() {
    std::lock_guard<std::mutex> lock(mutex);
    magicPaths.clear();
}

void CPackContext::reportPackLocked(const std::string& packName, const std::string& what) {
    // insert's second is false for a pack already reported, so each pack is queued once.
    if (!reportedPacks.insert(packName).second) return;
    pendingReports.push_back("pack \"" + packName + "\": " + what);
}

bool CPackContext::currentIndexTableLocked(std::array<uint8_t, 20>& table) {
    // The variable is read only while no table is known; after setIndexTable it is ignored. A
    // malformed value leaves known false, so it is read again on each use but reported once.
    if (!indexTable.known) {
        const char* text = std::getenv("TOLVANE_PACK_INDEX_KEY");
        if (text && parsePackIndexTable(text, indexTable.bytes)) {
            indexTable.known = true;
        } else if (text && !indexTable.reportedMalformed) {
            indexTable.reportedMalformed = true; // the value itself is a secret and is never logged
            pendingReports.push_back("TOLVANE_PACK_INDEX_KEY is set but is not 40 hex digits; it is ignored");
        }
    }
    if (!indexTable.known) return false;
    table = indexTable.bytes;
    return true;
}

// The returned shared pointer keeps an index alive even after clearCaches drops it from packs.
std::shared_ptr<CPackFile::CPackFileInfo> CPackContext::cachedLocked(const std::string& name) const {
    auto it = packs.find(name);
    return it == packs.end() ? nullptr : it->second;
}

void CPackContext::flushReports() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The swap leaves the queue empty, and the log is written outside the lock so that logging
        // never holds up file lookups.
        lines.swap(pendingReports);
    }
    for (const std::string& line : lines) log->write(line);
}

bool parsePackIndexTable(const std::string& text, std::array<uint8_t, 20>& table) {
    // The first digit of each pair becomes the high half of a byte. table is written only on
    // success, so a bad text leaves it unchanged.
    if (text.size() != 40) return false;
    std::array<uint8_t, 20> parsed{};
    for (size_t i = 0; i < 40; ++i) {
        int digit = hexDigitValue(text[i]);
        if (digit < 0) return false;
        parsed[i / 2] = (uint8_t)(parsed[i / 2] << 4 | digit);
    }
    table = parsed;
    return true;
}

} // namespace tolvane
