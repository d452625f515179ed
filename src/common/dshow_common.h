#pragma once
// What the DirectShow source and its panel need to know about local capture devices: the list of
// video-input devices (friendly name and device path), the device found again by its stored path
// or, when it moved, by its unique name, the display names of media subtypes, and the engine's
// device list service that rescans on its own thread ("Dshow device discover").
//
// The devices come from the platform's capture-device backend (Video4Linux2 here); the service
// and the functions take the backend so that tests can hand them devices of their own.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture_devices.h"

namespace Mirn {

struct DshowDeviceInfo {
    std::string name;  // friendly name; empty when the device has none
    std::string path;  // device path; empty when the device has none
};

// The video-input devices, sorted by name (byte order). Unless showAll, devices whose name begins
// with "Decklink", "NewTek NDI" or "Point Grey" are left out: those have better sources. Any thread.
std::vector<DshowDeviceInfo> get_dshow_device_info(bool showAll, Platform::CaptureDeviceBackend& backend);

// When devicePath is not empty: whether the device's path equals it; else whether its name
// equals deviceName (exact byte comparisons).
bool dshow_device_matches(const std::string& devicePath, const std::string& deviceName, const DshowDeviceInfo& device);

// Opens the device with the stored path (or, with no path, the stored name). When no device has
// the path but exactly one has the name, that one is opened and its path written to devicePath
// (a camera plugged into another port). Null when no device fits or it does not open (logged),
// with the reason in `why` when given ("no such device", or the device's own error).
std::unique_ptr<Platform::CaptureDevice> create_dshow_device(std::string& devicePath, const std::string& deviceName,
                                                             Platform::CaptureDeviceBackend& backend,
                                                             std::string* why = nullptr);

// "YUY2", "RGB24", "Motion Jpeg", "D3DFMT_X8R8G8B8", ...; "Unknown" (with an error logged) for a
// subtype it does not name.
const char* subtype_guid_to_string(const Platform::Guid& subtype);

// The engine's list of video-input devices. create/destroy on the engine's thread; devices and
// rescan from any thread.
class DshowDeviceList {
public:
    struct New {
        // Fills the list once, at once, with the families above hidden. Empty only without memory.
        static DshowDeviceList create(Platform::CaptureDeviceBackend& backend = Platform::system_capture_device_backend());
    };

    DshowDeviceList();
    ~DshowDeviceList();  // stops and joins the discover thread
    DshowDeviceList(DshowDeviceList&&) noexcept;
    DshowDeviceList& operator=(DshowDeviceList&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // A copy of the last scan's list.
    std::vector<DshowDeviceInfo> devices() const;
    // Asks the discover thread (started on the first call) for a scan with this filter setting,
    // which stays in force for later scans. Picked up within 50 ms; at most one scan per 300 ms.
    void rescan(bool showAll);
    // The backend the devices come from (the sources open their device through it).
    Platform::CaptureDeviceBackend& backend() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
