// The glTF model entity drawn on llvmpipe (Xvfb) into a render target and read back: an unlit
// quad's exact colour, a cube under the default lights, eleven light sources, a collapsed node,
// a mirrored node, 100 clones in one draw per primitive, a two-joint skinned strip and fog
// blending; plus the light source's direction and the update's clock and clone sets.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity_context.h"
#include "entity/gltf_model/gltf_model.h"
#include "entity/gltf_model/gltf_model_data.h"
#include "entity/gltf_model/gltf_test_files.h"
#include "entity/gltf_model/model_light_source.h"
#include "config/log_capture.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/fbo.h"
#include "gui/imgui_harness.h"
#include "graphics/gl/global.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using TestUtil::GltfWriter;

constexpr int kSize = 64;

// Reversed-depth infinite perspective (90 degrees) times a look-at.
Mat4 view_projection(Vec3 eye, Vec3 center, Vec3 up) {
    Mat4 p;
    p.at(0, 0) = 1.0f;
    p.at(1, 1) = 1.0f;
    p.at(2, 3) = 0.05f;
    p.at(3, 2) = -1.0f;
    return mat4_mul(p, mat4_look_at(eye, center, up));
}

Mat4 scale_matrix(Vec3 s) {
    Mat4 m = mat4_identity();
    m.at(0, 0) = s.x;
    m.at(1, 1) = s.y;
    m.at(2, 2) = s.z;
    return m;
}

const std::string kUnlitRed = "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.5,0,0,1]},\"extensions\":{\"KHR_materials_unlit\":{}}}";
const std::string kGrey = "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.8,0.8,0.8,1],\"metallicFactor\":0,\"roughnessFactor\":1}}";

class GltfRender : public testing::Test {
protected:
    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        gl_ = std::make_unique<TestUtil::GlTestContext>(kSize, kSize);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = config.services.uuidStringMap = true;
        config.services.cubemapBackground = true;  // the light probe's passes ask for it
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        dir_ = TestUtil::make_temp_dir("gltf_render");
        root_ = std::make_unique<Entity>(&engine_, nullptr);
    }
    void TearDown() override {
        root_.reset();
        records_.clear();
        engine_ = Engine();
        gl_.reset();
    }
    EntitySettings& record(EntityType type) {
        records_.push_back(std::make_unique<EntitySettings>());
        records_.back()->type = type;
        records_.back()->uuid = Uuid::generate();
        return *records_.back();
    }
    // A model entity of the file, a child of the root.
    GltfModel& model(const std::string& file) {
        EntitySettings& r = record(EntityType::gltf_model);
        r.typeData.gltf_model().file = file;
        std::unique_ptr<Entity> e = GltfModel::create(&engine_, &r);
        auto* m = dynamic_cast<GltfModel*>(e.get());
        root_->addChild(std::move(e));
        return *m;
    }
    ModelLightSource& light(const Mat4& world) {
        EntitySettings& r = record(EntityType::model_light_source);
        std::unique_ptr<Entity> e = ModelLightSource::create(&engine_, &r);
        auto* l = dynamic_cast<ModelLightSource*>(e.get());
        Mat4 w = world;
        l->doUpdate(nullptr, &w);
        root_->addChild(std::move(e));
        return *l;
    }
    // RGBA rows, bottom first, of one draw of `m` at `world` seen from `eye`.
    std::vector<uint8_t> render(GltfModel& m, const Mat4& world, Vec3 eye, Vec3 up = Vec3{0, 1, 0},
                                std::optional<Vec3> center = std::nullopt, Vec4 background = Vec4{0, 0, 0, 0}) {
        Texture colour = Texture::create(Vec2i{kSize, kSize}, TextureType::Tex2d, TextureFormat::RGBA,
                                         TextureFilter::Nearest, TextureWrap::ClampToEdge);
        Fbo fbo;
        fbo.attachTexture(TargetAttachment::Color, colour, CubeFace::None, 0);
        fbo.clear(background);
        fbo.bind(false);
        set_viewport(0, 0, kSize, kSize);
        set_depth_test(false);
        DrawContext context;
        context.targetSize = Vec2i{kSize, kSize};
        const Vec3 look = center ? *center : Vec3{world.at(0, 3), world.at(1, 3), world.at(2, 3)};
        m.doDraw(&context, world, view_projection(eye, look, up));
        std::vector<uint8_t> pixels = TestUtil::GlTestContext::readPixels(0, 0, kSize, kSize);
        fbo.unbind();
        return pixels;
    }
    static const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) {
        return &px[(static_cast<size_t>(y) * kSize + x) * 4];
    }
    static int lit(const std::vector<uint8_t>& px) {
        int n = 0;
        for (size_t i = 3; i < px.size(); i += 4) n += px[i] > 0;
        return n;
    }
    std::string cubeFile(const std::string& material, const std::string& nodes = "[{\"mesh\":0}]") {
        GltfWriter w;
        TestUtil::add_cube_mesh(w, material);
        w.set("nodes", nodes);
        return w.writeWithBin(dir_, "cube" + std::to_string(++files_));
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    Engine engine_;
    std::string dir_;
    int files_ = 0;
    std::vector<std::unique_ptr<EntitySettings>> records_;
    std::unique_ptr<Entity> root_;
};

