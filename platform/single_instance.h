// The single-instance rule: a lock named by the game that only one process holds at a time. The lock is an
// flock on a file in the user's runtime folder and goes away with the process, however it ends.
#pragma once

#include <string>

namespace tolvane {

enum class InstanceLock {
    Acquired,       // this process is the first: the lock stays held until the process ends
    AlreadyRunning, // another process holds the lock of the same name
    Failed,         // no lock could be made; the caller goes on as if alone
};

// Takes the lock of name. folder overrides the lock folder (tests); empty picks $XDG_RUNTIME_DIR, or a
// private folder under /tmp when that is unset.
InstanceLock acquireInstanceLock(const std::string& name, const std::string& folder = std::string());

// The lock file's name for a lock name: a hash, so that any text (slashes, Shift-JIS) makes a safe name.
std::string instanceLockFileName(const std::string& name);

} // namespace tolvane
