# Run by ctest before the tests (through a test executable's include file): lists the
# executable's GoogleTest cases and writes one ctest test per test suite into SUITES_FILE, each
# running the whole suite in one process. Loading a test executable with its libraries takes a
# tenth of a second or more, about as long as most of its cases, so a suite in one process costs
# a fraction of its cases run one by one.
#
# Inputs: EXECUTABLE, LAUNCHER (empty, or a program the executable runs under), LABEL, TIMEOUT
# (per case; a suite gets it once per case), WORKING_DIR, SUITES_FILE.

# One function, so that its variables end with it: the executables' include files all run in one
# scope when ctest reads the test list, and a count left behind by one executable's listing
# (count_<suite>) made the next listing that has a suite of that name skip it.
function(mirn_list_suites)
    execute_process(COMMAND ${LAUNCHER} "${EXECUTABLE}" --gtest_list_tests
        OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
    if(NOT rc EQUAL 0)
        # A test in the executable's name that fails, so that the run shows what went wrong.
        file(WRITE "${SUITES_FILE}" "add_test([=[${EXECUTABLE}_NOT_LISTED]=] false)\n")
        message(WARNING "${EXECUTABLE} --gtest_list_tests failed (${rc}): ${errors}")
        return()
    endif()

    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    set(suite "")
    foreach(line IN LISTS lines)
        # "Suite." (or "Instance/Suite.  # TypeParam = ...") opens a suite, "  Case" (or
        # "  Case/0  # GetParam() = ...") is one of its cases.
        if(line MATCHES "^([^ #][^ ]*)\\.")
            set(suite "${CMAKE_MATCH_1}")
            if(suite MATCHES "(^|/)DISABLED_")
                set(suite "")
            endif()
        elseif(suite AND line MATCHES "^  ([^ #]+)")
            if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
                if(NOT DEFINED count_${suite})
                    list(APPEND suites "${suite}")
                    set(count_${suite} 0)
                endif()
                math(EXPR count_${suite} "${count_${suite}} + 1")
            endif()
        endif()
    endforeach()

    # Suites that time a control loop at a 10 ms cadence through the tests' own user-space delay
    # line: the relay, the stand-in vehicle computer and the writer are three processes that must
    # each wake within a few ms, which a machine loaded by the rest of the run does not give them.
    # They run with nothing beside them.
    set(serial_suites McpRemoteVehicleComputer)
    set(script "")
    foreach(suite IN LISTS suites)
        math(EXPR timeout "${TIMEOUT} * ${count_${suite}}")
        set(serial "")
        list(FIND serial_suites "${suite}" serial_at)
        if(NOT serial_at EQUAL -1)
            set(serial " RUN_SERIAL TRUE")
        endif()
        string(APPEND script
            "add_test([=[${suite}]=] ${LAUNCHER} [=[${EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
            "set_tests_properties([=[${suite}]=] PROPERTIES LABELS [=[${LABEL}]=] TIMEOUT ${timeout}${serial}\n"
            "    WORKING_DIRECTORY [=[${WORKING_DIR}]=])\n")
    endforeach()
    file(WRITE "${SUITES_FILE}" "${script}")
endfunction()

mirn_list_suites()
