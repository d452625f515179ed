# Runs a libFuzzer target for a bounded time from a fresh corpus of seed files:
#   cmake -DSEEDS=<seed writer> -DFUZZER=<fuzz target> -DCORPUS=<folder> -DSECONDS=<n> -P run_fuzz.cmake
# Fails when the fuzzer finds an input that crashes, trips a sanitizer or breaks a check; the
# input is then kept beside the corpus (crash-*, oom-*, timeout-*).
# MIRN_FUZZ_SECONDS in the environment caps every target's time (CI gives each a short bounded
# run; the per-target times are for the full test command).
if(DEFINED ENV{MIRN_FUZZ_SECONDS} AND "$ENV{MIRN_FUZZ_SECONDS}" LESS SECONDS)
    set(SECONDS $ENV{MIRN_FUZZ_SECONDS})
endif()
file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS})
execute_process(COMMAND ${SEEDS} ${CORPUS} RESULT_VARIABLE seeded)
if(NOT seeded EQUAL 0)
    message(FATAL_ERROR "Writing the seed files failed: ${seeded}")
endif()
# A fixed seed: the test explores the same inputs in the same order on every machine (a slower
# one stops earlier in the sequence), so it passes or fails the same way everywhere. Longer runs
# with other seeds are fuzz/README.md's command.
# The target's own files go into a temporary folder of this run, removed afterwards (libFuzzer
# ends the process without running its exit handlers).
# One input may take this long before it counts as a hang. An input whose frame is as large as a
# camera may send (256 MiB) takes about a second alone, and over ten on a machine that runs a
# second test command beside this one.
set(unit_timeout 60)
set(temp ${CORPUS}_tmp)
file(REMOVE_RECURSE ${temp})
file(MAKE_DIRECTORY ${temp})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${temp} ${FUZZER} -seed=1 -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=${unit_timeout} -print_final_stats=1
                        -artifact_prefix=${CORPUS}/../ ${CORPUS}
                RESULT_VARIABLE fuzzed)
file(REMOVE_RECURSE ${temp})
if(NOT fuzzed EQUAL 0)
    message(FATAL_ERROR "The fuzz target failed (${fuzzed}); see the artifact beside ${CORPUS}")
endif()
