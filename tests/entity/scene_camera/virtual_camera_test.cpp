// The virtual camera on llvmpipe: the read-back image (row 0 at the top of the view) and the
// rays of its pixels, the read-back's restart after a resize or a pause, the two eyes of a stereo
// project, and the orthographic slab from near to far.

#include "entity/scene_camera/virtual_camera.h"

#include <chrono>

#include "generated_settings/project_settings.h"
#include "graphics/target/target.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "scene_camera_fixture.h"

namespace Mirn {
namespace {

using TestUtil::Rgba;
using TestUtil::square_triangles;

class VirtualCameraRender : public TestUtil::SceneCameraTest {
protected:
    VirtualCamera* makeCamera(int32_t width, int32_t height) {
        record_.type = Config::EntityType::virtual_camera;
        record_.typeData.virtual_camera().width = width;
        record_.typeData.virtual_camera().height = height;
        return addCamera<VirtualCamera>(VirtualCamera::create(&engine_, &record_));
    }
    // Frames with a request each until an image comes (20 s at most: the read-back finishes on
    // the GL side, which 40 frames of a loaded two-core machine did not wait for); empty when
    // none came.
    DownloadedPicture firstImage(VirtualCamera& camera, const Mat4& world = mat4_identity()) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            const DownloadedPicture p = camera.getDownloadedImage();
            if (p.pixels != nullptr) return p;
            frame({&camera}, world);
        }
        return {};
    }
    static Rgba rgb_at(const DownloadedPicture& p, int x, int y) {
        const uint8_t* q = p.pixels + (static_cast<size_t>(y) * p.width + x) * 3;
        return Rgba{q[0], q[1], q[2], 255};
    }

    Config::EntitySettings record_;
};

TEST_F(VirtualCameraRender, RowZeroIsTheTopOfTheViewAndTheCentreRayIsForward) {
    run([&] {
        // Red above the view axis, blue below, 5 units ahead.
        add(square_triangles({0, 2, -5}, 2, 2), {1, 0, 0});
        add(square_triangles({0, -2, -5}, 2, 2), {0, 0, 1});
        VirtualCamera* camera = makeCamera(64, 32);
        const DownloadedPicture image = firstImage(*camera);
        ASSERT_NE(image.pixels, nullptr);
        ASSERT_EQ(image.width, 64);
        ASSERT_EQ(image.height, 32);
        EXPECT_EQ(rgb_at(image, 32, 1), (Rgba{255, 0, 0, 255})) << "the first row is the top of the view";
        EXPECT_EQ(rgb_at(image, 32, 30), (Rgba{0, 0, 255, 255}));

        const DownloadedImageRay centre = camera->getRayForDownloadedImageCoord({32, 16});
        ASSERT_EQ(centre.status, DownloadedRayStatus::valid);
        EXPECT_NEAR(centre.ray.direction.z, -1.0f, 1e-4f);
        // Row 0's ray goes up, as the picture shows.
        EXPECT_GT(camera->getRayForDownloadedImageCoord({32, 0}).ray.direction.y, 0.4f);
        EXPECT_EQ(camera->getRayForDownloadedImageCoord({-1, 0}).status, DownloadedRayStatus::notSupported);
        EXPECT_EQ(camera->getRayForDownloadedImageCoord({65, 0}).status, DownloadedRayStatus::notSupported);

        // Turned a quarter to the left (about +y), the centre ray follows the camera's -z axis.
        const Mat4 turned = mat4_from_quat(quat_from_angle_axis(1.5707964f, Vec3{0, 1, 0}));
        frame({camera}, turned);
        const Ray ray = camera->getRayForDownloadedImageCoord({32, 16}).ray;
        EXPECT_NEAR(ray.direction.x, -1.0f, 1e-4f);
        EXPECT_NEAR(ray.direction.z, 0.0f, 1e-4f);
    });
}

