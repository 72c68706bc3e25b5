// Writing a file so that it is either the old one or the new one whatever happens during the write: the
// bytes go to a temporary file in the same folder, reach the disk, and only then take the name over.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace tolvane {

// Replaces the file at nativePath (a UTF-8 POSIX path whose folder exists) with size bytes. Every write, the
// flush to disk and the rename are checked; on any failure the temporary file is removed, the old file is
// left as it was, and true is returned with the reason in message. With modificationTime (seconds since the
// epoch) the new file carries that time from the moment it takes the name.
bool replaceFileContents(const std::string& nativePath, const void* data, size_t size, std::string& message,
                         const std::time_t* modificationTime = nullptr);

} // namespace tolvane
