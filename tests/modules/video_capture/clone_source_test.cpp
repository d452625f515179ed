/*
 * Drives a clone capture against a fake source that the fixture registers under a fresh id, which
 * the clone's stream names as its reference. Tests set the source's texture, times and metadata,
 * run update or render, then read the clone's transfer and the stream record, where the clone
 * writes its output size. Without use_texture the clone passes on the source's own transfer; with
 * it, a render job draws the cropped picture into a separate texture, at once or through the
 * context's deferred calls. The crop arithmetic is also checked alone, on plain numbers, before a
 * stitched owner's camera view is tested against it.
 */
#include "modules/video_capture/video_capture_clone.h"

#include <gtest/gtest.h>

#include "entity/entity.h"
#include "fake_panorama.h"
#include "modules/video_capture/rendered_transfer.h"
#include "packing_test_records.h"
#include "rendered_source_fixture.h"
#include "generated_settings/project_settings.h"
#include "scene/entity_register.h"
#include "support/undo_outside_check.h"
#include "sync/image_transfer_settings.h"
#include "types/frame/frame_metadata.h"

namespace Mirn {
namespace {

// A source whose transfer shows a fixed texture, with times and metadata a test sets.
class FixedTransfer final : public RenderedTransfer {
public:
    FixedTransfer() : RenderedTransfer("FixedTransfer::frameTimeHistory", "Fixed") {}
    // A kind other than 0 gets an empty texture, so a picture that shows up in a clone came from
    // kind 0.
    Texture texture(const ImageTransferSettings&, int32_t kind) override { return kind == 0 ? picture : Texture(); }
    // Read from the picture at each call, so a test changes the source's size just by assigning
    // another texture.
    Vec2i currentSize() const override { return texture_size(picture); }
    FrameMetadataOption lastUploadedMetadata() override { return metadata; }
    // A fixed, recognisable count that reading does not reset, unlike a real flag that is taken
    // once; a clone returning 7 must have asked its source.
    int32_t takeNewFrameFlag() override { return 7; }

