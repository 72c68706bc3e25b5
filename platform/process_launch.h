// Starting another program for a script: always from an argument vector through posix_spawnp, never through
// a shell, so no text of a game can change what runs. Children are always reaped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvane {

// The exit code reported for a child that is still running.
constexpr uint32_t kStillActive = 259;

// Splits a parameter text into arguments: blanks separate, double quotes group (and are dropped).
std::vector<std::string> splitParameters(const std::string& parameters);

// Starts file (a program on PATH or a path; an http, https or mailto URL and any other existing file are
// opened through xdg-open) with the parameters. With wait, returns when the child has ended, or as soon as
// stopWaiting (asked every few milliseconds while it runs) says so; exitCode, when given, receives its exit
// status, or kStillActive when it was not waited for and still runs. A child not waited for is reaped in
// the background. True on failure.
bool launchProgram(const std::string& file, const std::string& parameters, bool wait, uint32_t* exitCode,
                   const std::function<bool()>& stopWaiting = {});

// Opens a URL or a file with the user's default application: xdg-open with target as its one argument, never
// run as a program itself. Not waited for. True when the opener could not be started.
bool openWithDefaultApplication(const std::string& target);

} // namespace tolvane
