#pragma once
// Mirn::IdsDeviceList: the IDS uEye cameras attached to the machine, for the IDS source's picker
// and the plug-in host's camera listing. A detection thread ("IDS Device List") scans only when
// asked (start); readers get the list as the last scan left it. Without the uEye library (loaded
// while the program runs, absent here) the list stays empty (said once when it is created).
//
// Threads: create/destroy on the thread that owns the engine; devices and start from any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Mirn {

struct IdsInterface;

struct IdsDevice {
    int32_t cameraId = 0;  // user-definable
    int32_t deviceId = 0;  // the system's enumeration id
    int32_t sensorId = 0;
    bool inUse = false;    // opened by a program
    std::string serialNumber;
    std::string model;
    std::string fullModelName;
};

class IdsDeviceList {
public:
    struct New {
        // `ids`: the uEye functions (null without the library); they outlive the list.
        static IdsDeviceList create(const IdsInterface* ids);
    };

    IdsDeviceList();
    ~IdsDeviceList();  // stops and joins the detection thread
    IdsDeviceList(IdsDeviceList&&) noexcept;
    IdsDeviceList& operator=(IdsDeviceList&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    std::vector<IdsDevice> devices() const;
    // Starts the detection thread when it is not running and asks for a scan.
    void start();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
