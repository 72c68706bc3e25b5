# Libraries from Debian's packages. tools/bootstrap.sh installs every package named here.

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# The SDL platform asks the X11 window manager what SDL does not: the frame it gives a window not yet shown.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)
pkg_check_modules(THEORA REQUIRED IMPORTED_TARGET theoradec ogg)
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0)

# Decoders and font libraries the engine calls directly; none of them brings SDL.
add_library(tolvane_media INTERFACE)
target_link_libraries(tolvane_media INTERFACE PNG::PNG JPEG::JPEG PkgConfig::FREETYPE PkgConfig::FONTCONFIG
                      PkgConfig::VORBIS PkgConfig::THEORA)

# The GPU renderer: OpenGL through libepoxy, and game authors' HLSL shaders through glslang and SPIRV-Cross.
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(SPIRV_CROSS REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
find_package(glslang CONFIG REQUIRED)
add_library(tolvane_gpu_libs INTERFACE)
target_link_libraries(tolvane_gpu_libs INTERFACE PkgConfig::EPOXY PkgConfig::SPIRV_CROSS glslang::glslang
                      glslang::SPIRV glslang::glslang-default-resource-limits)
