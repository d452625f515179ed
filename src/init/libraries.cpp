#include "init/libraries.h"

#include <GLFW/glfw3.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdlib>
#include <cstring>

#include "common/ffmpeg/ffmpeg_log_callback.h"
#include "init/avcodec_log.h"
#include "platform/file_owner.h"
#include "platform/x_display_loss.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/path.h"

// Xlib's macros (None, Bool, Status) last; a source that includes Xlib compiles on its own.
#define GLFW_EXPOSE_NATIVE_X11
#include <X11/Xlib.h>
#include <GLFW/glfw3native.h>

namespace Mirn {

namespace {
constexpr int32_t kGlfwCursorUnavailable = 0x1000B;
constexpr int32_t kGlfwPlatformError = 0x10008;

constexpr const char* kCameraSdkLogSettings =
    "log4j.rootCategory=ERROR, Console\n"
    "log4cpp.appender.Console=org.apache.log4j.ConsoleAppender\n"
    "log4cpp.appender.Console.layout=org.apache.log4j.PatternLayout\n"
    "log4cpp.appender.Console.layout.ConversionPattern==>LOG %x: %c : %m%n\n";
}  // namespace

bool glfw_error_is_logged(int32_t code, const char* text) {
    if (code == kGlfwCursorUnavailable || code == kGlfwPlatformError) return false;
    return text == nullptr || std::strstr(text, "Failed to convert") == nullptr;
}

void glfw_error_callback(int code, const char* text) {
    if (glfw_error_is_logged(code, text)) MIRN_LOG_ERROR("GLFWERROR(%d): %s", code, text ? text : "");
}

std::string ensure_camera_sdk_log_settings() {
    const std::string path = app_data_dir() + "spinnaker_log_settings.txt";
    if (!file_exists(path) && Platform::make_private_file(path)) {
        write_entire_file(path.c_str(), std::string(kCameraSdkLogSettings));
    }
    Platform::make_private_file(path);  // one an earlier start made under umask 0000
    setenv("GENICAM_LOG_CONFIG_V3_0", path.c_str(), 1);
    return path;
}

bool init_libraries(const Config::MirnSettings& /*settings*/, bool headless) {
    std::srand(MIRN_CAST(uint32_t, time_now_ns() % 4294967295ull));
    av_log_set_level(AV_LOG_WARNING);
    set_ffmpeg_log_callback(&avcodec_log);
    ensure_camera_sdk_log_settings();
    if (!headless) {
        glfwSetErrorCallback(&glfw_error_callback);
        if (glfwInit() == GLFW_FALSE) {
            // The display the window library tried: what an operator checks first.
            const char* display = std::getenv("DISPLAY");
            if (display == nullptr) {
                MIRN_LOG_ERROR("Failed to initialize GLFW: DISPLAY is not set, so there is no display to open");
            } else {
                MIRN_LOG_ERROR("Failed to initialize GLFW: the display \"%s\" (DISPLAY) could not be opened", display);
            }
            return false;
        }
        // The window's connection, shared by the event pump and the render thread's swaps: its
        // loss ends the station in order (x_display_loss.h).
        Platform::survive_x_display_loss(glfwGetX11Display());
    }
    return true;
}

void deinit_libraries(bool headless) {
    if (!headless) {
        glfwSetErrorCallback(nullptr);
        glfwTerminate();
    }
}

void ensure_nvidia_driver_profile(const std::string& /*executablePath*/, const std::string& /*applicationName*/) {}

}  // namespace Mirn