TEST_F(VirtualCameraRender, AResizeOrAPauseRestartsTheReadBack) {
    run([&] {
        add(square_triangles({0, 0, -5}, 2, 2), {0, 1, 0});
        VirtualCamera* camera = makeCamera(1280, 720);
        const DownloadedPicture image = firstImage(*camera);
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_EQ(image.width, 1280);

        // A wider picture: the next request finds nothing, then images of the new size come.
        record_.typeData.virtual_camera().width = 1920;
        frame({camera});
        EXPECT_EQ(camera->targetSize(), (Vec2i{1920, 720}));
        EXPECT_EQ(camera->getDownloadedImage().pixels, nullptr);
        const DownloadedPicture wide = firstImage(*camera);
        ASSERT_NE(wide.pixels, nullptr);
        EXPECT_EQ(wide.width, 1920);

        // Asked every frame the images keep coming; after five idle frames the next request is empty.
        for (int i = 0; i < 3; ++i) {
            frame({camera});
            EXPECT_NE(camera->getDownloadedImage().pixels, nullptr) << i;
        }
        for (int i = 0; i < 5; ++i) frame({camera});
        EXPECT_EQ(camera->readBackRequests(), 0);
        EXPECT_EQ(camera->getDownloadedImage().pixels, nullptr);
        EXPECT_NE(firstImage(*camera).pixels, nullptr);
    });
}