    Texture picture;
    FrameMetadataOption metadata;
};

// Hands out the same transfer whatever stream it is asked for, so tests can compare its address
// with what the clone returns.
class FixedCapture final : public VideoCaptureBase {
public:
    FixedCapture(EntityRegister* reg, const Uuid& id) : VideoCaptureBase(9, id, reg, nullptr) {}
    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream&) override { return &transfer; }
    const char* name() const override { return "Fixed"; }
    FixedTransfer transfer;
};

// The capture kind is set to clone along with the reference. use_texture keeps its default here,
// and tests that want the rendered copy switch it on themselves.
Config::PanoramaVideoStream clone_stream(const std::string& reference) {
    Config::PanoramaVideoStream stream;
    stream.id = 2;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::clone;
    stream.typeData.video.capture.implData.clone().clone_stream = reference;
    return stream;
}

class CloneSource : public TestUtil::RenderedSourceTest {
protected:
    // The base set-up runs first because the source needs the engine's entity register. The id
    // given to the capture is also the one it is registered under, so a clone can find it by the
    // id's text.
    void SetUp() override {
        RenderedSourceTest::SetUp();
        sourceId_ = Uuid::generate();
        source_ = std::make_unique<FixedCapture>(&engine_.entityRegister(), sourceId_);
        engine_.entityRegister().registerVideoCapture(sourceId_, source_.get());
    }
    // The source was built with a pointer to the engine's register, so it is destroyed before the
    // base fixture takes its own things down.
    void TearDown() override {
        source_.reset();
        RenderedSourceTest::TearDown();
    }
    Uuid sourceId_;
    std::unique_ptr<FixedCapture> source_;
};

TEST_F(CloneSource, WithoutCopyItHandsOutTheSourcesTransferAndFollowsItsSize) {
    source_->transfer.picture = TestUtil::pattern_texture(8, 6);
    Config::PanoramaVideoStream stream = clone_stream(sourceId_.toString());
    auto clone = VideoCaptureClone::create(&engine_, stream, nullptr);
    EXPECT_STREQ(clone->name(), "Clone");
    // Compares addresses: the clone must return the very transfer of the source, not one that
    // mirrors it.
    EXPECT_EQ(clone->imageTransfer(stream), &source_->transfer);
    clone->update(frame(0.01), stream);
    EXPECT_EQ(stream.typeData.video.width, 8);
    EXPECT_EQ(stream.typeData.video.height, 6);
}

// The filtering a clone takes from its source is the source's, not an edit of the operator's: in a
// project whose undo history has a click of the operator's, the clone's copy makes no step, and
// Ctrl+Z takes back the click and leaves the filtering, with or without a key between the two.
TEST_F(CloneSource, TheFilteringTakenFromTheSourceStaysThroughTheOperatorsUndo) {
    source_->transfer.picture = TestUtil::pattern_texture(8, 6);
    Config::PanoramaVideoSettings& pv = TestUtil::one_video_project(engine_.projectSettings());
    pv.streams.push_back(clone_stream(sourceId_.toString()));
    // Taken after the push, since growing the vector may move its elements and leave an earlier
    // reference dangling.
    Config::PanoramaVideoStream& stream = pv.streams[0];
    auto clone = VideoCaptureClone::create(&engine_, stream, nullptr);
    // The source has no record of its own: the clone takes the defaults' filtering.
    const float sourceAmount = Config::FilterSettings().sharpen_amount;
    // Exact comparison is fine for this float, because the amount is expected to be copied and not
    // computed.
    const auto held = [&] { return stream.typeData.video.image_transfer.filter.sharpen_amount == sourceAmount; };

    double t = 0;
    for (const bool keyBetween : {false, true}) {
        SCOPED_TRACE(keyBetween ? "a key between" : "no key between");
        // Moves the clone's amount away from the source's before each pass. Without this the
        // update would have nothing to change, and the undo check would pass without testing
        // anything.
        stream.typeData.video.image_transfer.filter.sharpen_amount = sourceAmount + 3;
        TestUtil::expect_outside_change_kept(engine_, keyBetween, t, [&] { clone->update(frame(0.01), stream); }, held);
    }
}

TEST_F(CloneSource, CopyToTextureRendersTheCroppedSource) {
    source_->transfer.picture = TestUtil::pattern_texture(8, 8);
    Config::PanoramaVideoStream stream = clone_stream(sourceId_.toString());
    auto& s = stream.typeData.video.capture.implData.clone();
    s.use_texture = true;
    s.hard_crop = {0.25f, 0.125f, 0.375f, 0.25f};  // up 2, down 1, left 3, right 2 rows/columns
    auto clone = VideoCaptureClone::create(&engine_, stream, nullptr);
    clone->update(frame(0.01), stream);  // no deferred calls here: rendered at once
    ImageTransferApi* transfer = clone->imageTransfer(stream);
    ASSERT_NE(transfer, nullptr);
    EXPECT_NE(transfer, &source_->transfer);
    EXPECT_STREQ(transfer->displayName(), "(Cloned)");
    const Texture out = transfer->texture({}, 0);
    // Of 8 columns 3 + 2 are cut, which leaves 3; of 8 rows 2 + 1 are cut, which leaves 5.
    ASSERT_EQ(out.size(), (Vec2i{3, 5}));
    EXPECT_EQ(stream.typeData.video.width, 3);
    EXPECT_EQ(stream.typeData.video.height, 5);
    const std::vector<uint8_t> pixels = TestUtil::read_texture(out);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // The pixels are read as packed rows of 3 with 4 bytes each, so pixel (1, 2) starts at
            // byte (2 * 3 + 1) * 4 = 28.
            const uint8_t* p = &pixels[(static_cast<size_t>(y) * 3 + x) * 4];
            const int sx = x + 3;  // left margin of 3 columns
            const int sy = y + 2;  // up margin of 2 rows (row 0 is the picture's top)
            // Red carries the source column, green the source row and blue their sum, so a
            // shifted, flipped or transposed copy fails. Output pixel (0, 0) is source pixel (3,
            // 2) and must read 49, 34, 5.
            EXPECT_EQ(p[0], sx * 16 + 1);
            EXPECT_EQ(p[1], sy * 16 + 2);
            EXPECT_EQ(p[2], sx + sy);
        }
    }
}

