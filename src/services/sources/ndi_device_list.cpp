/*
 * Finds NDI sources on a background thread and keeps the latest result for callers to copy. The
 * runtime's finder functions are resolved once per process; a list creates its finder instance
 * when detection begins, gathers each scan into a local list and then replaces the shared one
 * under the lock, so readers get a whole old or a whole new list. Without a usable runtime the
 * finder pointer is null and a start request is dropped.
 */
#include "services/sources/ndi_device_list.h"

#include "common/scan_thread.h"
#include "platform/dynamic_library.h"
#include "utils/log.h"
#include "utils/mutex.h"

namespace Mirn {

const NdiFinderApi* ndi_runtime_finder() {
    // The function-local static runs this once, even when several threads call first, and keeps a
    // null result too: a runtime installed later is not noticed until the program starts again.
    static const NdiFinderApi* finder = []() -> const NdiFinderApi* {
        std::string opened, error;
        void* library = Platform::load_first_library({"libndi.so.6", "libndi.so.5", "libndi.so"}, &opened, &error);
        if (library == nullptr) {
            MIRN_LOG_INFO("NDI runtime not installed (%s): no NDI sources are listed", error.c_str());
            return nullptr;
        }
        // Static because lists hold the returned pointer long after this initializer has ended.
        static NdiFinderApi api;
        auto initialize = reinterpret_cast<bool (*)()>(Platform::library_symbol(library, "NDIlib_initialize"));
        api.findCreateV2 = reinterpret_cast<decltype(api.findCreateV2)>(Platform::library_symbol(library, "NDIlib_find_create_v2"));
        api.findWaitForSources =
            reinterpret_cast<decltype(api.findWaitForSources)>(Platform::library_symbol(library, "NDIlib_find_wait_for_sources"));
        api.findGetCurrentSources = reinterpret_cast<decltype(api.findGetCurrentSources)>(
            Platform::library_symbol(library, "NDIlib_find_get_current_sources"));
        api.findDestroy = reinterpret_cast<decltype(api.findDestroy)>(Platform::library_symbol(library, "NDIlib_find_destroy"));
        if (initialize == nullptr || api.findCreateV2 == nullptr || api.findWaitForSources == nullptr ||
            api.findGetCurrentSources == nullptr || api.findDestroy == nullptr) {
            MIRN_LOG_ERROR("NDI runtime %s lacks the finder functions: no NDI sources are listed", opened.c_str());
            return nullptr;
        }
        if (!initialize()) {
            MIRN_LOG_ERROR("NDI runtime %s cannot run on this CPU: no NDI sources are listed", opened.c_str());
            return nullptr;
        }
        return &api;
    }();
    return finder;
}

struct NdiDeviceList::Impl {
    const NdiFinderApi* finder = nullptr;
    void* instance = nullptr;  // the finder, on the detection thread
    Mutex<std::vector<NdiDevice>> devices{"NdiDeviceList::devices"};
    // Declared last so that it is destroyed first: the hooks use finder, instance and devices,
    // which must exist until the thread has been joined.
    ScanThread detection{"NDI device discover", ScanThreadHooks{[this] { return begin(); }, [this] { return scan(); },
                                                                  [this] { finder->findDestroy(instance); }}};

    bool begin() {
        const NdiFindCreate settings;
        instance = finder->findCreateV2(&settings);
        if (instance == nullptr) MIRN_LOG_ERROR("Error in NDIlib_find_create_v2");
        return instance != nullptr;
    }

    // Waits up to 500 ms for sources, then the finder's list replaces ours whole.
    bool scan() {
        // The result is not needed: after a timeout the current list is still read, so sources
        // that have gone drop out.
        finder->findWaitForSources(instance, 500);
        uint32_t count = 0;
        const NdiSource* sources = finder->findGetCurrentSources(instance, &count);
        std::vector<NdiDevice> found;
        for (uint32_t i = 0; sources != nullptr && i < count; ++i) {
            // Copied into strings because the finder owns the text; a null name or address becomes
            // an empty string.
            found.push_back({sources[i].p_ndi_name != nullptr ? sources[i].p_ndi_name : "",
                             sources[i].p_url_address != nullptr ? sources[i].p_url_address : ""});
        }
        *devices.lock() = std::move(found);
        return true;
    }
};

NdiDeviceList NdiDeviceList::New::create() { return create(ndi_runtime_finder()); }

NdiDeviceList NdiDeviceList::New::create(const NdiFinderApi* finder) {
    NdiDeviceList list;
    // The hooks capture the address of this heap object, which stays put when the list handle is
    // moved.
    list.impl_ = std::make_unique<Impl>();
    list.impl_->finder = finder;
    return list;
}

NdiDeviceList::NdiDeviceList() = default;
NdiDeviceList::~NdiDeviceList() = default;
NdiDeviceList::NdiDeviceList(NdiDeviceList&&) noexcept = default;
NdiDeviceList& NdiDeviceList::operator=(NdiDeviceList&&) noexcept = default;

std::vector<NdiDevice> NdiDeviceList::devices() const { return *impl_->devices.lock(); }

void NdiDeviceList::start() {
    if (impl_->finder != nullptr) impl_->detection.request();  // no runtime: nothing can scan
}

}  // namespace Mirn
