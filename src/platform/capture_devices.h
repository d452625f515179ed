#pragma once
// Local video-capture devices (web cameras, USB and PCIe capture cards) as the DirectShow source
// and its device list see them: a list of devices with names and stable paths, and an opened
// device that lists its capabilities (size, media subtype, frame-interval range), takes one of
// them and delivers raw samples to a callback on its own streaming thread.
//
// The program was designed around DirectShow; here the system's devices are Video4Linux2 ones
// (system_capture_device_backend): /dev/video* capture nodes named by their card name, with the
// stable path from /dev/v4l/by-id when there is one, and the media subtypes mapped one to one to
// V4L2 pixel codes. Tests hand the users of this interface a backend of their own.
//
// This layer does not log: failures come back as results (with a reason where there is one).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Mirn::Platform {

// A DirectShow media-subtype GUID, in its four parts.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const Guid&) const = default;
};

// The GUID of the FOURCC form {XXXXXXXX-0000-0010-8000-00aa00389b71} for a four-character code
// ("YUY2" is 0x32595559: the characters little-endian).
Guid fourcc_guid(uint32_t fourcc);
constexpr uint32_t make_fourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
// MEDIASUBTYPE_RGB24 {e436eb7d-524f-11ce-9f53-0020af0ba770}: packed B, G, R.
Guid rgb24_subtype_guid();

struct CaptureDeviceEntry {
    std::string name;  // the friendly name (V4L2: the card name)
    std::string path;  // the device path (V4L2: /dev/v4l/by-id/... when there is one, else /dev/videoN)
};

// How a capability describes its format: a video-info block (with frame intervals) or the UVC
// H.264 block (size only; its intervals are all 0).
enum class CaptureFormatBlock : int32_t { videoInfo = 0, videoInfo2 = 1, uvcH264 = 2 };

struct CaptureDeviceCapability {
    int32_t width = 0;
    int32_t height = 0;
    Guid subtype;
    CaptureFormatBlock block = CaptureFormatBlock::videoInfo;
    int64_t minInterval = 0;      // 100-ns units (the fastest rate)
    int64_t maxInterval = 0;      // 100-ns units (the slowest rate)
    int64_t defaultInterval = 0;  // the format's own average time per frame
};

// One opened device. Owner's thread except the sample callback, which the device calls on its
// streaming thread. Destroying it stops streaming first.
class CaptureDevice {
public:
    using SampleCallback = std::function<void(const uint8_t* data, int64_t length)>;

    virtual ~CaptureDevice() = default;
    // The capabilities in the device's own order (false with a reason when it cannot list them).
    virtual bool capabilities(std::vector<CaptureDeviceCapability>& out, std::string& error) = 0;
    // Takes capability `index` of that list at a frame interval (100 ns; 0: the device's choice).
    virtual bool setFormat(int32_t index, int64_t avgTimePerFrame, std::string& error) = 0;
    // Starts delivering samples (`preview`: the preview pin where a device has one).
    virtual bool start(bool preview, SampleCallback callback, std::string& error) = 0;
    // Stops delivering; no callback runs after it returns.
    virtual void stop() = 0;
    // True once after the device went away (unplugged) while streaming.
    virtual bool takeDeviceLost() = 0;
    // Whether RGB24 samples hold their rows bottom-up (DirectShow's bitmaps) instead of top-down.
    virtual bool rgbBottomUp() const = 0;
};

class CaptureDeviceBackend {
public:
    virtual ~CaptureDeviceBackend() = default;
    // The video-input devices in the system's order. Any thread.
    virtual std::vector<CaptureDeviceEntry> enumerate() = 0;
    // Opens the device at a path from enumerate(); null with a reason when it cannot.
    virtual std::unique_ptr<CaptureDevice> open(const std::string& path, std::string& error) = 0;
};

// The system's devices (Video4Linux2). Lives for the process.
CaptureDeviceBackend& system_capture_device_backend();

}  // namespace Mirn::Platform
