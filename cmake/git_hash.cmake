# Writes the build's commit hash into OUT, touching the file only when the hash changed,
# so a new commit recompiles one small file.
execute_process(COMMAND git rev-parse HEAD
    WORKING_DIRECTORY ${SRC} OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT hash MATCHES "^[0-9a-f]+$")
    set(hash "0000000000000000000000000000000000000000")
endif()
set(text "// Generated at build time.\nnamespace Mirn { extern const char* const kGitHash; const char* const kGitHash = \"${hash}\"; }\n")
if(EXISTS ${OUT})
    file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
    file(WRITE ${OUT} "${text}")
endif()
