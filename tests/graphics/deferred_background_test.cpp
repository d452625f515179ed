#include <gtest/gtest.h>

#include <glad/gl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "graphics/gl/deferred_background.h"
#include "graphics/gl/global.h"
#include "graphics/gl/vertex_array.h"
#include "graphics/target/renderbuffer.h"
#include "graphics/target/target.h"
#include "graphics/sky_stand_in.h"
#include "support/gl_test_context.h"

namespace {

using Mirn::TestUtil::GlTestContext;

constexpr int kSize = 32;

GLuint link(const char* vertex, const char* fragment) {
    std::string log;
    const GLuint program = GlTestContext::linkProgram(vertex, fragment, &log);
    EXPECT_NE(program, 0u) << log;
    return program;
}

// A rectangle (NDC corners in `rect`) at window depth `depth`, two triangles from gl_VertexID;
// its colour is uniform, and with `holes` every fourth pixel is discarded.
constexpr const char* kRectVertex = R"(#version 450
uniform vec4 rect;
uniform float depth;
void main() {
    const vec2 corner[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 0), vec2(1, 1), vec2(0, 1));
    vec2 c = corner[gl_VertexID];
    gl_Position = vec4(mix(rect.xy, rect.zw, c), depth, 1.0);
})";
constexpr const char* kRectFragment = R"(#version 450
uniform vec4 colour;
uniform int holes;
out vec4 frag;
void main() {
    if (holes == 1 && (int(gl_FragCoord.x) + 2 * int(gl_FragCoord.y)) % 4 == 0) discard;
    frag = colour;
})";

class DeferredBackgroundTest : public testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(gl.ok()) << gl.error();
        rect = link(kRectVertex, kRectFragment);
        sky = link(Mirn::TestUtil::kSkyStandInVertex, Mirn::TestUtil::sky_stand_in_fragment(kSize).c_str());
        // The render thread's target formats: SRGBA colour, 32F depth with stencil.
        for (int samples : {0, 4}) {
            Mirn::Target& t = samples == 0 ? single : multi;
            t = Mirn::Target::fromRenderbuffer(
                Mirn::RenderbufferHandle::create({kSize, kSize}, Mirn::TextureFormat::SRGBA, samples),
                Mirn::TextureFormat::DepthStencil32F8);
            ASSERT_TRUE(t.valid());
        }
        glCreateRenderbuffers(1, &other.colour);
        glNamedRenderbufferStorage(other.colour, GL_RGBA8, kSize, kSize);
        glCreateFramebuffers(1, &other.fbo);
        glNamedFramebufferRenderbuffer(other.fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, other.colour);
        glCreateRenderbuffers(1, &result.colour);
        glNamedRenderbufferStorage(result.colour, GL_SRGB8_ALPHA8, kSize, kSize);
        glCreateFramebuffers(1, &result.fbo);
        glNamedFramebufferRenderbuffer(result.fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, result.colour);
    }

    struct Target {
        GLuint fbo = 0, colour = 0;
    };

    // The program's state for a frame: reversed depth, cleared to 0, "greater" wins.
    void startFrame(const Mirn::Target& t) {
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        glBindFramebuffer(GL_FRAMEBUFFER, t.framebufferId());
        glViewport(0, 0, kSize, kSize);
        set_depth_test(true);
        set_depth_func(Mirn::DepthFunc::Greater);
        set_depth_write(true);
        set_blending(false, Mirn::BlendFactor::One, Mirn::BlendFactor::Zero);
        set_clear_depth(0.0f);
        set_clear_color({0.1f, 0.2f, 0.3f, 1.0f});
        clear_buffers();
    }

    void drawSky() {
        ++skyDraws;
        set_depth_write(false);
        glUseProgram(sky);
        vao.bind();
        Mirn::draw_triangles(vao, 3);
        set_depth_write(true);
    }

    // With `own`, drawn as a plug-in's GL calls are: straight through GL, past every hook.
    void drawRect(float x0, float y0, float x1, float y1, float depth, float r, float g, float b, float a,
                  bool holes = false, bool own = false) {
        glUseProgram(rect);
        glUniform4f(glGetUniformLocation(rect, "rect"), x0, y0, x1, y1);
        glUniform1f(glGetUniformLocation(rect, "depth"), depth);
        glUniform4f(glGetUniformLocation(rect, "colour"), r, g, b, a);
        glUniform1i(glGetUniformLocation(rect, "holes"), holes ? 1 : 0);
        vao.bind();
        if (own) {
            glDrawArrays(GL_TRIANGLES, 0, 6);
        } else {
            Mirn::draw_triangles(vao, 6);
        }
    }

    // The target's colour, resolved into a single-sample picture and read back.
    std::vector<uint8_t> picture(const Mirn::Target& t) {
        glBlitNamedFramebuffer(t.framebufferId(), result.fbo, 0, 0, kSize, kSize, 0, 0, kSize, kSize, GL_COLOR_BUFFER_BIT,
                               GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, result.fbo);
        std::vector<uint8_t> px = GlTestContext::readPixels(0, 0, kSize, kSize);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px;
    }

    GlTestContext gl{kSize, kSize};
    Mirn::Vao vao;
    GLuint rect = 0, sky = 0;
    Mirn::Target single, multi;
    Target other, result;
    int skyDraws = 0;
};

