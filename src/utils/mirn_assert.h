#pragma once
// The two ways the program ends on purpose.
//   dump_core_and_abort: a programming error of our own (a broken invariant). Logs "[ABORT] "
//     and the message, then traps so the crash handler writes a dump.
//   clean_exit: the program cannot go on but nothing is broken (no OpenGL loader, a built-in
//     shader fails). Logs "[EXIT] " and the message and exits with the code.
// Never use either for bad input from a file, a peer, a plug-in or a user.

[[noreturn]] void dump_core_and_abort(const char* message);
[[noreturn]] void clean_exit(const char* message, int code);

// Reports "Assertion failed: <source>, <line>" through dump_core_and_abort.
[[noreturn]] void mirn_assert_failed(const char* source, int line);

#include "utils/source_location.h"

// Assertion of our own invariants; active in every build.
#define MIRN_ASSERT(condition)                                               \
    do {                                                                     \
        if (!(condition)) [[unlikely]]                                       \
            mirn_assert_failed(MIRN_SOURCE, __LINE__);                       \
    } while (0)
