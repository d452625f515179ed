// The immediate-drawing host functions against a real draw list (a GL context of a hidden
// window): what each edge of the plug-in interface leaves in the list.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/image_filter.h"
#include "plugin_fixture.h"
#include "support/gl_test_context.h"

namespace Mirn {
namespace {

namespace h = plugin_host;

class PluginHostDraw : public TestUtil::PluginEngine {
protected:
    void SetUp() override {
        gl_ = std::make_unique<TestUtil::GlTestContext>();
        if (!gl_->ok()) GTEST_SKIP() << gl_->error();
        TestUtil::PluginEngine::SetUp();
        drawContext_ = ImDrawContext::createWithFontSize(ImageFilter(), nullptr, 16);
        list_ = ImDraw::create(drawContext_, Ray());
        // An entity of a type nobody loaded: no callbacks, but a caller for the host functions.
        entity_ = dynamic_cast<PluginEntity*>(addPluginEntity("12121212-1212-4212-8212-121212121212"));
        ASSERT_NE(entity_, nullptr);
        context_.entity = entity_;
        context_.engine = &engine_;
        context_.imDraw = &list_;
    }
    void TearDown() override {
        list_.destroy();
        drawContext_ = ImDrawContext();
        TestUtil::PluginEngine::TearDown();
        gl_.reset();
    }
    std::unique_ptr<TestUtil::GlTestContext> gl_;
    ImDrawContext drawContext_;
    ImDraw list_;
    PluginEntity* entity_ = nullptr;
    PluginCallContext context_;

