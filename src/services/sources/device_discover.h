#pragma once
// Mirn::DeviceDiscover: the engine service that keeps the lists of machine-vision cameras fresh
// on demand. Callers register interest each frame they need fresh lists; a thread "Device
// discover" (started by the first interest) runs the asked-for discoveries every 100 ms and
// publishes the results: GigE Vision cameras (all, and those no capture claimed) and the cameras
// of the Spinnaker wrapper. Captures claim GigE cameras through it.
//
// Threads: every call on the render thread (captures, panels, plug-in host functions); the
// discoveries on the "Device discover" thread. Lock order: GigE discovery before GigE lists,
// Spinnaker discovery before Spinnaker list; the interest lock alone. Readers of the lists take
// only the list's lock.
// The trap: interest lasts one pass. A caller that stops renewing it gets stale lists, by design:
// discovery costs network traffic.

#include <memory>
#include <vector>

#include "services/sources/gig_e_discover.h"

namespace Mirn {

class DeviceDiscover {
public:
    enum class Interest : int32_t { GigE = 0, Spinnaker = 1, SpinnakerInterfaces = 2 };

    struct New {
        // spinnaker: the wrapper's table, or null when the library is not loaded.
        static DeviceDiscover create(const SpinnakerInterface* spinnaker);
    };

    DeviceDiscover();
    ~DeviceDiscover();  // stops and joins the thread, then closes the discovery ports
    DeviceDiscover(DeviceDiscover&&) noexcept;
    DeviceDiscover& operator=(DeviceDiscover&&) noexcept;
    DeviceDiscover(const DeviceDiscover&) = delete;
    DeviceDiscover& operator=(const DeviceDiscover&) = delete;
    explicit operator bool() const { return impl_ != nullptr; }

    void updateInterest(Interest kind);
    // notInUse: only the cameras no capture claimed; else all discovered cameras.
    std::vector<GigECameraInfo> gigEDeviceList(bool notInUse);
    // Claims the camera; empty when no GigE interest was ever registered.
    GigECameraRegistration gigEDiscover(const GigECameraInfo& camera);
    std::vector<SpinnakerCameraInfo> spinnakerCameraList();
    // Passes run since creation (for tests and the statistics).
    int64_t passCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
