#pragma once
// Mirn::NdiDeviceList: the NDI sources visible on the network, for the NDI source's picker. A
// detection thread ("NDI device discover") scans only when asked (start), so drawing a panel
// never waits: the panel asks for a scan and shows the list as it was last filled. The NDI
// runtime is loaded while the program runs; without it the list stays empty (said once in the
// log) and start does nothing.
//
// Threads: create/destroy on the thread that owns the engine; devices and start from any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Mirn {

struct NdiDevice {
    std::string name;  // the source name as NDI reports it
    std::string url;   // its URL address
};

// The NDI runtime's C types that the finder uses (its published ABI).
struct NdiFindCreate {
    bool show_local_sources = true;
    const char* p_groups = nullptr;
    const char* p_extra_ips = nullptr;
};
struct NdiSource {
    const char* p_ndi_name;
    const char* p_url_address;
};

// The runtime's finder functions.
struct NdiFinderApi {
    void* (*findCreateV2)(const NdiFindCreate* settings) = nullptr;
    bool (*findWaitForSources)(void* finder, uint32_t timeoutMs) = nullptr;
    const NdiSource* (*findGetCurrentSources)(void* finder, uint32_t* count) = nullptr;
    void (*findDestroy)(void* finder) = nullptr;
};

// The installed runtime's finder (libndi.so.6, libndi.so.5 or libndi.so, initialised), loaded on
// the first call; null when there is none (logged once). Any thread.
const NdiFinderApi* ndi_runtime_finder();

class NdiDeviceList {
public:
    struct New {
        // With the installed runtime (ndi_runtime_finder).
        static NdiDeviceList create();
        // With the given finder functions (null: no runtime); they outlive the list.
        static NdiDeviceList create(const NdiFinderApi* finder);
    };

    NdiDeviceList();
    ~NdiDeviceList();  // stops and joins the detection thread
    NdiDeviceList(NdiDeviceList&&) noexcept;
    NdiDeviceList& operator=(NdiDeviceList&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // A copy of the list as the last scan left it (empty before the first).
    std::vector<NdiDevice> devices() const;
    // Starts the detection thread when it is not running and asks for a scan (picked up within
    // 50 ms; after a scan the thread rests 300 ms).
    void start();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
