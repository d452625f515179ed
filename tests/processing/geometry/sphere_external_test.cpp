// The sphere (its transform follows the stitch distance, one shared mesh) and the plug-ins'
// external geometry (which triangle lists it takes and which it refuses), with what every
// provider reports of itself.

#include <cmath>
#include <limits>
#include <vector>

#include "../../config/log_capture.h"
#include "geometry_fixture.h"
#include "graphics/mesh/mesh_handle.h"
#include "processing/geometry/external_geometry.h"
#include "processing/geometry/model_geometry.h"
#include "processing/geometry/sphere_geometry.h"

namespace Mirn {
namespace {

using TestUtil::GeometryTest;

// Every other setting keeps its default, so tests built on this differ in the stitch distance
// alone.
Config::PanoramaVideoSettings with_stitch_distance(float r) {
    Config::PanoramaVideoSettings settings;
    settings.typeData.panorama_video_config.stitch_distance = r;
    return settings;
}

// Checks for a pure uniform scale: elements 0, 5 and 10 hold r, element 15 holds 1 and the other
// twelve are 0. A translation or rotation creeping into the transform would fail here, with the
// index of the element in the message.
void expect_diagonal(const Mat4& m, float r) {
    for (int i = 0; i < 16; ++i) {
        const float expected = i == 0 || i == 5 || i == 10 ? r : i == 15 ? 1.0f : 0.0f;
        EXPECT_FLOAT_EQ(m[i], expected) << "element " << i;
    }
}

// All three providers are called through the GeometryProvider base pointer, then two of them are
// moved from. The order matters: the loop needs sphere and external while they still hold their
// contents.
TEST_F(GeometryTest, ProvidersReportNameTypeAndNoDepth) {
    Config::PanoramaVideoSettings settings;
    Sphere sphere = Sphere::New::create(&engine_, settings);
    ModelGeometry model = ModelGeometry::New::create(&engine_, settings);
    ExternalGeometry external = ExternalGeometry::New::create(&engine_);
    struct Case {
        GeometryProvider* provider;
        const char* name;
        int32_t type;
    };
    // EXPECT_STREQ compares the characters of the name, not the pointers. The type numbers are
    // spelled out as 0, 3 and 4, so renumbering a provider fails here.
    for (const Case& c : {Case{&sphere, "Sphere", 0}, Case{&model, "Model", 3}, Case{&external, "External from Plugin", 4}}) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.provider->getName().name, c.name);
        EXPECT_EQ(c.provider->getName().type, c.type);
        EXPECT_FALSE(c.provider->getDepthTexture().valid());
        EXPECT_TRUE(c.provider->isValid());
    }
    // A handle moved from is empty.
    Sphere moved = std::move(sphere);
    EXPECT_TRUE(moved.isValid());
    EXPECT_FALSE(sphere.isValid());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    ExternalGeometry movedExternal = std::move(external);
    EXPECT_FALSE(external.isValid());  // NOLINT(bugprone-use-after-move)
    // A moved-from provider can still be asked for its meshes and answers with an empty list,
    // unlike a fresh one, which has one element.
    EXPECT_TRUE(external.getMeshWithTransforms(&settings).empty());  // NOLINT(bugprone-use-after-move)
}

TEST_F(GeometryTest, SphereFollowsTheStitchDistanceAtTheNextUpdate) {
    Config::PanoramaVideoSettings settings = with_stitch_distance(7.5f);
    Sphere sphere = Sphere::New::create(&engine_, settings);
    std::vector<MeshWithTransform> list = sphere.getMeshWithTransforms(&settings);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].mesh.valid());
    expect_diagonal(list[0].transform, 7.5f);
    const MeshHandleBase* mesh = list[0].mesh.handle().get();

    // The slider writes the settings; the transform changes with the next update only, and the
    // mesh is never rebuilt.
    settings.typeData.panorama_video_config.stitch_distance = 20.0f;
    expect_diagonal(sphere.getMeshWithTransforms(&settings)[0].transform, 7.5f);
    // Only the settings carry information here: the pointers are null, the matrix is the identity
    // and the remaining argument is empty. The sphere's update must therefore work without them.
    sphere.update(nullptr, &settings, mat4_identity(), {}, nullptr);
    list = sphere.getMeshWithTransforms(&settings);
    expect_diagonal(list[0].transform, 20.0f);
    EXPECT_EQ(list[0].mesh.handle().get(), mesh);
}

