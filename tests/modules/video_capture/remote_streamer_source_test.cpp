/*
 * Cuts videos out of a packed frame on the GPU and reads the pixels back to check where every
 * sampled texel came from. The fixture uploads a 1920 x 1080 picture whose colours encode their
 * own position, and PackedFrameTransfer hands that picture to the capture. A test frame runs
 * beginFrame, setFrameMetadata and update in this order; the cut is then fetched through the
 * capture's image transfer and compared with code_of or mixed_code. The tests also follow the
 * video size the capture writes into the shared stream_, its viewport bookkeeping, its names and
 * its handling of records that cannot be drawn.
 */
#include "modules/video_capture/video_capture_remote_streamer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "graphics/detector/gpu_drop_detector.h"
#include "graphics/gl/global.h"
#include "graphics/log_capture.h"
#include "modules/video_capture/rendered_transfer.h"
#include "packing_test_records.h"
#include "rendered_source_fixture.h"
#include "sync/image_transfer_settings.h"
#include "types/frame/frame_metadata.h"

namespace Mirn {
namespace {

// The packed frame as the LLTP source's transfer would show it: a texture the test uploaded.
class PackedFrameTransfer final : public RenderedTransfer {
public:
    PackedFrameTransfer() : RenderedTransfer("PackedFrameTransfer::frameTimeHistory", "Packed") {}
    // Kind 0 is the picture; other kinds get an empty Texture.
    Texture texture(const ImageTransferSettings&, int32_t kind) override { return kind == 0 ? picture : Texture(); }
    Vec2i currentSize() const override { return texture_size(picture); }
    NewFrameNotifier* newFrameNotifier() override { return &notifier; }
    GpuDropDetector* gpuDropDetector() override { return detector; }