    int32_t last_layer() const {
        const Slice<const ImDrawState> states = list_.states();
        return states.data[states.len - 1].layer;
    }
};

const float kRed[4] = {1, 0, 0, 1};
const MirnPluginVec3 kAt = {0, 0, 0};
const MirnPluginVec3 kNormal = {0, 0, 1};

TEST_F(PluginHostDraw, StateKeysDrawLargerKeysFirstAndTheDefaultKeyIsTheListsLayer) {
    PluginCallScope scope(context_);
    h::im_draw_add_rectangle(&kAt, MirnPluginVec2{1, 1}, kRed);
    EXPECT_EQ(last_layer(), -1);
    h::im_draw_set_state_id(1);
    h::im_draw_add_rectangle(&kAt, MirnPluginVec2{1, 1}, kRed);
    // Ascending layers draw first: key 1 must come before the default key -1.
    EXPECT_LT(last_layer(), -1);
    h::im_draw_set_state_id(-2147483647 - 1);  // the extreme key stays in range
    EXPECT_EQ(last_layer(), 2147483647 - 1);
}

TEST_F(PluginHostDraw, GuardsOfTheShapeFunctions) {
    PluginCallScope scope(context_);
    const int32_t empty = list_.vertexCount();
    h::im_draw_add_circle(&kAt, 1, 0.1f, &kNormal, kRed, 0);  // no segments: nothing
    const MirnPluginVec3 tri[7] = {};
    const float colors[7][4] = {};
    h::im_draw_add_triangles(tri, &colors[0][0], 7);  // not a multiple of 3
    h::im_draw_add_triangles(tri, nullptr, 6);
    h::im_draw_add_image(&kAt, MirnPluginVec2{1, 1}, 99);  // never uploaded
    h::im_draw_add_rectangle(nullptr, MirnPluginVec2{1, 1}, kRed);
    EXPECT_EQ(list_.vertexCount(), empty);
    h::im_draw_add_triangles(tri, &colors[0][0], 6);
    EXPECT_EQ(list_.vertexCount(), empty + 6);

    // Corner segments are capped at 10.
    int32_t before = list_.vertexCount();
    h::im_draw_add_rectangle_border_rounded(&kAt, MirnPluginVec2{2, 2}, 0.1f, 0.5f, 10, kRed);
    const int32_t ten = list_.vertexCount() - before;
    before = list_.vertexCount();
    h::im_draw_add_rectangle_border_rounded(&kAt, MirnPluginVec2{2, 2}, 0.1f, 0.5f, 32, kRed);
    EXPECT_EQ(list_.vertexCount() - before, ten);
    EXPECT_GT(ten, 0);

    // The matrix stack keeps its bottom entry.
    const int32_t depth = list_.matrixStackDepth();
    MirnPluginMat4 m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1;
    h::im_draw_push_matrix(&m);
    EXPECT_EQ(list_.matrixStackDepth(), depth + 1);
    h::im_draw_pop_matrix();
    h::im_draw_pop_matrix();
    EXPECT_EQ(list_.matrixStackDepth(), depth);

    // A font id without an atlas measures with the default font.
    const MirnPluginVec2 a = h::im_draw_calc_text_size("Mirn", 32, 0, 0);
    const MirnPluginVec2 b = h::im_draw_calc_text_size("Mirn", 32, 0, 77);
    EXPECT_GT(a.x, 0);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
}

// The extent (x, y) of the vertices a call added to the list after `first`.
Vec2 extent_since(const ImDraw& list, int32_t first) {
    const Slice<const Vec3> p = list.positions();
    Vec2 low{1e30f, 1e30f}, high{-1e30f, -1e30f};
    for (int32_t i = first; i < static_cast<int32_t>(p.len); ++i) {
        low = Vec2{std::min(low.x, p.data[i].x), std::min(low.y, p.data[i].y)};
        high = Vec2{std::max(high.x, p.data[i].x), std::max(high.y, p.data[i].y)};
    }
    return Vec2{high.x - low.x, high.y - low.y};
}

// The vertex positions a call added after `first`.
std::vector<Vec3> added_since(const ImDraw& list, int32_t first) {
    const Slice<const Vec3> p = list.positions();
    return std::vector<Vec3>(p.data + first, p.data + p.len);
}

TEST_F(PluginHostDraw, TextDirectionsComeUpFirstThenRightAsTheDrawingLayerTakesThem) {
    PluginCallScope scope(context_);
    const MirnPluginVec3 up{0, 1, 0}, right{1, 0, 0};
    const MirnPluginVec2 box{400, 40};

    // What mirn_mui passes for a label: upright text reading along +x, wider than high, with
    // exactly the vertices of the drawing layer's own call.
    int32_t first = list_.vertexCount();
    h::im_draw_add_text_aligned("Ping Latency", &kAt, box, 30, &up, &right, 0, kRed, 0);
    const std::vector<Vec3> plugin = added_since(list_, first);
    const Vec2 size = extent_since(list_, first);
    ASSERT_FALSE(plugin.empty());
    EXPECT_GT(size.x, 3 * size.y) << size.x << " x " << size.y;
    first = list_.vertexCount();
    list_.addTextAligned("Ping Latency", Vec3{0, 0, 0}, Vec2{400, 40}, 30, Vec3{0, 1, 0}, Vec3{1, 0, 0},
                         ImDrawTextAlign::Center, Vec4{1, 0, 0, 1});
    EXPECT_EQ(added_since(list_, first), plugin);

    // The same for the text placed by two directions (their lengths do not count).
    first = list_.vertexCount();
    const MirnPluginVec3 longUp{0, 5, 0}, longRight{3, 0, 0};
    h::im_draw_add_text_3d("Ping Latency", &kAt, &longUp, &longRight, kRed, 0);
    const std::vector<Vec3> placed = added_since(list_, first);
    const Vec2 placedSize = extent_since(list_, first);
    EXPECT_GT(placedSize.x, 3 * placedSize.y) << placedSize.x << " x " << placedSize.y;
    first = list_.vertexCount();
    list_.addText("Ping Latency", Vec3{0, 0, 0}, Vec3{0, 1, 0}, Vec3{1, 0, 0}, Vec4{1, 0, 0, 1});
    EXPECT_EQ(added_since(list_, first), placed);
}

TEST_F(PluginHostDraw, OutsideTheUpdatePhaseNothingIsDrawn) {
    PluginCallContext drawPhase = context_;
    drawPhase.imDraw = nullptr;  // the draw and gui phases carry no list
    PluginCallScope scope(drawPhase);
    const int32_t empty = list_.vertexCount();
    h::im_draw_add_rectangle(&kAt, MirnPluginVec2{1, 1}, kRed);
    EXPECT_EQ(list_.vertexCount(), empty);
    EXPECT_FALSE(h::im_draw_is_last_item_hovered());
}

TEST_F(PluginHostDraw, AnImageUploadedAsOpaqueIsDrawnUnblendedUntilAnUploadSaysOtherwise) {
    PluginCallScope scope(context_);
    const uint8_t rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    const MirnPluginImage image{2, 2, rgba, sizeof rgba, 0};
    struct Case {
        const char* what;
        std::function<void()> upload;
        bool opaque;
    };
    MirnPluginImageOptions opaque{};
    opaque.opaque = 1;
    const MirnPluginImageOptions plain{};  // what a plug-in that knows no flag passes
    GLuint own = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &own);
    glTextureStorage2D(own, 1, GL_RGBA8, 2, 2);
    for (const Case& c : std::initializer_list<Case>{
             {"uploaded as opaque", [&] { h::plugin_upload_image_ex(5, &image, &opaque); }, true},
             {"uploaded again without the flag", [&] { h::plugin_upload_image_ex(5, &image, &plain); }, false},
             {"opaque again", [&] { h::plugin_upload_image_ex(5, &image, &opaque); }, true},
             {"the older upload call", [&] { h::plugin_upload_image(5, &image); }, false},
             {"opaque, then a GL texture of the plug-in's own",
              [&] {
                  h::plugin_upload_image_ex(5, &image, &opaque);
                  h::register_gl_texture(5, own);
              },
              false},
         }) {
        SCOPED_TRACE(c.what);
        c.upload();
        h::im_draw_add_image(&kAt, MirnPluginVec2{2, 2}, 5);
        const Slice<const ImDrawState> states = list_.states();
        ASSERT_GT(states.len, 0);
        EXPECT_EQ(states.data[states.len - 1].opaque, c.opaque);
    }
    glDeleteTextures(1, &own);  // borrowed by the entity: the name stays ours to delete
}

}  // namespace
}  // namespace Mirn