// When a covering draw hides all of the background, which is then never drawn: a background
// held back behind opaque draws (not the one a software rasteriser's multisampled target
// draws at the first write), or also that one (the covering draw comes first).
enum class Dropped { never, whenHeld, always };

// What the scene does between the background and its end, whether the background is still
// waiting after it (it waits only through opaque draws into its own target), and whether it is
// dropped.
struct Scene {
    std::string what;
    std::function<void(DeferredBackgroundTest&)> draw;
    bool stillPending;
    Dropped dropped = Dropped::never;
    bool writesTarget = true;  // draws, clears or blits into the target at all
};

// A rectangle over the whole viewport drawn as a covering draw, in the state `state` sets on
// top of the opaque one without the depth test.
void draw_covering(DeferredBackgroundTest& t, const std::function<void()>& state = [] {}) {
    set_depth_test(false);
    state();
    {
        const Mirn::CoveringDraws covering;
        t.drawRect(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, 0.8f, 0.6f, 0.1f, 1);
    }
    set_blending(false, Mirn::BlendFactor::One, Mirn::BlendFactor::Zero);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, kSize, kSize);
    set_depth_test(true);
}

TEST_F(DeferredBackgroundTest, ThePictureIsTheOneOfTheBackgroundDrawnFirst) {
    const std::vector<Scene> scenes = {
        {"opaque rectangles, one with holes",
         [](DeferredBackgroundTest& t) {
             t.drawRect(-1.0f, -1.0f, 0.3f, 0.6f, 0.5f, 1, 0, 0, 1);
             t.drawRect(-0.5f, -0.7f, 0.9f, 0.2f, 0.2f, 0, 1, 0, 1, true);
             t.drawRect(-0.2f, -0.3f, 0.1f, 0.9f, 0.8f, 0, 0, 1, 1);
         },
         true},
        {"nothing drawn", [](DeferredBackgroundTest&) {}, true, Dropped::never, false},
        {"a covering draw", [](DeferredBackgroundTest& t) { draw_covering(t); }, false, Dropped::always},
        {"an opaque rectangle, then a covering draw",
         [](DeferredBackgroundTest& t) {
             t.drawRect(-1.0f, -1.0f, 0.3f, 0.6f, 0.5f, 1, 0, 0, 1);
             draw_covering(t);
         },
         false, Dropped::whenHeld},
        {"a covering draw, then a blended rectangle",
         [](DeferredBackgroundTest& t) {
             draw_covering(t);
             set_blending(true, Mirn::BlendFactor::One, Mirn::BlendFactor::OneMinusSrcAlpha);
             t.drawRect(-0.5f, -0.5f, 0.8f, 0.8f, 0.6f, 0.2f, 0.1f, 0.0f, 0.5f);
             set_blending(false, Mirn::BlendFactor::One, Mirn::BlendFactor::Zero);
         },
         false, Dropped::always},
        {"a covering draw, blended",
         [](DeferredBackgroundTest& t) {
             draw_covering(t, [] { set_blending(true, Mirn::BlendFactor::One, Mirn::BlendFactor::OneMinusSrcAlpha); });
         },
         false},
        {"a covering draw in a smaller viewport",
         [](DeferredBackgroundTest& t) { draw_covering(t, [] { glViewport(4, 4, 24, 24); }); }, false},
        {"a covering draw inside a scissor box",
         [](DeferredBackgroundTest& t) {
             draw_covering(t, [] {
                 glEnable(GL_SCISSOR_TEST);
                 glScissor(2, 6, 20, 20);
             });
         },
         false},
        {"a covering draw that the depth test keeps out",
         [](DeferredBackgroundTest& t) {
             draw_covering(t, [] {
                 set_depth_test(true);
                 set_depth_func(Mirn::DepthFunc::Less);
             });
             set_depth_func(Mirn::DepthFunc::Greater);
         },
         false},
        {"a blended rectangle over the background after an opaque one",
         [](DeferredBackgroundTest& t) {
             t.drawRect(-1.0f, -1.0f, 0.0f, 1.0f, 0.5f, 1, 0, 0, 1);
             set_blending(true, Mirn::BlendFactor::One, Mirn::BlendFactor::OneMinusSrcAlpha);
             t.drawRect(-0.5f, -0.5f, 0.8f, 0.8f, 0.6f, 0.2f, 0.1f, 0.0f, 0.5f);
             set_blending(false, Mirn::BlendFactor::One, Mirn::BlendFactor::Zero);
         },
         false},
        {"a rectangle without depth writes, in a smaller viewport",
         [](DeferredBackgroundTest& t) {
             t.drawRect(-1.0f, -1.0f, 0.5f, 0.5f, 0.5f, 1, 1, 0, 1);
             glViewport(8, 8, 24, 24);  // beyond the first rectangle
             set_depth_write(false);
             t.drawRect(-1.0f, -1.0f, 1.0f, 1.0f, 0.9f, 0, 1, 1, 1);
             set_depth_write(true);
             glViewport(0, 0, kSize, kSize);
         },
         false},
        {"the depth cleared between two opaque rectangles",
         [](DeferredBackgroundTest& t) {
             t.drawRect(-1.0f, -1.0f, 0.5f, 0.5f, 0.5f, 1, 0, 1, 1);
             clear_depth();
             t.drawRect(0.0f, 0.0f, 1.0f, 1.0f, 0.3f, 0, 1, 0, 1);
         },
         false},
        {"a blended draw into another framebuffer",
         [](DeferredBackgroundTest& t) {
             t.drawRect(-1.0f, -1.0f, 0.5f, 0.5f, 0.5f, 1, 0, 0, 1);
             GLint bound = 0;
             glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
             glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.other.fbo);
             set_blending(true, Mirn::BlendFactor::One, Mirn::BlendFactor::OneMinusSrcAlpha);
             t.drawRect(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
             set_blending(false, Mirn::BlendFactor::One, Mirn::BlendFactor::Zero);
             glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(bound));
             t.drawRect(0.0f, -1.0f, 1.0f, 0.0f, 0.4f, 0, 0, 1, 1);
         },
         true},
        {"a plug-in's own draw, without the depth test",
         [](DeferredBackgroundTest& t) {
             t.drawRect(-1.0f, -1.0f, 0.5f, 0.5f, 0.5f, 1, 0, 0, 1);
             // As a plug-in entity's draw call is made: the hook, then GL calls of its own.
             Mirn::gl_before_foreign_draws();
             set_depth_test(false);
             t.drawRect(-0.2f, -0.6f, 0.9f, 0.7f, 0.3f, 0.9f, 0, 0.9f, 1, false, true);
             set_depth_test(true);
         },
         false},
        {"a blit into the target",
         [](DeferredBackgroundTest& t) {
             t.drawRect(-1.0f, -1.0f, 0.5f, 0.5f, 0.5f, 1, 0, 0, 1);
             // As Fbo's blits do: the hook, then the blit.
             Mirn::gl_before_write_into(t.single.framebufferId());
             glBlitNamedFramebuffer(t.other.fbo, t.single.framebufferId(), 0, 0, 8, 8, 24, 24, 32, 32, GL_COLOR_BUFFER_BIT,
                                    GL_NEAREST);
         },
         false},
    };
    for (const Mirn::Target* target : {&single, &multi}) {
        // A software rasteriser holds the background of a multisampled target back only until
        // the first write into it.
        const bool held = target == &single || !Mirn::gl_renderer_is_software();
        for (const Scene& scene : scenes) {
            if (target == &multi && scene.what == "a blit into the target") continue;  // no blit into samples
            SCOPED_TRACE(scene.what + (target == &multi ? ", 4 samples" : ", 1 sample"));
            const bool dropped =
                scene.dropped == Dropped::always || (scene.dropped == Dropped::whenHeld && held);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, other.fbo);
            glClearColor(0.9f, 0.1f, 0.4f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            auto render = [&](bool allowed) {
                startFrame(*target);
                skyDraws = 0;
                bool pending = false;
                {
                    Mirn::DeferredBackground background([this] { drawSky(); }, allowed);
                    scene.draw(*this);
                    pending = background.pending();
                }
                EXPECT_EQ(skyDraws, allowed && dropped ? 0 : 1);
                return std::make_pair(picture(*target), pending);
            };
            const auto [first, firstPending] = render(false);
            const auto [behind, behindPending] = render(true);
            EXPECT_FALSE(firstPending);
            EXPECT_EQ(behindPending, held ? scene.stillPending : !scene.writesTarget);
            EXPECT_TRUE(first == behind) << "the pictures differ";
        }
    }
}

