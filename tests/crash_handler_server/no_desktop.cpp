// The crash message box of a server started from these tests would wait for a person: the
// tests' processes run without a desktop (the tests under xvfb-run get one), and a test that
// wants the box gives its child a display of its own.

#include <cstdlib>

namespace {

const bool g_noDesktop = [] {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    return true;
}();

}  // namespace
