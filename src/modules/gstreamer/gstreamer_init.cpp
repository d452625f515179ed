#include "modules/gstreamer/gstreamer_init.h"

#include <gst/gst.h>

#include <mutex>

#include "modules/gstreamer/mirn_video_sink.h"
#include "utils/log.h"

namespace Mirn {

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
        ready = register_mirn_video_sink();
    });
    return ready;
}

}  // namespace Mirn
