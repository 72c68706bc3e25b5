#include "platform/native_module.h"

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <strings.h>

namespace tolvane {

namespace {

std::mutex cacheMutex;
// Module name (compared bytewise) to handle; a module that failed to load is not kept.
std::map<std::string, void*> dllModuleCache;

} // namespace

std::string nativeModulePath(const std::string& folder, const std::string& moduleName) {
    if (moduleName.empty() || moduleName == "." || moduleName == ".." ||
        moduleName.find_first_of("/\\") != std::string::npos || moduleName.find('\0') != std::string::npos)
        return std::string();
    std::string file = moduleName;
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos && strcasecmp(file.c_str() + dot, ".dll") == 0)
        file.replace(dot, std::string::npos, ".so");
    else if (dot == std::string::npos)
        file += ".so";
    return (folder.empty() ? std::string(".") : folder) + "/" + file;
}

std::string callNativeFunction(const std::string& folder, const std::string& moduleName,
                               const std::string& function, const std::string& argument) {
    using Export = const char* (*)(const char*);
    std::lock_guard<std::mutex> lock(cacheMutex);
    void* module = nullptr;
    auto found = dllModuleCache.find(moduleName);
    if (found != dllModuleCache.end()) {
        module = found->second;
    } else {
        const std::string path = nativeModulePath(folder, moduleName);
        if (path.empty()) return std::string();
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) return std::string();
        dllModuleCache[moduleName] = module;
    }
    auto call = reinterpret_cast<Export>(dlsym(module, function.c_str()));
    if (!call) return std::string();
    const char* result = call(argument.c_str());
    if (!result) return std::string();
    std::string copy(result);
    auto release = reinterpret_cast<void (*)(const char*)>(dlsym(module, "Delete"));
    if (!release) return std::string(); // without Delete the result's owner is unknown: it is not used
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