TEST_F(CloneSource, TheCropOfTheExampleGivesItsOutputSize) {
    source_->transfer.picture = Texture::create({1920, 1080}, TextureType::Tex2d, TextureFormat::RGBA,
                                                TextureFilter::Linear, TextureWrap::ClampToEdge);
    Config::PanoramaVideoStream stream = clone_stream(sourceId_.toString());
    auto& s = stream.typeData.video.capture.implData.clone();
    s.use_texture = true;
    s.hard_crop = {0.1f, 0.1f, 0.25f, 0.25f};
    auto clone = VideoCaptureClone::create(&engine_, stream, nullptr);
    clone->update(frame(0.01), stream);
    // The side margins are 0.25 * 1920 = 480 columns each, leaving 960; top and bottom are 0.1 *
    // 1080 = 108 rows each, leaving 864. sourceSize still reports the uncropped picture.
    EXPECT_EQ(clone->imageTransfer(stream)->width(), 960);
    EXPECT_EQ(clone->imageTransfer(stream)->height(), 864);
    EXPECT_EQ(clone->sourceSize(), (Vec2i{1920, 1080}));
}

TEST_F(CloneSource, ACropLeavingNoPixelKeepsTheLastOutput) {
    source_->transfer.picture = TestUtil::pattern_texture(8, 8);
    Config::PanoramaVideoStream stream = clone_stream(sourceId_.toString());
    auto& s = stream.typeData.video.capture.implData.clone();
    s.use_texture = true;
    auto clone = VideoCaptureClone::create(&engine_, stream, nullptr);
    clone->update(frame(0.01), stream);
    EXPECT_EQ(clone->imageTransfer(stream)->width(), 8);
    // Half from the top and half from the bottom take 4 + 4 of the 8 rows. All columns remain, so
    // the case shows that one empty axis is enough to keep the earlier output and the size in the
    // stream.
    s.hard_crop = {0.5f, 0.5f, 0.0f, 0.0f};
    clone->update(frame(0.01), stream);
    EXPECT_EQ(clone->imageTransfer(stream)->width(), 8);
    EXPECT_EQ(clone->imageTransfer(stream)->height(), 8);
    EXPECT_EQ(stream.typeData.video.height, 8);
}

TEST_F(CloneSource, MirrorsTheSourcesTimesAndForwardsItsFlags) {
    source_->transfer.picture = TestUtil::pattern_texture(4, 4);
    // The frame time comes first and the upload time second. They differ so that a clone that
    // swaps them or reports one for both is caught.
    source_->transfer.setTimes(11.0, 12.5);
    source_->transfer.metadata = FrameMetadataOption::some(FrameMetadata{});
    Config::PanoramaVideoStream stream = clone_stream(sourceId_.toString());
    stream.typeData.video.capture.implData.clone().use_texture = true;
    auto clone = VideoCaptureClone::create(&engine_, stream, nullptr);
    clone->update(frame(0.01), stream);
    ImageTransferApi* transfer = clone->imageTransfer(stream);
    EXPECT_DOUBLE_EQ(transfer->lastUploadTime(), 12.5);  // the source's upload, not its frame time
    EXPECT_DOUBLE_EQ(transfer->lastFrameTime(), 11.0);
    EXPECT_TRUE(transfer->lastUploadedMetadata().hasValue());
    EXPECT_EQ(transfer->takeNewFrameFlag(), 7);
    EXPECT_EQ(transfer->gpuDropDetector(), nullptr);
}