// A covering layer (a panorama around the viewer) counts the samples it writes, each once: the
// background is dropped only when the layer wrote every sample of the view, and the picture is the
// one of the background drawn first in every case. Where a layer's rectangles overlap they are
// alike, as the faces of a surface around the viewer meet. On a multisampled target the background waits
// through the layer when the last layer covered its view (the frames below are drawn twice, the
// first telling the second).
TEST_F(DeferredBackgroundTest, ACoveringLayerThatWroteEverySampleDropsTheBackground) {
    if (!Mirn::gl_renderer_is_software()) GTEST_SKIP() << "layers are counted on a software rasteriser only";
    struct Case {
        std::string what;
        std::function<void(DeferredBackgroundTest&)> layer;  // drawn inside the CoveringLayer
        std::function<void(DeferredBackgroundTest&)> before;  // drawn before the layer, when set
        bool dropped = false;
    };
    const std::vector<Case> cases = {
        {"one rectangle over the view",
         [](DeferredBackgroundTest& t) { t.drawRect(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, 0.8f, 0.6f, 0.1f, 1); }, nullptr, true},
        {"two rectangles that meet over the view",
         [](DeferredBackgroundTest& t) {
             t.drawRect(-1.0f, -1.0f, 0.25f, 1.0f, 0.5f, 0.8f, 0.6f, 0.1f, 1);
             t.drawRect(-0.25f, -1.0f, 1.0f, 1.0f, 0.6f, 0.8f, 0.6f, 0.1f, 1);
         },
         nullptr,
         true},
        {"a rectangle with holes",
         [](DeferredBackgroundTest& t) { t.drawRect(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, 0.8f, 0.6f, 0.1f, 1, true); }, nullptr,
         false},
        // More fragments than the view has samples (the second rectangle nearer, so its overlap
        // passes the depth test too), but a corner left open.
        {"two overlapping rectangles that leave a corner",
         [](DeferredBackgroundTest& t) {
             t.drawRect(-1.0f, -1.0f, 0.5f, 1.0f, 0.5f, 0.8f, 0.6f, 0.1f, 1);
             t.drawRect(-0.5f, -1.0f, 1.0f, 0.5f, 0.6f, 0.8f, 0.6f, 0.1f, 1);
         },
         nullptr, false},
        {"behind a nearer rectangle drawn before",
         [](DeferredBackgroundTest& t) { t.drawRect(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, 0.8f, 0.6f, 0.1f, 1); },
         [](DeferredBackgroundTest& t) { t.drawRect(-0.4f, -0.4f, 0.4f, 0.4f, 0.9f, 1, 0, 0, 1); }, false},
    };
    for (const Mirn::Target* target : {&single, &multi}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (target == &multi ? ", 4 samples" : ", 1 sample"));
            auto render = [&](bool allowed) {
                startFrame(*target);
                skyDraws = 0;
                {
                    Mirn::DeferredBackground background([this] { drawSky(); }, allowed);
                    if (c.before) c.before(*this);
                    const Mirn::CoveringLayer layer;
                    c.layer(*this);
                }
                return picture(*target);
            };
            const std::vector<uint8_t> first = render(false);
            render(true);  // tells the next frame whether its layer covered the view
            GLint stencilFunc = 0, stencilMask = 0;
            const std::vector<uint8_t> behind = render(true);
            glGetIntegerv(GL_STENCIL_FUNC, &stencilFunc);
            glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
            EXPECT_EQ(skyDraws, c.dropped ? 0 : 1);
            EXPECT_TRUE(first == behind) << "the pictures differ";
            EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST)) << "the layer gives the stencil state back";
            EXPECT_EQ(stencilFunc, GL_ALWAYS);
            EXPECT_EQ(stencilMask & 0xFF, 0xFF);
        }
    }
}

