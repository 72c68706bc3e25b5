#include "platform/process_launch.h"

#include "platform/openable_target.h"

#include <cerrno>
#include <chrono>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tolvane {

namespace {

// How often a wait that may be given up looks at the child and asks whether to go on.
constexpr int kStopCheckMs = 10;

// Schemes are compared without regard to case, as the shell call's lookup compares them.
bool isUrl(const std::string& file) {
    const std::string scheme = urlSchemeOf(file);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// A document rather than a program: it exists and cannot be executed.
bool isDocument(const std::string& file) {
    struct stat info {};
    return file.find('/') != std::string::npos && stat(file.c_str(), &info) == 0 &&
           (S_ISDIR(info.st_mode) || access(file.c_str(), X_OK) != 0);
}

uint32_t exitStatus(int status) {
    if (WIFEXITED(status)) return (uint32_t)WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128u + (uint32_t)WTERMSIG(status);
    return 0;
}

int waitChild(pid_t pid, int options, int* status) {
    int result;
    do result = waitpid(pid, status, options);
    while (result < 0 && errno == EINTR);
    return result;
}

// Starts arguments[0] (looked up on PATH when it has no '/') with the whole vector as its arguments.
bool spawn(std::vector<std::string> arguments, bool wait, uint32_t* exitCode,
           const std::function<bool()>& stopWaiting = {}) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return true;
    int status = 0;
    // A wait that may be given up looks at the child every few milliseconds. The program goes on when it is
    // given up, as one not waited for: it was started for the player, not for the wait.
    while (wait) {
        const int result = waitChild(pid, stopWaiting ? WNOHANG : 0, &status);
        if (result < 0) return true;
        if (result == pid) {
            if (exitCode) *exitCode = exitStatus(status);
            return false;
        }
        if (stopWaiting()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
    }
    if (exitCode) {
        if (waitChild(pid, WNOHANG, &status) == pid) {
            *exitCode = exitStatus(status);
            return false;
        }
        *exitCode = kStillActive;
    }
    std::thread([pid] {
        int ignored = 0;
        waitChild(pid, 0, &ignored);
    }).detach();
    return false;
}

} // namespace

std::vector<std::string> splitParameters(const std::string& parameters) {
    std::vector<std::string> arguments;
    size_t pos = 0;
    while (pos < parameters.size()) {
        while (pos < parameters.size() && parameters[pos] == ' ') ++pos;
        if (pos >= parameters.size()) break;
        std::string argument;
        bool quoted = false;
        for (; pos < parameters.size() && (quoted || parameters[pos] != ' '); ++pos) {
            if (parameters[pos] == '"')
                quoted = !quoted;
            else
                argument += parameters[pos];
        }
        arguments.push_back(argument);
    }
    return arguments;
}

bool launchProgram(const std::string& file, const std::string& parameters, bool wait, uint32_t* exitCode,
                   const std::function<bool()>& stopWaiting) {
    if (file.empty()) return true;
    std::vector<std::string> arguments;
    if (isUrl(file) || isDocument(file)) arguments.push_back("xdg-open");
    arguments.push_back(file);
    for (std::string& argument : splitParameters(parameters)) arguments.push_back(std::move(argument));
    return spawn(arguments, wait, exitCode, stopWaiting);
}

bool openWithDefaultApplication(const std::string& target) {
    if (target.empty()) return true;
    return spawn({"xdg-open", target}, false, nullptr);
}

} // namespace tolvane