// The radius lives in each sphere's transform, not in the vertices, which is what lets distances 2
// and 50 use the same mesh.
TEST_F(GeometryTest, TwoSpheresShareOneMeshWithTheirOwnTransforms) {
    Config::PanoramaVideoSettings near = with_stitch_distance(2.0f), far = with_stitch_distance(50.0f);
    Sphere a = Sphere::New::create(&engine_, near);
    Sphere b = Sphere::New::create(&engine_, far);
    const MeshWithTransform ma = a.getMeshWithTransforms(&near)[0], mb = b.getMeshWithTransforms(&far)[0];
    EXPECT_EQ(ma.mesh.handle().get(), mb.mesh.handle().get());
    expect_diagonal(ma.transform, 2.0f);
    expect_diagonal(mb.transform, 50.0f);
    // 20 rings of 40 segments as one strip: a mesh with vertices.
    EXPECT_GT(ma.mesh.handle()->vertexCount(), 0);
}

// Before any setMesh the list has size 1, but its mesh is not valid. Code walking the list must
// check valid() before it uses the handle; the list's size says nothing about that.
TEST_F(GeometryTest, ExternalGeometryStartsWithOneEmptyElement) {
    Config::PanoramaVideoSettings settings;
    ExternalGeometry external = ExternalGeometry::New::create(&engine_);
    const std::vector<MeshWithTransform> list = external.getMeshWithTransforms(&settings);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].mesh.valid());
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(list[0].transform[i], mat4_identity()[i]);
}

TEST_F(GeometryTest, ExternalGeometryTakesWholeFiniteTriangleLists) {
    TestUtil::LogCapture log;
    Config::PanoramaVideoSettings settings;
    ExternalGeometry external = ExternalGeometry::New::create(&engine_);
    // 18 floats are 2 triangles of 3 vertices with 3 coordinates each, hence the 6 vertices
    // expected below. The values run from -2 to 2.25, all finite.
    std::vector<float> two(18);
    for (size_t i = 0; i < two.size(); ++i) two[i] = static_cast<float>(i) * 0.25f - 2.0f;
    ASSERT_TRUE(external.setMesh(two.data(), 18));
    const Mesh accepted = external.getMeshWithTransforms(&settings)[0].mesh;
    ASSERT_TRUE(accepted.valid());
    EXPECT_EQ(accepted.handle()->vertexCount(), 6);  // two triangles

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> withNan = two, withInf = two;
    // Index 4 lies inside the first triangle and index 17 is the very last float, so the
    // finiteness check has to cover the whole list and report the index it stopped at.
    withNan[4] = nan;
    withInf[17] = -inf;
    const std::vector<float> one(9, 1.0f);
    struct Case {
        const char* name;
        const float* floats;
        int64_t count;
        const char* warning;
    };
    // The count of -9 is divisible by 9, so a remainder test alone would let it through; the sign
    // has to be checked as well. The count over the cap is also a multiple of 9, which leaves the
    // cap as the reason to refuse it.
    const Case refused[] = {
        {"10 floats: no whole triangle count", two.data(), 10, "no whole number of triangles"},
        {"a negative count", two.data(), -9, "no whole number of triangles"},
        {"a null pointer with a count", nullptr, 9, "no floats for a count of 9"},
        {"a NaN", withNan.data(), 18, "value 4 is not finite"},
        {"an infinity", withInf.data(), 18, "value 17 is not finite"},
        // Refused by its count before a single value is read.
        {"one triangle over the cap", one.data(), (kMaxExternalGeometryTriangles + 1) * 9, "at most 1048576"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // The first two cases expect the same warning text. Without clearing, the second could
        // pass on the message left by the first.
        log.clear();
        EXPECT_FALSE(external.setMesh(c.floats, c.count));
        EXPECT_TRUE(log.has(c.warning, "warn")) << log.dump();
        // The earlier mesh is still the one drawn.
        EXPECT_EQ(external.getMeshWithTransforms(&settings)[0].mesh.handle().get(), accepted.handle().get());
    }

    // A count of 0 gives a mesh without vertices; the new mesh replaces the old one.
    ASSERT_TRUE(external.setMesh(two.data(), 0));
    // An empty mesh differs from the starting state: it is valid, yet has no vertices. Passing a
    // count of 0 is thus a way to replace the drawn geometry with nothing, while a refused call
    // keeps it.
    const Mesh empty = external.getMeshWithTransforms(&settings)[0].mesh;
    ASSERT_TRUE(empty.valid());
    EXPECT_EQ(empty.handle()->vertexCount(), 0);
    EXPECT_NE(empty.handle().get(), accepted.handle().get());
}

}  // namespace
}  // namespace Mirn
