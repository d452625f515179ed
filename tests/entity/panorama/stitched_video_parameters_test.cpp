// The ray against the stitching geometry (sphere, and quad, sphere, box and loaded-model entries
// of a model geometry, nearest hit first), the refusals of the plug-in projection query, and the
// plug-in's external geometry handed to a stitched video.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "config/panorama_video_settings_helpers.h"
#include "entity/panorama/panorama_video.h"
#include "entity/panorama/stitched_params_cache.h"
#include "entity/panorama/stitched_video_parameters.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "entity/panorama/video_cube.h"
#include "math/mat4.h"
#include "panorama_fixture.h"
#include "processing/geometry/external_geometry.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using Config::ModelGeometryType;

// The checks climb from the bare ray test to a whole video. The StitchingGeometry cases build a
// config in memory, call intersect_stitching_geometry and read two separate answers: the return
// value says whether the geometry can be tested, the RayHit whether the ray met a shape. The
// fixture cases go through a PanoramaVideo built from record_. What its construction reads, such
// as a model path, must be in record_ first; later changes go through getPanoramaVideoSettings()
// and count from the next query. The StitchedParamsCache case at the end needs no video.
Config::ModelGeometryModelSettings entry(ModelGeometryType type, Vec3 position, Vec3 scale) {
    Config::ModelGeometryModelSettings e;
    e.type = type;
    e.position = position;
    e.scale = scale;
    return e;
}

