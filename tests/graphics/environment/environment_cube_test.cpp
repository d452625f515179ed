// The environment cube on llvmpipe: where each world direction is stored, the capture transform,
// which faces a call draws, the draw context of a face pass and the background.

#include <cmath>

#include "environment_fixture.h"
#include "graphics/environment/environment_cube.h"
#include "graphics/mesh/cubemap_background.h"
#include "math/quat.h"
#include "math/vec_ops.h"

namespace Mirn {
namespace {

using TestUtil::axis_directions;
using TestUtil::PaintEntity;
using TestUtil::box_triangles;
using TestUtil::cube_texel;
using TestUtil::Rgba;
using TestUtil::square_triangles;
using TestUtil::to_text;

constexpr Rgba kBlack{0, 0, 0, 255};

// The octant colour of a direction seen from inside a box around the origin.
Rgba octant_colour(Vec3 d) { return Rgba{d.x >= 0 ? 255 : 0, d.y >= 0 ? 255 : 0, d.z >= 0 ? 255 : 0, 255}; }

class EnvironmentCubeTest : public TestUtil::EnvironmentRenderTest {};

TEST_F(EnvironmentCubeTest, FaceMatricesLookAlongTheirAxes) {
    struct Case {
        int32_t k;
        Vec3 towards, up;
    } cases[] = {
        {0, {0, 1, 0}, {0, 0, 1}},  {1, {0, -1, 0}, {0, 0, -1}}, {2, {-1, 0, 0}, {0, 1, 0}},
        {3, {1, 0, 0}, {0, 1, 0}},  {4, {0, 0, -1}, {0, 1, 0}},  {5, {0, 0, 1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        const Mat4 m = environment_face_matrix(c.k);
        auto project = [&](Vec3 p) {
            const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
            const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
            const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
            const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
            return Vec4{x / w, y / w, z / w, w};
        };
        // Straight ahead at distance 2: the centre of the face, depth 0.001 / 2, in front.
        const Vec4 ahead = project(c.towards * 2.0f);
        EXPECT_NEAR(ahead.x, 0.0f, 1e-6f);
        EXPECT_NEAR(ahead.y, 0.0f, 1e-6f);
        EXPECT_NEAR(ahead.z, 0.0005f, 1e-7f);
        EXPECT_GT(ahead.w, 0.0f);
        // 45 degrees towards the up vector: the top edge (a 90 degree field of view).
        const Vec4 top = project(c.towards + c.up);
        EXPECT_NEAR(top.x, 0.0f, 1e-6f);
        EXPECT_NEAR(top.y, 1.0f, 1e-6f);
    }
}

TEST_F(EnvironmentCubeTest, CreationRefusesWhatCannotBeMade) {
    EXPECT_EQ(EnvironmentCube::create(nullptr, 32), nullptr);
    EXPECT_EQ(EnvironmentCube::create(&engine_, 0), nullptr);
    EXPECT_EQ(EnvironmentCube::create(&engine_, -4), nullptr);
    EXPECT_EQ(EnvironmentCube::create(&engine_, 1 << 20), nullptr);  // above any GL cube-map limit

    std::unique_ptr<EnvironmentCube> cube = EnvironmentCube::create(&engine_, 8);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->size(), 8);
    const Texture& texture = cube->texture();
    ASSERT_TRUE(texture.valid());
    EXPECT_EQ(texture.type(), TextureType::CubeMap);
    EXPECT_EQ(texture.size(), (Vec2i{8, 8}));
    for (const Vec3& d : axis_directions()) EXPECT_EQ(cube_texel(texture, d), kBlack);  // cleared opaque black
}

TEST_F(EnvironmentCubeTest, EveryDirectionIsStoredWhereTheCubeLookupFindsIt) {
    std::unique_ptr<EnvironmentCube> cube = EnvironmentCube::create(&engine_, 32);
    ASSERT_NE(cube, nullptr);
    auto box = paint(box_triangles(10.0f), {}, true);
    Entity* list[] = {box.get()};
    cube->renderFaces(Slice<Entity* const>(list, 1), mat4_identity(), StereoEye::both, -1);
    EXPECT_EQ(box->draws, 6);
    // Directions across every face and octant, away from the octant borders.
    const Vec3 directions[] = {
        {1, 0.4f, -0.3f},  {1, -0.5f, 0.6f},   {-1, 0.3f, 0.7f},  {-1, -0.6f, -0.2f}, {0.3f, 1, -0.4f},
        {-0.5f, 1, 0.6f},  {0.4f, -1, 0.3f},   {-0.3f, -1, -0.7f}, {0.5f, 0.2f, 1},   {-0.6f, -0.4f, 1},
        {0.2f, -0.5f, -1}, {-0.4f, 0.6f, -1},
    };
    for (const Vec3& d : directions) {
        SCOPED_TRACE(to_text(Rgba{int(d.x * 10), int(d.y * 10), int(d.z * 10), 0}));
        EXPECT_EQ(cube_texel(cube->texture(), d), octant_colour(d));
    }
}

TEST_F(EnvironmentCubeTest, TheCaptureTransformTurnsAndMovesTheView) {
    std::unique_ptr<EnvironmentCube> cube = EnvironmentCube::create(&engine_, 32);
    ASSERT_NE(cube, nullptr);

    // Turned 90 degrees about +Y: the capture's -Z looks along world -X, its +X along world -Z.
    auto box = paint(box_triangles(10.0f), {}, true);
    Entity* boxList[] = {box.get()};
    const Mat4 turned = mat4_from_quat(quat_from_angle_axis(float(M_PI / 2), Vec3{0, 1, 0}));
    cube->renderFaces(Slice<Entity* const>(boxList, 1), turned, StereoEye::both, -1);
    struct Case {
        Vec3 local, world;
    } cases[] = {
        {{0.3f, 0.4f, -1}, {-1, 0.4f, -0.3f}},
        {{1, -0.5f, 0.2f}, {0.2f, -0.5f, -1}},
        {{-0.6f, 1, 0.3f}, {0.3f, 1, 0.6f}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cube_texel(cube->texture(), c.local), octant_colour(c.world));
    }

    // Moved above a white floor square at y = 10: the square is now below the capture point.
    auto floor = paint(square_triangles(Vec3{0, 10, 0}, 1, 10.0f), {1, 1, 1});
    Entity* floorList[] = {floor.get()};
    cube->renderFaces(Slice<Entity* const>(floorList, 1), mat4_translation({0, 20, 0}), StereoEye::both, -1);
    EXPECT_EQ(cube_texel(cube->texture(), {0.1f, -1, 0.2f}), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(cube_texel(cube->texture(), {0.1f, 1, 0.2f}), kBlack);
    EXPECT_EQ(floor->cameraTransform, mat4_translation({0, 20, 0}));
}

TEST_F(EnvironmentCubeTest, OneFaceAllFacesOrNone) {
    std::unique_ptr<EnvironmentCube> cube = EnvironmentCube::create(&engine_, 16);
    ASSERT_NE(cube, nullptr);
    auto red = paint(box_triangles(5.0f), {1, 0, 0});
    Entity* list[] = {red.get()};
    const Rgba kRed{255, 0, 0, 255};

    // Face 2 looks along -X: only that direction changes.
    cube->renderFaces(Slice<Entity* const>(list, 1), mat4_identity(), StereoEye::both, 2);
    EXPECT_EQ(red->draws, 1);
    for (const Vec3& d : axis_directions()) {
        EXPECT_EQ(cube_texel(cube->texture(), d), d.x < 0 ? kRed : kBlack);
    }

    // An empty list draws nothing: the faces keep their contents.
    cube->renderFaces(Slice<Entity* const>(), mat4_identity(), StereoEye::both, -1);
    EXPECT_EQ(cube_texel(cube->texture(), {-1, 0, 0}), kRed);
    EXPECT_EQ(cube_texel(cube->texture(), {1, 0, 0}), kBlack);

    for (int32_t face : {6, -1, 100}) {
        SCOPED_TRACE(face);
        const int before = red->draws;
        cube->renderFaces(Slice<Entity* const>(list, 1), mat4_identity(), StereoEye::both, face);
        EXPECT_EQ(red->draws, before + 6);
        for (const Vec3& d : axis_directions()) EXPECT_EQ(cube_texel(cube->texture(), d), kRed);
    }
}

TEST_F(EnvironmentCubeTest, FacePassesCarryTheirDrawContext) {
    std::unique_ptr<EnvironmentCube> cube = EnvironmentCube::create(&engine_, 16);
    ASSERT_NE(cube, nullptr);
    auto parent = paint(box_triangles(5.0f), {0, 1, 0});
    auto leftOnly = paint(box_triangles(4.0f), {0, 0, 1});
    leftOnly->setEye(StereoEye::left);
    PaintEntity* child = leftOnly.get();
    parent->addChild(std::move(leftOnly));
    Entity* list[] = {parent.get()};
    const Mat4 at = mat4_translation({1, 2, 3});

    struct Case {
        StereoEye mode;
        StereoPass stereoMode;
        StereoEye eye;
        bool childDrawn;  // an entity shown to the left eye only
    } cases[] = {
        {StereoEye::both, StereoPass::everyEye, StereoEye::both, true},
        {StereoEye::left, StereoPass::oneEye, StereoEye::left, true},
        {StereoEye::right, StereoPass::oneEye, StereoEye::right, false},
        {StereoEye::none, StereoPass::everyEye, StereoEye::both, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        const int childBefore = child->draws;
        cube->renderFaces(Slice<Entity* const>(list, 1), at, c.mode, 0);
        const DrawContext& context = parent->lastContext;
        EXPECT_EQ(context.targetSize, (Vec2i{16, 16}));
        EXPECT_EQ(context.viewport, (Vec4i{0, 0, 16, 16}));
        EXPECT_EQ(context.stereoMode, c.stereoMode);
        EXPECT_EQ(context.eye, c.eye);
        EXPECT_TRUE(context.offscreenView);
        EXPECT_NE(context.camera, nullptr);
        EXPECT_EQ(parent->cameraTransform, at);
        EXPECT_EQ(child->draws, childBefore + (c.childDrawn ? 1 : 0));
        // Blue where the child drew (it is nearer), green where only the parent did.
        EXPECT_EQ(cube_texel(cube->texture(), {0, 1, 0}),
                  c.childDrawn ? (Rgba{0, 0, 255, 255}) : (Rgba{0, 255, 0, 255}));
    }
}

TEST_F(EnvironmentCubeTest, TheBackgroundIsCentredOnTheCapturePoint) {
    engine_.cubemapBackground().initRenderThread(engine_.shaderFactory(), engine_.meshFactory());
    std::unique_ptr<EnvironmentCube> cube = EnvironmentCube::create(&engine_, 32);
    ASSERT_NE(cube, nullptr);
    auto nothing = paint({}, {});  // the list must not be empty for the background to be drawn
    Entity* list[] = {nothing.get()};

    cube->renderFaces(Slice<Entity* const>(list, 1), mat4_identity(), StereoEye::both, -1);
    std::vector<Rgba> atOrigin;
    for (const Vec3& d : axis_directions()) atOrigin.push_back(cube_texel(cube->texture(), d));
    // The sky is lighter above than below, and never the cleared black.
    EXPECT_GT(atOrigin[2][0], atOrigin[3][0]);
    for (const Rgba& c : atOrigin) EXPECT_GT(c[0], 20);

    cube->renderFaces(Slice<Entity* const>(list, 1), mat4_translation({100, -50, 30}), StereoEye::both, -1);
    for (size_t i = 0; i < axis_directions().size(); ++i) {
        SCOPED_TRACE(i);
        const Rgba moved = cube_texel(cube->texture(), axis_directions()[i]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(moved[c], atOrigin[i][c], 1);
    }
}

}  // namespace
}  // namespace Mirn