TEST_F(GltfRender, UnlitQuadShowsItsBaseColourGammaEncoded) {
    GltfWriter w;
    TestUtil::add_quad_mesh(w, kUnlitRed);
    w.set("nodes", "[{\"mesh\":0}]");
    GltfModel& m = model(w.writeWithBin(dir_, "quad"));
    ASSERT_EQ(m.modelData().nodes.size(), 1u);
    const std::vector<uint8_t> px = render(m, mat4_identity(), Vec3{0, 0, 1});
    const uint8_t* c = at(px, kSize / 2, kSize / 2);
    EXPECT_NEAR(c[0], 186, 1);  // 0.5 ^ (1 / 2.2)
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(c[3], 255);
    EXPECT_EQ(m.lastDrawCalls(), 1);
    EXPECT_EQ(m.lastLightCount(), 4);  // the default lights
}

TEST_F(GltfRender, CubeUnderDefaultLightsIsBrightestOnTopAndDarkestBelow) {
    GltfModel& m = model(cubeFile(kGrey));
    const Mat4 world = mat4_identity();
    auto centre = [&](Vec3 eye, Vec3 up) {
        const std::vector<uint8_t> px = render(m, world, eye, up);
        const uint8_t* c = at(px, kSize / 2, kSize / 2);
        EXPECT_EQ(c[3], 255);
        return c[0] + c[1] + c[2];
    };
    const int top = centre(Vec3{0, 3, 0}, Vec3{0, 0, -1});
    const int front = centre(Vec3{0, 0, 3}, Vec3{0, 1, 0});
    const int bottom = centre(Vec3{0, -3, 0}, Vec3{0, 0, 1});
    EXPECT_GT(top, front);
    EXPECT_GT(front, bottom);
    EXPECT_GT(bottom, 0);  // the weak upward light
}

TEST_F(GltfRender, ElevenLightSourcesWarnAndLightWithTen) {
    GltfModel& m = model(cubeFile(kGrey));
    for (int i = 0; i < 11; ++i) light(mat4_identity());
    TestUtil::LogCapture log;
    render(m, mat4_identity(), Vec3{0, 0, 3});
    EXPECT_TRUE(log.has("Can only handle 10 lights (11 lights available)", "warn")) << log.dump();
    EXPECT_EQ(m.lastLightCount(), 10);
}

