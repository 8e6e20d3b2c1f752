# Included by ctest (see TestSuites.cmake) when a test executable is newer than its list of cases: asks the executable
# for its tests and writes one case per suite into ${suite_ctest_file}, or one per test for the suites named in
# suite_split. Set before including: suite_target, suite_executable, suite_working_directory, suite_properties,
# suite_paced_properties, suite_split, suite_ctest_file.
execute_process(
    COMMAND "${suite_executable}" --gtest_list_tests
    WORKING_DIRECTORY "${suite_working_directory}"
    TIMEOUT 60
    RESULT_VARIABLE _result
    OUTPUT_VARIABLE _listing
    ERROR_VARIABLE _errors)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${suite_target} could not list its tests (${_result}):\n${_listing}\n${_errors}")
endif()

# Names never hold a semicolon; the value comments of parameterised tests may, and would split lines here.
string(REPLACE ";" "," _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suites "")
set(_suite "")
foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([A-Za-z0-9_/]+)\\.( |$)")
        set(_suite "${CMAKE_MATCH_1}")
        if(_suite MATCHES "^DISABLED_")
            set(_suite "")
        else()
            list(APPEND _suites "${_suite}")
            set(_tests_${_suite} "")
        endif()
    elseif(_suite AND _line MATCHES "^  ([A-Za-z0-9_/]+)")
        list(APPEND _tests_${_suite} "${CMAKE_MATCH_1}")
    endif()
endforeach()

# quoted(<list> <out>): each element as a bracket argument, for the written file.
function(_tarnwick_quoted list out)
    set(_text "")
    foreach(_element IN LISTS list)
        string(APPEND _text " [==[${_element}]==]")
    endforeach()
    set(${out} "${_text}" PARENT_SCOPE)
endfunction()
_tarnwick_quoted("${suite_properties}" _properties)
_tarnwick_quoted("${suite_paced_properties}" _paced_properties)

set(_content "# Written by ctest from the tests ${suite_target} lists.\n")
foreach(_suite IN LISTS _suites)
    set(_chosen "${_properties}")
    if(_suite MATCHES "Paced$")
        set(_chosen "${_paced_properties}")
    elseif(_suite MATCHES "Focus$")
        # Keys typed into a window of its own on the shared display: another test's window would take the focus.
        string(APPEND _chosen " RUN_SERIAL TRUE")
    endif()
    list(FIND suite_split "${_suite}" _split_at) # ctest reads this file under the old policies: no IN_LIST
    if(_split_at GREATER -1)
        # Each test a case of its own, with a high cost: these start first.
        foreach(_test IN LISTS _tests_${_suite})
            string(APPEND _content
                "add_test([==[${_suite}.${_test}]==] [==[${suite_executable}]==] [==[--gtest_filter=${_suite}.${_test}]==])\n"
                "set_tests_properties([==[${_suite}.${_test}]==] PROPERTIES"
                " WORKING_DIRECTORY [==[${suite_working_directory}]==] COST 1000${_chosen})\n")
        endforeach()
    else()
        # The cost puts long suites first, so that one does not start last and keep the others waiting.
        list(LENGTH _tests_${_suite} _count)
        string(APPEND _content
            "add_test([==[${_suite}]==] [==[${suite_executable}]==] [==[--gtest_filter=${_suite}.*]==])\n"
            "set_tests_properties([==[${_suite}]==] PROPERTIES WORKING_DIRECTORY [==[${suite_working_directory}]==]"
            " COST ${_count}${_chosen})\n")
    endif()
endforeach()
file(WRITE "${suite_ctest_file}" "${_content}")
