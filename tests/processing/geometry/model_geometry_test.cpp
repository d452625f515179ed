// The model geometry: OBJ models loaded once per path (relative to the project folder) with
// their triangles, the meshes and transforms it hands the video cube in record order, the
// placement by another entity, what it warns about (a missing mesh once per path) and the
// calibrated floor.

#include <cmath>

#include "../../config/log_capture.h"
#include "entity/entity.h"
#include "generated_settings/entity_settings.h"
#include "geometry_fixture.h"
#include "graphics/mesh/mesh_handle.h"
#include "math/mat4.h"
#include "processing/geometry/model_geometry.h"

namespace Mirn {
namespace {

using Config::ModelGeometryModelSettings;
using Config::ModelGeometryType;
using TestUtil::GeometryTest;
using TestUtil::obj_text;

ModelGeometryModelSettings record(ModelGeometryType type, const std::string& path = "") {
    ModelGeometryModelSettings r;
    r.type = type;
    r.model_path = path;
    return r;
}

Config::PanoramaVideoSettings with_models(std::vector<ModelGeometryModelSettings> models) {
    Config::PanoramaVideoSettings settings;
    settings.typeData.panorama_video_config.model_geometry_settings.models = std::move(models);
    return settings;
}

void expect_point(const Mat4& m, Vec3 in, Vec3 expected) {
    const Vec3 out = mat4_transform_point(m, in);
    EXPECT_NEAR(out.x, expected.x, 1e-4f);
    EXPECT_NEAR(out.y, expected.y, 1e-4f);
    EXPECT_NEAR(out.z, expected.z, 1e-4f);
}

class ModelGeometryTest : public GeometryTest {
protected:
    void SetUp() override {
        GeometryTest::SetUp();
        // Two triangles, the second 1 m farther along -z.
        TestUtil::write_text(dir_ + "two.obj", obj_text({{Vec3{0, 0, -2}, Vec3{1, 0, -2}, Vec3{0, 1, -2}},
                                                         {Vec3{0, 0, -3}, Vec3{1, 0, -3}, Vec3{0, 1, -3}}}));
        TestUtil::write_text(dir_ + "broken.obj", "v 0 0 0\nf 1 2 3\n");  // faces refer to missing vertices
        TestUtil::write_text(dir_ + "nothing.obj", "# no faces\nv 0 0 0\n");
    }
};

TEST_F(ModelGeometryTest, ModelsLoadOncePerPathRelativeToTheProject) {
    TestUtil::LogCapture log;
    Config::PanoramaVideoSettings settings =
        with_models({record(ModelGeometryType::model, "two.obj"), record(ModelGeometryType::box),
                     record(ModelGeometryType::model, "two.obj"), record(ModelGeometryType::model, dir_ + "two.obj")});
    ModelGeometry geometry = ModelGeometry::New::create(&engine_, settings);
    EXPECT_FALSE(log.has("Failed to load model")) << log.dump();

    const std::vector<MeshWithTransform> list = geometry.getMeshWithTransforms(&settings);
    ASSERT_EQ(list.size(), 4u);
    // One mesh for the two records with the same path; the absolute path is its own entry.
    EXPECT_EQ(list[0].mesh.handle().get(), list[2].mesh.handle().get());
    EXPECT_NE(list[0].mesh.handle().get(), list[3].mesh.handle().get());
    EXPECT_EQ(list[0].mesh.handle()->vertexCount(), 6);
    // The box in its place in the order: the built-in cube.
    EXPECT_EQ(list[1].mesh.handle().get(), engine_.meshFactory().instanceVert("cube").handle().get());

    const std::vector<Triangle>* triangles = geometry.getTriangles("two.obj");
    ASSERT_NE(triangles, nullptr);
    ASSERT_EQ(triangles->size(), 2u);
    EXPECT_FLOAT_EQ((*triangles)[1].p0.z, -3.0f);
    EXPECT_FLOAT_EQ((*triangles)[0].p1.x, 1.0f);
    EXPECT_EQ(geometry.getTriangles(dir_ + "two.obj")->size(), 2u);
    EXPECT_EQ(geometry.getTriangles("other.obj"), nullptr);
}

TEST_F(ModelGeometryTest, ShapesAreTheBuiltInMeshesInRecordOrder) {
    Config::PanoramaVideoSettings settings = with_models(
        {record(ModelGeometryType::quad), record(ModelGeometryType::sphere), record(ModelGeometryType::box)});
    ModelGeometry geometry = ModelGeometry::New::create(&engine_, settings);
    const std::vector<MeshWithTransform> list = geometry.getMeshWithTransforms(&settings);
    ASSERT_EQ(list.size(), 3u);
    const char* names[] = {"quad", "sphere", "cube"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(list[i].mesh.handle().get(), engine_.meshFactory().instanceVert(names[i]).handle().get());
    }
}

TEST_F(ModelGeometryTest, TransformIsTranslationRotationScale) {
    ModelGeometryModelSettings r = record(ModelGeometryType::box);
    r.position = Vec3{1, 2, 3};
    r.scale = Vec3{2, 3, 4};
    r.rotation = Rotation::fromEulerDegrees(Vec3{0, 90, 0});  // +x turns to -z, +z to +x
    Config::PanoramaVideoSettings settings = with_models({r});
    ModelGeometry geometry = ModelGeometry::New::create(&engine_, settings);
    const Mat4 m = geometry.getMeshWithTransforms(&settings)[0].transform;
    // Scale first, then the turn, then the move.
    expect_point(m, Vec3{0, 0, 0}, Vec3{1, 2, 3});
    expect_point(m, Vec3{1, 0, 0}, Vec3{1, 2, 1});   // (2, 0, 0) -> (0, 0, -2)
    expect_point(m, Vec3{0, 1, 0}, Vec3{1, 5, 3});   // (0, 3, 0)
    expect_point(m, Vec3{0, 0, 1}, Vec3{5, 2, 3});   // (0, 0, 4) -> (4, 0, 0)
}

TEST_F(ModelGeometryTest, FailedLoadsAreReportedAndAMissingMeshOnlyOncePerPath) {
    TestUtil::LogCapture log;
    Config::PanoramaVideoSettings settings =
        with_models({record(ModelGeometryType::model, "absent.obj"), record(ModelGeometryType::model, "broken.obj"),
                     record(ModelGeometryType::model, "nothing.obj"), record(ModelGeometryType::model, ""),
                     record(ModelGeometryType::quad)});
    ModelGeometry geometry = ModelGeometry::New::create(&engine_, settings);
    for (const char* name : {"absent.obj", "broken.obj", "nothing.obj"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(log.count("Failed to load model \"" + dir_ + name + "\"", "error"), 1) << log.dump();
        EXPECT_EQ(geometry.getTriangles(name), nullptr);
    }
    EXPECT_EQ(log.count("No model path specified", "warn"), 1);

    // Only the quad is drawn, frame after frame; each missing path is reported at the first draw.
    for (int frame = 0; frame < 5; ++frame) {
        const std::vector<MeshWithTransform> list = geometry.getMeshWithTransforms(&settings);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].mesh.handle().get(), engine_.meshFactory().instanceVert("quad").handle().get());
    }
    for (const char* name : {"absent.obj", "broken.obj", "nothing.obj"}) {
        EXPECT_EQ(log.count(std::string("Model mesh not found (") + name + ")", "warn"), 1) << log.dump();
    }
    EXPECT_FALSE(log.has("Model mesh not found ()")) << "an empty path is reported by the load alone";
    EXPECT_EQ(log.count("No model path specified", "warn"), 1);