TEST_F(CloneSource, ACloneNamingItselfOrNothingShowsNothing) {
    const Uuid cloneId = Uuid::generate();
    Config::PanoramaVideoStream stream = clone_stream(cloneId.toString());
    stream.uuid = cloneId;
    auto clone = VideoCaptureClone::create(&engine_, stream, nullptr);
    // Registered under its own id, the reference really resolves to the clone itself. Otherwise
    // the test would only repeat the case of an unknown source.
    engine_.entityRegister().registerVideoCapture(cloneId, clone.get());
    EXPECT_EQ(clone->imageTransfer(stream), nullptr);
    // Passes by returning: a clone that followed its reference to itself could call itself without
    // end.
    clone->update(frame(0.01), stream);
    for (const char* reference : {"", "not a reference", "self:0", "nobody:3"}) {
        SCOPED_TRACE(reference);
        Config::PanoramaVideoStream other = clone_stream(reference);
        auto c = VideoCaptureClone::create(&engine_, other, nullptr);
        EXPECT_EQ(c->imageTransfer(other), nullptr);
        // The copying path has a transfer of its own, yet with no source it must not hand that out
        // either.
        other.typeData.video.capture.implData.clone().use_texture = true;
        c->update(frame(0.01), other);
        EXPECT_EQ(c->imageTransfer(other), nullptr);
    }
}

TEST_F(CloneSource, TheRenderJobWaitsForTheDeferredCallsAndSkipsADestroyedClone) {
    source_->transfer.picture = TestUtil::pattern_texture(8, 4);
    Config::PanoramaVideoStream stream = clone_stream(sourceId_.toString());
    stream.typeData.video.capture.implData.clone().use_texture = true;
    Entity owner(&engine_, nullptr);
    std::vector<DeferredCall> calls;
    UpdateContext context = frame(0.01);
    // With a list in the context, update queues the render job instead of running it. The list has
    // to outlive the update, as the context holds just a pointer to it.
    context.deferredCalls = &calls;
    auto clone = VideoCaptureClone::create(&engine_, stream, &owner);
    clone->update(context, stream);
    ASSERT_EQ(calls.size(), 1u);
    // The queued call carries the clone's owner, not the clone.
    EXPECT_EQ(calls[0].owner, &owner);
    EXPECT_EQ(clone->imageTransfer(stream)->width(), 1);  // not rendered yet
    calls[0].function(calls[0].argument);
    EXPECT_EQ(clone->imageTransfer(stream)->width(), 8);

    calls.clear();
    clone->update(context, stream);
    ASSERT_EQ(calls.size(), 1u);
    // The clone goes while its job is still queued, so the job's argument must stay valid without
    // the clone and let the function notice that it is gone.
    clone.reset();
    calls[0].function(calls[0].argument);  // the clone is gone: nothing happens
}

TEST(ClonePixelCrop, RoundsEachMarginAndKeepsFractionsInRange) {
    struct Case {
        Vec4 fractions;
        Vec2i size;
        Vec4i px;
    };
    // Margins are up, down, left, right; the first two scale with the height, the others with the
    // width. In the 3 x 3 case 1.5 rounds to 2, 0.75 to 1 and 0.3 to 0. In the last case 2.0 and
    // 1e30 count as the whole side and -1.0 as nothing; the limit must come before the conversion
    // to int, which 1e30 would overflow.
    for (const Case& c : {Case{{0.1f, 0.1f, 0.25f, 0.25f}, {1920, 1080}, {108, 108, 480, 480}},
                          Case{{0.0f, 0.0f, 0.0f, 0.0f}, {7, 5}, {0, 0, 0, 0}},
                          Case{{0.5f, 0.25f, 0.5f, 0.1f}, {3, 3}, {2, 1, 2, 0}},
                          Case{{2.0f, -1.0f, 1e30f, 0.0f}, {10, 10}, {10, 0, 10, 0}}}) {
        SCOPED_TRACE(testing::Message() << c.fractions.x << " " << c.fractions.z);
        EXPECT_EQ(clone_pixel_crop(c.fractions, c.size), c.px);
    }
}

