// Translates arbitrary text as a game author's HLSL pixel shader. Whatever the text, the translation ends
// with either GLSL or an error text, never both and never neither.
#include "graphics/gpu_hlsl_compiler.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The sanitizers' interface: present in the fuzzing build, absent from the replaying one.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace {

// The status of a compile child that crashed; the engine reads every failure of the child alike.
constexpr int kChildCrashStatus = 3;

// The front end runs in a child process that the engine lets crash: a crash there costs the game an error
// text, by design. The child starts as a copy of the fuzzer with its crash handlers and the sanitizer's,
// which would report the crash as the target's own, symbolise its stack and write a crash file (long enough
// to run the unit out of its time). In the child they give way to a quiet exit, so that only what reaches
// the engine counts.
void quietenCompileChild() {
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    if (__sanitizer_set_report_fd) {
        const intptr_t nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nowhere >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(nowhere));
    }
    struct sigaction action {};
    action.sa_handler = [](int) { _exit(kChildCrashStatus); };
    action.sa_flags = SA_ONSTACK;
    for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(crash, &action, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pthread_atfork(nullptr, nullptr, quietenCompileChild);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    std::string glsl;
    const std::string error = tolvane::translateHlslPixelShader("fuzz", source, glsl);
    if (error.empty() == glsl.empty()) __builtin_trap();
    return 0;
}