TEST(StitchingGeometry, RayHitsOnTheSphereAndTheModelShapes) {
    struct Case {
        const char* name;
        GeometryType geometry;
        std::vector<Config::ModelGeometryModelSettings> models;
        Mat4 world;
        // The direction need not have unit length: {0.45, -0.45, -1} reaches the quad at z -2
        // after two lengths, at (0.9, -0.9, -2), while 0.55 would land at x 1.1, past the edge at
        // 1.
        Ray ray;
        bool hit;
        // Not compared when hit is false, so the misses leave it empty.
        Vec3 point;
    } cases[] = {
        {"sphere of the stitch distance, ahead", GeometryType::sphere, {}, mat4_identity(),
         Ray{{0, 0, 0}, {0, 0, -1}}, true, {0, 0, -7.5f}},
        {"sphere, upwards from off-centre", GeometryType::sphere, {}, mat4_identity(), Ray{{0, 0, 4.5f}, {0, 1, 0}},
         true, {0, 6, 4.5f}},
        {"sphere follows the entity", GeometryType::sphere, {}, mat4_translation({10, 0, 0}), Ray{{10, 0, 0}, {1, 0, 0}}, true,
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
         {entry(ModelGeometryType::quad, {0, 0, -2}, {1, 1, 1})}, mat4_translation({0, 0, -3}), Ray{{0, 0, 0}, {0, 0, -1}}, true,
         {0, 0, -5}},
        {"a mesh entry without its mesh is skipped", GeometryType::model,
         {entry(ModelGeometryType::model, {0, 0, -2}, {1, 1, 1})}, mat4_identity(), Ray{{0, 0, 0}, {0, 0, -1}}, false,
         {}},
        {"no entries", GeometryType::model, {}, mat4_identity(), Ray{{0, 0, 0}, {0, 0, -1}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new config for each case keeps the default stitch distance, on which the sphere cases
        // rely as a radius of 7.5. Upwards from z 4.5 the ray meets the sphere at sqrt(7.5² -
        // 4.5²) = 6.
        Config::PanoramaVideoPanoramaVideoConfig config;
        config.geometry = c.geometry;
        config.model_geometry_settings.models = c.models;
        RayHit hit;
        // True is expected for misses too, even with an empty model list: a miss is a valid
        // answer, not a refusal.
        ASSERT_TRUE(intersect_stitching_geometry(config, c.world, c.ray, &hit));
        // A failed ASSERT leaves the whole test, so the cases after it do not run; the trace names
        // the one that failed.
        ASSERT_EQ(hit.hit(), c.hit);
        if (!c.hit) continue;
        const Vec3 p = hit.point();
        EXPECT_NEAR(p.x, c.point.x, 1e-4f);
        EXPECT_NEAR(p.y, c.point.y, 1e-4f);
        EXPECT_NEAR(p.z, c.point.z, 1e-4f);
    }
}

// The entry's scale of 2 puts the triangle's corners at (0, 0), (2, 0) and (0, 2), so a ray hits
// while x + y stays below 2. The point (1.5, 0.2) sums to 1.7: inside the scaled triangle, outside
// the unscaled one. The point (1.5, 1.5) sums to 3 and misses.
TEST(StitchingGeometry, LoadedModelTrianglesUnderTheEntryMatrix) {
    // Model space: a triangle in the plane z = 0 covering x, y in [0, 1] below the diagonal, and
    // the same 1 unit farther back.
    const std::vector<Triangle> triangles = {Triangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                             Triangle{{0, 0, -1}, {1, 0, -1}, {0, 1, -1}}};
    // Stands in for the cube's loaded models. Null means that nothing is loaded under that path;
    // otherwise the pointer refers to the local vector, which has to outlive the calls.
    const ModelTriangleLookup lookup = [&](const std::string& path) -> const std::vector<Triangle>* {
        return path == "rock.obj" ? &triangles : nullptr;
    };
    Config::ModelGeometryModelSettings rock = entry(ModelGeometryType::model, {0, 0, -3}, {2, 2, 2});
    rock.model_path = "rock.obj";
    struct Case {
        const char* name;
        Config::ModelGeometryModelSettings model;
        Mat4 world;
        Ray ray;
        // False passes no lookup at all, which is a different case from a lookup that answers
        // null.
        bool withLookup;
        bool hit;
        Vec3 point;
    } cases[] = {
        // Scaled 2 and moved to z -3: the front triangle at z -3, the back one at z -5.
        {"the nearer of two triangles", rock, mat4_identity(), Ray{{0.5f, 0.5f, 0}, {0, 0, -1}}, true, true,
         {0.5f, 0.5f, -3}},
        {"scaled: inside only because of the scale", rock, mat4_identity(), Ray{{1.5f, 0.2f, 0}, {0, 0, -1}}, true, true,
         {1.5f, 0.2f, -3}},
        {"beyond the diagonal", rock, mat4_identity(), Ray{{1.5f, 1.5f, 0}, {0, 0, -1}}, true, false, {}},
        {"under the entity's matrix", rock, mat4_translation({10, 0, 0}), Ray{{10.5f, 0.5f, 0}, {0, 0, -1}}, true, true,
         {10.5f, 0.5f, -3}},
        {"a model not loaded is skipped", entry(ModelGeometryType::model, {0, 0, -3}, {2, 2, 2}), mat4_identity(),
         Ray{{0.5f, 0.5f, 0}, {0, 0, -1}}, true, false, {}},
        {"without the cube's triangles it is skipped", rock, mat4_identity(), Ray{{0.5f, 0.5f, 0}, {0, 0, -1}}, false,
         false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::PanoramaVideoPanoramaVideoConfig config;
        config.geometry = GeometryType::model;
        config.model_geometry_settings.models = {c.model};
        RayHit hit;
        // The lookup is an optional last argument. Without it a model entry cannot be resolved and
        // counts as a miss, yet the call still returns true.
        ASSERT_TRUE(intersect_stitching_geometry(config, c.world, c.ray, &hit, c.withLookup ? lookup : nullptr));
        ASSERT_EQ(hit.hit(), c.hit);
        if (!c.hit) continue;
        EXPECT_NEAR(hit.point().x, c.point.x, 1e-4f);
        EXPECT_NEAR(hit.point().y, c.point.y, 1e-4f);
        EXPECT_NEAR(hit.point().z, c.point.z, 1e-4f);
    }
    // A quad in front of the model wins, whatever the order.
    Config::PanoramaVideoPanoramaVideoConfig config;
    config.geometry = GeometryType::model;
    // The model at z -3 is listed first, so taking the first hit instead of the nearest would give
    // -3 here, not -2.
    config.model_geometry_settings.models = {rock, entry(ModelGeometryType::quad, {0, 0, -2}, {1, 1, 1})};
    RayHit hit;
    ASSERT_TRUE(intersect_stitching_geometry(config, mat4_identity(), Ray{{0.5f, 0.5f, 0}, {0, 0, -1}}, &hit, lookup));
    EXPECT_NEAR(hit.point().z, -2.0f, 1e-4f);
}

TEST(StitchingGeometry, GeometriesWithoutShapesAreNotTested) {
    for (GeometryType g : {GeometryType::gpu_auto, GeometryType::auto_, GeometryType::external}) {
        Config::PanoramaVideoPanoramaVideoConfig config;
        config.geometry = g;
        RayHit hit;
        // Starts as a hit on purpose: the refusal below has to reset the result, or a caller that
        // ignores the return value would read a stale hit.
        hit.kind = RayHitKind::Hit;
        EXPECT_FALSE(intersect_stitching_geometry(config, mat4_identity(), Ray{{0, 0, 0}, {0, 0, -1}}, &hit));
        EXPECT_FALSE(hit.hit());
    }
}

// Builds a hit whose segment starts at the origin and has p as its direction; KeepNearestHit
// relies on point() returning p for it.
RayHit hit_at(Vec3 p) {
    RayHit h;
    h.kind = RayHitKind::Hit;
    h.segment = Ray{{0, 0, 0}, p};
    return h;
}

// The second argument is the point from which distances are measured, here the origin. The
// candidates lie 5, 6, 5 and 2 away, and best changes at the first 5 and at the 2.
TEST(StitchingGeometry, KeepNearestHit) {
    RayHit best;  // a miss
    // A miss offered to a miss leaves a miss; there is no point to compare yet.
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
    // A degenerate result carries no usable point, so it must not displace the hit already held.
    RayHit degenerate;
    degenerate.kind = RayHitKind::Degenerate;
    keep_nearest_hit(best, {0, 0, 0}, degenerate);
    EXPECT_FLOAT_EQ(best.point().z, -2);
}

TEST(StitchedVideoProjection, NoPanoramaVideoGivesFalse) {
    std::vector<StreamRayProjection> out(3);
    EXPECT_FALSE(project_ray_into_streams(nullptr, Ray{{0, 0, 0}, {0, 0, -1}}, 2, &out));
    // Pins the size of the record. The memcmp checks further down compare all of its bytes, so
    // padding would count as well.
    EXPECT_EQ(sizeof(StreamRayProjection), 32u);
}

// A stitched video with streams 1 and 2 (16 x 16 pictures) on the default sphere, its cameras
// at the rig's centre looking along -z with the default lens.
class StitchedVideoProjectionTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        // The return in the base SetUp ends just that function. Without this check the setup would
        // go on after the base has failed or skipped the test.
        if (HasFatalFailure() || IsSkipped()) return;
        // Has to be in place before a test constructs its PanoramaVideo, so that its streams get
        // still pictures instead of real captures.
        set_panorama_video_capture_creator([](Engine* engine, int32_t streamId, Entity*,
                                              Config::PanoramaVideoSettings*) -> std::unique_ptr<VideoCaptureBase> {
            // The 16 x 16 size is what turns a picture coordinate of 0.5 into pixel 8 in the
            // projection checks.
            return std::make_unique<TestUtil::StillCapture>(*engine, streamId, TestUtil::solid_texture(1, 2, 3, 16, 16));
        });
        record_.id = "Video";
        record_.type = Config::EntityType::panorama_video;
        record_.typeData.panorama_video().pv.type = Config::PanoramaVideoType::panorama_video_config;
        record_.typeData.panorama_video().pv.streams = {TestUtil::test_stream(1), TestUtil::test_stream(2)};
    }
    void TearDown() override {
        // The creator is set through a free function and would outlast the fixture, so it is
        // removed before the base is torn down.
        set_panorama_video_capture_creator(nullptr);
        TestUtil::PanoramaRenderTest::TearDown();
    }
    // The videos are given a pointer to this record, so it has to outlive them; they are locals of
    // the test bodies and go first.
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
    // Three records are asked for although the video has two streams. The ray's length of 2 must
    // not matter: the hit still lies on the sphere at z -7.5.
    ASSERT_TRUE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -2}}, 3, &out));
    ASSERT_EQ(out.size(), 3u);
    // Records are ordered by stream number from 1, so out[k] belongs to stream k + 1.
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(out[k].visible, 1);
        EXPECT_NEAR(out[k].x, 0.5f, 1e-4f);  // aspect 1: the centre of the picture
        EXPECT_NEAR(out[k].y, 0.5f, 1e-4f);
        EXPECT_NEAR(out[k].px, 8.0f, 1e-3f);
        EXPECT_NEAR(out[k].py, 8.0f, 1e-3f);
        EXPECT_NEAR(out[k].point[2], -7.5f, 1e-4f);
    }
    // Comparing against a zeroed record covers visible and all the coordinates at once.
    const StreamRayProjection zero{};
    EXPECT_EQ(std::memcmp(&out[2], &zero, sizeof zero), 0) << "no stream 3";

    // A view without five lens coefficients leaves its record zero, the other is still filled.
    find_stream_entry(settings, 2)->k.pop_back();
    // The vector still holds the filled record of stream 2 from the call before, so zeros there
    // show that old contents are cleared.
    ASSERT_TRUE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -2}}, 2, &out));
    EXPECT_EQ(out[0].visible, 1);
    EXPECT_EQ(std::memcmp(&out[1], &zero, sizeof zero), 0);

    // Nothing asked for, a ray missing the sphere from outside, and a plug-in's bad values.
    ASSERT_TRUE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -1}}, 0, &out));
    EXPECT_TRUE(out.empty());
    // The ray starts at y 20, outside the radius of 7.5, and points away. That is a miss, not a
    // refusal: the call returns true with two zero records.
    ASSERT_TRUE(project_ray_into_streams(&video, Ray{{0, 20, 0}, {0, 1, 0}}, 2, &out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::memcmp(&out[0], &zero, sizeof zero), 0);
    // A negative count, a count above the limit and a direction that is not a number are refused
    // with false, unlike the count of 0 above.
    EXPECT_FALSE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -1}}, -1, &out));
    EXPECT_FALSE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -1}}, kMaxProjectedStreams + 1, &out));
    EXPECT_FALSE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {NAN, 0, -1}}, 2, &out));

    // Only stitched videos answer.
    settings->type = Config::PanoramaVideoType::equirectangular_video_config;
    EXPECT_FALSE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -1}}, 2, &out));
}

