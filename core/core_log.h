// A hook through which core services write diagnostic lines (a damaged pack, a missing key) before the
// engine's debug log exists; the engine routes it to that log once it is up.
#pragma once

#include <functional>
#include <string>

namespace tolvane {

// Receives one line without its line end. Lines are in UTF-8 or the game's character set as given.
using CoreLogHandler = std::function<void(const std::string& line)>;

// Replaces the handler; an empty handler restores the default, which writes to standard error.
// Safe to call while other threads log.
void setCoreLogHandler(CoreLogHandler handler);

// Hands one line to the current handler.
void coreLog(const std::string& line);

} // namespace tolvane
