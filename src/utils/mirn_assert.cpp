#include "utils/mirn_assert.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "utils/log.h"

void dump_core_and_abort(const char* message) {
    Mirn::log_error("src/utils/mirn_assert", "dump_core_and_abort", 49, "[ABORT] %s", message ? message : "");
    Mirn::flush_log();
    // A trap, as a debugger or the crash handler expects; abort in case SIGTRAP is ignored.
    std::raise(SIGTRAP);
    std::abort();
}

void clean_exit(const char* message, int code) {
    Mirn::log_error("src/utils/mirn_assert", "clean_exit", 69, "[EXIT] %s", message ? message : "");
    Mirn::flush_log();
    std::exit(code);
}

void mirn_assert_failed(const char* source, int line) {
    char message[512];
    std::snprintf(message, sizeof message, "Assertion failed: %s, %d", source, line);
    dump_core_and_abort(message);
}
