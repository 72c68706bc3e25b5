// The text side of message boxes: every box's caption and text go to standard error, so that a run without
// a display (tests, CI) shows what a person would have seen and never waits for a click.
#pragma once

#include <string>

namespace tolvane {

// Writes "caption: text" (or the text alone under an empty caption) and a line end to standard error.
void writeMessageBoxText(const std::string& caption, const std::string& text);

// True when boxes must not be shown: the environment variable TOLVANE_NO_MESSAGE_BOX is set to anything but
// "0", or the video driver is one without a display ("offscreen", "dummy", "evdev").
bool messageBoxesSuppressed(const char* videoDriver);

} // namespace tolvane
