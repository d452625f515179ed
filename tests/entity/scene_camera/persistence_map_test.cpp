// The persistence map on llvmpipe: where a world point lands, the trail a moving entity leaves,
// the fresh (transparent) map after a resize, and the capture it offers.

#include "entity/scene_camera/persistence_map.h"

#include "modules/video_capture/video_capture.h"
#include "scene_camera_fixture.h"
#include "sync/image_transfer_api.h"

namespace Mirn {
namespace {

using TestUtil::Rgba;
using TestUtil::square_triangles;

class PersistenceMapRender : public TestUtil::SceneCameraTest {
protected:
    // Leaves the map's size and range at their defaults; the tests' numbers rely on 1024 x 1024
    // texels over 100 units, centred on the origin.
    PersistenceMap* makeMap() {
        record_.type = Config::EntityType::persistence_map;
        return addCamera<PersistenceMap>(PersistenceMap::create(&engine_, &record_));
    }
    Config::EntitySettings record_;
};

// An untouched texel is fully transparent, which tells it from anything drawn, even black.
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kRed{255, 0, 0, 255};

TEST_F(PersistenceMapRender, AWorldPointLandsWhereTheMapSaysAndTheMapStartsEmpty) {
    run([&] {
        // At 10.24 texels a unit, x = 25 lands on column 512 + 256 = 768 and z = -25 on row 512 -
        // 256 = 256.
        add(square_triangles({25, 0, -25}, 1, 0.3f), {1, 0, 0});
        PersistenceMap* map = makeMap();
        frame({map});
        const Texture texture = map->getDownloadTexture(DownloadTextureKind::picture);
        ASSERT_EQ(texture.size(), (Vec2i{1024, 1024}));
        const std::vector<uint8_t> t = texels(texture);
        EXPECT_EQ(texel(t, 1024, 768, 256), kRed) << "column 768, row 256 from the bottom";
        // The two clear texels are the mirror images of the point in z and in x, so a flip of
        // either axis is noticed.
        EXPECT_EQ(texel(t, 1024, 768, 768), kClear);
        EXPECT_EQ(texel(t, 1024, 256, 256), kClear);
        EXPECT_EQ(map->getRayForDownloadedImageCoord({1, 1}).status, DownloadedRayStatus::notSupported);
    });
}

TEST_F(PersistenceMapRender, AMovingEntityLeavesItsWholeTrailUntilTheMapIsResized) {
    run([&] {
        TestUtil::Shifted* mover = add(square_triangles({0, 0, 0}, 1, 0.5f), {1, 0, 0});
        // Without the height limit it would cover column 512, row 512 + 102, which is read below.
        add(square_triangles({0, 60, 10}, 1, 2), {0, 1, 0});  // above the drawn heights
        PersistenceMap* map = makeMap();
        for (int step = 0; step <= 8; ++step) {
            // Nine stops from x = -40 to 40, each drawn in its own frame; the trail exists only if
            // the map keeps what earlier frames drew.
            mover->offset = Vec3{-40.0f + 10.0f * static_cast<float>(step), 0, 0};
            frame({map});
        }
        mover->offset = Vec3{1000, 0, 0};  // far off the map: erases nothing
        frame({map});
        std::vector<uint8_t> t = texels(map->getDownloadTexture(DownloadTextureKind::picture));
        for (int step = 0; step <= 8; ++step) {
            // Step 0 gives 512 - 409 = 103 and step 8 gives 921. The integer division is off by
            // less than a texel, which stays inside the square.
            const int column = 512 + (-40 + 10 * step) * 1024 / 100;
            EXPECT_EQ(texel(t, 1024, column, 512), kRed) << "step " << step;
        }
        EXPECT_EQ(texel(t, 1024, 512, 512 + 102), kClear) << "nothing above 49.5";

        // Changing the record is enough: the next frame notices the new size and starts a fresh
        // map.
        record_.typeData.persistence_map().width = 2048;
        record_.typeData.persistence_map().height = 2048;
        frame({map});
        t = texels(map->getDownloadTexture(DownloadTextureKind::picture));
        // Column 1024 - 819 = 205 is where x = -40 falls at the new size. The mover is far away by
        // now, so red here could only be a trail carried over.
        EXPECT_EQ(texel(t, 2048, 1024 - 40 * 2048 / 100, 1024), kClear) << "a new map";
    });
}

TEST_F(PersistenceMapRender, ItsCaptureOffersTheMapUnderItsCaptureId) {
    run([&] {
        PersistenceMap* map = makeMap();
        frame({map});
        const std::vector<VideoCaptureInfo> info = map->describeVideoCaptures();
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0].captureId, record_.typeData.persistence_map().capture_uuid);
        EXPECT_EQ(info[0].streamId, 0);
        ASSERT_NE(info[0].imageTransfer, nullptr);
        EXPECT_STREQ(info[0].imageTransfer->displayName(), "Persistence Map");
        // The same texture id means that the capture hands out the map's own texture, not a copy.
        EXPECT_EQ(info[0].imageTransfer->texture({}, 0).id(), map->getDownloadTexture(DownloadTextureKind::picture).id());
        const std::vector<Config::PanoramaVideoStream*> streams = map->getStreams();
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0]->typeData.video.capture.impl, Config::PanoramaVideoStreamCaptureVideoType::virtual_camera);
        EXPECT_EQ(map->getVideoCaptureByStreamId(0), info[0].capture);
        // An id that no stream has gives null rather than falling back to stream 0.
        EXPECT_EQ(map->getVideoCaptureByStreamId(1), nullptr);
    });
}

}  // namespace
}  // namespace Mirn
