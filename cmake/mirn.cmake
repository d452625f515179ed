# Build helpers: one static library per source folder, one GoogleTest executable per test folder.

# One precompiled header of the standard headers that most library sources include, shared by
# every library: they make up most of what a typical source parses. Libraries built with
# -pthread (GStreamer and SDL flags define _REENTRANT) cannot use it, nor C sources: they say
# NO_PCH.
function(mirn_add_library_pch)
    set(anchor ${CMAKE_BINARY_DIR}/generated/library_pch_anchor.cpp)
    if(NOT EXISTS ${anchor})
        file(WRITE ${anchor} "// The translation unit that the libraries' precompiled header is built with.\n")
    endif()
    add_library(mirn_library_pch STATIC ${anchor})
    set(headers algorithm array atomic chrono cmath condition_variable cstdint cstring functional memory mutex
        optional ostream sstream string string_view thread unordered_map vector)
    list(TRANSFORM headers REPLACE "(.+)" "<\\1>")
    target_precompile_headers(mirn_library_pch PRIVATE ${headers})
endfunction()

# Compiles the sources of `target` in batches of MIRN_UNITY_BATCH (one translation unit a batch):
# the inline code that headers bring (the standard library, fmt and spdlog, GoogleTest, JSON,
# Asio) is then instantiated and optimised once a batch instead of once a source, which makes
# the build about three times cheaper. A source that includes Xlib, directly or through libspnav
# (its macros None, Bool and Status and its type Window would reach the sources after it), or
# Boost (whose Asio would meet the standalone Asio of the others) compiles on its own.
function(mirn_unity_batches target sources)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MIRN_UNITY_BATCH})
    foreach(src IN LISTS sources)
        # Generated sources do not exist yet (and include none of these).
        if(NOT EXISTS ${src})
            continue()
        endif()
        file(STRINGS ${src} alone REGEX "^#include <(X11/|boost/|spnav\\.h)" LIMIT_COUNT 1)
        if(alone)
            set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()

# mirn_add_library(<name> DIRS <folder>... [DEPS <public libs>...] [PRIVATE_DEPS <libs>...] [NO_PCH]
#                  [NO_UNITY])
# Compiles every .cpp/.c directly inside the given folders (relative to the calling CMakeLists).
function(mirn_add_library name)
    cmake_parse_arguments(A "NO_PCH;NO_UNITY" "" "DIRS;DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
    set(srcs ${A_SOURCES})
    foreach(dir IN LISTS A_DIRS)
        file(GLOB found CONFIGURE_DEPENDS
            ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
        list(APPEND srcs ${found})
    endforeach()
    if(NOT srcs)
        # A folder whose first sources have not landed yet still gives a linkable library.
        set(empty ${CMAKE_BINARY_DIR}/generated/empty.cpp)
        if(NOT EXISTS ${empty})
            file(WRITE ${empty} "// Placeholder for libraries without sources yet.\n")
        endif()
        set(srcs ${empty})
    endif()
    if(MIRN_PREBUILT_DIR AND NOT name IN_LIST MIRN_BUILT_LIBRARIES)
        # Taken as built in another build folder of this tree (see MIRN_PREBUILT_DIR).
        file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
        add_library(${name} STATIC IMPORTED GLOBAL)
        set(link ${A_DEPS})
        foreach(dep IN LISTS A_PRIVATE_DEPS)
            list(APPEND link $<LINK_ONLY:${dep}>)
        endforeach()
        set_target_properties(${name} PROPERTIES
            IMPORTED_LOCATION ${MIRN_PREBUILT_DIR}/${folder}/lib${name}.a
            INTERFACE_INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/src;${PROJECT_SOURCE_DIR}"
            INTERFACE_LINK_LIBRARIES "${link}")
        return()
    endif()
    add_library(${name} STATIC ${srcs})
    if(NOT A_NO_PCH AND TARGET mirn_library_pch)
        target_precompile_headers(${name} REUSE_FROM mirn_library_pch)
    endif()
    if(MIRN_UNITY_BATCH AND NOT A_NO_UNITY)
        mirn_unity_batches(${name} "${srcs}")
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# mirn_export_from_executables(<library> <symbol>...)
# Every executable that links `library` exports these functions that the library defines, so that
# the shared libraries' calls of functions of those names bind to the library's definitions (an
# executable exports nothing else but main). Also taken by a library that comes prebuilt.
function(mirn_export_from_executables library)
    foreach(symbol IN LISTS ARGN)
        target_link_options(${library} INTERFACE "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--export-dynamic-symbol=${symbol}>")
    endforeach()
endfunction()

# True in `out` when `name` is a library this build folder compiles itself.
function(mirn_builds_library name out)
    set(built TRUE)
    if(MIRN_PREBUILT_DIR AND NOT name IN_LIST MIRN_BUILT_LIBRARIES)
        set(built FALSE)
    endif()
    set(${out} ${built} PARENT_SCOPE)
endfunction()

# The compile options of test sources. They are mostly GoogleTest macro expansions, and most of
# their compile time is code generation: -O0 compiles them in about two thirds of the time of -O1
# (and half that of -O2), while the code under test keeps its libraries' optimisation. A test
# whose own code computes (image analysis, solvers over header-only templates) asks for
# OPTIMIZED: -O1, and no share in the precompiled header, which g++ takes only at the -O it was
# made with.
function(mirn_test_options target)
    cmake_parse_arguments(A "OPTIMIZED" "" "" ${ARGN})
    # GLFW's header leaves the OpenGL declarations to glad, whichever header a test includes
    # first (in a unity batch another file's includes come before a file's own).
    target_compile_definitions(${target} PRIVATE GLFW_INCLUDE_NONE)
    # Every test compiles with -pthread (it defines _REENTRANT), as the GStreamer and SDL flags of
    # some bring it anyway: one precompiled header then serves them all (g++ refuses a header
    # made without the macro in a source that defines it).
    target_compile_options(${target} PRIVATE -pthread)
    if(NOT MIRN_SANITIZE)
        if(A_OPTIMIZED)
            target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
        else()
            target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
        endif()
    endif()
endfunction()

# mirn_add_test(<label> [DEPS <libs>...] [EXTRA_DIRS <folders under tests/>...] [TIMEOUT <s>]
#               [PER_TEST] [NO_UNITY] [OPTIMIZED])
# Builds tests/<label>/*.cpp into mirn_<label>_tests and registers its test suites with ctest,
# labelled <label>, each suite one ctest test. PER_TEST registers every case on its own instead
# and starts them ahead of the rest: for cases that each take many seconds (a station, peers),
# which a suite in one process would run one after another. Such a case counts as two of
# ctest's jobs (a station draws and its peers run beside it), the others as one.

function(mirn_add_test label)
    cmake_parse_arguments(A "NO_UNITY;PER_TEST;OPTIMIZED" "TIMEOUT" "DEPS;EXTRA_DIRS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${label}/*.cpp)
    foreach(dir IN LISTS A_EXTRA_DIRS)
        file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
        list(APPEND srcs ${found})
    endforeach()
    set(target mirn_${label}_tests)
    string(REPLACE "/" "_" target ${target})
    add_executable(${target} ${srcs})
    target_link_libraries(${target} PRIVATE mirn_test_support ${A_DEPS})
    if(A_OPTIMIZED)
        mirn_test_options(${target} OPTIMIZED)
    else()
        mirn_test_options(${target})
        target_precompile_headers(${target} REUSE_FROM mirn_test_pch)
    endif()
    if(MIRN_UNITY_BATCH AND NOT A_NO_UNITY)
        mirn_unity_batches(${target} "${srcs}")
    endif()
    if(MIRN_TEST_LAUNCHER)
        # Each test (and its listing) runs under this program, for measurements.
        set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${MIRN_TEST_LAUNCHER})
    endif()
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 120)
    endif()
    if(A_PER_TEST)
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS ${label} TIMEOUT ${A_TIMEOUT} COST 10 PROCESSORS 2)
    else()
        mirn_add_test_suites(${target} ${label} ${A_TIMEOUT})
    endif()
