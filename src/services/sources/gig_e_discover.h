#pragma once
// Mirn::GigEDiscover finds the GigE Vision cameras reachable from this machine: one UDP port per
// network adapter broadcasts the GVCP discovery command, cameras' acknowledges are collected, and
// a camera stays listed until 3 s after its last answer. It also keeps the cameras that captures
// have claimed (Mirn::GigECameraRegistration), so that a camera in use is not offered again.
// Mirn::SpinnakerDiscover lists the cameras the Spinnaker wrapper library reports.
//
// Threads: discover runs on the device discovery thread; acknowledges arrive on the adapter
// ports' receive threads; registrations are made and released on the render thread. The list of
// cameras and the list of claimed cameras have a lock each; discover never holds both.
// The trap: registrations must not outlive the GigEDiscover that issued them.

#include <memory>
#include <string>
#include <vector>

#include "network/gvcp_wire.h"
#include "services/sources/spinnaker_interface.h"

namespace Mirn {

class GigECameraRegistration;

class GigEDiscover {
public:
    struct Result {
        std::vector<GigECameraInfo> notInUse;
        std::vector<GigECameraInfo> all;
    };
    struct New {
        static GigEDiscover create();
    };

    GigEDiscover();
    ~GigEDiscover();  // closes the adapter ports first
    GigEDiscover(GigEDiscover&&) noexcept;
    GigEDiscover& operator=(GigEDiscover&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // One pass: ports for new adapters, the broadcast on each, cameras silent for 3 s removed.
    // Acknowledges arrive asynchronously: a camera answering this pass is listed by a later one.
    Result discover();
    GigECameraRegistration registerCamera(const GigECameraInfo& camera);

    // An adapter port's receive callback (context: the adapter's address and the camera list).
    static bool onDiscoveryAck(void* context, const uint8_t* data, int32_t size, const char* senderAddress,
                               int32_t senderPort);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

class GigECameraRegistration {
public:
    GigECameraRegistration();
    ~GigECameraRegistration();
    GigECameraRegistration(GigECameraRegistration&&) noexcept;
    GigECameraRegistration& operator=(GigECameraRegistration&&) noexcept;
    explicit operator bool() const { return state_ != nullptr; }
    const GigECameraInfo& camera() const;  // only when not empty
    // Frees the camera: every claim of the same serial number goes.
    void unregister();

    struct State;

private:
    friend class GigEDiscover;
    std::unique_ptr<State> state_;
};

class SpinnakerDiscover {
public:
    struct New {
        static SpinnakerDiscover create(const SpinnakerInterface* spinnaker);  // empty for null
    };
    explicit operator bool() const { return spinnaker_ != nullptr; }
    std::vector<SpinnakerCameraInfo> discover(bool rescanInterfaces) const;

private:
    const SpinnakerInterface* spinnaker_ = nullptr;
};

}  // namespace Mirn
