#pragma once
// An OpenGL 4.5 core context for render tests: a hidden GLFW window made current on the calling
// thread (Xvfb + llvmpipe in CI). Tests that need GL create one in their fixture; read pixels
// back with glReadPixels and compare.

#include <cstdint>
#include <string>
#include <vector>

struct GLFWwindow;

namespace Mirn::TestUtil {

class GlTestContext {
public:
    // Creates the window and loads the GL functions; ok() tells whether it worked (with the
    // reason in error()). Skip the test with GTEST_SKIP() when there is no display at all.
    // `visible`: a shown window (benchmarks that time the window's own blits and swaps).
    GlTestContext(int width = 256, int height = 256, bool visible = false);
    ~GlTestContext();
    GlTestContext(const GlTestContext&) = delete;
    GlTestContext& operator=(const GlTestContext&) = delete;

    bool ok() const { return window_ != nullptr; }
    const std::string& error() const { return error_; }
    GLFWwindow* window() const { return window_; }

    // RGBA8 pixels of the current read framebuffer, rows bottom-up as GL returns them.
    static std::vector<uint8_t> readPixels(int x, int y, int width, int height);
    // A program linked from GLSL texts; 0, with the compiler's or linker's log in `log`, when
    // they fail.
    static uint32_t linkProgram(const char* vertex, const char* fragment, std::string* log);

private:
    GLFWwindow* window_ = nullptr;
    std::string error_;
};

}  // namespace Mirn::TestUtil