endfunction()

# Registers each GoogleTest suite of <target> as one ctest test (cmake/mirn_test_suites.cmake),
# listed when ctest starts and listed again only after the executable changed.
function(mirn_add_test_suites target label timeout)
    set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
    set(lister "${PROJECT_SOURCE_DIR}/cmake/mirn_test_suites.cmake")
    set(exe "$<TARGET_FILE:${target}>")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"if(NOT EXISTS [=[${exe}]=])
    add_test([=[${target}_NOT_BUILT]=] false)
    return()
endif()
if(NOT EXISTS [=[${suites_file}]=] OR [=[${exe}]=] IS_NEWER_THAN [=[${suites_file}]=]
   OR [=[${lister}]=] IS_NEWER_THAN [=[${suites_file}]=]
   OR [=[${include_file}]=] IS_NEWER_THAN [=[${suites_file}]=])
    set(EXECUTABLE [=[${exe}]=])
    set(LAUNCHER [=[${MIRN_TEST_LAUNCHER}]=])
    set(LABEL [=[${label}]=])
    set(TIMEOUT ${timeout})
    set(WORKING_DIR [=[${CMAKE_CURRENT_BINARY_DIR}]=])
    set(SUITES_FILE [=[${suites_file}]=])
    include([=[${lister}]=])
endif()
include([=[${suites_file}]=])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# mirn_add_bench(<name> SOURCES <files>... DEPS <libs>... [START <arguments>...])
# Each benchmark is also a test, bench_start_<name>, that starts it once in a short form
# (bench/start_briefly.py): a Google Benchmark program lists its cases and runs each once, a
# program of its own runs with its START arguments. A benchmark that no longer starts fails the
# test run as one that no longer compiles fails the build; nothing is timed there.
function(mirn_add_bench name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS;START" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_DEPS})
    set(start)
    if(DEFINED A_START)
        set(start -- ${A_START})
    endif()
    add_test(NAME bench_start_${name}
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/bench/start_briefly.py $<TARGET_FILE:${name}> ${start})
    set_tests_properties(bench_start_${name} PROPERTIES LABELS bench TIMEOUT 300)
endfunction()

# mirn_plugin_image_options and mirn_plugin_link_options (the installed SDK package has them too).
include(${PROJECT_SOURCE_DIR}/plugin_sdk/cmake/MirnPluginImage.cmake)