TEST_F(GltfRender, LightSourceDirectionIsItsMinusZAxisEvenWhenScaled) {
    Config::ModelLightSourceSettings s;
    ModelLight l = model_light_from(s, mat4_identity());
    EXPECT_EQ(l.direction, (Vec3{0, 0, -1}));
    const Mat4 w = mat4_mul(mat4_mul(mat4_translation(Vec3{1, 2, 3}), mat4_from_quat(quat_from_angle_axis(0.7f, Vec3{1, 0, 0}))),
                            scale_matrix(Vec3{3, 0.5f, 2}));
    l = model_light_from(s, w);
    EXPECT_NEAR(std::sqrt(l.direction.x * l.direction.x + l.direction.y * l.direction.y + l.direction.z * l.direction.z), 1.0f, 1e-5f);
    EXPECT_EQ(l.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(l.intensity, 1.0f);
}

TEST_F(GltfRender, CollapsedNodeHidesItsSubtreeAndMirroredNodeKeepsOutwardFaces) {
    // Node 0 scaled to 0 on y holds node 1 (the cube): nothing is drawn.
    GltfModel& collapsed = model(cubeFile(kGrey, "[{\"scale\":[1,0,1],\"children\":[1]},{\"mesh\":0}]"));
    EXPECT_EQ(lit(render(collapsed, mat4_identity(), Vec3{0, 0, 3})), 0);
    EXPECT_EQ(collapsed.lastDrawCalls(), 0);

    // Mirrored on x: with culling the outward faces stay; the front face still faces the eye.
    GltfModel& plain = model(cubeFile(kGrey));
    GltfModel& mirrored = model(cubeFile(kGrey, "[{\"mesh\":0,\"scale\":[-1,1,1]}]"));
    const std::vector<uint8_t> a = render(plain, mat4_identity(), Vec3{0, 0, 3});
    const std::vector<uint8_t> b = render(mirrored, mat4_identity(), Vec3{0, 0, 3});
    EXPECT_GT(lit(b), 100);
    EXPECT_EQ(lit(a), lit(b));
    const uint8_t* pa = at(a, kSize / 2, kSize / 2);
    const uint8_t* pb = at(b, kSize / 2, kSize / 2);
    EXPECT_NEAR(pa[0], pb[0], 2);  // the lit front face, not the inner back face
}

TEST_F(GltfRender, HundredClonesTakeOneDrawPerPrimitive) {
    GltfModel& source = model(cubeFile(kGrey));
    std::vector<GltfModel*> clones;
    for (int i = 0; i < 100; ++i) {
        GltfModel& c = model("");
        c.getSettings()->typeData.gltf_model().clone_model = source.getUuid();
        clones.push_back(&c);
    }
    // Clones register during the update; the deferred call hands them to the draw.
    std::vector<DeferredCall> deferred;
    UpdateContext context;
    context.deferredCalls = &deferred;
    context.deltaTime = 0.5;
    Mat4 world = mat4_identity();
    source.doUpdate(&context, &world);
    for (GltfModel* c : clones) source.registerInstance(c);
    for (const DeferredCall& call : deferred) call.function(call.argument);
    EXPECT_EQ(source.drawnInstanceCount(), 100u);
    EXPECT_DOUBLE_EQ(source.clock(), 0.5);
    const std::vector<uint8_t> px = render(source, mat4_identity(), Vec3{0, 0, 3});
    EXPECT_EQ(source.lastDrawCalls(), 1);
    EXPECT_GT(lit(px), 0);
    // A clone draws nothing itself; a removed clone leaves the source's sets.
    EXPECT_EQ(lit(render(*clones[0], mat4_identity(), Vec3{0, 0, 3})), 0);
    source.unregisterInstance(clones[5]);
    EXPECT_EQ(source.drawnInstanceCount(), 99u);
    root_->getChildren().pop_back();  // the last clone is destroyed: it leaves the source's sets
    EXPECT_EQ(source.drawnInstanceCount(), 98u);
}

TEST_F(GltfRender, SkinnedStripBendsWithItsJoint) {
    // A vertical strip from y = 0 to 2: the lower vertices follow joint 0 (node 1), the upper
    // ones joint 1 (node 2). Moving joint 1 sideways moves the strip's top, not its bottom.
    GltfWriter w;
    const std::vector<float> pos = {-0.1f, 0, 0, 0.1f, 0, 0, 0.1f, 2, 0, -0.1f, 2, 0};
    const std::vector<uint8_t> joints = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const std::vector<float> weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const std::vector<uint16_t> idx = {0, 1, 2, 0, 2, 3};
    const int p = w.accessor(pos, GltfWriter::kFloat, "VEC3", 4);
    const int j = w.accessor(joints, GltfWriter::kUByte, "VEC4", 4);
    const int wt = w.accessor(weights, GltfWriter::kFloat, "VEC4", 4);
    const int i = w.accessor(idx, GltfWriter::kUShort, "SCALAR", 6);
    w.set("meshes", "[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"JOINTS_0\":" +
                        std::to_string(j) + ",\"WEIGHTS_0\":" + std::to_string(wt) + "},\"indices\":" +
                        std::to_string(i) + ",\"material\":0}]}]");
    w.set("materials", "[" + kUnlitRed + "]");
    w.set("nodes", "[{\"mesh\":0,\"skin\":0},{\"children\":[2]},{}]");
    w.set("skins", "[{\"joints\":[1,2]}]");
    GltfModel& m = model(w.writeWithBin(dir_, "strip"));
    ASSERT_EQ(m.modelData().skins.size(), 1u);
    const Vec3 eye{0, 1, 3};
    const Vec3 look{0, 1, 0};
    // Joint nodes are drawn after the mesh node: their matrices reach the skin one draw later.
    auto columns_at = [&](int y) {
        render(m, mat4_identity(), eye, Vec3{0, 1, 0}, look);
        const std::vector<uint8_t> px = render(m, mat4_identity(), eye, Vec3{0, 1, 0}, look);
        int sum = 0, n = 0;
        for (int x = 0; x < kSize; ++x) {
            if (at(px, x, y)[3] > 0) {
                sum += x;
                ++n;
            }
        }
        return n > 0 ? sum / n : -1;
    };
    const int topRow = 40, bottomRow = 24;  // y = 1.75 and 0.25 on the strip
    const int top0 = columns_at(topRow), bottom0 = columns_at(bottomRow);
    ASSERT_GE(top0, 0);
    ASSERT_GE(bottom0, 0);
    m.modelData().nodes[2].translation = Vec3{0.6f, 0, 0};
    const int top1 = columns_at(topRow), bottom1 = columns_at(bottomRow);
    EXPECT_GT(top1, top0 + 3);
    EXPECT_NEAR(bottom1, bottom0, 1);
}

TEST_F(GltfRender, LoadingAnotherFileReplacesTheModelAndAMissingFileChangesNothing) {
    GltfWriter skinned;
    TestUtil::add_quad_mesh(skinned);
    skinned.set("nodes", "[{\"mesh\":0,\"skin\":0},{}]");
    skinned.set("skins", "[{\"joints\":[1]}]");
    GltfModel& m = model(skinned.writeWithBin(dir_, "skinned_quad"));
    ASSERT_EQ(m.modelData().skins.size(), 1u);
    EXPECT_FALSE(m.loadFile(*m.getSettings(), dir_ + "/missing.glb"));
    EXPECT_EQ(m.modelData().skins.size(), 1u);
    EXPECT_EQ(m.getSettings()->typeData.gltf_model().file, dir_ + "/skinned_quad.gltf");
    ASSERT_TRUE(m.loadFile(*m.getSettings(), cubeFile(kGrey)));
    EXPECT_TRUE(m.modelData().skins.empty());  // nothing of the old file remains
    EXPECT_EQ(m.modelData().nodes.size(), 1u);
    EXPECT_GT(lit(render(m, mat4_identity(), Vec3{0, 0, 3})), 100);
}

TEST_F(GltfRender, EditorAddsCollidersAndTheLightSourceEditorSwitchesType) {
    GltfModel& m = model(cubeFile(kGrey));
    TestUtil::ImGuiHarness gui;
    auto body = [&] { m.doDrawGuiProperties(nullptr); };
    gui.frame(body);
    gui.activate(TestUtil::ImGuiHarness::idInWindow("test", {"Collision Meshes"}), body);
    gui.activate(TestUtil::ImGuiHarness::idInWindow("test", {"Collision Meshes", "Add Box"}), body);
    gui.activate(TestUtil::ImGuiHarness::idInWindow("test", {"Collision Meshes", "Add Cylinder"}), body);
    const auto& colliders = m.getSettings()->typeData.gltf_model().colliders;
    ASSERT_EQ(colliders.size(), 2u);
    EXPECT_EQ(colliders[0].collider_type, Config::GltfModelColliderType::box);
    EXPECT_EQ(colliders[0].size, (Vec3{1, 1, 1}));
    EXPECT_EQ(colliders[0].density, 1000.0f);
    EXPECT_EQ(colliders[1].collider_type, Config::GltfModelColliderType::cylinder);
    EXPECT_EQ(colliders[1].size, (Vec3{0.2f, 0.5f, 0.0f}));
    EXPECT_EQ(m.getColliders(), &colliders);
    EXPECT_TRUE(m.isDynamic());
    // The inspector and animation trees open without trouble on a loaded model.
    gui.activate(TestUtil::ImGuiHarness::idInWindow("test", {"Inspect Model"}), body);
    gui.frames(2, body);

    ModelLightSource& l = light(mat4_identity());
    auto lightBody = [&] { l.doDrawGuiProperties(nullptr); };
    gui.chooseComboItem(TestUtil::ImGuiHarness::idInWindow("test", {"Light Type"}), 2, "Spot", lightBody);
    EXPECT_EQ(l.getSettings()->typeData.model_light_source().light_characteristic, Config::ModelLightSourceCharacteristic::spot);
}

TEST_F(GltfRender, EnvironmentLightingFromTheProbeBrightensTheModel) {
    // A grey cube under a large white unlit ceiling and no direct light: with environment lighting
    // its top face gets the ceiling's light through the probe's cubes.
    GltfModel& cube = model(cubeFile(kGrey));
    GltfWriter w;
    TestUtil::add_quad_mesh(w, "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,1]},\"doubleSided\":true,"
                               "\"extensions\":{\"KHR_materials_unlit\":{}}}");
    w.set("nodes", "[{\"mesh\":0,\"translation\":[0,2,0],\"rotation\":[0.7071068,0,0,0.7071068],\"scale\":[20,20,1]}]");
    model(w.writeWithBin(dir_, "ceiling"));
    // One dark light source: no direct light, and the default lights stay off.
    light(mat4_identity()).getSettings()->typeData.model_light_source().intensity = 0.0f;
    auto top = [&] {
        const std::vector<uint8_t> px = render(cube, mat4_identity(), Vec3{0, 3, 0.001f}, Vec3{0, 0, -1});
        const uint8_t* c = at(px, kSize / 2, kSize / 2);
        return c[0] + c[1] + c[2];
    };
    const int without = top();
    cube.getSettings()->typeData.gltf_model().use_environment_lighting = true;
    std::vector<DeferredCall> deferred;
    UpdateContext context;
    context.deferredCalls = &deferred;
    for (int frame = 0; frame < 12; ++frame) root_->updateRecursive(&context, mat4_identity());  // every face twice
    const int with = top();
    EXPECT_GT(with, without + 20) << without << " -> " << with;
}

TEST_F(GltfRender, FogAlphaBelowOneBlendsOpaquePrimitives) {
    engine_.projectSettings().use_fog = true;
    engine_.projectSettings().fog_color = Vec4{0, 0, 1, 0.5f};
    engine_.projectSettings().fog_start = 0.0f;
    engine_.projectSettings().fog_end = 0.001f;  // everything lies in full fog
    GltfWriter w;
    TestUtil::add_quad_mesh(w, kGrey);
    w.set("nodes", "[{\"mesh\":0}]");
    GltfModel& m = model(w.writeWithBin(dir_, "fogquad"));
    UpdateContext context;
    Mat4 world = mat4_identity();
    m.doUpdate(&context, &world);  // compiles the fog into the shader
    // Over a green background the half-transparent fog lets green through.
    const std::vector<uint8_t> px = render(m, world, Vec3{0, 0, 1}, Vec3{0, 1, 0}, Vec3{0, 0, 0}, Vec4{0, 1, 0, 1});
    const uint8_t* c = at(px, kSize / 2 + 12, kSize / 2);  // 0.375 m from the fog's eye at the origin
    EXPECT_GT(c[1], 100) << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);  // the background shows through
    EXPECT_GT(c[2], 100);                                                     // fog blue on top
}

}  // namespace
}  // namespace Mirn
