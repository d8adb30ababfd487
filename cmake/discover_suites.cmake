# Run after a test program is built: lists its tests and writes a CTest file that registers one
# test per suite (the program run with --gtest_filter=<suite>.*), so that a suite's tests share one
# process start, which under the sanitizers costs more than most tests. Sets <program>_TESTS to the
# suite names for the label scripts. Inputs: PROGRAM, NAME, OUTPUT, TIMEOUT.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
    # Suite lines start in column 0 and end in a dot (a parameterised one carries a comment).
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
        list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
endforeach()
set(script "")
foreach(suite IN LISTS suites)
    string(APPEND script "add_test([=[${suite}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${suite}.*]=])\n"
                         "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT ${TIMEOUT})\n")
endforeach()
list(JOIN suites "]=] [=[" joined)
string(APPEND script "set(${NAME}_TESTS [=[${joined}]=])\n")
file(WRITE "${OUTPUT}" "${script}")