TEST_F(StitchedVideoProjectionTest, AModelLoadedByTheCubeIsHit) {
    // A wall of two triangles 4 m ahead, from an OBJ file the video's model geometry loads.
    const std::string dir = TestUtil::make_temp_dir("model_projection");
    const std::string path = dir + "/wall.obj";
    // OBJ indices start at 1. The face is a square from -5 to 5 in x and y at z -4.
    TestUtil::write_text(path, "v -5 -5 -4\nv 5 -5 -4\nv 5 5 -4\nv -5 5 -4\nf 1 2 3 4\n");
    // Written to the record before the video exists, because the cube loads the model from these
    // settings.
    Config::PanoramaVideoPanoramaVideoConfig& stitched = record_.typeData.panorama_video().pv.typeData.panorama_video_config;
    stitched.geometry = GeometryType::model;
    Config::ModelGeometryModelSettings wall;
    wall.type = ModelGeometryType::model;
    wall.model_path = path;
    stitched.model_geometry_settings.models = {wall};
    PanoramaVideo video(&engine_, &record_);
    Config::PanoramaVideoSettings* settings = video.getPanoramaVideoSettings();
    ASSERT_NE(settings, nullptr);
    *find_stream_entry(settings, 1) = default_stream_entry(1);
    auto* cube = dynamic_cast<VideoCube*>(video.getVideoRenderer());
    ASSERT_NE(cube, nullptr);
    // No update has run yet, so the triangles have to be there once the video is constructed.
    ASSERT_NE(cube->getModelTriangles(path), nullptr);
    EXPECT_EQ(cube->getModelTriangles(path)->size(), 2u);  // one quadrilateral face

    std::vector<StreamRayProjection> out;
    ASSERT_TRUE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {0, 0, -1}}, 1, &out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].visible, 1);
    // The default sphere would have given -7.5; -4 shows that the mesh was hit.
    EXPECT_NEAR(out[0].point[2], -4.0f, 1e-4f);
    // Past the wall's edge: no hit, the record stays zero.
    ASSERT_TRUE(project_ray_into_streams(&video, Ray{{0, 0, 0}, {2, 0, -1}}, 1, &out));
    // The ray reaches z -4 at x 8, beyond the edge at 5. The record was visible after the previous
    // call and has to be cleared.
    EXPECT_EQ(out[0].visible, 0);
}

