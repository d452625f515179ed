// Video compositions on llvmpipe, composed from the captures of other compositions: sources land
// in their pixel rectangles in list order (the later one covers the earlier), copied, enlarged or
// reduced; without sources (or with only its own capture) the picture is the background colour;
// the background clear is skipped only when sources cover every pixel; the capture hands out the
// composed picture; a size beyond the GL limit is clamped with a warning; the capture answers only
// for stream 0.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "config/log_capture.h"
#include "entity/image/scene_kind_fixture.h"
#include "entity/video_composition/video_composition.h"
#include "generated_settings/entity_settings.h"
#include "modules/video_capture/video_capture_virtual_camera.h"
#include "scene/entity_register.h"

namespace Mirn {
namespace {

using TestUtil::near_colour;

class VideoCompositionRender : public TestUtil::SceneKindRender {
protected:
    // A composition of `size` without sources in `colour`, its capture registered by hand.
    VideoComposition& solid(Config::EntitySettings& record, Vec2i size, Vec4 colour) {
        record.type = Config::EntityType::video_composition;
        record.typeData.video_composition().composition_size_px = size;
        record.typeData.video_composition().clear_color = colour;
        owned_.push_back(std::make_unique<VideoComposition>(&engine_, &record));
        VideoComposition& c = *owned_.back();
        const VideoCaptureInfo info = c.describeVideoCaptures().at(0);
        engine_.entityRegister().registerCapture(info.captureId, info.imageTransfer);
        c.doUpdate(nullptr, nullptr);
        return c;
    }
    static Config::VideoCompositionSource source(const VideoComposition& from, Vec2i origin, Vec2i size) {
        Config::VideoCompositionSource s;
        s.video_src_uuid = from.getSettings()->typeData.video_composition().capture_uuid;
        s.origin_px = origin;
        s.size_px = size;
        return s;
    }
    // RGBA rows bottom-up of the texture.
    static std::vector<uint8_t> pixels(Texture texture) {
        EXPECT_EQ(texture.format(), TextureFormat::RGBA);
        std::vector<uint8_t> out(static_cast<size_t>(texture.width()) * texture.height() * 4);
        texture.download(out);
        return out;
    }

