#include "platform/native_module.h"

#include "core/char_code.h"
#include "core/file_system.h"
#include "core/game_path.h"

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <strings.h>

namespace tolvane {

namespace {

// Process-wide on purpose: a loaded module is a property of the process (dlopen hands out one handle per
// file however often it is asked), so this only remembers the handles to close at the end. Keyed by the
// module's path, so callers with different folders never get each other's module. Guarded by cacheMutex:
// scripts call modules from the main thread, tests from several.
std::mutex cacheMutex;
// Module path to handle; a module that failed to load is not kept.
std::map<std::string, void*> dllModuleCache;

} // namespace

std::string nativeModulePath(const std::string& folder, const std::string& moduleName, int kind) {
    if (moduleName.empty() || moduleName.find('\0') != std::string::npos) return std::string();
    // A separator only where a character starts: in Shift-JIS, 0x5C is also the second byte of many
    // characters ("表" is 0x95 0x5C).
    if (findPathSeparator(moduleName, 0, kind) != std::string::npos) return std::string();
    // The file system's names are UTF-8, as the file layer's are.
    std::string file = toNativePath(moduleName, kind);
    if (file == "." || file == "..") return std::string();
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos && strcasecmp(file.c_str() + dot, ".dll") == 0)
        file.replace(dot, std::string::npos, ".so");
    else if (dot == std::string::npos)
        file += ".so";
    return (folder.empty() ? std::string(".") : folder) + "/" + file;
}

std::string callNativeFunction(const std::string& folder, const std::string& moduleName,
                               const std::string& function, const std::string& argument, int kind,
                               std::string* failure) {
    using Export = const char* (*)(const char*);
    std::string ignored;
    std::string& why = failure ? *failure : ignored;
    why.clear();
    std::lock_guard<std::mutex> lock(cacheMutex);
    void* module = nullptr;
    std::string path = nativeModulePath(folder, moduleName, kind);
    if (path.empty()) {
        why =
            "モジュールはゲームフォルダーの中の名前だけで指定してください: " + toNativePath(moduleName, kind);
        return std::string();
    }
    // Games written for Windows name their modules in any case.
    resolveNativePath(path, path);
    auto found = dllModuleCache.find(path);
    if (found != dllModuleCache.end()) {
        module = found->second;
    } else {
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* error = dlerror();
            why = "モジュールを読み込めません: " + (error ? std::string(error) : path);
            return std::string();
        }
        dllModuleCache[path] = module;
    }
    auto call = reinterpret_cast<Export>(dlsym(module, function.c_str()));
    if (!call) {
        why = "モジュールに関数がありません: " + function;
        return std::string();
    }
    const char* result = call(argument.c_str());
    if (!result) return std::string();
    std::string copy(result);
    auto release = reinterpret_cast<void (*)(const char*)>(dlsym(module, "Delete"));
    if (!release) {
        // Without Delete the result's owner is unknown: it is not used.
        why = "モジュールに Delete がないため、戻り値を使いません。";
        return std::string();
    }
    release(result);
    return copy;
}

void freeNativeModules() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    for (auto& entry : dllModuleCache) dlclose(entry.second);
    dllModuleCache.clear();
}

size_t nativeModuleCount() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    return dllModuleCache.size();
}

} // namespace tolvane
