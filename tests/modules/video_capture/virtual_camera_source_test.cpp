#include "modules/video_capture/video_capture_virtual_camera.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "entity/entity_mixins.h"
#include "rendered_source_fixture.h"
#include "sync/image_transfer_settings.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

class Downloader final : public HasDownloader {
public:
    Texture getDownloadTexture(DownloadTextureKind kind) override {
        ++calls;
        lastKind = kind;
        return kind == DownloadTextureKind::picture ? picture : Texture();
    }
    DownloadedPicture getDownloadedImage() override { return {}; }
    DownloadedImageRay getRayForDownloadedImageCoord(Vec2) override { return {}; }
    Texture picture;
    int calls = 0;
    std::optional<DownloadTextureKind> lastKind;
};

using VirtualCameraSource = TestUtil::RenderedSourceTest;

TEST_F(VirtualCameraSource, HandsOutTheEntitysReadBackTexture) {
    const Uuid id = Uuid::generate();
    Downloader entity;
    entity.picture = TestUtil::pattern_texture(6, 3);
    VideoCaptureVirtualCamera capture(&engine_, id, false);
    capture.setTextureSource(&entity);
    EXPECT_EQ(capture.streamId(), 0);
    EXPECT_EQ(capture.captureId(), id);
    EXPECT_STREQ(capture.name(), "Virtual Camera");
    const Config::PanoramaVideoStream stream;
    ImageTransferApi* transfer = capture.imageTransfer(stream);
    ASSERT_NE(transfer, nullptr);
    EXPECT_STREQ(transfer->displayName(), "Virtual Camera");
    EXPECT_EQ(transfer->texture({}, 0).id(), entity.picture.id());
    EXPECT_FALSE(transfer->texture({}, 3).valid());
    // A number no kind names reaches the entity as it is.
    EXPECT_EQ(entity.lastKind, static_cast<DownloadTextureKind>(3));
    EXPECT_EQ(transfer->width(), 6);
    EXPECT_EQ(transfer->height(), 3);
    EXPECT_EQ(transfer->frameInterval(0.0), 0.0f);
    EXPECT_FALSE(transfer->status().hasUploaded);
    const double before = transfer->lastFrameTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Config::PanoramaVideoStream writable;
    capture.update(frame(0.01), writable);
    EXPECT_GT(transfer->lastFrameTime(), before);
    EXPECT_EQ(transfer->lastUploadTime(), transfer->lastFrameTime());
}

TEST_F(VirtualCameraSource, APersistenceMapNamesItsTransferSo) {
    Downloader entity;
    VideoCaptureVirtualCamera capture(&engine_, Uuid::generate(), true);
    capture.setTextureSource(&entity);
    const Config::PanoramaVideoStream stream;
    EXPECT_STREQ(capture.imageTransfer(stream)->displayName(), "Persistence Map");
    EXPECT_STREQ(capture.name(), "Virtual Camera");
}

TEST_F(VirtualCameraSource, CompositionShowsThePushedTextureAndHalvesTheIntervalError) {
    const Timer clock;
    VideoCaptureVideoComposition capture(&engine_, Uuid::generate());
    const double created = clock.elapsed();  // the source's own clock starts before this
    EXPECT_STREQ(capture.name(), "Video Composition");
    const Config::PanoramaVideoStream stream;
    ImageTransferApi* transfer = capture.imageTransfer(stream);
    EXPECT_STREQ(transfer->displayName(), "Virtual Camera");
    EXPECT_EQ(transfer->texture({}, 0).size(), (Vec2i{1, 1}));
    EXPECT_EQ(transfer->frameInterval(0.0), 0.0f);
    EXPECT_FALSE(transfer->status().hasUploaded);

    const Texture picture = TestUtil::pattern_texture(5, 4);
    // Each call moves the estimate halfway towards the time since the previous call (the
    // first, since creation). The source reads its clock inside each call: its time since the
    // previous one lies between the test's readings around the two calls, so the estimate lies
    // between the estimates made of the shortest and the longest of those times (however long
    // a loaded machine makes a call). 50 ms apart, the steps are far larger than that span.
    double previousBefore = 0.0, previousAfter = created;
    double shortest = 0.0, longest = 0.0;
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double before = clock.elapsed();
        capture.setTexture(picture);
        const double after = clock.elapsed();
        shortest = 0.5 * (before - previousAfter) + 0.5 * shortest;
        longest = 0.5 * (after - previousBefore) + 0.5 * longest;
        previousBefore = before;
        previousAfter = after;
        const double interval = transfer->frameInterval(0.0);
        EXPECT_GE(interval, shortest - 1e-6) << "step " << i;
        EXPECT_LE(interval, longest + 1e-6) << "step " << i;
    }
    EXPECT_TRUE(transfer->status().hasUploaded);
    EXPECT_EQ(transfer->texture({}, 0).id(), picture.id());
    EXPECT_EQ(transfer->width(), 5);
    EXPECT_FALSE(transfer->texture({}, 1).valid());
    auto ring = transfer->status().history->lock();
    EXPECT_EQ(ring->count, FrameTimeHistory::kLength);
    EXPECT_DOUBLE_EQ(ring->last(), transfer->lastFrameTime());
}

}  // namespace
}  // namespace Mirn