    Texture picture;
    NewFrameNotifier notifier;
    // Borrowed, and null unless a test sets it. A test that points it at a local detector must
    // reset it before that detector goes out of scope.
    GpuDropDetector* detector = nullptr;
};

using Rgb = std::array<int32_t, 3>;

// Every texel names its place: red and green the low bytes of x and y, blue their high bits
// and parities. The parity bits flip between neighbours, so a sample half a texel off shows.
Rgb code_of(int32_t x, int32_t y) {
    // For (1240, 350) red is 1240 - 1024 = 216, green is 350 - 256 = 94 and blue is 4 + 16 = 20,
    // both parities being 0. Three bits are left for each high part, so codes are unique while x
    // and y stay below 2048, which covers the 1920 x 1080 picture.
    return {x & 255, y & 255, (x >> 8) | ((x & 1) << 3) | ((y >> 8) << 4) | ((y & 1) << 7)};
}

// The bilinear mix of the four texels around the sample point (px, py) in texel units (texel
// centres at whole numbers), rounded as an 8-bit target stores it.
Rgb mixed_code(double px, double py) {
    // The floor picks the upper left of the four texels and leaves the weights in [0, 1): px =
    // 49.75 gives x = 49 and fx = 0.75. Nothing is clamped here, so callers must keep the sample
    // point away from the picture's border.
    const int32_t x = static_cast<int32_t>(std::floor(px)), y = static_cast<int32_t>(std::floor(py));
    const double fx = px - x, fy = py - y;
    Rgb out{};
    for (int c = 0; c < 3; ++c) {
        // The mix works on the encoded channel values, as the texture unit does, not on the
        // coordinates. Where a low byte wraps from 255 to 0 the result is therefore a blend of
        // those two numbers.
        const double top = code_of(x, y)[c] * (1 - fx) + code_of(x + 1, y)[c] * fx;
        const double bottom = code_of(x, y + 1)[c] * (1 - fx) + code_of(x + 1, y + 1)[c] * fx;
        out[c] = static_cast<int32_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
    return out;
}

Texture coded_texture(int32_t width, int32_t height) {
    // The cast comes first so that the whole product is computed in size_t rather than in 32 bits.
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
            const Rgb c = code_of(x, y);
            p[0] = static_cast<uint8_t>(c[0]);
            p[1] = static_cast<uint8_t>(c[1]);
            p[2] = static_cast<uint8_t>(c[2]);
            p[3] = 255;
        }
    }
    // Linear filtering is what makes a misplaced sample visible. Half a texel off in x blends two
    // blue values whose parity bits differ by 8, which moves blue well past the single step that
    // near allows.
    Texture texture = Texture::create({width, height}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                      TextureWrap::ClampToEdge);
    texture.upload({bytes.data(), static_cast<int32_t>(bytes.size())});
    return texture;
}

PackingRecord record(uint8_t videoId, uint8_t flags, Vec4i area, Vec4i content) {
    return TestUtil::packing_record(videoId, flags, area, content);
}

FrameMetadata packed(std::vector<PackingRecord> records) {
    FrameMetadata m;
    // The flag is set for an empty list as well, so packed({}) is metadata that has packing but
    // holds no records.
    m.hasPacking = 1;
    m.packing = std::move(records);
    return m;
}

// A read-back RGBA8 picture (row 0 = texture row 0).
struct Picture {
    // The pixels are copied out during construction, so a Picture keeps showing the cut it was
    // made from even after the capture draws again. It needs the GL context to be current.
    explicit Picture(const Texture& texture)
        : width(texture.width()), height(texture.height()), pixels(TestUtil::read_texture(texture)) {}
    // No bounds check: x and y must lie inside the picture. Alpha is left out of the result and so
    // is not compared by the tests.
    Rgb at(int32_t x, int32_t y) const {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    int32_t width, height;
    std::vector<uint8_t> pixels;
};

// Channels within one step of the expected colour (sample points land on texel centres up to
// interpolation rounding).
::testing::AssertionResult near(const Picture& picture, int32_t x, int32_t y, Rgb expected) {
    const Rgb got = picture.at(x, y);
    for (int c = 0; c < 3; ++c) {
        // Both sides are 32-bit signed values, so the difference cannot wrap as it would in
        // uint8_t. The first channel that is off ends the check and reports the whole colour.
        if (std::abs(got[c] - expected[c]) > 1) {
            return ::testing::AssertionFailure()
                   << "at (" << x << ", " << y << "): (" << got[0] << ", " << got[1] << ", " << got[2]
                   << "), expected (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// This is also the code of texel (0, 0), so a black check says something only where that corner of
// the packed frame could not have been drawn.
const Rgb kBlack{0, 0, 0};

class RemoteStreamerVideo : public TestUtil::RenderedSourceTest {
protected:
    void SetUp() override {
        RenderedSourceTest::SetUp();
        // A fatal assertion in the base SetUp merely returns from that function. Without this
        // check the texture upload below would run without a working context.
        if (HasFatalFailure()) return;
        source_.picture = coded_texture(1920, 1080);
        stream_.id = 1;
    }
    void TearDown() override {
        // The member itself is destroyed only after TearDown has finished, so the texture is let
        // go here, ahead of the base fixture's own teardown.
        source_.picture = Texture();
        RenderedSourceTest::TearDown();
    }

    // The video id goes into the last byte of a fresh Uuid, which is where the capture finds the
    // number it shows in its name. The capture works with pointers to stream_ and source_, so it
    // must not outlive the fixture. The result is null when the stream id is refused.
    std::unique_ptr<VideoCaptureRemoteStreamer> make(RemoteVideoKind kind, uint8_t videoId, int64_t streamId = 2) {
        Uuid id = Uuid::generate();
        id.bytes[15] = videoId;
        return VideoCaptureRemoteStreamer::New::create(engine_, id, &stream_, &source_, kind, streamId);
    }

    // One frame of the entity: begin, hand over the group and the records, cut.
    void frameWith(VideoCaptureRemoteStreamer& capture, const PackedVideoGroup& group,
                   const std::vector<PackingRecord>& records) {
        // beginFrame has to come first, because a texture request makes at most one cut until the
        // next beginFrame. The metadata must be in place before update, which does the cutting.
        capture.beginFrame(&stream_);
        capture.setFrameMetadata(group, packed(records));
        capture.update(frame(0.016), stream_);
    }

    Picture output(VideoCaptureRemoteStreamer& capture) {
        // After frameWith the frame is already cut, so this request returns the existing texture
        // instead of drawing a new one.
        return Picture(capture.imageTransfer(stream_)->texture(stream_.typeData.video.image_transfer, 0));
    }

    PackedFrameTransfer source_;
    Config::PanoramaVideoStream stream_;
};

TEST_F(RemoteStreamerVideo, PlainVideoIsCutFromThePackedFrame) {
    auto capture = make(RemoteVideoKind::plain, 3);
    ASSERT_TRUE(capture);
    frameWith(*capture, {0, 3, 0, {}}, {record(3, 0, {0, 0, 1920, 1080}, {100, 0, 1380, 720})});
    // A plain video takes its size from the content rectangle, 1380 - 100 by 720 - 0, and not from
    // the 1920 x 1080 area.
    EXPECT_EQ(capture->textureSize(), (Vec2i{1280, 720}));
    EXPECT_EQ(stream_.typeData.video.width, 1280);
    EXPECT_EQ(stream_.typeData.video.height, 720);
    ImageTransferApi* transfer = capture->imageTransfer(stream_);
    EXPECT_EQ(transfer->width(), 1280);
    EXPECT_EQ(transfer->height(), 720);
    EXPECT_STREQ(transfer->displayName(), "Remote Streamer");
    // The notifier is the source's own object, so whoever waits for new frames of the cut waits
    // for those of the packed frame.
    EXPECT_EQ(transfer->newFrameNotifier(), &source_.notifier);

    const Picture picture = output(*capture);
    // Content starts at x = 100, so output texel x shows packed texel x + 100. The corner (1279,
    // 719) maps to (1379, 719), the last texel inside, since x1 and y1 are exclusive.
    for (const Vec2i p : {Vec2i{0, 0}, Vec2i{1279, 719}, Vec2i{640, 360}, Vec2i{37, 501}, Vec2i{1200, 3}}) {
        EXPECT_TRUE(near(picture, p.x, p.y, code_of(p.x + 100, p.y)));
    }
    EXPECT_STREQ(get_gl_error_string(), "");
}

TEST_F(RemoteStreamerVideo, CroppedVideoKeepsItsAreaWithBlackMarginsAndMirroredPlaces) {
    // Area 320 x 240 at (200, 100); content 280 x 220 with margins left 10, top 5, right 30, bottom 15.
    struct Case {
        uint8_t flags;
        Vec2i place;  // where the content lands in the output
    };
    const uint8_t crop = kPackingCropped;
    // A mirrored record swaps two opposite margins, and bit 0 of the flags picks the pair. With it
    // set, top and bottom change places and the content starts at y = 15; with it clear, left and
    // right do and it starts at x = 30. Bit 1 makes no difference to the place.
    for (const Case& c : std::initializer_list<Case>{{crop, {10, 5}},
                                                     {static_cast<uint8_t>(crop | kPackingMirrored | 1), {10, 15}},
                                                     {static_cast<uint8_t>(crop | kPackingMirrored | 3), {10, 15}},
                                                     {static_cast<uint8_t>(crop | kPackingMirrored | 2), {30, 5}},
                                                     {static_cast<uint8_t>(crop | kPackingMirrored), {30, 5}}}) {
        // The conversion to int matters: a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags));
        auto capture = make(RemoteVideoKind::cropped, 6);
        frameWith(*capture, {2, 6, 0, {}}, {record(6, c.flags, {200, 100, 520, 340}, {210, 105, 490, 325})});
        // The output has the size of the area, 520 - 200 by 340 - 100, so the margins belong to
        // the picture.
        ASSERT_EQ(capture->textureSize(), (Vec2i{320, 240}));
        EXPECT_EQ(stream_.typeData.video.width, 320);
        EXPECT_EQ(stream_.typeData.video.height, 240);
        const Picture picture = output(*capture);
        const int32_t x = c.place.x, y = c.place.y;
        EXPECT_TRUE(near(picture, x, y, code_of(210, 105)));
        // Unequal steps in x and y would expose content that is flipped or transposed. Mirroring
        // moves the content as a block, and its texels keep their order.
        EXPECT_TRUE(near(picture, x + 3, y + 7, code_of(213, 112)));
        EXPECT_TRUE(near(picture, x + 279, y + 219, code_of(489, 324)));
        // Every margin stays black, whichever side it is on.
        EXPECT_TRUE(near(picture, x - 1, y + 50, kBlack));
        EXPECT_TRUE(near(picture, x + 280, y + 50, kBlack));
        EXPECT_TRUE(near(picture, x + 50, y - 1, kBlack));
        EXPECT_TRUE(near(picture, x + 50, y + 220, kBlack));
        EXPECT_TRUE(near(picture, 0, 0, kBlack));
        EXPECT_TRUE(near(picture, 319, 239, kBlack));
    }
}

TEST_F(RemoteStreamerVideo, FocusCompositeBlendsDetailsOverTheBase) {
    // The base: the whole video at 640 x 360. The detail: the video at 1280 x 720 of which only
    // (400, 200)-(800, 500) is sent. A detail of zero width is never drawn.
    const std::vector<PackingRecord> records = {
        record(4, kPackingFocusMember, {640, 0, 1920, 720}, {1040, 200, 1440, 500}),
        record(4, kPackingFocusMember, {100, 100, 100, 400}, {0, 0, 640, 720}),
        record(4, 0, {0, 720, 640, 1080}, {0, 720, 640, 1080}),
    };
    // This yields one group of kind 1 with base record 2 and members 0 and 1, which ties the
    // grouping and the drawing together in one test.
    const std::vector<PackedVideoGroup> groups = group_packed_videos(records);
    ASSERT_EQ(groups.size(), 1u);
    auto capture = make(RemoteVideoKind::focusComposite, 4);
    frameWith(*capture, groups[0], records);
    EXPECT_STREQ(capture->name(), "Focus Region Composite 4");
    ASSERT_EQ(capture->textureSize(), (Vec2i{1280, 720}));
    EXPECT_EQ(stream_.typeData.video.width, 1280);

    const Picture picture = output(*capture);
    // Inside the detail, farther than the fade from its border: the detail's own texels.
    for (const Vec2i p : {Vec2i{420, 220}, Vec2i{600, 350}, Vec2i{779, 479}}) {
        EXPECT_TRUE(near(picture, p.x, p.y, code_of(1040 + p.x - 400, 200 + p.y - 200)));
    }
    // Elsewhere the base, scaled up twice: output pixel centre o + 0.5 samples base texel
    // space at (o + 0.5) / 2, that is texel coordinate o / 2 - 0.25.
    for (const Vec2i p : {Vec2i{100, 100}, Vec2i{1001, 600}, Vec2i{300, 601}, Vec2i{21, 43}}) {
        // The base begins at row 720 of the packed frame, hence the offset in y. Output (100, 100)
        // samples (49.75, 769.75).
        EXPECT_TRUE(near(picture, p.x, p.y, mixed_code(p.x / 2.0 - 0.25, 720 + p.y / 2.0 - 0.25)));
    }
    EXPECT_STREQ(get_gl_error_string(), "");
}

TEST_F(RemoteStreamerVideo, PackedVideoInfoIsTheSelectedRecordWhileItExists) {
    auto capture = make(RemoteVideoKind::plain, 1);
    EXPECT_FALSE(capture->packedVideoInfo().has_value());  // no metadata yet
    const std::vector<PackingRecord> records = {record(1, 0, {0, 0, 64, 64}, {0, 0, 64, 64}),
                                                record(2, kPackingCropped, {64, 0, 128, 64}, {70, 2, 120, 60})};
    struct Case {
        int32_t index;
        std::optional<PackingRecord> info;
    };
    // The group's record index alone selects the record. Index 1 returns the record of video 2
    // although the group names video 1, and indexes outside the list, negative ones included, give
    // no value.
    for (const Case& c : std::initializer_list<Case>{{0, records[0]}, {1, records[1]}, {2, std::nullopt},
                                                     {-1, std::nullopt}, {1000000, std::nullopt}}) {
        SCOPED_TRACE(c.index);
        capture->setFrameMetadata({0, 1, c.index, {}}, packed(records));
        EXPECT_EQ(capture->packedVideoInfo(), c.info);
    }
    capture->setFrameMetadata({0, 1, 1, {}}, packed(records));
    capture->setMetadata(packed({records[0]}));  // the selection stays, the records change
    EXPECT_FALSE(capture->packedVideoInfo().has_value());
}

TEST_F(RemoteStreamerVideo, ScreenRegionsOfAFrameMergeAndTheNextFrameStartsAnew) {
    auto capture = make(RemoteVideoKind::plain, 1);
    // A new capture starts out as changed, before a region has been reported.
    EXPECT_TRUE(capture->viewportChanged());
    capture->beginFrame(&stream_);
    capture->setScreenRegion(10, 100, 20, 200, 0.1f);
    EXPECT_EQ(capture->viewport(), (std::array<int32_t, 4>{10, 100, 20, 200}));
    capture->setScreenRegion(50, 300, 5, 150, 0.3f);
    // The four numbers are minimum and maximum in x, then minimum and maximum in y. Merging gives
    // min(10, 50), max(100, 300), min(20, 5) and max(200, 150), and the occupation keeps the
    // larger of the two values.
    EXPECT_EQ(capture->viewport(), (std::array<int32_t, 4>{10, 300, 5, 200}));
    EXPECT_FLOAT_EQ(capture->screenOccupation(), 0.3f);
    capture->setScreenRegion(20, 30, 40, 50, 0.2f);  // inside: the union and the occupation stay
    EXPECT_EQ(capture->viewport(), (std::array<int32_t, 4>{10, 300, 5, 200}));
    EXPECT_FLOAT_EQ(capture->screenOccupation(), 0.3f);

    capture->beginFrame(&stream_);
    capture->setScreenRegion(400, 500, 410, 510, 0.05f);
    // Had the earlier frame still counted, the union would start at 10 and the occupation would be
    // 0.3.
    EXPECT_EQ(capture->viewport(), (std::array<int32_t, 4>{400, 500, 410, 510}));
    EXPECT_FLOAT_EQ(capture->screenOccupation(), 0.05f);
    EXPECT_TRUE(capture->viewportChanged());

    // Once the entity has taken the change, the same report changes nothing.
    capture->clearViewportChanged();
    capture->beginFrame(&stream_);
    capture->setScreenRegion(400, 500, 410, 510, 0.05f);
    EXPECT_FALSE(capture->viewportChanged());
    capture->setScreenRegion(400, 500, 410, 510, 0.050001f);  // within the occupation's tolerance
    EXPECT_FALSE(capture->viewportChanged());
    // Still the same frame, so this region joins the previous ones: the first minimum drops from
    // 400 to 0, and that growth raises the flag again.
    capture->setScreenRegion(0, 500, 410, 510, 0.05f);
    EXPECT_TRUE(capture->viewportChanged());
    EXPECT_EQ(capture->viewport(), (std::array<int32_t, 4>{0, 500, 410, 510}));

    capture->setViewport(1, 2, 3, 4, 0.5f);
    // setViewport replaces the values instead of merging them; a union with the region before
    // would have kept 0 and 500 in the first two places.
    EXPECT_EQ(capture->viewport(), (std::array<int32_t, 4>{1, 2, 3, 4}));
    EXPECT_FLOAT_EQ(capture->screenOccupation(), 0.5f);
}

TEST_F(RemoteStreamerVideo, TextureRequestsCutOncePerFrameAndUpdateAlways) {
    auto capture = make(RemoteVideoKind::plain, 2);
    ImageTransferApi* transfer = capture->imageTransfer(stream_);
    const ImageTransferSettings& settings = stream_.typeData.video.image_transfer;
    auto content = [](int32_t w, int32_t h) {
        // The size of the content differs from call to call, so the size of the returned texture
        // tells which metadata the cut was made from.
        return std::vector<PackingRecord>{record(2, 0, {0, 0, 512, 512}, {8, 8, 8 + w, 8 + h})};
    };
    capture->beginFrame(&stream_);
    capture->setFrameMetadata({0, 2, 0, {}}, packed(content(64, 32)));
    // No update has run yet: the request itself makes the cut.
    EXPECT_EQ(texture_size(transfer->texture(settings, 0)), (Vec2i{64, 32}));
    EXPECT_FALSE(transfer->texture(settings, 1).valid());
    capture->setFrameMetadata({0, 2, 0, {}}, packed(content(32, 16)));
    EXPECT_EQ(texture_size(transfer->texture(settings, 0)), (Vec2i{64, 32}));  // already cut this frame
    capture->beginFrame(&stream_);
    // beginFrame allows a new cut but keeps the metadata, so the 32 x 16 records handed over in
    // the frame before are used now.
    EXPECT_EQ(texture_size(transfer->texture(settings, 0)), (Vec2i{32, 16}));
    capture->setFrameMetadata({0, 2, 0, {}}, packed(content(16, 8)));
    // This frame was already cut by the request above, yet update cuts again and picks up the
    // newest records.
    capture->update(frame(0.016), stream_);
    EXPECT_EQ(capture->textureSize(), (Vec2i{16, 8}));
}

TEST_F(RemoteStreamerVideo, RecordsThatCannotBeCutLeaveTheLastPicture) {
    // Its content starts at the origin, so the 64 x 32 output shows texels with their own
    // coordinates.
    const PackingRecord good = record(5, 0, {0, 0, 1920, 1080}, {0, 0, 64, 32});
    struct Case {
        const char* name;
        PackedVideoGroup group;
        std::vector<PackingRecord> records;
    };
    // Coordinates are 16-bit, so a rectangle can span up to 32767 + 32768 = 65535 texels, as in
    // the huge content and the oversized area, and differences can be negative, such as 100 - 300
    // = -200 for the inverted area. In the composite case the single record belongs to video 9 and
    // neither 7 nor -3 is an index into the list, which leaves nothing to draw.
    const std::vector<Case> cases = {
        {"content with x1 < x0", {0, 5, 0, {}}, {record(5, 0, {0, 0, 100, 100}, {90, 0, 10, 50})}},
        {"empty content", {0, 5, 0, {}}, {record(5, 0, {0, 0, 100, 100}, {10, 10, 10, 10})}},
        {"negative sizes", {0, 5, 0, {}}, {record(5, 0, {100, 100, -50, -50}, {50, 50, -32768, -32768})}},
        {"huge content", {0, 5, 0, {}}, {record(5, 0, {-32768, -32768, 32767, 32767}, {-32768, -32768, 32767, 32767})}},
        {"index beyond the records", {0, 5, 3, {}}, {good}},
        {"negative index", {0, 5, -1, {}}, {good}},
        {"cropped with an inverted area",
         {2, 5, 0, {}},
         {record(5, kPackingCropped, {300, 0, 100, 50}, {0, 0, 64, 32})}},
        {"cropped area beyond twice the frame",
         {2, 5, 0, {}},
         {record(5, kPackingCropped, {-32768, 0, 32767, 50}, {0, 0, 64, 32})}},
        {"composite of details outside the records over another video's record",
         {1, 5, 0, {7, -3}},
         {record(9, 0, {0, 0, 64, 64}, {0, 0, 64, 64})}},
        {"unknown kind", {9, 5, 0, {}}, {good}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case starts with no warnings given, so one case cannot silence the
        // next.
        auto capture = make(RemoteVideoKind::plain, 5);
        frameWith(*capture, {0, 5, 0, {}}, {good});
        ASSERT_EQ(capture->textureSize(), (Vec2i{64, 32}));
        // Created after the good frame, so the count covers just the frames with the bad records.
        TestUtil::CountingLogCapture log;
        frameWith(*capture, c.group, c.records);
        // Told once, however many frames carry the same records.
        const int32_t warnings = log.count(" 5: ");
        EXPECT_GE(warnings, 1) << log.all();
        frameWith(*capture, c.group, c.records);
        frameWith(*capture, c.group, c.records);
        EXPECT_EQ(log.count(" 5: "), warnings) << log.all();
        EXPECT_EQ(capture->textureSize(), (Vec2i{64, 32}));
        EXPECT_EQ(stream_.typeData.video.width, 64);
        EXPECT_EQ(stream_.typeData.video.height, 32);
        // Besides the size, the pixels must still be those of the good record.
        EXPECT_TRUE(near(output(*capture), 10, 10, code_of(10, 10)));
        EXPECT_STREQ(get_gl_error_string(), "");
    }
}

TEST_F(RemoteStreamerVideo, DetailsWithoutContentOrSizeAreSkipped) {
    // Base 640 x 360; details: one outside the records' range is dropped, one of zero width and
    // one with inverted content are skipped; the valid one lands at its place.
    const std::vector<PackingRecord> records = {
        record(4, 0, {0, 720, 640, 1080}, {0, 720, 640, 1080}),
        record(4, kPackingFocusMember, {640, 0, 1920, 720}, {1040, 200, 1440, 500}),
        record(4, kPackingFocusMember, {0, 0, 0, 0}, {0, 0, 0, 0}),
        record(4, kPackingFocusMember, {640, 0, 1920, 720}, {1440, 500, 1040, 200}),
    };
    auto capture = make(RemoteVideoKind::focusComposite, 4);
    // Written by hand because group_packed_videos would not produce member 40, which lies beyond
    // the four records. Record 0 is the base and record 1 the one detail that can be drawn.
    frameWith(*capture, {1, 4, 0, {1, 2, 3, 40}}, records);
    ASSERT_EQ(capture->textureSize(), (Vec2i{1280, 720}));
    const Picture picture = output(*capture);
    EXPECT_TRUE(near(picture, 600, 350, code_of(1240, 350)));
    // The four texels around this point mix to (50, 2, 80). Red, for instance, is 49 * 0.25 + 50 *
    // 0.75 = 49.75, rounded to 50.
    EXPECT_TRUE(near(picture, 100, 100, mixed_code(49.75, 769.75)));
    EXPECT_STREQ(get_gl_error_string(), "");
}

TEST_F(RemoteStreamerVideo, StreamIdsBeyondI32AreRefused) {
    // 2147483648 is one more than the largest int32_t; the largest value itself is accepted below.
    // A refusal shows as a null pointer from make.
    EXPECT_FALSE(make(RemoteVideoKind::plain, 1, int64_t{2147483648}));
    EXPECT_FALSE(make(RemoteVideoKind::plain, 1, -1));
    auto capture = make(RemoteVideoKind::plain, 1, 2147483647);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->streamId(), 2147483647);
    EXPECT_EQ(capture->captureIndex(), 1);
    EXPECT_EQ(capture->sourceTransfer(), &source_);
}

TEST_F(RemoteStreamerVideo, NamesFollowTheKind) {
    struct Case {
        RemoteVideoKind kind;
        const char* name;
    };
    for (const Case& c : std::initializer_list<Case>{{RemoteVideoKind::plain, "Stream 7"},
                                                     {RemoteVideoKind::cropped, "Stream 7"},
                                                     {RemoteVideoKind::focusComposite, "Focus Region Composite 7"},
                                                     {RemoteVideoKind::inactive, "Inactive"}}) {
        // The temporary capture lives until the comparison has finished, so the text behind name()
        // can still be read.
        EXPECT_STREQ(make(c.kind, 7)->name(), c.name);
    }
    auto capture = make(RemoteVideoKind::plain, 7);
    // The kind is not fixed at creation: the group's kind 1 turns a plain capture into a
    // composite, and its name follows at once, without a frame being drawn and with no records at
    // all.
    capture->setFrameMetadata({1, 7, 0, {}}, packed({}));
    EXPECT_STREQ(capture->name(), "Focus Region Composite 7");
    EXPECT_EQ(capture->kind(), RemoteVideoKind::focusComposite);
}

TEST_F(RemoteStreamerVideo, FrozenSourceShowsNoSignalInsteadOfACut) {
    GpuDropDetector detector = makeDetector();
    ASSERT_TRUE(detector.valid());
    source_.detector = &detector;
    struct Case {
        float timeoutMs;
        bool card;
    };
    // Time-out 0: nothing changed within it, the card is painted. Negative: no detector, a cut.
    for (const Case& c : std::initializer_list<Case>{{0.0f, true}, {-1.0f, false}}) {
        SCOPED_TRACE(c.timeoutMs);
        stream_.typeData.video.image_transfer.black_frame_timeout_ms = c.timeoutMs;
        // The counter runs on through both cases, so a painted card shows as an increase over this
        // value.
        const uint64_t before = detector.cardsPainted();
        auto capture = make(RemoteVideoKind::plain, 1);
        frameWith(*capture, {0, 1, 0, {}}, {record(1, 0, {0, 0, 64, 64}, {0, 0, 64, 48})});
        EXPECT_EQ(detector.cardsPainted() > before, c.card);
        // When the card is shown no cut is made, and the capture reports 1 x 1 instead of the 64 x
        // 48 of the content.
        EXPECT_EQ(capture->textureSize(), (c.card ? Vec2i{1, 1} : Vec2i{64, 48}));
    }
    // The detector is a local variable while source_ belongs to the fixture and lives longer, so
    // the pointer is cleared before it would dangle.
    source_.detector = nullptr;
}

}  // namespace
}  // namespace Mirn
