/*
 * Creates an OpenGL 3.3-or-later core context over an SDL window and wraps it so the renderer can
 * make it current, read its drawable size, swap and detect a lost context. Creation first asks for
 * robust access with reset notification and, when the driver refuses, falls back to a plain
 * context; isLost only queries the driver when that first attempt succeeded and the driver
 * supports reset queries. An environment variable can switch the whole path off.
 */
#include "platform/sdl/sdl_gl_context.h"

#include "platform/native_window.h"
#include "platform/sdl/window_client_size.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

namespace tolvane {
bool glSwitchedOff() {
    const char* value = std::getenv(kDisableGlVariable);
    // Unset, empty or "0" leaves OpenGL on; "1" or any other text switches it off.
    return value && *value && std::strcmp(value, "0") != 0;
}

std::unique_ptr<CSdlGlContext> CSdlGlContext::create(SDL_Window* window) {
    if (!window || glSwitchedOff()) return nullptr;
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return nullptr;
    // SDL reads these attributes when SDL_GL_CreateContext runs, so they must be set before each
    // attempt.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    bool robust = true;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        // Drivers without robustness still draw; they just never tell of a reset.
        robust = false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
        context = SDL_GL_CreateContext(window);
    }
    if (!context) return nullptr;
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    const int version = epoxy_gl_version();
    // epoxy gives the version as major times ten plus minor, so 3.3 is 33; an OpenGL ES context is
    // refused whatever its number.
    if (version < 33 || epoxy_is_desktop_gl() == 0) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    // The reset status query is core from 4.5 or comes with GL_KHR_robustness; without either,
    // isLost must not call it, so robust is dropped.
    robust = robust && (version >= 45 || epoxy_has_gl_extension("GL_KHR_robustness"));
    // Interval 1 ties swapBuffers to the display refresh.
    SDL_GL_SetSwapInterval(1);
    return std::unique_ptr<CSdlGlContext>(new CSdlGlContext(window, context, version, robust));
}

CSdlGlContext::~CSdlGlContext() {
    if (context) SDL_GL_DeleteContext(context);
}

bool CSdlGlContext::makeCurrent() {
    // True when the context could not be made current.
    return SDL_GL_MakeCurrent(window, context) != 0;
}

void CSdlGlContext::getDrawableSize(int& width, int& height) const {
    width = height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    // In full screen SDL answers with the size it asked for, not the one the window got.
    readX11FullscreenSize(window, width, height);
}

void CSdlGlContext::swapBuffers() {
    SDL_GL_SwapWindow(window);
}

bool CSdlGlContext::isLost() {
    if (!robust) return false;
    return glGetGraphicsResetStatus() != GL_NO_ERROR;
}

std::unique_ptr<IGlContext> createSdlGlContext(INativeWindow& window) {
    return window.createGlContext();
}

} // namespace tolvane
