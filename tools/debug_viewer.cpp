// debug_viewer: the outside end of the engine's debugger channel. It creates the channel's objects for this
// user alone, prints every message the engine sends (its debug log in mode 2) and answers it, and ends when
// the engine sends "EXIT".
//
//   debug_viewer [--name NAME] [--size BYTES] [--delay MS] [--timeout MS] [--replace 1]
//
// --delay holds each answer back (a slow viewer), --timeout ends the viewer when no message came for that
// long, --replace 1 first removes the objects a viewer that was killed left behind (only this user's own
// can be removed). "ready" on standard error says the objects exist and the engine may start.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/byte_order.h"
#include "platform/shared_channel.h"

using tolvane::CSharedChannel;

namespace {

volatile sig_atomic_t stopRequested = 0;

void onSignal(int) {
    stopRequested = 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string name = "Tolvane_Debug";
    unsigned long size = 1 << 16;
    int delayMs = 0;
    int timeoutMs = 0;
    bool replace = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--name")
            name = argv[i + 1];
        else if (option == "--size")
            size = strtoul(argv[i + 1], nullptr, 10);
        else if (option == "--delay")
            delayMs = atoi(argv[i + 1]);
        else if (option == "--timeout")
            timeoutMs = atoi(argv[i + 1]);
        else if (option == "--replace")
            replace = atoi(argv[i + 1]) != 0;
        else {
            fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);

    if (replace) CSharedChannel::unlink(name);
    CSharedChannel channel;
    std::string reason;
    if (channel.create(name, (uint32_t)size, reason)) {
        fprintf(stderr, "debug_viewer: cannot create the channel: %s\n", reason.c_str());
        return 1;
    }
    fprintf(stderr, "ready\n");
    int status = 0;
    int idleMs = 0;
    while (!stopRequested) {
        if (!channel.waitRequest(100)) {
            idleMs += 100;
            if (timeoutMs > 0 && idleMs >= timeoutMs) {
                status = 3;
                break;
            }
            continue;
        }
        idleMs = 0;
        const uint8_t* data = channel.getData();
        uint32_t length = tolvane::loadU32(data);
        if (length > channel.getSize() - 4) length = channel.getSize() - 4;
        std::string message(reinterpret_cast<const char*>(data + 4), length);
        // Messages end with their NUL; the text is what comes before it.
        std::string text = message.substr(0, message.find('\0'));
        fwrite(text.data(), 1, text.size(), stdout);
        if (!text.empty() && text.back() != '\n') fputc('\n', stdout);
        fflush(stdout);
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        memset(channel.getData(), 0, 4); // an empty answer
        channel.postReply();
        if (text == "EXIT") break;
    }
    CSharedChannel::unlink(name);
    return status;
}
