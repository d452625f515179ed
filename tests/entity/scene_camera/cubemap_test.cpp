// The cubemap camera on llvmpipe: where the grid and the panorama put the world's directions, the
// rays of panorama pixels, "Save Image" (the PNG's first row is the top of the view) and the
// refused ray of the grid.

#include "entity/scene_camera/cubemap.h"

#include <stb_image.h>

#include <filesystem>

#include "config/log_capture.h"
#include "support/test_support.h"
#include "scene_camera_fixture.h"

namespace Mirn {
namespace {

using TestUtil::Rgba;
using TestUtil::square_triangles;

// Shares one settings record between the test and its camera: the camera is created from a pointer
// to `record_`, so a test can change a field there and see the effect in a later frame.
class CubemapRender : public TestUtil::SceneCameraTest {
protected:
    // Red at +x, blue at +z (behind the camera), green above and yellow below, 5 units away.
    void addSurroundings() {
        // Nothing stands at -x or -z, so a picture mirrored left to right or front to back misses
        // the expected colours.
        add(square_triangles({5, 0, 0}, 0, 3), {1, 0, 0});
        add(square_triangles({0, 0, 5}, 2, 3), {0, 0, 1});
        add(square_triangles({0, 5, 0}, 1, 3), {0, 1, 0});
        add(square_triangles({0, -5, 0}, 1, 3), {1, 1, 0});
    }
    // Fills the record before creation, since the camera may size itself from it. The scene's root
    // owns the camera, so the pointer is good until run() frees the scene.
    Cubemap* makeCubemap(Config::CubemapFlatProjection projection, int32_t side) {
        record_.type = Config::EntityType::cubemap;
        record_.typeData.cubemap().flat_projection = projection;
        record_.typeData.cubemap().side_px = side;
        return addCamera<Cubemap>(Cubemap::create(&engine_, &record_));
    }

