// The few writes and file-system operations the engine needs besides reading: files created under new
// folders, removal, the working folder and modification times. Paths are in the given character set.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace tolvane {

// Makes path the process's working folder. Prefer CFile::setBaseFolder around a single open: the working
// folder is shared with the surface loader thread.
void setCurrentDirectory(const std::string& path, int kind);

// Creates the missing folders of path ('/' and '\' both separate) and opens the file for writing ("wb").
// The stream goes to *stream, or is closed at once when stream is null. True on failure.
bool createFileWithFolders(const std::string& path, std::FILE** stream, int kind);

// Deletes a file; the remove() result.
int removeFile(const std::string& path, int kind);

// The file's last-write time as the mktime value of its local time (daylight flag 0), or 0 when the file
// does not exist. *time, when given, receives the broken-down local time with day of year and the
// daylight flag 0.
std::time_t fileTimeSeconds(const std::string& path, std::tm* time, int kind);

} // namespace tolvane