    std::vector<std::unique_ptr<VideoComposition>> owned_;
};

TEST_F(VideoCompositionRender, TheLaterSourceCoversTheEarlierAndTheRestIsBackground) {
    onRender([&] {
        Config::EntitySettings redRecord, blueRecord, record;
        VideoComposition& red = solid(redRecord, {64, 64}, Vec4{1, 0, 0, 1});
        VideoComposition& blue = solid(blueRecord, {64, 64}, Vec4{0, 0, 1, 1});
        Config::VideoCompositionSettings& s = record.typeData.video_composition();
        s.sources = {source(red, {0, 0}, {64, 64}), source(blue, {32, 0}, {64, 64})};
        VideoComposition& composed = solid(record, {128, 64}, Vec4{0, 1, 0, 1});
        std::vector<uint8_t> px = pixels(composed.outputTexture());
        auto colour_at = [&](int32_t x) { return &px[(static_cast<size_t>(32) * 128 + x) * 4]; };
        EXPECT_TRUE(near_colour(colour_at(10), 255, 0, 0));
        EXPECT_TRUE(near_colour(colour_at(40), 0, 0, 255));  // the later source over the earlier
        EXPECT_TRUE(near_colour(colour_at(90), 0, 0, 255));
        EXPECT_TRUE(near_colour(colour_at(100), 0, 255, 0));

        std::swap(s.sources[0], s.sources[1]);  // "Move down in list" on the first
        composed.doUpdate(nullptr, nullptr);
        px = pixels(composed.outputTexture());
        EXPECT_TRUE(near_colour(colour_at(40), 255, 0, 0));
        EXPECT_TRUE(near_colour(colour_at(70), 0, 0, 255));

        // The capture hands out the composed picture as its stream 0.
        const Texture shared = engine_.entityRegister().getVideoCaptureShared(s.capture_uuid);
        EXPECT_EQ(shared.handle(), composed.outputTexture().handle());
        EXPECT_EQ(composed.getVideoCaptureByStreamId(0), composed.capture());
        EXPECT_NE(composed.capture(), nullptr);
        EXPECT_EQ(composed.getVideoCaptureByStreamId(1), nullptr);
        ASSERT_EQ(composed.getStreams().size(), 1u);
        EXPECT_EQ(composed.getStreams()[0]->typeData.video.capture.impl,
                  Config::PanoramaVideoStreamCaptureVideoType::video_composition);
        owned_.clear();
    });
}

TEST_F(VideoCompositionRender, CoveringSourcesReplaceTheBackgroundAndEnlargedOnesAreScaled) {
    onRender([&] {
        Config::EntitySettings redRecord, blueRecord, record;
        VideoComposition& red = solid(redRecord, {16, 16}, Vec4{1, 0, 0, 1});
        VideoComposition& blue = solid(blueRecord, {16, 16}, Vec4{0, 0, 1, 1});
        Config::VideoCompositionSettings& s = record.typeData.video_composition();
        // Red enlarged to the left half, blue copied 1:1 and then enlarged over the right half.
        s.sources = {source(red, {0, 0}, {32, 32}), source(blue, {32, 0}, {32, 32})};
        VideoComposition& composed = solid(record, {64, 32}, Vec4{0, 1, 0, 1});
        std::vector<uint8_t> px = pixels(composed.outputTexture());
        for (int32_t x : {0, 31}) EXPECT_TRUE(near_colour(&px[(static_cast<size_t>(16) * 64 + x) * 4], 255, 0, 0)) << x;
        for (int32_t x : {32, 63}) EXPECT_TRUE(near_colour(&px[(static_cast<size_t>(16) * 64 + x) * 4], 0, 0, 255)) << x;
        // Reduced (drawn through the source's mipmaps) and leaving a gap: the background shows again.
        s.sources[1].size_px = Vec2i{8, 8};
        composed.doUpdate(nullptr, nullptr);
        px = pixels(composed.outputTexture());
        EXPECT_TRUE(near_colour(&px[(static_cast<size_t>(4) * 64 + 36) * 4], 0, 0, 255));
        EXPECT_TRUE(near_colour(&px[(static_cast<size_t>(16) * 64 + 50) * 4], 0, 255, 0));
        owned_.clear();
    });
}

TEST_F(VideoCompositionRender, NoSourcesGiveTheClearColourAndUnknownSourcesAreSkipped) {
    onRender([&] {
        Config::EntitySettings record;
        Config::VideoCompositionSource unknown;
        unknown.video_src_uuid = Uuid::generate();
        record.typeData.video_composition().sources = {unknown};
        VideoComposition& c = solid(record, {40, 30}, Vec4{1, 0, 1, 1});
        ASSERT_EQ(c.outputTexture().size(), (Vec2i{40, 30}));
        const std::vector<uint8_t> px = pixels(c.outputTexture());
        for (size_t i = 0; i < px.size(); i += 4) ASSERT_TRUE(near_colour(&px[i], 255, 0, 255)) << i / 4;

        // Its own capture as a source is skipped (it cannot read what it draws into).
        Config::VideoCompositionSource self;
        self.video_src_uuid = record.typeData.video_composition().capture_uuid;
        self.size_px = Vec2i{40, 30};
        record.typeData.video_composition().sources = {self};
        c.doUpdate(nullptr, nullptr);
        c.doUpdate(nullptr, nullptr);
        const std::vector<uint8_t> again = pixels(c.outputTexture());
        for (size_t i = 0; i < again.size(); i += 4) ASSERT_TRUE(near_colour(&again[i], 255, 0, 255)) << i / 4;

        // A new resolution replaces the picture on the next update.
        record.typeData.video_composition().composition_size_px = Vec2i{20, 10};
        c.doUpdate(nullptr, nullptr);
        EXPECT_EQ(c.outputTexture().size(), (Vec2i{20, 10}));
        owned_.clear();
    });
}

TEST_F(VideoCompositionRender, MipmapLevelsAreBuiltWhenAConsumerTakesTheNewPicture) {
    onRender([&] {
        // Level 1 of a 64 x 64 RGBA picture, read straight from GL (no hand-out involved).
        const auto level_one = [](const Texture& t) {
            std::vector<uint8_t> out(32 * 32 * 4);
            glGetTextureImage(t.id(), 1, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.size()), out.data());
            return out;
        };
        Config::EntitySettings sourceRecord, record;
        VideoComposition& source = solid(sourceRecord, {64, 64}, Vec4{1, 0, 0, 1});
        const Uuid sourceId = sourceRecord.typeData.video_composition().capture_uuid;
        EntityRegister& entities = engine_.entityRegister();
        ASSERT_TRUE(near_colour(level_one(entities.getVideoCaptureShared(sourceId)).data(), 255, 0, 0));

        // A new picture that no consumer has taken yet keeps the levels of the previous one.
        sourceRecord.typeData.video_composition().clear_color = Vec4{0, 0, 1, 1};
        source.doUpdate(nullptr, nullptr);
        EXPECT_TRUE(near_colour(level_one(source.outputTexture()).data(), 255, 0, 0));
        EXPECT_TRUE(near_colour(pixels(source.outputTexture()).data(), 0, 0, 255));

        // A consumer that draws it reduced (a composition shrinking it to a quarter) sees the new
        // picture through fresh levels, and so does every later taker of the same picture.
        record.typeData.video_composition().sources = {this->source(source, {0, 0}, {16, 16})};
        VideoComposition& reduced = solid(record, {16, 16}, Vec4{0, 1, 0, 1});
        const std::vector<uint8_t> px = pixels(reduced.outputTexture());
        for (size_t i = 0; i < px.size(); i += 4) ASSERT_TRUE(near_colour(&px[i], 0, 0, 255)) << i / 4;
        const std::vector<uint8_t> level = level_one(source.capture()->picture());
        for (size_t i = 0; i < level.size(); i += 4) ASSERT_TRUE(near_colour(&level[i], 0, 0, 255)) << i / 4;
        owned_.clear();
    });
}

TEST(CompositionCoverage, TheBackgroundIsSkippedOnlyWhenTheRectanglesCoverEveryPixel) {
    struct Case {
        std::vector<Vec4i> rects;
        bool covers;
    };
    const Vec2i size{100, 50};
    const Case cases[] = {
        {{}, false},
        {{{0, 0, 100, 50}}, true},
        {{{-10, -10, 200, 100}}, true},                                       // beyond the edges
        {{{0, 0, 50, 50}, {50, 0, 50, 50}}, true},                            // side by side
        {{{0, 0, 50, 50}, {51, 0, 49, 50}}, false},                           // a one-pixel gap
        {{{0, 0, 50, 25}, {50, 0, 50, 25}, {0, 25, 50, 25}, {50, 25, 50, 25}}, true},
        {{{0, 0, 50, 25}, {50, 0, 50, 25}, {0, 25, 50, 25}}, false},          // a quadrant missing
        {{{0, 0, 100, 49}}, false},
        {{{200, 0, 100, 50}}, false},                                         // outside only
    };
    for (const Case& c : cases) EXPECT_EQ(composition_rects_cover(c.rects, size), c.covers) << c.rects.size();
}

TEST_F(VideoCompositionRender, ASizeBeyondTheGlLimitIsClampedWithAWarning) {
    onRender([&] {
        TestUtil::LogCapture log;
        Config::EntitySettings record;
        const int32_t limit = get_max_texture_size();
        VideoComposition& c = solid(record, {limit + 1000, 0}, Vec4{0, 0, 0, 1});
        EXPECT_EQ(record.typeData.video_composition().composition_size_px, (Vec2i{limit, 1}));
        EXPECT_EQ(c.outputTexture().size(), (Vec2i{limit, 1}));
        EXPECT_TRUE(log.has("clamped", "warn")) << log.dump();
        owned_.clear();
    });
}

}  // namespace
}  // namespace Mirn
