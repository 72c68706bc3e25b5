// A hidden OpenGL window for GPU tests (SDL offscreen driver on Mesa's llvmpipe), and a context wrapper
// that can pretend to be lost or refuse to be made.
#pragma once

#include "platform/gl_context.h"
#include "platform/sdl/sdl_gl_context.h"
#include "platform/sdl/sdl_native_window.h"

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace tolvane {

class CGpuTestWindow {
public:
    CGpuTestWindow(int width, int height) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        sdlWindow = SDL_CreateWindow("gpu test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (sdlWindow) native = std::make_unique<CSdlNativeWindow>(sdlWindow);
    }
    ~CGpuTestWindow() {
        native.reset();
        if (sdlWindow) SDL_DestroyWindow(sdlWindow);
    }
    CSdlNativeWindow* get() { return native.get(); }

private:
    SDL_Window* sdlWindow = nullptr;
    std::unique_ptr<CSdlNativeWindow> native;
};

// Forwards to a real context; lost can be switched on, beforeSwap sees the window's framebuffer as presented,
// and the factory below can be told to fail.
class CTestGlContext : public IGlContext {
public:
    explicit CTestGlContext(std::unique_ptr<IGlContext> inner) : inner(std::move(inner)) {}
    bool makeCurrent() override { return inner->makeCurrent(); }
    void getDrawableSize(int& width, int& height) const override { inner->getDrawableSize(width, height); }
    void swapBuffers() override {
        if (beforeSwap) beforeSwap();
        inner->swapBuffers();
    }
    int getVersion() const override { return inner->getVersion(); }
    bool isLost() override { return lost; }

    bool lost = false;
    std::function<void()> beforeSwap;

private:
    std::unique_ptr<IGlContext> inner;
};

struct STestContextFactory {
    bool fail = false;
    int made = 0;
    CTestGlContext* last = nullptr;

    TGlContextFactory factory() {
        return [this](INativeWindow& window) -> std::unique_ptr<IGlContext> {
            if (fail) return nullptr;
            auto inner = createSdlGlContext(window);
            if (!inner) return nullptr;
            auto context = std::make_unique<CTestGlContext>(std::move(inner));
            last = context.get();
            ++made;
            return context;
        };
    }
};

} // namespace tolvane
