/*
 * Covers the global GL helpers: the vendor and driver check, start-up, error strings, state
 * setters, draw buffer masks and the debug callback. check_gpu works on plain strings and the
 * callback is called directly, so those tests need no context. The GlGlobal tests call a setter
 * and then ask GL itself for the resulting state. Invalid values are treated in different ways,
 * some ignored and some fatal, and the tests pin down which is which.
 */
#include "graphics/gl/global.h"

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <cmath>
#include <csignal>
#include <cstring>

#include "graphics/gl/fbo.h"
#include "gl_fixture.h"
#include "log_capture.h"

namespace Mirn {
namespace {

using TestUtil::GlTest;

// The minimum driver is 445.87 and the number before the dot counts first: 300.99 is outdated
// although 99 exceeds 87, and 446.00 passes although 0 is below 87. In this table a refused GPU is
// not also reported as outdated.
TEST(GpuCheck, VendorsAndDriverVersions) {
    struct Case {
        const char* vendor;
        const char* version;
        int32_t flag;
        bool refused;
        bool outdated;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"NVIDIA Corporation", "4.6.0 NVIDIA 445.86", kGpuNvidia, false, true},
             {"NVIDIA Corporation", "4.6.0 NVIDIA 445.87", kGpuNvidia, false, false},
             {"NVIDIA Corporation", "4.6.0 NVIDIA 446.00", kGpuNvidia, false, false},
             {"NVIDIA Corporation", "4.6.0 NVIDIA 444.99", kGpuNvidia, false, true},
             {"NVIDIA Corporation", "4.6.0 NVIDIA 300.99", kGpuNvidia, false, true},
             // Shapes the check does not understand are skipped silently.
             {"NVIDIA Corporation", "4.6.0 NVIDIA 337.58.01", kGpuNvidia, false, false},
             {"NVIDIA Corporation", "4.6.0  NVIDIA 337.58", kGpuNvidia, false, false},
             {"NVIDIA Corporation", "4.6.0 NVIDIA 337.58 beta", kGpuNvidia, false, false},
             {"NVIDIA Corporation", "4.6.0 NVIDIA 3x7.58", kGpuNvidia, false, false},
             // Only the exact vendor text gets the driver check.
             {"NVIDIA Corporation ", "4.6.0 NVIDIA 300.10", kGpuNvidia, false, false},
             {"ATI Technologies Inc.", "4.6.0", kGpuAmd, true, false},
             {"AMD", "4.6.0", kGpuAmd, true, false},
             {"Intel", "4.6.0", kGpuIntel, true, false},
             {"Mesa", "4.5 (Core Profile) Mesa 22.3.6", kGpuOther, false, false},
             {"", "", kGpuOther, false, false},
         }) {
        // Names the failing row, since the expectations below are shared by the whole table.
        SCOPED_TRACE(std::string(c.vendor) + " / " + c.version);
        const GpuCheck check = check_gpu(c.vendor, "Renderer X", c.version);
        EXPECT_EQ(check.vendor, c.flag);
        EXPECT_EQ(check.refused, c.refused);
        EXPECT_EQ(check.driverOutdated, c.outdated);
    }
}

TEST(GpuCheck, RefusalAndWarningTexts) {
    // The version is left empty here: the refusal depends on the vendor, and the renderer name is
    // only quoted in the text.
    const GpuCheck amd = check_gpu("ATI Technologies Inc.", "Radeon", "");
    EXPECT_EQ(amd.refusalCaption, "AMD GPUs are not supported on Windows");
    EXPECT_EQ(amd.refusalText, "AMD GPUs are not supported on Windows\n\nGPU drivers detected: Radeon");
    const GpuCheck intel = check_gpu("Intel", "UHD 630", "");
    EXPECT_EQ(intel.refusalCaption, "Intel GPUs are not supported");
    EXPECT_EQ(intel.refusalText,
              "Intel GPUs are not supported\n\nGPU drivers detected: UHD 630\n\nIf you have a laptop NVIDIA GPU, make "
              "sure that 'high performance' mode is enabled for this application");
    const GpuCheck old = check_gpu("NVIDIA Corporation", "RTX", "4.6.0 NVIDIA 445.86");
    EXPECT_EQ(old.outdatedText,
              "The NVIDIA graphics drivers are outdated. The minimum required version is 445.87. Please upgrade to "
              "the latest version.");
}

