// CSdlGlContext: an OpenGL core context over an SDL window made with SDL_WINDOW_OPENGL, with reset
// notification asked for so that a lost context can be told apart from a working one.
#pragma once

#include "platform/gl_context.h"

#include <memory>

struct SDL_Window;

namespace tolvane {

// Setting this environment variable to anything but "0" makes every context creation fail, so that the
// fallback to software drawing can be forced and tested without removing the driver.
constexpr const char* kDisableGlVariable = "TOLVANE_DISABLE_GL";

// Whether kDisableGlVariable switches OpenGL off.
bool glSwitchedOff();

class CSdlGlContext : public IGlContext {
public:
    // Makes a 3.3 core context (or later) for the window and makes it current; empty when the window is not
    // an OpenGL window, the driver offers no such context, or kDisableGlVariable is set.
    static std::unique_ptr<CSdlGlContext> create(SDL_Window* window);
    ~CSdlGlContext() override;

    bool makeCurrent() override;
    void getDrawableSize(int& width, int& height) const override;
    void swapBuffers() override;
    int getVersion() const override { return version; }
    bool isLost() override;

private:
    CSdlGlContext(SDL_Window* window, void* context, int version, bool robust)
        : window(window), context(context), version(version), robust(robust) {}

    SDL_Window* window;
    void* context;
    int version;
    bool robust; // the driver reports resets
};

// The factory for the renderer: the context the window makes over itself (empty unless it is an SDL window).
std::unique_ptr<IGlContext> createSdlGlContext(INativeWindow& window);

} // namespace tolvane
