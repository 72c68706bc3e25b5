# Lua 5.1.5, built here as a static library from Debian's original tarball with our own patch (the halt
# breakpoints of the debug library, number-to-integer conversion rounding to nearest through the API, and the
# host's watchdog, which no script's debug hook can replace and which the string library's pattern matcher
# calls too, and a bound on the matcher's C recursion, which a long pattern would otherwise take past the C
# stack).
# tools/fetch_lua.sh fetches the tarball into third_party/lua/ and checks its digest; configure runs it when
# the tarball is missing. The sources are unpacked and patched in the build tree, again whenever the patch
# changes, and compiled by the target below, not by Lua's makefile.

set(TOLVANE_LUA_TARBALL ${PROJECT_SOURCE_DIR}/third_party/lua/lua5.1_5.1.5.orig.tar.gz
    CACHE FILEPATH "Lua 5.1.5's source tarball (tools/fetch_lua.sh fetches it)")
set(lua_patch ${PROJECT_SOURCE_DIR}/cmake/lua-halt.patch)
set(lua_unpacked ${PROJECT_BINARY_DIR}/third_party/lua-5.1.5)

if(NOT EXISTS ${TOLVANE_LUA_TARBALL})
    message(STATUS "Fetching Lua 5.1.5's source package")
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/fetch_lua.sh RESULT_VARIABLE fetch_result)
    if(NOT fetch_result EQUAL 0 OR NOT EXISTS ${TOLVANE_LUA_TARBALL})
        message(FATAL_ERROR "Lua 5.1.5's source is missing: run tools/fetch_lua.sh (or set TOLVANE_LUA_TARBALL)")
    endif()
endif()

file(SHA256 ${TOLVANE_LUA_TARBALL} lua_tarball_digest)
file(SHA256 ${lua_patch} lua_patch_digest)
set(lua_stamp "${lua_tarball_digest} ${lua_patch_digest}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lua_patch} ${TOLVANE_LUA_TARBALL})
set(lua_stamp_file ${lua_unpacked}/.tolvane-stamp)
set(lua_old_stamp "")
if(EXISTS ${lua_stamp_file})
    file(READ ${lua_stamp_file} lua_old_stamp)
endif()
if(NOT lua_old_stamp STREQUAL lua_stamp)
    file(REMOVE_RECURSE ${lua_unpacked})
    file(ARCHIVE_EXTRACT INPUT ${TOLVANE_LUA_TARBALL} DESTINATION ${PROJECT_BINARY_DIR}/third_party)
    find_program(PATCH_PROGRAM patch REQUIRED)
    execute_process(COMMAND ${PATCH_PROGRAM} -p1 --quiet --forward -i ${lua_patch}
                    WORKING_DIRECTORY ${lua_unpacked} RESULT_VARIABLE patch_result)
    if(NOT patch_result EQUAL 0)
        file(REMOVE_RECURSE ${lua_unpacked})
        message(FATAL_ERROR "cmake/lua-halt.patch does not apply to ${TOLVANE_LUA_TARBALL}")
    endif()
    file(WRITE ${lua_stamp_file} "${lua_stamp}")
endif()

# The core and the standard libraries; the stand-alone interpreter, compiler and their printer are left out.
set(lua_sources)
foreach(name lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate lstring ltable ltm
             lundump lvm lzio lauxlib lbaselib ldblib liolib lmathlib loslib ltablib lstrlib loadlib linit)
    list(APPEND lua_sources ${lua_unpacked}/src/${name}.c)
endforeach()
add_library(tolvane_lua_core STATIC ${lua_sources})
target_compile_definitions(tolvane_lua_core PUBLIC LUA_USE_LINUX)
# Lua's own code is kept as published apart from the patch: its warnings are not ours to fix.
target_compile_options(tolvane_lua_core PRIVATE -w)
if(TOLVANE_SANITIZE OR TOLVANE_FUZZ)
    # Lua 5.1 relies on behaviour the undefined-behaviour checker reports (pointer arithmetic on its own
    # stack and strings); the address checker stays on.
    target_compile_options(tolvane_lua_core PRIVATE -fno-sanitize=undefined)
endif()
target_include_directories(tolvane_lua_core SYSTEM PUBLIC ${lua_unpacked}/src)
target_link_libraries(tolvane_lua_core PUBLIC m ${CMAKE_DL_LIBS})

# LuaSocket's core from lua-socket-dev, linked statically into the host (it needs only Lua's public API,
# which our patch leaves as published).
find_library(LUASOCKET_LIBRARY NAMES liblua5.1-socket.a REQUIRED)
add_library(tolvane_luasocket INTERFACE)
target_link_libraries(tolvane_luasocket INTERFACE ${LUASOCKET_LIBRARY} tolvane_lua_core)
