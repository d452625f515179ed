// GStreamer's libav plug-in sets FFmpeg's log callback for the process when it is loaded. The
// program's callback must stay the process's all the same: GStreamer's initialisation loads the
// plug-in and sets the program's callback again, so a pipeline with an avdec_* element that
// plays afterwards leaves FFmpeg's lines with the program. Its own suite: a process of its own,
// where nothing loaded the plug-in before.

#include <gtest/gtest.h>
#include <gst/gst.h>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstring>

#include "common/ffmpeg/ffmpeg_log_callback.h"
#include "modules/gstreamer/gstreamer_init.h"

namespace Mirn {
namespace {

std::atomic<int> g_probes{0};
void counting_log(void*, int, const char* format, va_list) {
    if (std::strcmp(format, "probe\n") == 0) ++g_probes;
}

// Plays `text` to its end; false when it does not parse or ends in an error.
bool play(const char* text) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(text, &error);
    if (error != nullptr) {
        ADD_FAILURE() << error->message;
        g_clear_error(&error);
        if (pipeline != nullptr) gst_object_unref(pipeline);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message != nullptr) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ended;
}

TEST(GstreamerFfmpegLog, TheProgramsCallbackOutlastsALibavElement) {
    set_ffmpeg_log_callback(&counting_log);
    ASSERT_TRUE(init_gstreamer());
    if (GstPlugin* libav = gst_registry_find_plugin(gst_registry_get(), "libav")) {
        gst_object_unref(libav);
    } else {
        GTEST_SKIP() << "GStreamer's libav plug-in (gstreamer1.0-libav) is not installed";
    }
    // A typed avdec_h264 (its plug-in loads now, unless it was loaded before).
    EXPECT_TRUE(play("videotestsrc num-buffers=5 ! video/x-raw,width=64,height=48 ! x264enc ! h264parse ! "
                     "avdec_h264 ! fakesink"));
    av_log(nullptr, AV_LOG_ERROR, "probe\n");
    EXPECT_EQ(g_probes.load(), 1) << "FFmpeg's lines went to another callback";
    av_log_set_callback(&av_log_default_callback);
}

}  // namespace
}  // namespace Mirn
