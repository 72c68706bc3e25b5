// Native functions that scripts call: an export of a module in the game folder that takes and returns a
// zero-terminated byte string, and the module's "Delete" export that frees what it returned.
#pragma once

#include <string>

namespace tolvane {

// The file a module name loads: a plain name (no folder part, not "." or "..") inside folder, its ".dll"
// extension (any case) replaced by ".so" and ".so" added when it has none. The name is in the game's
// character set (kind, as CharCodeKind) and the path in UTF-8. "" when the name is not plain.
std::string nativeModulePath(const std::string& folder, const std::string& moduleName, int kind);

// Calls function of the module with argument; "" when the module or the function is missing, when it
// returns null, or when the module has no "Delete" export. A module is loaded once and stays loaded until
// freeNativeModules. Safe to call from several threads. When the call could not be made, or its result is
// not used, *failure (when given) says why; it is emptied otherwise.
std::string callNativeFunction(const std::string& folder, const std::string& moduleName,
                               const std::string& function, const std::string& argument, int kind,
                               std::string* failure = nullptr);

// Unloads every module loaded so far.
void freeNativeModules();

// How many modules are loaded (tests).
size_t nativeModuleCount();

} // namespace tolvane
