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
    GlTestContext(int width = 256, int height = 256);
    ~GlTestContext();
    GlTestContext(const GlTestContext&) = delete;
    GlTestContext& operator=(const GlTestContext&) = delete;

    bool ok() const { return window_ != nullptr; }
    const std::string& error() const { return error_; }
    GLFWwindow* window() const { return window_; }

    // RGBA8 pixels of the current read framebuffer, rows bottom-up as GL returns them.
    static std::vector<uint8_t> readPixels(int x, int y, int width, int height);

private:
    GLFWwindow* window_ = nullptr;
    std::string error_;
};

}  // namespace Mirn::TestUtil