// A second view into the same target after only a depth clear (the next eye, the next
// projection) finds the first layer's stencil marks: its own layer is not held back by them.
TEST_F(DeferredBackgroundTest, ALayerOfTheNextViewIsDrawnWhereTheLastOneMarkedTheStencil) {
    for (const Mirn::Target* target : {&single, &multi}) {
        SCOPED_TRACE(target == &multi ? "4 samples" : "1 sample");
        auto render = [&](bool layers) {
            startFrame(*target);
            for (int view = 0; view < 2; ++view) {
                if (view == 1) clear_depth();
                Mirn::DeferredBackground background([this] { drawSky(); }, layers);
                std::optional<Mirn::CoveringLayer> layer;
                if (layers) layer.emplace();
                drawRect(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, view == 0 ? 0.8f : 0.1f, 0.6f, 0.1f, 1);
            }
            return picture(*target);
        };
        const std::vector<uint8_t> expected = render(false);
        render(true);
        EXPECT_TRUE(render(true) == expected) << "the second view's layer was held back";
    }
}

// A plug-in's own draw after a counted layer finds the stencil as the frame's clear left it (a
// rectangle drawn where the stencil is 0 shows all of itself), and the layer of a next view of the
// same target after it (whatever the plug-in wrote into the stencil: here bit 7 everywhere) is
// drawn everywhere, not held back by the plug-in's marks; also when no layer came before.
TEST_F(DeferredBackgroundTest, APluginsOwnDrawFindsTheClearedStencilAndHoldsNoLayerBack) {
    for (const Mirn::Target* target : {&single, &multi}) {
        for (bool layerBefore : {true, false}) {
            SCOPED_TRACE(std::string(target == &multi ? "4 samples" : "1 sample") +
                         (layerBefore ? ", a layer before" : ""));
            auto render = [&](bool layers) {
                startFrame(*target);
                {
                    Mirn::DeferredBackground background([this] { drawSky(); }, layers);
                    std::optional<Mirn::CoveringLayer> layer;
                    if (layers && layerBefore) layer.emplace();
                    drawRect(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, 0.8f, 0.6f, 0.1f, 1);
                }
                Mirn::gl_before_foreign_draws();
                glEnable(GL_STENCIL_TEST);
                glStencilFunc(GL_EQUAL, 0, 0xFF);
                glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
                glStencilMask(0x80);
                set_depth_test(false);
                drawRect(-0.7f, -0.7f, 0.6f, 0.8f, 0.9f, 0.2f, 0.9f, 0.3f, 1, false, true);
                glStencilFunc(GL_ALWAYS, 0x80, 0xFF);
                glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                drawRect(-1.0f, -1.0f, 1.0f, 1.0f, 0.9f, 0, 0, 0, 0, false, true);  // bit 7 everywhere, no colour
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                glStencilMask(0xFF);
                glDisable(GL_STENCIL_TEST);
                set_depth_test(true);
                clear_depth();  // the next view, over the top half without a sky (the plug-in's square shows below)
                {
                    Mirn::DeferredBackground background([] {}, layers);
                    std::optional<Mirn::CoveringLayer> layer;
                    if (layers) layer.emplace();
                    drawRect(-1.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.1f, 0.3f, 0.8f, 1);
                }
                return picture(*target);
            };
            const std::vector<uint8_t> expected = render(false);
            render(true);  // tells the next frame whether its layer covered the view
            EXPECT_TRUE(render(true) == expected) << "the pictures differ";
        }
    }
}