TEST(CloneFocusCrop, LimitsTheWindowAndCropsToIt) {
    struct Case {
        Vec2i source, center, size;
        Vec2i wantCenter, wantSize;
        Vec4 crop;  // up, down, left, right
    };
    // The window is first limited to the source, then its centre is moved until it fits. In the
    // last case half the window is 100 x 50, so the centre (10, 490) becomes (100, 450). That cuts
    // 400 of 500 rows above, 0.8, and 800 of 1000 columns on the right, 0.8.
    for (const Case& c : {
             Case{{1920, 1080}, {0, 0}, {4000, 4000}, {960, 540}, {1920, 1080}, {0, 0, 0, 0}},
             Case{{1000, 500}, {500, 250}, {200, 100}, {500, 250}, {200, 100}, {0.4f, 0.4f, 0.4f, 0.4f}},
             Case{{1000, 500}, {10, 490}, {200, 100}, {100, 450}, {200, 100}, {0.8f, 0.0f, 0.0f, 0.8f}},
         }) {
        SCOPED_TRACE(testing::Message() << c.source.x << " " << c.center.x);
        // The function corrects centre and size in place, so it works on copies and the table
        // stays as written.
        Vec2i center = c.center, size = c.size;
        Vec4 crop;
        ASSERT_TRUE(clone_focus_crop(c.source, center, size, crop));
        EXPECT_EQ(center, c.wantCenter);
        EXPECT_EQ(size, c.wantSize);
        EXPECT_NEAR(crop.x, c.crop.x, 1e-6f);
        EXPECT_NEAR(crop.y, c.crop.y, 1e-6f);
        EXPECT_NEAR(crop.z, c.crop.z, 1e-6f);
        EXPECT_NEAR(crop.w, c.crop.w, 1e-6f);
    }
    // A source one column wide is refused, and the odd values put into the crop beforehand show
    // that a refusal leaves it untouched.
    Vec2i center, size{10, 10};
    Vec4 crop{1, 2, 3, 4};
    EXPECT_FALSE(clone_focus_crop({1, 100}, center, size, crop));
    EXPECT_EQ(crop, (Vec4{1, 2, 3, 4}));
}

// Both rectangles hold left, top, right, bottom in pixels of the packed frame, with right and
// bottom just past the last pixel: {100, 5, 200, 95} is 100 wide and 90 high.
PackingRecord packed(uint8_t id, Vec4i area, Vec4i content) { return TestUtil::packing_record(id, 0, area, content); }

TEST(CloneAutoCrop, FollowsTheVideoWithTheWantedId) {
    // Two videos side by side in a 200 x 100 packed frame; the second has 5 px bars top and bottom.
    const PackingRecord records[] = {packed(1, {0, 0, 100, 100}, {0, 0, 100, 100}),
                                     packed(2, {100, 0, 200, 100}, {100, 5, 200, 95})};
    // hardCrop is a share of the whole packed frame, while margins are pixels inside the video's
    // own area. The video starts at column 100 of 200, so the left share is 0.5 though its left
    // margin is 0.
    const CloneAutoCrop second = clone_auto_crop(records, 2, 2, {200, 100});
    ASSERT_TRUE(second.found);
    EXPECT_FLOAT_EQ(second.hardCrop.x, 0.05f);
    EXPECT_FLOAT_EQ(second.hardCrop.y, 0.05f);
    EXPECT_FLOAT_EQ(second.hardCrop.z, 0.5f);
    EXPECT_FLOAT_EQ(second.hardCrop.w, 0.0f);
    EXPECT_EQ(second.margins, (Vec4i{5, 5, 0, 0}));
    EXPECT_EQ(second.areaSize, (Vec2i{100, 100}));
    // An id that no record has finds nothing, and neither does a present id in a frame without
    // size.
    EXPECT_FALSE(clone_auto_crop(records, 2, 3, {200, 100}).found);
    EXPECT_FALSE(clone_auto_crop(records, 2, 1, {0, 0}).found);
}

