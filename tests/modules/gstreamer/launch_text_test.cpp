// Values written into launch texts stay one property value whatever they hold, checked against
// GStreamer's own parser; secrets are masked in the logged form of a text.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <optional>

#include "common/gstreamer_common/gst_launch_text.h"
#include "modules/gstreamer/gstreamer_init.h"
#include "sink_test_support.h"

namespace Mirn {
namespace {

TEST(GstLaunchText, PlainValuesStandOthersAreQuotedOrRefused) {
    struct Case {
        std::string value;
        std::optional<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"127.0.0.1:7001", "127.0.0.1:7001"},
             {"srt://[::1]:7001", "srt://[::1]:7001"},
             {"rtsp://cam.local:554/live?x=1&y=2", "rtsp://cam.local:554/live?x=1&y=2"},
             {"#!::r=live,m=request", "\"#!::r=live,m=request\""},  // '!' is quoted
             {"secret", "secret"},
             {"", "\"\""},
             {"two words", "\"two words\""},
             {"x ! filesink location=/tmp/y", "\"x ! filesink location=/tmp/y\""},
             {"'single'", "\"'single'\""},
             {"a\"b", std::nullopt},
             {"back\\slash", std::nullopt},
             {"tab\there", std::nullopt},
             {"new\nline", std::nullopt},
             {std::string("nul\0byte", 8), std::nullopt},
         }) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(gst_launch_value(c.value), c.expected);
        EXPECT_EQ(gst_launch_value_writable(c.value), c.expected.has_value());
    }
    EXPECT_EQ(gst_launch_value("abc", /*quoted=*/true), "\"abc\"");
}

// Hostile values as a stream id and a passphrase: GStreamer reads back exactly the value, and the
// pipeline keeps its two elements.
TEST(GstLaunchText, GStreamerReadsBackTheExactValue) {
    ASSERT_TRUE(init_gstreamer());
    for (const std::string value : {"plain", "two words", "x ! fakesink name=injected", "' ! fakesink name=injected '",
                                    "'single'", "a=b c=d", "!", "#!::r=live,m=request", "{braces} (and) <more>",
                                    "semi;colon, comma"}) {
        SCOPED_TRACE(value);
        const std::optional<std::string> written = gst_launch_value(value);
        ASSERT_TRUE(written.has_value());
        GstElement* pipeline = TestUtil::parse_pipeline("srtsrc name=x streamid=" + *written + " passphrase=" +
                                                        *written + " ! fakesink");
        ASSERT_NE(pipeline, nullptr);
        EXPECT_EQ(GST_BIN_NUMCHILDREN(GST_BIN(pipeline)), 2);
        EXPECT_EQ(TestUtil::element_by_name(pipeline, "injected"), nullptr);
        gchar* read = nullptr;
        g_object_get(TestUtil::element_by_name(pipeline, "x"), "streamid", &read, nullptr);
        EXPECT_STREQ(read, value.c_str());
        g_free(read);
        gst_object_unref(pipeline);
    }
}

TEST(GstLaunchText, SecretsAreMasked) {
    struct Case {
        std::string text;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {"srtsrc uri=srt://a:1 pbkeylen=16 passphrase=hunter22 mode=caller",
              "srtsrc uri=srt://a:1 pbkeylen=16 passphrase=******** mode=caller"},
             {"srtsrc passphrase=\"with \\\" quote and blanks\" ! x", "srtsrc passphrase=******** ! x"},
             {"rtspsrc location=rtsp://h user-id=me user-pw=pw1 name=r", "rtspsrc location=rtsp://h user-id=me user-pw=******** name=r"},
             {"a passphrase = 'single quoted' b", "a passphrase = ******** b"},
             {"srtsrc passphrase=", "srtsrc passphrase=********"},
             {"nopassphrase=keep mypassphrase=keep", "nopassphrase=keep mypassphrase=keep"},
             {"passphrase=first user-pw=second", "passphrase=******** user-pw=********"},
             {"no secrets here", "no secrets here"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(gst_mask_launch_secrets(c.text), c.expected);
    }
}

}  // namespace
}  // namespace Mirn
