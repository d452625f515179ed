// A library that crashes when called: the test child calls it outside a guarded call (a crash in
// a loaded library) and inside one (a plug-in's callback that the guard catches).

extern "C" __attribute__((noinline, visibility("default"))) int mirn_test_library_crash(int value)
{
    volatile int* nowhere = reinterpret_cast<volatile int*>(0x20);
    *nowhere = value;  // SIGSEGV: a write at 0x20
    return value + 1;
}
