# One target per layer, and the build refuses an include that points the wrong way.
#
# Every file includes by "folder/file.h" from the project's root, so putting the root on the include path
# would let any file include any other. Instead each layer target gets an include root of its own in the
# build tree, build/layers/<target>/, holding one folder per folder the layer may use, with a link to each
# header of that folder (headers only, so platform/ never brings platform/sdl/ along). A wrong-way include
# then fails with "No such file" in the layer that tries it. The staged links follow the source folders'
# headers (CONFIGURE_DEPENDS), so a new header joins its folder on the next build. Each layer also compiles
# one generated file that includes every header of its own folders, so a header that no .cpp of its layer
# includes is checked as well.
#
# Only a layer's own code is held to its root: the targets export no include directories, and tests, tools,
# benchmarks and the executable's main.cpp include from the project's root (tolvane_source_root).

add_library(tolvane_source_root INTERFACE)
target_include_directories(tolvane_source_root INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvane_source_root INTERFACE tolvane_warnings)

set(TOLVANE_LAYER_ROOT ${PROJECT_BINARY_DIR}/layers)

# Stages the headers of each folder into root/<folder>/ as links; returns nothing.
function(tolvane_stage_headers root)
    file(REMOVE_RECURSE ${root})
    foreach(dir IN LISTS ARGN)
        file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
        file(MAKE_DIRECTORY ${root}/${dir})
        foreach(header IN LISTS headers)
            get_filename_component(name ${header} NAME)
            file(CREATE_LINK ${header} ${root}/${dir}/${name} SYMBOLIC)
        endforeach()
    endforeach()
endfunction()

# tolvane_layer(<target> DIRS <own folders> [USES <folders below>] [LINKS <layer targets>] [EXCLUDE <regex>])
# Builds the target from the .cpp files of its folders; it may include from its own folders and USES.
function(tolvane_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXCLUDE" "DIRS;USES;LINKS")
    tolvane_glob_sources(sources ${arg_DIRS})
    if(arg_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${arg_EXCLUDE}")
    endif()
    set(root ${TOLVANE_LAYER_ROOT}/${target})
    tolvane_stage_headers(${root} ${arg_DIRS} ${arg_USES})

    set(include_all)
    foreach(dir IN LISTS arg_DIRS)
        file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
        foreach(header IN LISTS headers)
            string(APPEND include_all "#include \"${header}\"\n")
        endforeach()
    endforeach()

    if(sources OR include_all)
        # Rewritten only when the list changes, so a configure run does not rebuild it.
        file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/layer_headers/${target}.cpp CONTENT "${include_all}")
        add_library(${target} STATIC ${sources} ${PROJECT_BINARY_DIR}/layer_headers/${target}.cpp)
        target_include_directories(${target} PRIVATE ${root})
        target_link_libraries(${target} PRIVATE tolvane_warnings ${arg_LINKS})
    else()
        # A subsystem without files yet: the target exists so that the graph and its users stay the same.
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE ${arg_LINKS})
    endif()
    set_property(GLOBAL APPEND PROPERTY TOLVANE_LAYERS ${target})
    set_property(TARGET ${target} PROPERTY TOLVANE_LAYER_ROOT ${root})
endfunction()

