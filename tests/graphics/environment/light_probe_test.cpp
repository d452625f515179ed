// The light probe on llvmpipe: the order in which its faces are refreshed, the irradiance of a
// uniform environment and of one bright side, and its state while it draws.

#include <cmath>
#include <csignal>
#include <thread>

#include "environment_fixture.h"
#include "graphics/environment/light_probe.h"
#include "math/vec_ops.h"

namespace Mirn {
namespace {

using TestUtil::axis_directions;
using TestUtil::box_triangles;
using TestUtil::cube_texel;
using TestUtil::Rgba;
using TestUtil::square_triangles;

constexpr Rgba kProbeBlack{0, 0, 0, 255};

// The irradiance grid: theta at 0, d, 2d, 3d and phi at 0, d, ..., 12d with d = (3.14159 -
// 0.001) / 6, each lookup weighted by cos(theta) sin(theta), the sum times pi over the 52
// lookups. Every lookup of a uniform environment L sees L: pi * 13 * (0 + 0.432165 + 0.434463
// + 0.004889) / 52 = 0.680633 L.
constexpr double kUniformFactor = 0.680633;
// Only the ring at theta = d (29.9 degrees) sees a square that fills the face straight ahead
// (45 degrees to every edge; the ring at 59.8 degrees passes outside it, beyond tan = 1.2):
// pi * 13 * cos(d) sin(d) / 52 = 0.339431.
constexpr double kFaceLitFactor = 0.339431;

class LightProbeTest : public TestUtil::EnvironmentRenderTest {};

TEST_F(LightProbeTest, RefreshesOneFaceOfEachCubePerUpdateStartingWithTheSecond) {
    std::unique_ptr<LightProbe> probe = LightProbe::create(&engine_);
    ASSERT_NE(probe, nullptr);
    const Texture environment = LightProbe::environmentTexture(probe.get());
    const Texture irradiance = LightProbe::irradianceTexture(probe.get());
    ASSERT_TRUE(environment.valid());
    ASSERT_TRUE(irradiance.valid());
    EXPECT_EQ(environment.size(), (Vec2i{LightProbe::kSize, LightProbe::kSize}));
    EXPECT_EQ(irradiance.size(), (Vec2i{LightProbe::kSize, LightProbe::kSize}));
    EXPECT_EQ(irradiance.type(), TextureType::CubeMap);
    EXPECT_EQ(probe->faceCounter(), 0u);

    auto box = paint(box_triangles(10.0f), {1, 1, 1});
    // Faces 0..5 look along +Y, -Y, -X, +X, -Z, +Z.
    const Vec3 faceDirection[6] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    const uint64_t sequence[7] = {1, 2, 3, 4, 5, 0, 1};
    bool refreshed[6] = {};
    for (int n = 0; n < 7; ++n) {
        SCOPED_TRACE(n + 1);
        probe->update(box.get(), mat4_identity());
        EXPECT_EQ(probe->faceCounter(), sequence[n]);
        refreshed[sequence[n]] = true;
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(k);
            const Rgba env = cube_texel(environment, faceDirection[k]);
            const Rgba irr = cube_texel(irradiance, faceDirection[k]);
            if (refreshed[k]) {
                EXPECT_EQ(env, (Rgba{255, 255, 255, 255}));
                // At least the face's own ring at 29.9 degrees (its neighbours may still be black).
                EXPECT_GE(irr[0], static_cast<int>(kFaceLitFactor * 255) - 2);
            } else {
                EXPECT_EQ(env, kProbeBlack);
                EXPECT_EQ(irr, kProbeBlack);
            }
        }
    }
    EXPECT_EQ(box->draws, 7);
}

TEST_F(LightProbeTest, UniformEnvironmentGivesTheGridsShareOfItsColourEverywhere) {
    std::unique_ptr<LightProbe> probe = LightProbe::create(&engine_);
    ASSERT_NE(probe, nullptr);
    const Vec3 colour{200 / 255.0f, 100 / 255.0f, 50 / 255.0f};
    auto box = paint(box_triangles(10.0f), colour);
    // Two rounds: each irradiance face reads the environment as it stands when that face is done.
    for (int n = 0; n < 12; ++n) probe->update(box.get(), mat4_translation({1, -2, 0.5f}));

    const Texture irradiance = LightProbe::irradianceTexture(probe.get());
    const Vec3 directions[] = {{1, 0, 0},     {-1, 0, 0},       {0, 1, 0},     {0, -1, 0},     {0, 0, 1},
                               {0, 0, -1},    {1, 0.9f, -0.95f}, {-0.3f, 1, 0.8f}, {0.95f, -0.9f, 1}};
    for (const Vec3& d : directions) {
        SCOPED_TRACE(testing::Message() << d.x << "," << d.y << "," << d.z);
        const Rgba c = cube_texel(irradiance, d);
        EXPECT_NEAR(c[0], kUniformFactor * 200, 2.0);
        EXPECT_NEAR(c[1], kUniformFactor * 100, 2.0);
        EXPECT_NEAR(c[2], kUniformFactor * 50, 2.0);
        EXPECT_EQ(c[3], 255);
    }
}

TEST_F(LightProbeTest, ABrightSideLightsTheIrradianceFacingIt) {
    struct Case {
        const char* name;
        Vec3 light;  // the bright square fills the face looking this way
        int axis;
    } cases[] = {
        {"+x", {1, 0, 0}, 0},
        {"+y", {0, 1, 0}, 1},
        {"-z", {0, 0, -1}, 2},
        {"+z", {0, 0, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LightProbe> probe = LightProbe::create(&engine_);
        ASSERT_NE(probe, nullptr);
        auto square = paint(square_triangles(c.light * 10.0f, c.axis, 10.0f), {1, 1, 1});
        for (int n = 0; n < 12; ++n) probe->update(square.get(), mat4_identity());
        const Texture irradiance = LightProbe::irradianceTexture(probe.get());

        const Rgba lit = cube_texel(irradiance, c.light);
        EXPECT_NEAR(lit[0], kFaceLitFactor * 255, 2.0);
        EXPECT_EQ(lit[0], lit[1]);
        EXPECT_EQ(lit[0], lit[2]);
        EXPECT_LE(cube_texel(irradiance, c.light * -1.0f)[0], 1);
        // Sideways a little of the square is seen low over the horizon; never as much as facing it.
        for (const Vec3& d : axis_directions()) {
            if (std::fabs(d.x * c.light.x + d.y * c.light.y + d.z * c.light.z) > 0.5f) continue;
            const int side = cube_texel(irradiance, d)[0];
            EXPECT_GT(side, 0);
            EXPECT_LT(side, lit[0] - 20);
        }
    }
}

TEST_F(LightProbeTest, ANullEntityChangesNothing) {
    std::unique_ptr<LightProbe> probe = LightProbe::create(&engine_);
    ASSERT_NE(probe, nullptr);
    auto box = paint(box_triangles(10.0f), {1, 1, 1});
    probe->update(box.get(), mat4_identity());
    ASSERT_EQ(probe->faceCounter(), 1u);
    probe->update(nullptr, mat4_identity());
    EXPECT_EQ(probe->faceCounter(), 1u);
    // Face 1 looks along -Y; face 2 (-X) is still untouched.
    EXPECT_EQ(cube_texel(LightProbe::environmentTexture(probe.get()), {-1, 0, 0}), kProbeBlack);
    EXPECT_EQ(box->draws, 1);
    probe->update(box.get(), mat4_identity());
    EXPECT_EQ(probe->faceCounter(), 2u);
}

TEST_F(LightProbeTest, IsUpdatingOnlyWhileItDraws) {
    std::unique_ptr<LightProbe> probe = LightProbe::create(&engine_);
    ASSERT_NE(probe, nullptr);
    auto box = paint(box_triangles(10.0f), {1, 1, 1});
    std::vector<bool> seen;
    const LightProbe* p = probe.get();
    box->onDraw = [&seen, p] { seen.push_back(LightProbe::isUpdating(p)); };
    EXPECT_FALSE(LightProbe::isUpdating(p));
    probe->update(box.get(), mat4_identity());
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_FALSE(LightProbe::isUpdating(p));
    EXPECT_TRUE(box->lastContext.offscreenView);
    EXPECT_EQ(box->lastContext.targetSize, (Vec2i{LightProbe::kSize, LightProbe::kSize}));
}

TEST_F(LightProbeTest, DrawingOffTheRenderThreadIsAProgrammingError) {
    std::unique_ptr<LightProbe> probe = LightProbe::create(&engine_);
    ASSERT_NE(probe, nullptr);
    auto box = paint(box_triangles(10.0f), {1, 1, 1});
    EXPECT_EXIT(
        {
            std::thread worker([&] {
                set_thread_info("test worker", kThreadWorker);
                probe->update(box.get(), mat4_identity());
            });
            worker.join();
        },
        testing::KilledBySignal(SIGTRAP), "Assertion failed");
}

TEST_F(LightProbeTest, ANullProbeAnswersEmpty) {
    EXPECT_FALSE(LightProbe::isUpdating(nullptr));
    EXPECT_FALSE(LightProbe::irradianceTexture(nullptr).valid());
    EXPECT_FALSE(LightProbe::environmentTexture(nullptr).valid());
    EXPECT_EQ(LightProbe::create(nullptr), nullptr);
}

TEST_F(LightProbeTest, TexturesOutliveTheProbe) {
    std::unique_ptr<LightProbe> probe = LightProbe::create(&engine_);
    ASSERT_NE(probe, nullptr);
    auto box = paint(box_triangles(10.0f), {1, 1, 1});
    probe->update(box.get(), mat4_identity());
    const Texture environment = LightProbe::environmentTexture(probe.get());
    const Texture irradiance = LightProbe::irradianceTexture(probe.get());
    probe.reset();
    ASSERT_TRUE(environment.valid());
    EXPECT_EQ(cube_texel(environment, {0, -1, 0}), (Rgba{255, 255, 255, 255}));
    EXPECT_NEAR(cube_texel(irradiance, {0, -1, 0})[0], kFaceLitFactor * 255, 2.0);  // its neighbours still black
}

}  // namespace
}  // namespace Mirn