TEST_F(StitchedVideoProjectionTest, PluginGeometryReachesTheCubesExternalGeometry) {
    PanoramaVideo video(&engine_, &record_);
    auto* cube = dynamic_cast<VideoCube*>(video.getVideoRenderer());
    ASSERT_NE(cube, nullptr);
    // The cast ties the provider index to the type: if the order of the providers changes, the
    // assertion below fails instead of the wrong geometry being read.
    auto* external = dynamic_cast<ExternalGeometry*>(cube->getGeometryProvider(4));
    ASSERT_NE(external, nullptr);
    Config::PanoramaVideoSettings* settings = video.getPanoramaVideoSettings();
    const std::vector<float> triangle = {0, 0, -1, 1, 0, -1, 0, 1, -1};
    // The count is in floats, not vertices: 9 floats are three corners of x, y, z.
    EXPECT_TRUE(set_external_geometry(&video, triangle.data(), 9));
    // Kept so that its handle can be compared after the refused calls.
    const Mesh mesh = external->getMeshWithTransforms(settings)[0].mesh;
    ASSERT_TRUE(mesh.valid());
    EXPECT_EQ(mesh.handle()->vertexCount(), 3);
    // Refused without change: no video, no floats, a count the geometry refuses.
    EXPECT_FALSE(set_external_geometry(nullptr, triangle.data(), 9));
    EXPECT_FALSE(set_external_geometry(&video, nullptr, 9));
    // Eight floats do not fill three corners.
    EXPECT_FALSE(set_external_geometry(&video, triangle.data(), 8));
    // The same handle address means the mesh was left in place, not rebuilt with equal contents.
    EXPECT_EQ(external->getMeshWithTransforms(settings)[0].mesh.handle().get(), mesh.handle().get());
    // A video drawn by another renderer has no external geometry.
    Config::EntitySettings flat = record_;
    // Changes a copy, since the first video still uses record_.
    flat.typeData.panorama_video().pv.type = Config::PanoramaVideoType::equirectangular_video_config;
    flat.typeData.panorama_video().pv.streams.pop_back();
    PanoramaVideo other(&engine_, &flat);
    // With a renderer present, the refusal below comes from its kind and not from its absence.
    ASSERT_NE(other.getVideoRenderer(), nullptr);
    EXPECT_FALSE(set_external_geometry(&other, triangle.data(), 9));
}

