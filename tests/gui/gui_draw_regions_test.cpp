// The regions an interface frame can draw into, against what the library's own OpenGL renderer
// draws: two windows with rounded corners, text and widgets over a transparent framebuffer. Every
// pixel the renderer touches lies in a region; the regions stay near the windows; a command that
// calls back into code of its own gives the whole framebuffer. Drawn multisampled inside its
// regions over a single-sampled picture (MultisampledRegions), the interface is the one drawn
// multisampled over the whole frame, pixel for pixel.

#include <gtest/gtest.h>

#include <backends/imgui_impl_opengl3.h>
#include <glad/gl.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "graphics/shader/shader_factory.h"
#include "graphics/target/multisampled_regions.h"
#include "graphics/target/renderbuffer.h"
#include "graphics/target/target.h"
#include "gui/gui_draw_regions.h"
#include "support/gl_test_context.h"

namespace Mirn {
namespace {

// Builds small Dear ImGui frames and checks the rectangles that gui_draw_regions derives from
// their draw data. The fixture owns the GL test context, the ImGui context and an offscreen colour
// texture, and its frame() supplies the draw data to the tests. One test renders into the cleared
// texture and looks for pixels outside the rectangles. Another compares three renderings of the
// same draw data over the same picture, read back from the window. The last two look at the
// rectangles alone and render nothing.
constexpr int kWidth = 320, kHeight = 180;

// A region is x, y, width, height with the far edges excluded: {16, 0, 16, 16} holds x from 16 to
// 31, and x = 32 is already outside. An empty list holds no pixel.
bool inside(const std::vector<Vec4i>& regions, int x, int y) {
    for (const Vec4i& r : regions) {
        if (x >= r.x && x < r.x + r.z && y >= r.y && y < r.y + r.w) return true;
    }
    return false;
}

class GuiDrawRegionsTest : public testing::Test {
protected:
    void SetUp() override {
        // A failed assertion returns from SetUp with context still null, which is what TearDown
        // tests before it releases anything.
        ASSERT_TRUE(gl.ok()) << gl.error();
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file, window places saved by an earlier run can't change the layout.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DisplayFramebufferScale = ImVec2(1, 1);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::GetStyle().WindowRounding = 7.0f;
        ImGui::GetStyle().FrameRounding = 4.0f;
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 450"));
        glCreateTextures(GL_TEXTURE_2D, 1, &colour);
        glTextureStorage2D(colour, 1, GL_RGBA8, kWidth, kHeight);
        glCreateFramebuffers(1, &fbo);
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, colour, 0);
    }
    void TearDown() override {
        if (context == nullptr) return;
        // The backend shuts down while the ImGui context still exists, because it reaches its
        // state through that context.
        ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(context);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &colour);
    }

    // A frame of two windows at fractional places, with text, a checkbox, a slider and a button.
    ImDrawData* frame(bool withCallback) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(20.5f, 14.25f));
        ImGui::SetNextWindowSize(ImVec2(150, 90));
        ImGui::Begin("first", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::Text("Regions 0.75");
        static bool on = true;
        ImGui::Checkbox("check", &on);
        static float v = 0.3f;
        ImGui::SliderFloat("slide", &v, 0, 1);
        // The callback draws nothing; its presence in the command list is what matters.
        if (withCallback) ImGui::GetWindowDrawList()->AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(210.7f, 120.3f));
        ImGui::SetNextWindowSize(ImVec2(90, 45));
        ImGui::Begin("second", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar);
        ImGui::Button("press");
        ImGui::End();
        ImGui::Render();
        return ImGui::GetDrawData();
    }

    // A member, so it outlives TearDown: the GL objects are deleted while their context still
    // exists.
    TestUtil::GlTestContext gl{kWidth, kHeight};
    ImGuiContext* context = nullptr;
    GLuint colour = 0, fbo = 0;
};

TEST_F(GuiDrawRegionsTest, EveryPixelTheRendererDrawsLiesInARegion) {
    for (int i = 0; i < 3; ++i) frame(false);  // the windows settle (first frames lay them out)
    ImDrawData* data = frame(false);
    ASSERT_NE(data, nullptr);
    const std::vector<Vec4i> regions = gui_draw_regions(*data, Vec2i{kWidth, kHeight});
    ASSERT_FALSE(regions.empty());

    // Binds for drawing and reading alike: the renderer draws into whatever is bound, and the
    // pixels are read back from the same texture.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kWidth, kHeight);
    const GLfloat clear[4] = {0, 0, 0, 0};
    glClearNamedFramebufferfv(fbo, GL_COLOR, 0, clear);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    const std::vector<uint8_t> rgba = TestUtil::GlTestContext::readPixels(0, 0, kWidth, kHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    int drawn = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Rows are packed, four bytes a pixel: (2, 1) starts at byte (320 + 2) * 4 = 1288.
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
            if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) continue;
            ++drawn;
            if (!inside(regions, x, y)) ++outside;  // rows counted from the bottom, as GL counts
        }
    }
    // More than half of the first window's area, 6750 pixels; without this, an empty rendering
    // would pass the next check.
    EXPECT_GT(drawn, 150 * 90 / 2) << "the windows were drawn";
    EXPECT_EQ(outside, 0);

    // Near the windows: their area (150 x 90 and 90 x 45) and the cells they fall in.
    int64_t area = 0;
    for (const Vec4i& r : regions) {
        area += static_cast<int64_t>(r.z) * r.w;
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.z, kWidth);
        EXPECT_LE(r.y + r.w, kHeight);
    }
    // 208 x 144 + 144 x 96 = 43776, below the 57600 pixels of the frame, so a single region over
    // everything fails here.
    EXPECT_LT(area, (176 + 32) * (112 + 32) + (112 + 32) * (64 + 32));
    for (size_t a = 0; a < regions.size(); ++a) {
        for (size_t b = a + 1; b < regions.size(); ++b) {
            const Vec4i& p = regions[a];
            const Vec4i& q = regions[b];
            // Strict comparisons let neighbours share an edge: x 0 to 16 beside x 16 to 32 gives
            // 16 < 16, no overlap.
            const bool overlap = p.x < q.x + q.z && q.x < p.x + p.z && p.y < q.y + q.w && q.y < p.y + p.w;
            EXPECT_FALSE(overlap) << a << " and " << b;
        }
    }
}