    // A fixture member rather than a local, so that it outlives the camera, which run() destroys
    // after the test body has returned.
    Config::EntitySettings record_;
};

TEST_F(CubemapRender, TheGridShowsPlusXTopLeftAndPlusZBottomRight) {
    run([&] {
        addSurroundings();
        Cubemap* cube = makeCubemap(Config::CubemapFlatProjection::cubemap, 32);
        // Three columns and two rows of 32-pixel faces. A failed ASSERT returns from the lambda
        // only, so run() still frees the scene and its GL objects.
        ASSERT_EQ(cube->outputSize(), (Vec2i{96, 64}));
        frame({cube});
        // The samples are face centres. Columns are 96 / 6 = 16 and 96 * 5 / 6 = 80; rows count
        // from the bottom, so a quarter down from the top of 64 rows is row 48 and three quarters
        // down is row 16.
        const std::vector<uint8_t> t = texels(cube->getDownloadTexture(DownloadTextureKind::picture));
        // uv (1/6, 1/4) and (5/6, 3/4), uv.y = 0 at the top edge (the last GL row).
        EXPECT_EQ(texel(t, 96, 16, 48), (Rgba{255, 0, 0, 255})) << "+X";
        EXPECT_EQ(texel(t, 96, 80, 16), (Rgba{0, 0, 255, 255})) << "+Z";
    });
}

TEST_F(CubemapRender, APanoramaLooksForwardAtItsCentreAndBackwardsAtItsEdges) {
    run([&] {
        addSurroundings();
        Cubemap* cube = makeCubemap(Config::CubemapFlatProjection::equirect, 32);
        // An equirect panorama is twice as wide as the face side and as high as it.
        ASSERT_EQ(cube->outputSize(), (Vec2i{64, 32}));
        frame({cube});
        const DownloadedImageRay centre = cube->getRayForDownloadedImageCoord({32, 16});
        ASSERT_EQ(centre.status, DownloadedRayStatus::valid);
        EXPECT_NEAR(centre.ray.direction.z, -1.0f, 1e-4f);
        // The 64 columns cover a full turn: column 0 looks back along +z, column 32 forward along
        // -z, and column 48, a quarter turn to the right of the centre, along +x.
        EXPECT_NEAR(cube->getRayForDownloadedImageCoord({0, 16}).ray.direction.z, 1.0f, 1e-4f);
        EXPECT_GT(cube->getRayForDownloadedImageCoord({32, 0}).ray.direction.y, 0.99f) << "row 0 looks up";
        EXPECT_GT(cube->getRayForDownloadedImageCoord({48, 16}).ray.direction.x, 0.99f) << "three quarters: +x";

        // The picture agrees: GL row 0 (the first row read back) is above, the left edge behind.
        const std::vector<uint8_t> t = texels(cube->getDownloadTexture(DownloadTextureKind::picture));
        EXPECT_EQ(texel(t, 64, 32, 0), (Rgba{0, 255, 0, 255}));
        EXPECT_EQ(texel(t, 64, 32, 31), (Rgba{255, 255, 0, 255}));
        // Ray coordinates and texel indices count rows the same way here, so (0, 16) and (48, 16),
        // whose rays went to +z and +x above, have to read blue and red.
        EXPECT_EQ(texel(t, 64, 0, 16), (Rgba{0, 0, 255, 255}));
        EXPECT_EQ(texel(t, 64, 48, 16), (Rgba{255, 0, 0, 255}));

        // The cylindrical panorama also looks forward at its centre.
        record_.typeData.cubemap().flat_projection = Config::CubemapFlatProjection::cylindrical;
        // The new projection changes the output size, so a rebuild is requested before the next
        // frame draws.
        cube->requestRebuild();
        frame({cube});
        EXPECT_EQ(cube->outputSize(), (Vec2i{640, 320}));
        EXPECT_NEAR(cube->getRayForDownloadedImageCoord({320, 160}).ray.direction.z, -1.0f, 1e-4f);
        // Half the width spans a quarter turn here, where the equirect panorama spans half a turn,
        // so the left edge looks along -x instead of backwards.
        EXPECT_NEAR(cube->getRayForDownloadedImageCoord({0, 160}).ray.direction.x, -1.0f, 1e-3f) << "90 degrees left";
    });
}

TEST_F(CubemapRender, SaveImageWritesAPngWhoseFirstRowIsTheTop) {
    run([&] {
        addSurroundings();
        Cubemap* cube = makeCubemap(Config::CubemapFlatProjection::equirect, 32);
        const std::string dir = TestUtil::make_temp_dir("cubemap_save");
        // The path has no extension; the save adds ".png". A path that already ends in it, as in
        // the failing save further down, is kept as it is.
        cube->saveImage(dir + "/x");
        int frames = 0;
        // The save completes over several frames. The limit of 80 ends the loop if it never does,
        // and lies beyond the 60 updates after which a save without an image gives up.
        while (cube->savePending() && frames < 80) {
            frame({cube});
            ++frames;
        }
        const std::string path = dir + "/x.png";
        ASSERT_TRUE(std::filesystem::exists(path)) << "after " << frames << " frames";
        EXPECT_GT(frames, 1) << "waits for a read-back image";
        int w = 0, h = 0, n = 0;
        // The last argument asks for three channels whatever the file holds (`n` receives the
        // file's own count), so pixel (32, 31) starts at byte (31 * 64 + 32) * 3 = 6048.
        uint8_t* png = stbi_load(path.c_str(), &w, &h, &n, 3);
        ASSERT_NE(png, nullptr);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 32);
        // Alpha is filled in as 255, so these comparisons check colour only.
        auto at = [&](int x, int y) { return Rgba{png[(y * w + x) * 3], png[(y * w + x) * 3 + 1], png[(y * w + x) * 3 + 2], 255}; };
        EXPECT_EQ(at(32, 0), (Rgba{0, 255, 0, 255})) << "first row: above";
        EXPECT_EQ(at(32, 31), (Rgba{255, 255, 0, 255})) << "last row: below";
        stbi_image_free(png);
    });
}

TEST_F(CubemapRender, ARenderEyeDrawsWhatThatEyeSees) {
    run([&] {
        TestUtil::Shifted* right = add(square_triangles({0, 0, -5}, 2, 3), {1, 0, 0});
        // Only the right eye sees the square straight ahead, so the centre pixel tells which eye
        // was drawn.
        right->setEye(StereoEye::right);
        Cubemap* cube = makeCubemap(Config::CubemapFlatProjection::equirect, 16);
        for (StereoEye eye : {StereoEye::left, StereoEye::right, StereoEye::both}) {
            // The eye is read anew for each frame, so no rebuild is requested, unlike for a change
            // of projection.
            record_.typeData.cubemap().render_eye = eye;
            frame({cube});
            const Rgba centre = texel(texels(cube->getDownloadTexture(DownloadTextureKind::picture)), 32, 16, 8);
            // The left eye finds nothing there and gets the opaque black background; `both`
            // includes what the right eye sees.
            EXPECT_EQ(centre, eye == StereoEye::left ? (Rgba{0, 0, 0, 255}) : (Rgba{255, 0, 0, 255}))
                << static_cast<int>(eye);
        }
    });
}

TEST_F(CubemapRender, ASaveWithoutAReadBackImageEndsWithAnErrorAfterSixtyUpdates) {
    run([&] {
        TestUtil::LogCapture log;
        record_.type = Config::EntityType::cubemap;
        // The camera stays outside the scene and belongs to this pointer. Without an engine its
        // updates accept a null context and matrix.
        std::unique_ptr<Entity> entity = Cubemap::create(nullptr, &record_);  // no graphics: no images
        auto* cube = dynamic_cast<Cubemap*>(entity.get());
        const std::string dir = TestUtil::make_temp_dir("cubemap_no_save");
        cube->saveImage(dir + "/y.png");
        // Pins the exact limit: after 59 updates the save is still pending and nothing is logged,
        // and the 60th drops it with the error and writes no file.
        for (int i = 0; i < 59; ++i) cube->doUpdate(nullptr, nullptr);
        EXPECT_TRUE(cube->savePending());
        EXPECT_FALSE(log.has("No image to save"));
        cube->doUpdate(nullptr, nullptr);
        EXPECT_FALSE(cube->savePending());
        EXPECT_TRUE(log.has("No image to save to " + dir + "/y.png", "error")) << log.dump();
        EXPECT_FALSE(std::filesystem::exists(dir + "/y.png"));
    });
}

TEST_F(CubemapRender, TheGridHasNoRaysAndSaysSo) {
    run([&] {
        TestUtil::LogCapture log;
        Cubemap* cube = makeCubemap(Config::CubemapFlatProjection::cubemap, 8);
        // A frame is drawn first, so the refusal does not hang on a missing picture.
        frame({cube});
        EXPECT_EQ(cube->getRayForDownloadedImageCoord({4, 4}).status, DownloadedRayStatus::notSupported);
        EXPECT_TRUE(log.has("Projection 'Cubemap' is not supported for ray projections ", "error")) << log.dump();
    });
}

TEST_F(CubemapRender, AFaceSideOutsideTheGlLimitsIsClampedWithAWarning) {
    run([&] {
        // Capturing starts before the camera is made, because the warning is expected before any
        // frame has run.
        TestUtil::LogCapture log;
        Cubemap* cube = makeCubemap(Config::CubemapFlatProjection::equirect, 0);
        // Side 0 becomes 1, and the equirect size follows from the clamped value: 2 x 1.
        EXPECT_EQ(cube->outputSize(), (Vec2i{2, 1}));
        EXPECT_EQ(cube->cubeTexture().width(), 1);
        EXPECT_TRUE(log.has("Cube face side 0 clamped to 1", "warn")) << log.dump();
        // The one-pixel faces also have to get through a whole frame.
        frame({cube});
    });
}

}  // namespace
}  // namespace Mirn
