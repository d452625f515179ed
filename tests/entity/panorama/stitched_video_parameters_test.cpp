// The ray against the stitching geometry (sphere, and quad, sphere and box entries of a model
// geometry, nearest hit first) and the refusals of the plug-in projection query.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "config/panorama_video_settings_helpers.h"
#include "entity/panorama/panorama_video.h"
#include "entity/panorama/stitched_video_parameters.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/mat4.h"
#include "panorama_fixture.h"

namespace Mirn {
namespace {

using Config::ModelGeometryType;

Config::ModelGeometryModelSettings entry(ModelGeometryType type, Vec3 position, Vec3 scale) {
    Config::ModelGeometryModelSettings e;
    e.type = type;
    e.position = position;
    e.scale = scale;
    return e;
}

Mat4 moved(Vec3 t) {
    Mat4 m = mat4_identity();
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    return m;
}

TEST(StitchingGeometry, RayHitsOnTheSphereAndTheModelShapes) {
    struct Case {
        const char* name;
        GeometryType geometry;
        std::vector<Config::ModelGeometryModelSettings> models;
        Mat4 world;
        Ray ray;
        bool hit;
        Vec3 point;
    } cases[] = {
        {"sphere of the stitch distance, ahead", GeometryType::sphere, {}, mat4_identity(),
         Ray{{0, 0, 0}, {0, 0, -1}}, true, {0, 0, -7.5f}},
        {"sphere, upwards from off-centre", GeometryType::sphere, {}, mat4_identity(), Ray{{0, 0, 4.5f}, {0, 1, 0}},
         true, {0, 6, 4.5f}},
        {"sphere follows the entity", GeometryType::sphere, {}, moved({10, 0, 0}), Ray{{10, 0, 0}, {1, 0, 0}}, true,
         {17.5f, 0, 0}},
        {"quad at z -2 spans x, y in -1..1: inside", GeometryType::model,
         {entry(ModelGeometryType::quad, {0, 0, -2}, {1, 1, 1})}, mat4_identity(), Ray{{0, 0, 0}, {0.45f, -0.45f, -1}},
         true, {0.9f, -0.9f, -2}},
        {"quad: beyond its edge", GeometryType::model, {entry(ModelGeometryType::quad, {0, 0, -2}, {1, 1, 1})},
         mat4_identity(), Ray{{0, 0, 0}, {0.55f, 0, -1}}, false, {}},
        {"box of half extent 1 at z -5", GeometryType::model, {entry(ModelGeometryType::box, {0, 0, -5}, {1, 1, 1})},
         mat4_identity(), Ray{{0, 0, 0}, {0, 0, -1}}, true, {0, 0, -4}},
        {"sphere entry of radius 2 at z -10", GeometryType::model,
         {entry(ModelGeometryType::sphere, {0, 0, -10}, {2, 2, 2})}, mat4_identity(), Ray{{0, 0, 0}, {0, 0, -1}}, true,
         {0, 0, -8}},
        {"two entries: the nearer wins, whatever the order", GeometryType::model,
         {entry(ModelGeometryType::box, {0, 0, -5}, {1, 1, 1}), entry(ModelGeometryType::quad, {0, 0, -2}, {1, 1, 1})},
         mat4_identity(), Ray{{0, 0, 0}, {0, 0, -1}}, true, {0, 0, -2}},
        {"entries under the entity's matrix", GeometryType::model,
         {entry(ModelGeometryType::quad, {0, 0, -2}, {1, 1, 1})}, moved({0, 0, -3}), Ray{{0, 0, 0}, {0, 0, -1}}, true,
         {0, 0, -5}},
        {"a mesh entry without its mesh is skipped", GeometryType::model,
         {entry(ModelGeometryType::model, {0, 0, -2}, {1, 1, 1})}, mat4_identity(), Ray{{0, 0, 0}, {0, 0, -1}}, false,
         {}},
        {"no entries", GeometryType::model, {}, mat4_identity(), Ray{{0, 0, 0}, {0, 0, -1}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::PanoramaVideoPanoramaVideoConfig config;
        config.geometry = c.geometry;
        config.model_geometry_settings.models = c.models;
        RayHit hit;
        ASSERT_TRUE(intersect_stitching_geometry(config, c.world, c.ray, &hit));
        ASSERT_EQ(hit.hit(), c.hit);
        if (!c.hit) continue;
        const Vec3 p = hit.point();
        EXPECT_NEAR(p.x, c.point.x, 1e-4f);
        EXPECT_NEAR(p.y, c.point.y, 1e-4f);
        EXPECT_NEAR(p.z, c.point.z, 1e-4f);
    }
}

TEST(StitchingGeometry, GeometriesWithoutShapesAreNotTested) {
    for (GeometryType g : {GeometryType::gpu_auto, GeometryType::auto_, GeometryType::external}) {
        Config::PanoramaVideoPanoramaVideoConfig config;
        config.geometry = g;
        RayHit hit;
        hit.kind = RayHitKind::Hit;
        EXPECT_FALSE(intersect_stitching_geometry(config, mat4_identity(), Ray{{0, 0, 0}, {0, 0, -1}}, &hit));
        EXPECT_FALSE(hit.hit());
    }
}

RayHit hit_at(Vec3 p) {
    RayHit h;
    h.kind = RayHitKind::Hit;
    h.segment = Ray{{0, 0, 0}, p};
    return h;
}

TEST(StitchingGeometry, KeepNearestHit) {
    RayHit best;  // a miss
    keep_nearest_hit(best, {0, 0, 0}, RayHit{});
    EXPECT_EQ(best.kind, RayHitKind::Miss);
    keep_nearest_hit(best, {0, 0, 0}, hit_at({0, 0, -5}));
    EXPECT_FLOAT_EQ(best.point().z, -5);
    keep_nearest_hit(best, {0, 0, 0}, hit_at({0, 0, -6}));  // farther
    EXPECT_FLOAT_EQ(best.point().z, -5);
    keep_nearest_hit(best, {0, 0, 0}, hit_at({0, 5, 0}));  // equally near: the first stays
    EXPECT_FLOAT_EQ(best.point().z, -5);
    keep_nearest_hit(best, {0, 0, 0}, hit_at({0, 0, -2}));
    EXPECT_FLOAT_EQ(best.point().z, -2);
    RayHit degenerate;
    degenerate.kind = RayHitKind::Degenerate;
    keep_nearest_hit(best, {0, 0, 0}, degenerate);
    EXPECT_FLOAT_EQ(best.point().z, -2);
}

TEST(StitchedVideoProjection, NoPanoramaVideoGivesFalse) {
    std::vector<StreamRayProjection> out(3);
    EXPECT_FALSE(project_ray_into_streams(nullptr, Ray{{0, 0, 0}, {0, 0, -1}}, 2, &out));
    EXPECT_EQ(sizeof(StreamRayProjection), 32u);
}

// A stitched video with streams 1 and 2 (16 x 16 pictures) on the default sphere, its cameras
// at the rig's centre looking along -z with the default lens.
class StitchedVideoProjectionTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        set_panorama_video_capture_creator([](Engine* engine, int32_t streamId, Entity*,
                                              Config::PanoramaVideoSettings*) -> std::unique_ptr<VideoCaptureBase> {
            return std::make_unique<TestUtil::StillCapture>(*engine, streamId, TestUtil::solid_texture(1, 2, 3, 16, 16));
        });
        record_.id = "Video";
        record_.type = Config::EntityType::panorama_video;
        record_.typeData.panorama_video.pv.type = Config::PanoramaVideoType::panorama_video_config;
        record_.typeData.panorama_video.pv.streams = {TestUtil::test_stream(1), TestUtil::test_stream(2)};
    }
    void TearDown() override {
        set_panorama_video_capture_creator(nullptr);
        TestUtil::PanoramaRenderTest::TearDown();
    }
    Config::EntitySettings record_;
};

TEST_F(StitchedVideoProjectionTest, TheHitLandsOnEachCamerasPrincipalPoint) {
    PanoramaVideo video(&engine_, &record_);
    Config::PanoramaVideoSettings* settings = video.getPanoramaVideoSettings();
    ASSERT_NE(settings, nullptr);
    // Both cameras at the centre looking ahead (the renderer laid them out in a ring).
    for (int32_t id : {1, 2}) {
        ASSERT_NE(find_stream_entry(settings, id), nullptr);
        *find_stream_entry(settings, id) = default_stream_entry(id);
    }
    std::vector<StreamRayProjection> out;
    ASSERT_TRUE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -2}}, 3, &out));
    ASSERT_EQ(out.size(), 3u);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(out[k].visible, 1);
        EXPECT_NEAR(out[k].x, 0.5f, 1e-4f);  // aspect 1: the centre of the picture
        EXPECT_NEAR(out[k].y, 0.5f, 1e-4f);
        EXPECT_NEAR(out[k].px, 8.0f, 1e-3f);
        EXPECT_NEAR(out[k].py, 8.0f, 1e-3f);
        EXPECT_NEAR(out[k].point[2], -7.5f, 1e-4f);
    }
    const StreamRayProjection zero{};
    EXPECT_EQ(std::memcmp(&out[2], &zero, sizeof zero), 0) << "no stream 3";

    // A view without five lens coefficients leaves its record zero, the other is still filled.
    find_stream_entry(settings, 2)->k.pop_back();
    ASSERT_TRUE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -2}}, 2, &out));
    EXPECT_EQ(out[0].visible, 1);
    EXPECT_EQ(std::memcmp(&out[1], &zero, sizeof zero), 0);

    // Nothing asked for, a ray missing the sphere from outside, and a plug-in's bad values.
    ASSERT_TRUE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -1}}, 0, &out));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(project_ray_into_streams(&video, Ray{{0, 20, 0}, {0, 1, 0}}, 2, &out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::memcmp(&out[0], &zero, sizeof zero), 0);
    EXPECT_FALSE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -1}}, -1, &out));
    EXPECT_FALSE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -1}}, kMaxProjectedStreams + 1, &out));
    EXPECT_FALSE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {NAN, 0, -1}}, 2, &out));

    // Only stitched videos answer.
    settings->type = Config::PanoramaVideoType::equirectangular_video_config;
    EXPECT_FALSE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -1}}, 2, &out));
}

}  // namespace
}  // namespace Mirn
