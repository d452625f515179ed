#pragma once
// Argument checks of the plain C-style boundary functions. A boundary function never returns
// into its caller after a broken contract: the process ends through the fatal report with
// "assertion failed: <condition>", for a null pointer "assertion failed: !<parameter>.is_null()".

#include "utils/mirn_assert.h"

#define MIRN_RS_NOT_NULL(pointer)                                               \
    do {                                                                        \
        if ((pointer) == nullptr) [[unlikely]]                                  \
            dump_core_and_abort("assertion failed: !" #pointer ".is_null()");   \
    } while (0)

#define MIRN_RS_CHECK(condition)                                      \
    do {                                                              \
        if (!(condition)) [[unlikely]]                                \
            dump_core_and_abort("assertion failed: " #condition);     \
    } while (0)
