// The SDL window system's windows on the offscreen driver: a window made while OpenGL windows are off takes
// no OpenGL context, so the stage draws it in software.
#include "platform/sdl/sdl_gl_context.h"
#include "platform/sdl/sdl_window_system.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvane {
namespace {

TEST(SdlWindowSystemTest, WindowsTakeOpenGlOnlyWhileAllowed) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    CSdlWindowSystem system;
    if (system.initialize()) GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
    system.setOpenGlWindows(false);
    auto plain = system.createWindow("plain", 0, 0, 64, 48, kStylePopup);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(SDL_GetWindowFlags(SDL_GetWindowFromID(plain->getId())) & SDL_WINDOW_OPENGL);
    EXPECT_FALSE(system.getGlContextFactory()(*plain->getNativeWindow()));

    system.setOpenGlWindows(true);
    auto withGl = system.createWindow("gl", 0, 0, 64, 48, kStylePopup);
    ASSERT_TRUE(withGl);
    if (!(SDL_GetWindowFlags(SDL_GetWindowFromID(withGl->getId())) & SDL_WINDOW_OPENGL))
        GTEST_SKIP() << "no OpenGL here";
    EXPECT_TRUE(system.getGlContextFactory()(*withGl->getNativeWindow()));
}

} // namespace
} // namespace tolvane
