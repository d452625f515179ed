# libFuzzer targets. The program is built by g++, the fuzz targets by clang (libFuzzer is clang's),
# so their sources are compiled here by custom commands: each source once, into fuzz/obj/ beside
# its path in the tree, whichever targets list it (the GenICam code is in three targets, the LLTP
# packet code in three). Header changes rebuild an object through the compiler's dependency file.
# fuzz/README.md has the commands for longer runs.

# Line tables are all the sanitizers' reports use (a third less compile time than -g).
set(MIRN_FUZZ_FLAGS -std=c++20 -O1 -gline-tables-only -fsanitize=address,undefined -fno-sanitize-recover=undefined)
set(MIRN_FUZZ_INCLUDES -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR} -I${CMAKE_BINARY_DIR}
    -I/usr/include/minizip -I/usr/include/stb)

# The object of one source, compiled with coverage instrumentation for the fuzzer.
function(mirn_fuzz_object source out_var)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    set(object ${CMAKE_BINARY_DIR}/fuzz/obj/${relative}.o)
    get_property(known GLOBAL PROPERTY MIRN_FUZZ_OBJECTS)
    if(NOT object IN_LIST known)
        set_property(GLOBAL APPEND PROPERTY MIRN_FUZZ_OBJECTS ${object})
        get_filename_component(folder ${object} DIRECTORY)
        add_custom_command(OUTPUT ${object}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
            COMMAND ${MIRN_CLANGXX} ${MIRN_FUZZ_FLAGS} -fsanitize=fuzzer-no-link ${MIRN_FUZZ_INCLUDES}
                    -MD -MF ${object}.d -c ${source} -o ${object}
            DEPENDS ${source}
            DEPFILE ${object}.d
            COMMENT "Fuzz object ${relative}")
    endif()
    set(${out_var} ${object} PARENT_SCOPE)
endfunction()

# mirn_add_fuzz_target(<name> SOURCES <files> [LINK <libraries and flags>] [DEPENDS <targets>])
# builds fuzz/mirn_fuzz_<name> as the target mirn_fuzz_<name>. LINK may name the program's own
# libraries ($<TARGET_FILE:...>, listed again in DEPENDS) and system libraries (-l...).
function(mirn_add_fuzz_target name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK;DEPENDS")
    set(objects "")
    foreach(source ${arg_SOURCES})
        mirn_fuzz_object(${source} object)
        list(APPEND objects ${object})
    endforeach()
    set(binary ${CMAKE_BINARY_DIR}/fuzz/mirn_fuzz_${name})
    add_custom_command(OUTPUT ${binary}
        COMMAND ${MIRN_CLANGXX} ${MIRN_FUZZ_FLAGS} -fsanitize=fuzzer ${objects} ${arg_LINK} -o ${binary}
        DEPENDS ${objects} ${arg_DEPENDS}
        COMMENT "libFuzzer target ${name}")
    add_custom_target(mirn_fuzz_${name} ALL DEPENDS ${binary})
endfunction()

# mirn_add_fuzz_test(<test> <target name> SEEDS <seed writer and its arguments> SECONDS <n>
#                    [ENV <VAR=value>...])
# runs fuzz/mirn_fuzz_<target name> for n seconds from a fresh corpus that the seed writer fills
# (fuzz/run_fuzz.cmake), as a test of label fuzz.
function(mirn_add_fuzz_test test name)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "SECONDS" "SEEDS;ENV")
    set(command ${CMAKE_COMMAND})
    if(arg_ENV)
        set(command ${CMAKE_COMMAND} -E env ${arg_ENV} ${CMAKE_COMMAND})
    endif()
    list(JOIN arg_SEEDS "$<SEMICOLON>" seeds)
    string(REGEX REPLACE "^fuzz_" "" corpus ${test})
    add_test(NAME ${test} COMMAND ${command} "-DSEEDS=${seeds}" -DFUZZER=${CMAKE_BINARY_DIR}/fuzz/mirn_fuzz_${name}
        -DCORPUS=${CMAKE_BINARY_DIR}/fuzz/${corpus}_corpus -DSECONDS=${arg_SECONDS}
        -P ${PROJECT_SOURCE_DIR}/fuzz/run_fuzz.cmake)
    set_tests_properties(${test} PROPERTIES LABELS fuzz TIMEOUT 180)
endfunction()