// The base fixture makes a new context for each test, so state changed by one test does not reach
// the next.
class GlGlobal : public GlTest {};

TEST_F(GlGlobal, StartUpOnMesaKeepsTextsAndOtherVendor) {
    TestUtil::CountingLogCapture log;
    // Fills the gpu_vendor and graphics_* globals from the current context. The expectations need
    // a Mesa driver that reports 4.5; another vendor would give a different flag.
    mirn_graphics_init();
    EXPECT_EQ(gpu_vendor, kGpuOther);
    EXPECT_STREQ(graphics_vendor, reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    EXPECT_NE(std::strstr(graphics_version, "4.5"), nullptr) << graphics_version;
    EXPECT_GT(std::strlen(graphics_renderer), 0u);
    // Start-up must also have written the vendor text to the log at least once.
    EXPECT_GE(log.count(graphics_vendor), 1);
}

TEST_F(GlGlobal, ErrorStringsConsumeOneErrorEach) {
    EXPECT_STREQ(get_gl_error_string(), "");
    glEnable(0xFFFF);  // not a capability
    // A second invalid enum before the first is read. GL keeps the recorded error until it is
    // queried, so the two calls yield one GL_INVALID_ENUM and then an empty string.
    glBindBuffer(0xFFFF, 0);
    EXPECT_STREQ(get_gl_error_string(), "GL_INVALID_ENUM");
    EXPECT_STREQ(get_gl_error_string(), "");
    glBindFramebuffer(GL_FRAMEBUFFER, 12345);  // never generated
    EXPECT_STREQ(get_gl_error_string(), "GL_INVALID_OPERATION");
    // Negative sizes are rejected by GL with GL_INVALID_VALUE, the third kind of error checked
    // here.
    glViewport(0, 0, -1, -1);
    EXPECT_STREQ(get_gl_error_string(), "GL_INVALID_VALUE");
}

TEST_F(GlGlobal, ViewportSetters) {
    // set_viewport raises a zero width or height to 1, whereas set_viewport_size passes zeros
    // through and moves the origin back to (0, 0).
    set_viewport(3, 4, 0, 0);
    EXPECT_EQ(get_viewport(), (ViewportRect{3, 4, 1, 1}));
    set_viewport_size({0, 0});
    EXPECT_EQ(get_viewport(), (ViewportRect{0, 0, 0, 0}));
    set_viewport_rect({5, 6, 70, 80});
    EXPECT_EQ(get_viewport(), (ViewportRect{5, 6, 70, 80}));
    EXPECT_EQ(get_viewport_size(), (Vec2i{70, 80}));
}

TEST_F(GlGlobal, StateSettersChangeTheContext) {
    set_depth_test(true);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    set_depth_test(false);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    set_face_culling(true);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    set_seamless_cubemap(true);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP_SEAMLESS));
    set_program_point_size(true);
    EXPECT_TRUE(glIsEnabled(GL_PROGRAM_POINT_SIZE));

    GLint value = 0;
    set_depth_func(DepthFunc::Greater);
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_GREATER);
    // An out-of-range function leaves the previous one in place, unlike the blend and clip enums,
    // which are fatal when invalid.
    set_depth_func(static_cast<DepthFunc>(7));  // ignored
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_GREATER);

    // GL starts with counter-clockwise front faces, so reading GL_CW proves that the call took
    // effect.
    set_front_face(false);
    glGetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CW);

    GLboolean mask = GL_TRUE;
    set_depth_write(false);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);

    float depth = 1.0f;
    set_clear_depth(0.0f);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_EQ(depth, 0.0f);

    // In these two calls the first argument decides. NaN does not compare equal to zero, so the
    // offset is enabled; 0.0 disables it even though the second argument is 1.
    set_polygon_offset(std::nanf(""), 1.0f);
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    set_polygon_offset(0.0f, 1.0f);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));

    set_blending(true, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST_RGB, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    // Off never looks at the factors, whatever they are.
    set_blending(false, static_cast<BlendFactor>(99), static_cast<BlendFactor>(-1));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    set_clip_control(ClipOrigin::LowerLeft, ClipDepth::ZeroToOne);
    glGetIntegerv(GL_CLIP_DEPTH_MODE, &value);
    EXPECT_EQ(value, GL_ZERO_TO_ONE);
    // None of the setters above, including those given invalid values, may leave a GL error
    // behind.
    EXPECT_STREQ(get_gl_error_string(), "");
}

