#include "modules/gstreamer/gstreamer_init.h"

#include <gst/gst.h>

#include <mutex>

#include "common/ffmpeg/ffmpeg_log_callback.h"
#include "modules/gstreamer/mirn_video_sink.h"
#include "utils/log.h"

namespace Mirn {

namespace {
// Loads GStreamer's libav plug-in now (about 70 ms), so that it sets its FFmpeg log callback
// before ours is set again, never later, when a pipeline first needs one of its elements.
void load_libav_plugin() {
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "libav");
    if (plugin == nullptr) return;  // not installed: nothing replaces our callback
    if (GstPlugin* loaded = gst_plugin_load(plugin)) {
        gst_object_unref(loaded);
    } else {
        MIRN_LOG_WARN("GStreamer's libav plug-in could not be loaded: its elements will not be available");
    }
    gst_object_unref(plugin);
}
}  // namespace

bool init_gstreamer() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            MIRN_LOG_ERROR("GStreamer could not be initialised: %s", error != nullptr ? error->message : "unknown");
            g_clear_error(&error);
            return;
        }
        load_libav_plugin();
        restore_ffmpeg_log_callback();
        ready = register_mirn_video_sink();
    });
    return ready;
}

}  // namespace Mirn
