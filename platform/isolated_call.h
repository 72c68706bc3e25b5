// Running a piece of work in a child process, so that a library that crashes or hangs on outside input
// takes only the child down: the work's text comes back through a pipe.
#pragma once

#include <functional>
#include <string>

namespace tolvane {

// Runs work in a forked child and gives back the text it returned. True when the child did not finish
// normally within timeoutMs (a crash, an abort, or the time limit, after which it is killed); result is then
// empty. The child only computes: it must not touch files, windows or the other threads' state.
bool runIsolated(const std::function<std::string()>& work, int timeoutMs, std::string& result);

} // namespace tolvane