TEST_F(GlGlobal, DrawBuffersFollowTheMaskBits) {
    Fbo fbo;
    // Colour attachments are valid draw buffers only for a framebuffer object, and both
    // glDrawBuffers and the queries below act on the bound one, so the bind comes first.
    fbo.bind(true);
    // 5 is binary 101, so bits 0 and 2 are set. The chosen attachments are packed: slot 0 gets
    // attachment 0, slot 1 gets attachment 2, and slot 2 stays GL_NONE.
    set_draw_buffers(5);
    GLint buffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER0, &buffer);
    EXPECT_EQ(buffer, GL_COLOR_ATTACHMENT0);
    glGetIntegerv(GL_DRAW_BUFFER1, &buffer);
    EXPECT_EQ(buffer, GL_COLOR_ATTACHMENT2);
    glGetIntegerv(GL_DRAW_BUFFER2, &buffer);
    EXPECT_EQ(buffer, GL_NONE);
    // An empty mask switches off slot 0 as well, so no colour is written.
    set_draw_buffers(0);
    glGetIntegerv(GL_DRAW_BUFFER0, &buffer);
    EXPECT_EQ(buffer, GL_NONE);
    fbo.unbind();
    EXPECT_EQ(get_bound_framebuffer(), 0u);
}

// No context is created for these calls. Each one must stop with SIGTRAP and its own message,
// which means that the argument check comes before any GL work.
TEST(GlGlobalDeath, BadEnumsAndCountsAreFatal) {
    EXPECT_EXIT(get_blend_factor_enum(static_cast<BlendFactor>(11)), testing::KilledBySignal(SIGTRAP),
                "Invalid enum value");
    // A valid factor still maps normally, so the failure above comes from the range check and not
    // from the function as a whole.
    EXPECT_EQ(get_blend_factor_enum(BlendFactor::SrcAlphaSaturate), static_cast<uint32_t>(GL_SRC_ALPHA_SATURATE));
    EXPECT_EXIT(select_stereo_back_buffer(3), testing::KilledBySignal(SIGTRAP), "Unexpected stereo eye");
    EXPECT_EXIT(set_clip_control(ClipOrigin::LowerLeft, static_cast<ClipDepth>(2)), testing::KilledBySignal(SIGTRAP),
                "Invalid enum value");
    EXPECT_EXIT(set_clip_control(static_cast<ClipOrigin>(5), ClipDepth::ZeroToOne), testing::KilledBySignal(SIGTRAP),
                "Invalid enum value");
    EXPECT_EXIT(dispatch_compute(1, -1, 1), testing::KilledBySignal(SIGTRAP), "Unable to cast -1 to u32");
}

TEST(GlDebugCallback, NamesSourceTypeAndSeverity) {
    TestUtil::CountingLogCapture log;
    // The length is -1, so the message has to be read up to its terminating null. The line lists
    // source, type, severity and id in that order, before the text.
    mirn_gl_debug_callback(GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DEBUG_TYPE_PERFORMANCE, 42,
                           GL_DEBUG_SEVERITY_HIGH, -1, "slow thing", nullptr);
    EXPECT_EQ(log.count("[INFO]"), 1);
    EXPECT_EQ(log.count("SHADER COMPILER, PERFORMANCE, HIGH, 42: slow thing"), 1);
    // Codes that match no known constant are printed as OTHER instead of being dropped.
    mirn_gl_debug_callback(0, 0, 7, 0, -1, "odd", nullptr);
    EXPECT_EQ(log.count("OTHER, OTHER, OTHER, 7: odd"), 1);
    // These two driver messages are filtered by their text, even though they arrive with the error
    // type.
    mirn_gl_debug_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_LOW, -1,
                           "Pixel-path performance warning: x", nullptr);
    mirn_gl_debug_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_LOW, -1,
                           "CPU mapping a busy buffer", nullptr);
    EXPECT_EQ(log.count("Pixel-path"), 0);
    EXPECT_EQ(log.count("CPU mapping"), 0);
}

}  // namespace
}  // namespace Mirn
