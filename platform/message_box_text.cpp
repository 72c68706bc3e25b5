/*
 * Formats message-box text for standard error, and decides from the environment and the video
 * driver whether real boxes may be shown.
 */
#include "platform/message_box_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvane {

void writeMessageBoxText(const std::string& caption, const std::string& text) {
    std::string line = caption.empty() ? text : caption + ": " + text;
    // A line end is added only when it is missing.
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool messageBoxesSuppressed(const char* videoDriver) {
    const char* off = std::getenv("TOLVANE_NO_MESSAGE_BOX");
    if (off && std::strcmp(off, "0") != 0) return true;
    // An unknown driver counts as having no display.
    if (!videoDriver) return true;
    for (const char* headless : {"offscreen", "dummy", "evdev"})
        if (std::strcmp(videoDriver, headless) == 0) return true;
    return false;
}

} // namespace tolvane
