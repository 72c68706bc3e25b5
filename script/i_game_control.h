// IGameControl: what the system, debug and mode tags ask of the engine beyond ITagContext: the frame's time,
// starting the game again, reloading its scripts, and the debug log's mode, level and lines. The engine
// implements it.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

class IGameControl {
public:
    virtual ~IGameControl() = default;
    // The time of the frame being stepped, which the tags run inside.
    virtual uint32_t getFrameTick() const = 0;
    // The game starts again from its first script; the variables stay, but for the local ones.
    virtual void restartGame() = 0;
    // Drops every loaded script and loads those of the call stack and the caret again; with dialog a message
    // box tells the author, since positions in edited scripts may have moved.
    virtual void reloadScripts(bool dialog) = 0;
    // The debug log: 0 off, 1 the console, 2 the debugger channel; lines above the level are not written.
    virtual int getDebugMode() const = 0;
    virtual int getDebugLevel() const = 0;
    virtual void setDebugMode(int mode, int level) = 0;
    // A line for the debug log at level, already in the script's character set.
    virtual void logLine(int level, const std::string& text) = 0;
};

} // namespace tolvane
