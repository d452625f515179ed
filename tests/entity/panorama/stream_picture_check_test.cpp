// The check that says why a stream's picture cannot be drawn: only of a picture that should be
// there. A source that has not delivered its first picture yet is still opening until its open
// timeout has passed; a stopped source is not waited for; a delivered picture that cannot be
// drawn is said at once. Each reason once, as a warning.

#include <gtest/gtest.h>

#include <vector>

#include "entity/panorama/stream_picture.h"
#include "entity/panorama/stream_picture_check.h"
#include "graphics/log_capture.h"

namespace Mirn {
namespace {

constexpr const char* kSaid = "2D video: the picture of stream 1 cannot be drawn";

TEST(StreamPictureCheck, SaysItOnlyOfAPictureThatShouldBeThere) {
    struct Case {
        const char* what;
        bool delivered;
        double timeout;
        std::vector<double> checkedAt;  // seconds
        int said;
        const char* reason;
    };
    for (const Case& c : std::vector<Case>{
             {"opening within its timeout", false, 5.0, {100.0, 101.0, 104.9}, 0, ""},
             {"nothing within its timeout", false, 5.0, {100.0, 103.0, 105.2, 106.0, 200.0}, 1,
              "its source delivered no picture within 5.0 s (there is no texture)"},
             {"stopped", false, -1.0, {100.0, 200.0}, 0, ""},
             {"delivered", true, 5.0, {100.0, 100.1, 300.0}, 1, "there is no texture"},
         }) {
        SCOPED_TRACE(c.what);
        TestUtil::CountingLogCapture log;
        StreamPictureCheck check;
        StreamPicture picture;
        picture.streamId = 1;  // an empty texture: nothing to draw
        picture.delivered = c.delivered;
        picture.firstPictureTimeoutSeconds = c.timeout;
        for (double at : c.checkedAt) check.check(picture, "2D video", at);
        EXPECT_EQ(log.count(kSaid), c.said) << log.all();
        EXPECT_EQ(log.countWarnings(kSaid), c.said) << log.all();
        if (c.said > 0) {
            EXPECT_EQ(log.count(c.reason), 1) << log.all();
        }
    }
}

}  // namespace
}  // namespace Mirn
