// The draw record's matrices in the views that are no desktop camera: the faces of a cube map (the
// cube-map camera and the light probe, the dome and the cylinder outputs) and the persistence
// map's view from above hand a plug-in model-view = view x world and the view's own projection,
// as a desktop view does. A plug-in that uses them apart (tests/.../view_marker.c: its origin to
// view space with model-view, a square facing the viewer laid out there, then projection alone)
// marks its entity's world point in each view where that point lies, at the size the view puts
// on 0.2 view units around it; given the world matrix and the product instead, the square lies in
// the world's x-y plane and is seen edge on (or not where it belongs) in most of these views.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <cmath>
#include <memory>
#include <vector>

#include "camera/camera.h"
#include "engine/engine_config.h"
#include "entity/scene_camera/persistence_map.h"
#include "generated_settings/entity_settings.h"
#include "graphics/environment/environment_cube.h"
#include "graphics/environment/environment_fixture.h"
#include "graphics/gl/global.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/image_filter.h"
#include "math/mat4.h"
#include "plugin_fixture.h"
#include "renderer/scene_cube.h"
#include "support/gl_test_context.h"

namespace Mirn {
namespace {

using TestUtil::cube_texel;
using TestUtil::Rgba;

constexpr float kDistance = 3.0f;  // of each marked point from the cube's centre
constexpr Vec3 kCentre{0.5f, -0.25f, 1.0f};

bool magenta(const Rgba& c) { return c[0] > 200 && c[1] < 60 && c[2] > 200; }

// Two directions at right angles to d.
void across(Vec3 d, Vec3& u, Vec3& v) {
    u = std::fabs(d.x) > 0.5f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    v = Vec3{d.y * u.z - d.z * u.y, d.z * u.x - d.x * u.z, d.x * u.y - d.y * u.x};
}

class PluginViewMatrices : public TestUtil::PluginEngine {
protected:
    void SetUp() override {
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        if (!gl_->ok()) GTEST_SKIP() << gl_->error();
        TestUtil::PluginEngine::SetUp();
        // The render thread's conventions: reversed depth, cleared to 0, greater wins.
        set_depth_test(true);
        set_seamless_cubemap(true);
        set_clip_control(ClipOrigin::LowerLeft, ClipDepth::ZeroToOne);
        set_clear_depth(0.0f);
        set_depth_func(DepthFunc::Greater);
        TestUtil::place_plugin("test_view_marker", programDir_);
        loadProgramPlugins();
        ASSERT_EQ(plugins().programPlugins().size(), 1u);
    }
    void configure(EngineConfig& config) override { config.services.meshFactory = config.services.shaderFactory = true; }
    void TearDown() override {
        if (engine_) {
            engine_.meshFactory().destroy();
            engine_.shaderFactory().destroy();
        }
        TestUtil::PluginEngine::TearDown();
        gl_.reset();
    }

    // One marker entity at each of the six points kCentre + kDistance x axis, initialised.
    std::vector<Entity*> addMarkers() {
        std::vector<Entity*> markers;
        for (size_t i = 0; i < TestUtil::axis_directions().size(); ++i) {
            markers.push_back(addPluginEntity(TEST_VIEW_MARKER_ENTITY, "marker " + std::to_string(i)));
        }
        for (int i = 0; i < 3; ++i) frame();
        for (size_t i = 0; i < markers.size(); ++i) {
            const Vec3 d = TestUtil::axis_directions()[i];
            markers[i]->setWorldMatrix(mat4_translation(Vec3{kCentre.x + kDistance * d.x, kCentre.y + kDistance * d.y,
                                                             kCentre.z + kDistance * d.z}));
        }
        return markers;
    }
    int32_t markerDraws() {
        auto draws = reinterpret_cast<int32_t (*)()>(
            plugins().programPlugins()[0]->current().library.getSymbol("test_view_marker_draws"));
        return draws != nullptr ? draws() : -1;
    }

