// What a GigE capture's card and panel say before its first picture: "Connecting…" while its
// camera is looked for, and, once discovery has not found it within its round, that no camera
// of that serial answers, with no camera of that serial on any adapter of this machine.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/capture_test_support.h"
#include "modules/video_capture/video_capture_gig_e.h"
#include "scene/scene_fixture.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

class GigESourceStatus : public TestUtil::EngineFixture {};

TEST_F(GigESourceStatus, SaysConnectingThenThatNoCameraOfItsSerialAnswers) {
    Config::PanoramaVideoStream stream;
    stream.id = 4;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::gig_e;
    stream.typeData.video.capture.implData.gig_e().serial = "NO-SUCH-CAMERA-164";
    auto log = std::make_shared<TestUtil::FrameLog>();
    ImageTransferMaker maker = [log](VideoCaptureFormat format, int32_t w, int32_t h) {
        return std::unique_ptr<ImageTransferApi>(std::make_unique<TestUtil::RecordingTransfer>(format, w, h, log));
    };
    std::unique_ptr<VideoCaptureGigE> capture = VideoCaptureGigE::create(&engine_, stream, {}, maker);
    const UpdateContext context;
    capture->update(context, stream);
    EXPECT_EQ(capture->sourceStatus().kind, SourceStatus::Kind::connecting);
    const double end = time_now_s() + 10.0;
    while (time_now_s() < end && capture->sourceStatus().kind != SourceStatus::Kind::failed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        capture->update(context, stream);
    }
    EXPECT_EQ(capture->sourceStatus().reason, "Cannot open GigE camera NO-SUCH-CAMERA-164: no camera of that serial "
                                              "answers on any adapter; looked for until one does");

    // Without a serial it says nothing: nothing was asked for.
    stream.typeData.video.capture.implData.gig_e().serial.clear();
    capture->update(context, stream);
    EXPECT_EQ(capture->sourceStatus().kind, SourceStatus::Kind::none);
    capture.reset();
}

}  // namespace
}  // namespace Mirn
