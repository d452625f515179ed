#pragma once
// The Arena camera list of the Lucid source: one entry per device the Arena system found
// (Mirn::LucidDeviceInfo), how the source picks its camera from it by serial number and IP address
// (lucid_find_device) and the GenICam "PixelFormat" entry of a capture format
// (lucid_pixel_format_name). Filling the list through the SDK is lucid_enumerate_devices in
// video_capture_lucid.h.
//
// Plain functions on plain data: any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "types/frame/video_capture_format.h"

namespace Mirn {

struct LucidDeviceInfo {
    std::string serial;
    std::string model;
    std::string ip;
    int32_t width = 0;  // 0: not read
    int32_t height = 0;
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
};

// The index of the first device whose serial and IP match the settings (an empty setting matches
// any), or -1. `message` explains a failed search (a device matching only the one given setting of
// the two, nothing found, both settings empty); a successful search leaves it as it was.
int32_t lucid_find_device(const std::vector<LucidDeviceInfo>& devices, const std::string& serial,
                          const std::string& ip, std::string& message);

// "RGB8", "BGR8", "YCbCr422_8_CbYCrY", "BayerRG8", "Mono8", "YCbCr411_8_CbYYCrYY"; formats
// without a name of their own ask for "BayerRG8".
const char* lucid_pixel_format_name(VideoCaptureFormat format);

}  // namespace Mirn