TEST(CloneAutoCrop, RepairsAnEmptyOrOutsideContentRectangle) {
    // Content wholly right of the 200 x 100 frame: area and content are pulled inside.
    const PackingRecord outside[] = {packed(1, {300, 0, 400, 100}, {300, 0, 400, 100})};
    const CloneAutoCrop a = clone_auto_crop(outside, 1, 1, {200, 100});
    ASSERT_TRUE(a.found);
    EXPECT_FLOAT_EQ(a.hardCrop.z + a.hardCrop.w, 1.0f - 1.0f / 200.0f);  // one column left
    // Empty content inside the frame: one pixel wide.
    const PackingRecord empty[] = {packed(1, {0, 0, 100, 100}, {50, 50, 50, 50})};
    const CloneAutoCrop b = clone_auto_crop(empty, 1, 1, {200, 100});
    // The empty rectangle at (50, 50) grows by one pixel to the right and down: 50 of 100 rows are
    // cut above and 49 below, 50 of 200 columns on the left and 149 on the right.
    EXPECT_FLOAT_EQ(b.hardCrop.x, 0.5f);
    EXPECT_FLOAT_EQ(b.hardCrop.y, 0.49f);
    EXPECT_FLOAT_EQ(b.hardCrop.z, 0.25f);
    EXPECT_FLOAT_EQ(b.hardCrop.w, 149.0f / 200.0f);
}

// A stitched owner's clone that follows a packed video keeps the stream's camera view right for
// the video's current crop; a flat owner's clone only crops.
TEST_F(CloneSource, AStitchedOwnerKeepsTheCalibrationRightForThePackedVideosCrop) {
    using Type = Config::PanoramaVideoType;
    source_->transfer.picture = TestUtil::pattern_texture(200, 100);
    for (const Type type : {Type::panorama_video_config, Type::flat_video_config}) {
        const bool stitched = type == Type::panorama_video_config;
        SCOPED_TRACE(stitched ? "stitched" : "flat");
        Config::EntitySettings record;
        TestUtil::FakePanorama owner(&engine_, &record, type);
        Config::PanoramaVideoStream& stream = owner.addStream(2);
        stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::clone;
        auto& s = stream.typeData.video.capture.implData.clone();
        s.clone_stream = sourceId_.toString();
        s.use_texture = true;
        s.auto_video_crop = true;
        s.auto_video_crop_id = 1;
        s.calibration_size = {200, 100};  // calibrated on the whole 200 x 100 frame
        owner.view(2).k = {0.5f, 0.1f};
        auto clone = VideoCaptureClone::create(&engine_, stream, &owner);
        // Calls render directly, so the new content rectangle takes effect before the next check
        // without a deferred call.
        const auto renderPacked = [&](Vec4i content) {
            source_->transfer.metadata.flag = 0;
            source_->transfer.metadata.value.packing = {packed(1, {0, 0, 200, 100}, content)};
            clone->render(stream);
        };
        // The whole frame has to come first: the first sync only remembers the view, and later
        // ones move it with the crop.
        renderPacked({0, 0, 200, 100});
        EXPECT_EQ(owner.view(2).offset, (Vec2{0, 0}));
        renderPacked({0, 0, 100, 100});  // the streamer now sends the left half only
        EXPECT_FLOAT_EQ(s.hard_crop.w, 0.5f);
        EXPECT_EQ(stream.typeData.video.width, 100);
        EXPECT_EQ(stream.typeData.video.height, 100);
        // The lens centre, the frame's middle, is on the right border of the half.
        EXPECT_NEAR(owner.view(2).offset.x, stitched ? 1.0f : 0.0f, 1e-6);
        // The lens coefficients stay because the cut takes columns only; they scale with the
        // picture's height, still 100 rows.
        EXPECT_NEAR(owner.view(2).k[0], 0.5f, 1e-6);
        renderPacked({0, 0, 200, 100});
        // Exactly zero, not merely near it: back at the crop it was made for, the view is the
        // remembered one. The recorded calibration size and crop stay those of the whole frame
        // throughout, since nobody edited the view.
        EXPECT_EQ(owner.view(2).offset, (Vec2{0, 0}));
        EXPECT_EQ(s.calibration_size, (Vec2i{200, 100}));
        EXPECT_EQ(s.calibration_crop, (Vec4i{0, 0, 0, 0}));
    }
}

}  // namespace
}  // namespace Mirn
