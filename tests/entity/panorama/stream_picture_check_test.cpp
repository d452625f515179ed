// The check that says why a stream's picture cannot be drawn: only of a picture that should be
// there. A source that has not delivered its first picture yet is still opening until its open
// timeout has passed; a stopped source is not waited for; a delivered picture that cannot be
// drawn is said at once. A source that delivers nothing is said whatever stands in for its
// picture: nothing, or a texture GL draws (the black one a decoder shows before its first
// picture). Each reason once, as a warning.

#include <gtest/gtest.h>

#include <vector>

#include "entity/panorama/stream_picture.h"
#include "entity/panorama/stream_picture_check.h"
#include "graphics/log_capture.h"
#include "graphics/texture/texture.h"
#include "support/gl_test_context.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

constexpr const char* kSaid = "2D video: the picture of stream 1 cannot be drawn";

TEST(StreamPictureCheck, SaysItOnlyOfAPictureThatShouldBeThere) {
    if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
    TestUtil::GlTestContext gl(16, 16);
    if (!gl.ok()) GTEST_SKIP() << gl.error();
    // What a decoder transfer offers before its first picture: a 1 x 1 black texture.
    Texture standIn = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                      TextureWrap::ClampToEdge);
    standIn.upload(std::vector<uint8_t>{0, 0, 0, 255});
    ASSERT_EQ(texture_sampling_problem(standIn), "");
    struct Case {
        const char* what;
        bool drawable;  // the stand-in, else no texture at all
        bool delivered;
        double timeout;
        std::vector<double> checkedAt;  // seconds
        int said;
        const char* line;  // the whole reason, to the end of the line
    };
    for (const Case& c : std::vector<Case>{
             {"opening within its timeout", false, false, 5.0, {100.0, 101.0, 104.9}, 0, ""},
             {"nothing within its timeout", false, false, 5.0, {100.0, 103.0, 105.2, 106.0, 200.0}, 1,
              "cannot be drawn: its source delivered no picture within 5.0 s (there is no texture)"},
             {"a stand-in opening within its timeout", true, false, 5.0, {100.0, 101.0, 104.9}, 0, ""},
             {"a stand-in and nothing within its timeout", true, false, 5.0, {100.0, 103.0, 105.2, 106.0, 200.0}, 1,
              "cannot be drawn: its source delivered no picture within 5.0 s"},
             {"stopped", false, false, -1.0, {100.0, 200.0}, 0, ""},
             {"a stand-in, stopped", true, false, -1.0, {100.0, 200.0}, 0, ""},
             {"delivered", false, true, 5.0, {100.0, 100.1, 300.0}, 1, "cannot be drawn (it shows black): there is no texture"},
             {"delivered and drawable", true, true, 5.0, {100.0, 100.1, 300.0}, 0, ""},
         }) {
        SCOPED_TRACE(c.what);
        TestUtil::CountingLogCapture log;
        StreamPictureCheck check;
        StreamPicture picture;
        picture.streamId = 1;
        if (c.drawable) picture.texture = standIn;
        picture.delivered = c.delivered;
        picture.firstPictureTimeoutSeconds = c.timeout;
        for (double at : c.checkedAt) check.check(picture, "2D video", at);
        EXPECT_EQ(log.count(kSaid), c.said) << log.all();
        EXPECT_EQ(log.countWarnings(kSaid), c.said) << log.all();
        if (c.said > 0) {
            EXPECT_EQ(log.count(c.line), 1) << log.all();
            EXPECT_NE(log.all().find(std::string(c.line) + "\n"), std::string::npos) << log.all();
        }
    }
}

// A source that showed its picture and then rebuilt its transfer (new caps, a new decoder) has
// nothing in the new one for a while: that is not "no picture". A stop and a start that then
// deliver nothing are said again.
TEST(StreamPictureCheck, ASourceThatShowedItsPictureIsNotSaidToHaveDeliveredNone) {
    if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
    TestUtil::GlTestContext gl(16, 16);
    if (!gl.ok()) GTEST_SKIP() << gl.error();
    Texture texture = Texture::create({2, 2}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                      TextureWrap::ClampToEdge);
    texture.upload(std::vector<uint8_t>(16, 255));
    TestUtil::CountingLogCapture log;
    StreamPictureCheck check;
    StreamPicture picture;
    picture.streamId = 1;
    picture.texture = texture;
    picture.firstPictureTimeoutSeconds = 5.0;
    picture.delivered = true;
    check.check(picture, "2D video", 100.0);
    picture.delivered = false;  // the rebuilt transfer
    for (double at : {100.5, 103.0, 106.0, 120.0}) check.check(picture, "2D video", at);
    EXPECT_EQ(log.count("delivered no picture"), 0) << log.all();
    picture.firstPictureTimeoutSeconds = -1.0;  // stopped
    check.check(picture, "2D video", 121.0);
    picture.firstPictureTimeoutSeconds = 5.0;  // started again, and nothing comes
    for (double at : {122.0, 126.0, 128.0}) check.check(picture, "2D video", at);
    EXPECT_EQ(log.countWarnings("delivered no picture within 5.0 s"), 1) << log.all();
}

}  // namespace
}  // namespace Mirn