TEST_F(DeferredBackgroundTest, IsDrawnAtOnceOutsideTheStateOfABackground) {
    struct Case {
        const char* what;
        std::function<void()> state;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"blending on", [] { set_blending(true, Mirn::BlendFactor::One, Mirn::BlendFactor::Zero); }},
             {"depth test off", [] { set_depth_test(false); }},
             {"depth test less", [] { set_depth_func(Mirn::DepthFunc::Less); }},
             {"depth cleared to 1", [] { set_clear_depth(1.0f); }},
         }) {
        SCOPED_TRACE(c.what);
        startFrame(single);
        c.state();
        skyDraws = 0;
        {
            Mirn::DeferredBackground background([this] { drawSky(); }, true);
            EXPECT_FALSE(background.pending());
            EXPECT_EQ(skyDraws, 1);
        }
        EXPECT_EQ(skyDraws, 1);
    }
}

TEST_F(DeferredBackgroundTest, AnInnerBackgroundDrawsTheOuterOneFirst) {
    startFrame(single);
    std::vector<std::string> order;
    {
        Mirn::DeferredBackground outer([&] { order.push_back("outer"); }, true);
        drawRect(-1.0f, -1.0f, 0.5f, 0.5f, 0.5f, 1, 0, 0, 1);
        EXPECT_TRUE(outer.pending());
        {
            Mirn::DeferredBackground inner([&] { order.push_back("inner"); }, true);
            EXPECT_FALSE(outer.pending());
            EXPECT_FALSE(inner.pending()) << "its depth buffer holds the outer scene";
        }
        drawRect(-1.0f, -1.0f, 0.5f, 0.5f, 0.5f, 1, 0, 0, 1);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
}

}  // namespace
