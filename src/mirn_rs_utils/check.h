#pragma once
// Argument checks of the plain C-style boundary functions. A boundary function never returns
// into its caller after a broken contract: it prints "assertion failed: <condition>" (a null
// pointer reads "assertion failed: !<parameter>.is_null()") with the place, then aborts, which
// the crash hook turns into a dump. These modules sit below logging, so the text goes to the
// standard error stream.

namespace mirn_rs_utils {

[[noreturn]] void panic(const char* file, int line, const char* message);

}  // namespace mirn_rs_utils

#define MIRN_RS_NOT_NULL(pointer)                                                                 \
    do {                                                                                          \
        if ((pointer) == nullptr) [[unlikely]]                                                    \
            ::mirn_rs_utils::panic(__FILE__, __LINE__, "assertion failed: !" #pointer ".is_null()"); \
    } while (0)

#define MIRN_RS_CHECK(condition)                                                    \
    do {                                                                            \
        if (!(condition)) [[unlikely]]                                              \
            ::mirn_rs_utils::panic(__FILE__, __LINE__, "assertion failed: " #condition); \
    } while (0)