// The fetch state a remote calibration keeps: it starts wanting the configuration with nothing on
// offer and fresh timers, and an owner may drop or swap it whether or not it holds one.
TEST(StitchedParamsCache, StartsWantingTheConfigurationAndIsSwappedOrDroppedSafely) {
    std::unique_ptr<StitchedParamsCache> cache = StitchedParamsCache::create(nullptr);
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->requestPending);
    EXPECT_TRUE(cache->availableEntities.empty());
    EXPECT_LT(cache->configRequestTimer.elapsedMs(), 100.0);  // the first request waits its 100 ms
    EXPECT_LT(cache->listRequestTimer.elapsedMs(), 100.0);

    // Both fields are moved off their starting values, so that the checks after the replacement
    // can tell a new cache from the old one.
    cache->requestPending = false;
    cache->availableEntities.resize(2);
    StitchedParamsCache::replace(cache, StitchedParamsCache::create(nullptr));
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->requestPending);
    EXPECT_TRUE(cache->availableEntities.empty());

    // Destroying empties the owner's pointer. The calls that follow run on that empty pointer and
    // must leave it empty.
    StitchedParamsCache::destroy(cache);
    EXPECT_FALSE(cache);
    StitchedParamsCache::destroy(cache);
    StitchedParamsCache::replace(cache, nullptr);
    EXPECT_FALSE(cache);
}

}  // namespace
}  // namespace Mirn
