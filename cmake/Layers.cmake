# tarnwick_add_layer(<target> DIR <folder> [EXCLUDE <subfolders>...] [DEPENDS <targets>...])
# A layer is every .cpp under its folder (and .S files for embedded data), less the subfolders that
# build as targets of their own. Sources are globbed so a new class needs no edit here; the DEPENDS
# list is the layer's allowed arrows (tools/check_layers.py checks the includes against the same).
function(tarnwick_add_layer target)
    cmake_parse_arguments(ARG "" "DIR" "EXCLUDE;DEPENDS" ${ARGN})
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.cpp" "${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.h")
    foreach(_subfolder IN LISTS ARG_EXCLUDE)
        list(FILTER _sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${_subfolder}/")
    endforeach()
    add_library(${target} STATIC ${_sources})
    if(NOT _sources)
        target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
    endif()
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC tarnwick_juce ${ARG_DEPENDS} PRIVATE tarnwick_warnings)
    tarnwick_reuse_precompiled_headers(${target} tarnwick_pch)
    tarnwick_unity_build(${target})
endfunction()