    // A later load tries the failed paths again: the file written since is taken.
    TestUtil::write_text(dir_ + "absent.obj", obj_text({{Vec3{0, 0, -1}, Vec3{1, 0, -1}, Vec3{0, 1, -1}}}));
    geometry.loadMeshes(settings.typeData.panorama_video_config.model_geometry_settings.models);
    ASSERT_NE(geometry.getTriangles("absent.obj"), nullptr);
    EXPECT_EQ(geometry.getMeshWithTransforms(&settings).size(), 2u);
    EXPECT_EQ(log.count("No model path specified", "warn"), 2);
}

TEST_F(ModelGeometryTest, LoadedModelsStayAfterTheirRecordIsGone) {
    Config::PanoramaVideoSettings settings = with_models({record(ModelGeometryType::model, "two.obj")});
    ModelGeometry geometry = ModelGeometry::New::create(&engine_, settings);
    settings.typeData.panorama_video_config.model_geometry_settings.models.clear();
    EXPECT_TRUE(geometry.getMeshWithTransforms(&settings).empty());
    EXPECT_NE(geometry.getTriangles("two.obj"), nullptr);
}

TEST_F(ModelGeometryTest, EntityTransformUsesTheEntitysOwnPlacement) {
    // Root -> Parent (at x 100) -> Anchor (at y 5, turned 90 degrees about z).
    Scene* scene = engine_.sceneManager().getActiveScene();
    ASSERT_NE(scene, nullptr);
    Config::EntitySettings root;
    root.id = "Root";
    root.type = Config::EntityType::entity;
    Config::EntitySettings parent = root, anchor = root;
    parent.id = "Parent";
    parent.position = Vec3{100, 0, 0};
    anchor.id = "Anchor";
    anchor.position = Vec3{0, 5, 0};
    anchor.rotation = Rotation::fromEulerDegrees(Vec3{0, 0, 90});
    parent.children.push_back(anchor);
    root.children.push_back(parent);
    scene->loadEntities(&root);

    ModelGeometryModelSettings r = record(ModelGeometryType::quad);
    r.position = Vec3{0, 0, -2};
    r.use_entity_transform = true;
    r.transform_entity_id = "Anchor";
    Config::PanoramaVideoSettings settings = with_models({r});
    ModelGeometry geometry = ModelGeometry::New::create(&engine_, settings);
    Mat4 m = geometry.getMeshWithTransforms(&settings)[0].transform;
    // An entity's rotation acts after its position: (0, 5, 0) turned about z is (-5, 0, 0); and
    // nothing of the parent's x 100.
    expect_point(m, Vec3{0, 0, 0}, Vec3{-5, 0, 0});
    expect_point(m, Vec3{1, 0, 0}, Vec3{-5, 1, 0});

    // An entity that does not resolve: the record's own placement.
    settings.typeData.panorama_video_config.model_geometry_settings.models[0].transform_entity_id = "Nobody";
    m = geometry.getMeshWithTransforms(&settings)[0].transform;
    expect_point(m, Vec3{0, 0, 0}, Vec3{0, 0, -2});
    // Nor is the entity used with the flag off.
    settings.typeData.panorama_video_config.model_geometry_settings.models[0] = r;
    settings.typeData.panorama_video_config.model_geometry_settings.models[0].use_entity_transform = false;
    m = geometry.getMeshWithTransforms(&settings)[0].transform;
    expect_point(m, Vec3{0, 0, 0}, Vec3{0, 0, -2});
    scene->setRootEntity(std::make_unique<Entity>(&engine_, nullptr));
}

TEST(ModelGeometryFloor, QuadLiesAtTheCalibratedFloor) {
    ModelGeometryModelSettings quad = record(ModelGeometryType::quad);
    quad.position = Vec3{3, 4, 5};
    place_quad_as_floor(quad, -1.6f);
    EXPECT_FLOAT_EQ(quad.position.x, 3.0f);
    EXPECT_FLOAT_EQ(quad.position.y, -1.6f);
    EXPECT_FLOAT_EQ(quad.position.z, 5.0f);
    EXPECT_EQ(quad.rotation.kind, RotationKind::EulerDeg);
    EXPECT_FLOAT_EQ(quad.rotation.toEulerDeg().x, 90.0f);
    EXPECT_FLOAT_EQ(quad.rotation.toEulerDeg().y, 0.0f);
    EXPECT_FLOAT_EQ(quad.rotation.toEulerDeg().z, 0.0f);
    EXPECT_FLOAT_EQ(quad.scale.x, 100.0f);
    EXPECT_FLOAT_EQ(quad.scale.y, 100.0f);
    EXPECT_FLOAT_EQ(quad.scale.z, 100.0f);
    // The quad's plane (x, y at z 0) turned 90 degrees about x lies flat: its normal is vertical.
    const Mat4 m = model_entry_matrix(quad);
    const Vec3 normal = mat4_transform_dir(m, Vec3{0, 0, 1});
    EXPECT_NEAR(normal.x, 0.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(normal.y), 100.0f, 1e-3f);
    EXPECT_NEAR(normal.z, 0.0f, 1e-3f);
}

}  // namespace
}  // namespace Mirn
