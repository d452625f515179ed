#pragma once
// What the configurator's fuzz targets need beside its sources: the program's ends of a
// broken invariant (a trap, which libFuzzer reports) and the monotonic clock (the targets give
// the state a clock of their own; this one is never read).

#include <cstdint>

[[noreturn]] void dump_core_and_abort(const char*) { __builtin_trap(); }
[[noreturn]] void mirn_assert_failed(const char*, int) { __builtin_trap(); }

namespace Mirn {
uint64_t time_now_ns() { __builtin_trap(); }
}  // namespace Mirn
