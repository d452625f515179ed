// A library that crashes when called: the test child calls it outside a guarded call (a crash in
// a loaded library) and inside one (a plug-in's callback that the guard catches).

#include <cstdint>

// Read at run time: the compiler cannot tell the write below goes nowhere.
volatile uintptr_t g_nowhere = 0x20;

extern "C" __attribute__((noinline, visibility("default"))) int mirn_test_library_crash(int value)
{
    volatile int* nowhere = reinterpret_cast<volatile int*>(g_nowhere);
    *nowhere = value;  // SIGSEGV: a write at 0x20
    return value + 1;
}
