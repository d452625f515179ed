/*
 * Looks through a device list for the first entry that fits both settings and, when none does,
 * writes the reason into the caller's string. Separately, it maps a capture format to the text of
 * its PixelFormat entry. Both functions work on their arguments alone and keep no state between
 * calls.
 */
#include "modules/video_capture/lucid_devices.h"

namespace Mirn {

int32_t lucid_find_device(const std::vector<LucidDeviceInfo>& devices, const std::string& serial,
                          const std::string& ip, std::string& message) {
    bool explained = false;
    for (size_t i = 0; i < devices.size(); ++i) {
        // With an empty device list the loop body never runs, so two empty settings then end in
        // the general not-found text below.
        if (serial.empty() && ip.empty()) {
            message = "Lucid camera IP and serial setting is empty";
            return -1;
        }
        const bool serialMatches = serial.empty() || serial == devices[i].serial;
        const bool ipMatches = ip.empty() || ip == devices[i].ip;
        if (serialMatches && ipMatches) return static_cast<int32_t>(i);
        // An empty setting matches any device, so it never makes a near miss: a search by serial
        // alone must not be refused because another camera is listed before it.
        if (serialMatches && !serial.empty()) {
            // The loop goes on after a near miss, because a later device may still match both
            // settings. When the search fails with several near misses, the last one in the list
            // decides the text.
            message = "Found Lucid Camera serial but has a different IP.";
            explained = true;
        } else if (ipMatches && !ip.empty()) {
            message = "Found Lucid Camera IP but has a different serial.";
            explained = true;
        }
    }
    if (!explained) message = "No camera was found with IP:" + ip + " and Serial: " + serial;
    return -1;
}

const char* lucid_pixel_format_name(VideoCaptureFormat format) {
    switch (format) {
        case VideoCaptureFormat::rgb: return "RGB8";
        case VideoCaptureFormat::bgr: return "BGR8";
        case VideoCaptureFormat::uyvy: return "YCbCr422_8_CbYCrY";
        case VideoCaptureFormat::raw: return "BayerRG8";
        case VideoCaptureFormat::mono8: return "Mono8";
        case VideoCaptureFormat::uyyvyy: return "YCbCr411_8_CbYYCrYY";
        default: return "BayerRG8";
    }
}

}  // namespace Mirn
