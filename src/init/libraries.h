#pragma once
// Process-wide start-up and end of the outside libraries, before the engine makes its services
// and after it destroyed them: the C library's random seed, FFmpeg's log routing (avcodec_log),
// the camera SDKs' log configuration and GLFW with its error routing. (The media libraries start with the capture services that
// use them.) Main thread, once per process.

#include <cstdint>
#include <string>

namespace Mirn {
namespace Config {
struct MirnSettings;
}

// False when GLFW cannot start (logged "Failed to initialize GLFW" with the display it tried:
// DISPLAY's value, or that it is unset); the caller ends the program then, with a failure status.
bool init_libraries(const Config::MirnSettings& settings, bool headless);
void deinit_libraries(bool headless);

// Whether a GLFW error reaches the log: not the cursor-unavailable (0x1000B) and platform
// (0x10008) errors, nor texts containing "Failed to convert".
bool glfw_error_is_logged(int32_t code, const char* text);
// Logs "GLFWERROR(%d): %s" for the errors that glfw_error_is_logged lets through.
void glfw_error_callback(int code, const char* text);

// "<data folder>/spinnaker_log_settings.txt": written with the four log4cpp lines that limit
// the GenICam camera SDKs to errors when missing (an existing file, even empty, is the user's);
// GENICAM_LOG_CONFIG_V3_0 names it in every case. Returns the path.
std::string ensure_camera_sdk_log_settings();

// The NVIDIA driver profile needs the vendor's driver interface, which this platform does not
// have: nothing is done.
void ensure_nvidia_driver_profile(const std::string& executablePath, const std::string& applicationName);

}  // namespace Mirn