// A picture without edges, every pixel's colour from its place.
constexpr const char* kPictureVertex = R"(#version 450
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";
constexpr const char* kPictureFragment = R"(#version 450
out vec4 c;
void main() {
    vec2 q = gl_FragCoord.xy;
    c = vec4(fract(q.x * 0.0731 + q.y * 0.019), fract(q.y * 0.0517), 0.5 + 0.5 * sin(q.x * 0.3), 1.0);
})";

TEST_F(GuiDrawRegionsTest, TheInterfaceDrawnInItsRegionsIsTheMultisampledInterface) {
    std::string log;
    const GLuint picture = TestUtil::GlTestContext::linkProgram(kPictureVertex, kPictureFragment, &log);
    ASSERT_NE(picture, 0u) << log;
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    // Leaves the framebuffer bound, and the interface drawn next goes into it.
    auto drawPicture = [&](GLuint framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glUseProgram(picture);
        glBindVertexArray(vao);
        // Three vertices made from gl_VertexID, at (-1, -1), (3, -1) and (-1, 3): one triangle
        // covers the viewport, with no edge inside it that multisampling could smooth.
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        glUseProgram(0);
    };
    auto windowPixels = [] {
        // The multisampled target may still be bound, and glReadPixels can't read from one.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return TestUtil::GlTestContext::readPixels(0, 0, kWidth, kHeight);
    };
    ShaderFactory shaders = ShaderFactory::create();
    Target target = Target::fromRenderbuffer(RenderbufferHandle::create({kWidth, kHeight}, TextureFormat::SRGBA, 4),
                                             TextureFormat::DepthStencil32F8);
    for (int i = 0; i < 3; ++i) frame(false);
    // All three renderings below use this one frame; another call to frame() in between would
    // replace the data.
    ImDrawData* data = frame(false);

    // The whole frame multisampled, resolved into the window.
    drawPicture(target.framebufferId());
    ImGui_ImplOpenGL3_RenderDrawData(data);
    // Source and destination rectangles are the same size, as GL requires when a blit resolves
    // samples.
    glBlitNamedFramebuffer(target.framebufferId(), 0, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
    const std::vector<uint8_t> expected = windowPixels();

    MultisampledRegions regions = MultisampledRegions::New::create(shaders);
    ASSERT_TRUE(regions);
    drawPicture(0);
    regions.begin(target, {{kWidth, kHeight}, {0, 0, kWidth, kHeight}, {}}, gui_draw_regions(*data, {kWidth, kHeight}));
    ImGui_ImplOpenGL3_RenderDrawData(data);
    regions.end();
    const std::vector<uint8_t> got = windowPixels();
    int differing = 0;
    for (size_t i = 0; i < got.size(); i += 4) {
        // Adds one per pixel, however many of its channels differ; alpha is not compared.
        differing += got[i] != expected[i] || got[i + 1] != expected[i + 1] || got[i + 2] != expected[i + 2];
    }
    EXPECT_EQ(differing, 0);

    // Drawn single-sampled instead, it differs along its edges: the comparison sees them.
    drawPicture(0);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    const std::vector<uint8_t> single = windowPixels();
    int edges = 0;
    for (size_t i = 0; i < got.size(); i += 4) {
        edges += single[i] != expected[i] || single[i + 1] != expected[i + 1] || single[i + 2] != expected[i + 2];
    }
    EXPECT_GT(edges, 50);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(picture);
}

TEST_F(GuiDrawRegionsTest, ACallbackOfItsOwnTakesTheWholeFramebuffer) {
    // No settling frames: the expected answer doesn't depend on where the windows lie.
    ImDrawData* data = frame(true);
    ASSERT_NE(data, nullptr);
    const std::vector<Vec4i> regions = gui_draw_regions(*data, Vec2i{kWidth, kHeight});
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0], (Vec4i{0, 0, kWidth, kHeight}));
}

TEST_F(GuiDrawRegionsTest, ManyRegionsBecomeOneAroundThemAll) {
    for (int i = 0; i < 3; ++i) frame(false);
    ImDrawData* data = frame(false);
    // The limit of 1 forces a single region, although the two windows lie apart.
    const std::vector<Vec4i> regions = gui_draw_regions(*data, Vec2i{kWidth, kHeight}, 1);
    ASSERT_EQ(regions.size(), 1u);
    // The region must reach from the first window's left edge at 20.5 to the second's right edge,
    // 210.7 + 90 = 300.7; its height is not checked.
    EXPECT_LE(regions[0].x, 20);
    EXPECT_GE(regions[0].x + regions[0].z, 300);
}

}  // namespace
}  // namespace Mirn
