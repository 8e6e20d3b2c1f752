# tarnwick_discover_test_suites(<target> PROPERTIES <name> <value>... PACED_PROPERTIES <name> <value>...
#                               [SPLIT <suite>...]): one CTest case per test suite of a GoogleTest executable, found when ctest starts (so a new test needs no new configure).
# All the tests of a suite run in one process: a test process under the sanitizers spends most of a second starting
# and ending (relocating and registering a hundred megabytes of code, the leak scan), about as long as an average
# test, and a suite's tests share their fixture anyway. A case is named after its suite ("MixRenderer",
# "Levels/EnergyOfSines") and runs it as "<suite>.*"; suite names are unique across the executables. Suites whose
# name ends in "Paced" take the PACED_PROPERTIES instead; those whose name ends in "Focus" type into a window of
# their own on the shared display and run while no other test does. The SPLIT suites, whose every test takes seconds
# of audio work, run one test per case instead: one process for all of them would outlast the rest of the stage.
function(tarnwick_discover_test_suites target)
    cmake_parse_arguments(ARG "" "" "PROPERTIES;PACED_PROPERTIES;SPLIT" ${ARGN})
    set(_base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
    set(_content "")
    string(APPEND _content
        "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
        "  if(NOT EXISTS [==[${_base}_tests.cmake]==] OR\n"
        "     NOT [==[${_base}_tests.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
        "     NOT [==[${_base}_tests.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
        "     NOT [==[${_base}_tests.cmake]==] IS_NEWER_THAN [==[${CMAKE_SOURCE_DIR}/cmake/WriteTestSuites.cmake]==])\n"
        "    set(suite_target [==[${target}]==])\n"
        "    set(suite_executable [==[$<TARGET_FILE:${target}>]==])\n"
        "    set(suite_working_directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
        "    set(suite_properties [==[${ARG_PROPERTIES}]==])\n"
        "    set(suite_paced_properties [==[${ARG_PACED_PROPERTIES}]==])\n"
        "    set(suite_split [==[${ARG_SPLIT}]==])\n"
        "    set(suite_ctest_file [==[${_base}_tests.cmake]==])\n"
        "    include([==[${CMAKE_SOURCE_DIR}/cmake/WriteTestSuites.cmake]==])\n"
        "  endif()\n"
        "  include([==[${_base}_tests.cmake]==])\n"
        "else()\n"
        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    file(GENERATE OUTPUT "${_base}_include.cmake" CONTENT "${_content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_base}_include.cmake")
endfunction()