TEST_F(VirtualCameraRender, AOneEyeEntityIsSeenInThatEyesTextureOnly) {
    run([&] {
        engine_.projectSettings().stereo_mode = Config::OutputStereoMode::top_bottom;
        TestUtil::Shifted* left = add(square_triangles({0, 0, -5}, 2, 2), {1, 0, 0});
        left->setEye(StereoEye::left);
        VirtualCamera* camera = makeCamera(32, 32);
        frame({camera});
        const Texture a = camera->getDownloadTexture(DownloadTextureKind::picture);
        const Texture b = camera->getDownloadTexture(DownloadTextureKind::rightEye);
        ASSERT_TRUE(a.valid() && b.valid());
        EXPECT_NE(a.id(), b.id());
        EXPECT_EQ(texel(texels(a), 32, 16, 16), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(texel(texels(b), 32, 16, 16), (Rgba{0, 0, 0, 0})) << "the clear colour";
        EXPECT_FALSE(camera->getDownloadTexture(static_cast<DownloadTextureKind>(2)).valid());
    });
}

TEST_F(VirtualCameraRender, AnOrthographicCameraShowsTheWholeSlabFromNearToFar) {
    run([&] {
        // Small red square 10 units ahead in front of a large blue one 90 units ahead; beyond the far
        // plane (at 100) a green one that must not show.
        add(square_triangles({0, 0, -10}, 2, 1), {1, 0, 0});
        add(square_triangles({0, 0, -90}, 2, 1.5f), {0, 0, 1});
        add(square_triangles({0, 0, -110}, 2, 3), {0, 1, 0});
        record_.typeData.virtual_camera().orthographic_projection = true;
        record_.typeData.virtual_camera().ortho_near_far = Vec2{0, 100};
        record_.typeData.virtual_camera().ortho_size = 0.25f;  // 16 pixels: 4 world units across
        VirtualCamera* camera = makeCamera(16, 16);
        frame({camera});
        const std::vector<uint8_t> t = texels(camera->getDownloadTexture(DownloadTextureKind::picture));
        EXPECT_EQ(texel(t, 16, 8, 8), (Rgba{255, 0, 0, 255})) << "the nearer square covers the farther";
        EXPECT_EQ(texel(t, 16, 2, 8), (Rgba{0, 0, 255, 255})) << "the far half of the slab is drawn";
        EXPECT_EQ(texel(t, 16, 0, 0), (Rgba{0, 0, 0, 0})) << "nothing beyond the far plane";
    });
}

TEST_F(VirtualCameraRender, TheOnlyRenderListDecidesWhatIsDrawnAndTheImDrawChoice) {
    run([&] {
        add(square_triangles({0, 0, -5}, 2, 2), {1, 0, 0});
        VirtualCamera* whole = makeCamera(16, 16);
        frame({whole});
        EXPECT_EQ(record_.typeData.virtual_camera().draw_im_draw, Option<bool>::some(true)) << "stored once decided";
        EXPECT_EQ(texel(texels(whole->getDownloadTexture(DownloadTextureKind::picture)), 16, 8, 8),
                  (Rgba{255, 0, 0, 255}));

        // A list whose entity no longer exists: nothing of the scene, and no ImDraw by default.
        Config::EntitySettings listed;
        listed.type = Config::EntityType::virtual_camera;
        listed.typeData.virtual_camera().width = listed.typeData.virtual_camera().height = 16;
        listed.typeData.virtual_camera().only_render_entities = {Uuid::generate()};
        auto* chosen = addCamera<VirtualCamera>(VirtualCamera::create(&engine_, &listed));
        frame({chosen});
        EXPECT_EQ(listed.typeData.virtual_camera().draw_im_draw, Option<bool>::some(false));
        EXPECT_EQ(texel(texels(chosen->getDownloadTexture(DownloadTextureKind::picture)), 16, 8, 8), (Rgba{0, 0, 0, 0}));
    });
}

TEST_F(VirtualCameraRender, TheScreenShowsThePictureCroppedToACircle) {
    run([&] {
        // A red square ahead of both the entity's place and the pose (1, 0, 0), which only a crop
        // puts to use.
        add(square_triangles({0.5f, 0, -5}, 2, 2), {1, 0, 0});
        record_.typeData.virtual_camera().camera_position = Vec3{1, 0, 0};
        record_.typeData.virtual_camera().clear_color = Vec4{0, 0, 1, 1};
        record_.typeData.virtual_camera().show_screen = true;
        for (float crop : {1.0f, 0.5f}) {
            SCOPED_TRACE(crop);
            record_.typeData.virtual_camera().circular_crop = crop;
            VirtualCamera* camera = makeCamera(32, 32);
            frame({camera});
            EXPECT_NEAR(camera->cameraTransform()[12], crop == 1.0f ? 0.0f : 1.0f, 1e-6f);
            // The screen fills a 64 x 64 target (at depth 0.5, in front of the cleared depth).
            const Mat4 ahead = mat4_translation(Vec3{0, 0, 0.5f});
            Texture colour = Texture::create({64, 64}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                             TextureWrap::ClampToEdge);
            Target target = Target::fromTexture(colour, CubeFace::None, TextureFormat::DepthStencil);
            target.bind();
            target.clear(Vec4{0, 0, 0, 1});
            DrawContext context;
            context.targetSize = Vec2i{64, 64};
            context.viewport = Vec4i{0, 0, 64, 64};
            camera->doDraw(&context, mat4_identity(), ahead);
            target.unbind();
            const std::vector<uint8_t> t = texels(colour);
            EXPECT_EQ(texel(t, 64, 32, 32), (Rgba{255, 0, 0, 255}));
            EXPECT_EQ(texel(t, 64, 2, 2), crop == 1.0f ? (Rgba{0, 0, 255, 255}) : (Rgba{0, 0, 0, 255}));
            target.destroy();
            // Not in its own (or any) off-screen pass.
            context.offscreenView = true;
            target = Target::fromTexture(colour, CubeFace::None, TextureFormat::DepthStencil);
            target.bind();
            target.clear(Vec4{0, 0, 0, 1});
            camera->doDraw(&context, mat4_identity(), ahead);
            target.unbind();
            EXPECT_EQ(texel(texels(colour), 64, 32, 32), (Rgba{0, 0, 0, 255}));
            target.destroy();
        }
    });
}

TEST_F(VirtualCameraRender, TheCameraPoseIsUsedOnlyWithACrop) {
    run([&] {
        Config::VirtualCameraSettings s;
        EXPECT_FALSE(VirtualCamera::usesCameraPose(s));
        s.camera_position = Vec3{1, 0, 0};
        EXPECT_FALSE(VirtualCamera::usesCameraPose(s)) << "crop 1.0";
        s.circular_crop = 0.8f;
        EXPECT_TRUE(VirtualCamera::usesCameraPose(s));
    });
}

}  // namespace
}  // namespace Mirn