    // In every face of `cube`, around the direction of each axis from the centre: the marker
    // inside its square (0.2 view units at distance 3: 3.8 degrees from its centre), nothing
    // beyond it.
    void expectMarkersInEveryFace(const Texture& cube) {
        for (const Vec3& d : TestUtil::axis_directions()) {
            SCOPED_TRACE(TestUtil::to_text(Rgba{static_cast<int>(d.x), static_cast<int>(d.y), static_cast<int>(d.z), 0}));
            Vec3 u, v;
            across(d, u, v);
            EXPECT_TRUE(magenta(cube_texel(cube, d))) << TestUtil::to_text(cube_texel(cube, d));
            for (const Vec3& side : {u, v}) {
                for (float sign : {-1.0f, 1.0f}) {
                    const Vec3 inside = Vec3{d.x + sign * 0.04f * side.x, d.y + sign * 0.04f * side.y,
                                             d.z + sign * 0.04f * side.z};
                    const Vec3 outside = Vec3{d.x + sign * 0.11f * side.x, d.y + sign * 0.11f * side.y,
                                              d.z + sign * 0.11f * side.z};
                    EXPECT_TRUE(magenta(cube_texel(cube, inside))) << "within the square";
                    EXPECT_FALSE(magenta(cube_texel(cube, outside))) << "beyond the square";
                }
            }
        }
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
};

// The cube-map camera's and the light probe's cube.
TEST_F(PluginViewMatrices, EachFaceOfAnEnvironmentCubeShowsTheMarkerAtItsWorldPoint) {
    std::vector<Entity*> markers = addMarkers();
    std::unique_ptr<EnvironmentCube> cube = EnvironmentCube::create(&engine_, 256, false);
    ASSERT_NE(cube, nullptr);
    const int32_t before = markerDraws();
    cube->renderFaces(markers, mat4_translation(kCentre), StereoEye::both, -1);
    EXPECT_EQ(markerDraws(), before + 36);  // each marker in each face
    expectMarkersInEveryFace(cube->texture());
}

// The dome's and the cylinder's cube around the desktop camera.
TEST_F(PluginViewMatrices, EachFaceOfTheOutputsSceneCubeShowsTheMarkerAtItsWorldPoint) {
    addMarkers();
    Scene* scene = scenes().getActiveScene();
    ASSERT_NE(scene, nullptr);
    Camera camera(&engine_);
    camera.setTransform(mat4_translation(kCentre));
    ImDrawContext imDraw = ImDrawContext::createWithFontSize(ImageFilter(), nullptr, 16);
    SceneCube cube;
    ASSERT_TRUE(cube.ensure(256, TextureFormat::DepthStencil32F8));
    cube.render(engine_, camera, imDraw, *scene, false);
    expectMarkersInEveryFace(cube.texture());
    cube.destroy();
}

// Seen from above over 10 x 10 metres on 1024 x 1024 texels: the world point (2.5, 0, -2.5)
// lies at column 768, row 256 from the bottom; 0.2 view units (metres) around it are 20 texels.
TEST_F(PluginViewMatrices, ThePersistenceMapShowsTheMarkerAtItsWorldPoint) {
    Entity* marker = addPluginEntity(TEST_VIEW_MARKER_ENTITY);
    ASSERT_NE(marker, nullptr);
    for (int i = 0; i < 3; ++i) frame();
    marker->setWorldMatrix(mat4_translation(Vec3{2.5f, 0.0f, -2.5f}));
    Config::EntitySettings record;
    record.type = Config::EntityType::persistence_map;
    Config::PersistenceMapSettings& s = record.typeData.persistence_map();
    s.size_x = s.size_z = 10;
    s.width = s.height = 1024;
    s.only_render_entities = {marker->getUuid()};
    std::unique_ptr<Entity> owner = PersistenceMap::create(&engine_, &record);
    auto* map = dynamic_cast<PersistenceMap*>(owner.get());
    ASSERT_NE(map, nullptr);
    const int32_t before = markerDraws();
    PersistenceMap::render(map);
    EXPECT_EQ(markerDraws(), before + 1);
    const Texture texture = map->getDownloadTexture(DownloadTextureKind::picture);
    ASSERT_EQ(texture.size(), (Vec2i{1024, 1024}));
    glFinish();
    std::vector<uint8_t> texels(1024 * 1024 * 4);
    glGetTextureImage(texture.id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()), texels.data());
    auto at = [&](int x, int y) {
        const uint8_t* p = &texels[(static_cast<size_t>(y) * 1024 + x) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    EXPECT_TRUE(magenta(at(768, 256))) << TestUtil::to_text(at(768, 256));
    for (const auto& [dx, dy] : {std::pair{12, 0}, {-12, 0}, {0, 12}, {0, -12}, {12, 12}, {-12, -12}}) {
        EXPECT_TRUE(magenta(at(768 + dx, 256 + dy))) << dx << ", " << dy << " within the square";
        EXPECT_FALSE(magenta(at(768 + 3 * dx, 256 + 3 * dy))) << 3 * dx << ", " << 3 * dy << " beyond the square";
    }
    owner.reset();
}

}  // namespace
}  // namespace Mirn
