#include "services/sources/ids_device_list.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/scan_thread.h"
#include "services/sources/ids_error_name.h"
#include "services/sources/ids_interface.h"
#include "utils/log.h"
#include "utils/mutex.h"

namespace Mirn {

namespace {

// A fixed-size text field of the SDK, which need not end in a zero.
std::string sdk_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// SDK ids are unsigned 32-bit; the list keeps signed ones (larger values stay at the top).
int32_t sdk_id(uint32_t value) { return static_cast<int32_t>(std::min<uint32_t>(value, INT32_MAX)); }

}  // namespace

struct IdsDeviceList::Impl {
    const IdsInterface* ids = nullptr;
    Mutex<std::vector<IdsDevice>> devices{"IdsDeviceList::devices"};
    std::string lastFailure;  // detection thread
    ScanThread detection{"IDS Device List", ScanThreadHooks{nullptr, [this] { return scan(); }, nullptr}};

    // A failed query is repeated a second later; its message is logged when it differs from the
    // last one, so a camera bus that keeps failing does not flood the log.
    bool failed(const char* what, int32_t code) {
        const std::string message = std::string(what) + " (" + ids_error_name(code) + ")";
        if (message != lastFailure) MIRN_LOG_ERROR("%s", message.c_str());
        lastFailure = message;
        return false;
    }

    bool scan() {
        int32_t count = 0;
        const int32_t counted = ids->is_GetNumberOfCameras(&count);
        if (counted != 0) return failed("IDS Device Update: Failed to get the number of cameras", counted);
        count = std::max(count, 0);
        // The SDK's record: a count and `count` entries (room for one at least).
        const size_t bytes = offsetof(IdsCameraList, cameras) + sizeof(IdsCameraInfo) * static_cast<size_t>(std::max(count, 1));
        std::unique_ptr<IdsCameraList, decltype(&std::free)> list(static_cast<IdsCameraList*>(std::calloc(1, bytes)),
                                                                    &std::free);
        if (!list) return failed("IDS Device Update: Failed to get camera list", -1);
        list->count = static_cast<uint32_t>(count);
        const int32_t listed = ids->is_GetCameraList(list.get());
        if (listed != 0) return failed("IDS Device Update: Failed to get camera list", listed);
        std::vector<IdsDevice> found;
        const uint32_t entries = std::min<uint32_t>(list->count, static_cast<uint32_t>(count));
        for (uint32_t i = 0; i < entries; ++i) {
            const IdsCameraInfo& c = list->cameras[i];
            found.push_back({sdk_id(c.cameraId), sdk_id(c.deviceId), sdk_id(c.sensorId), c.inUse != 0,
                             sdk_text(c.serialNumber, sizeof(c.serialNumber)), sdk_text(c.model, sizeof(c.model)),
                             sdk_text(c.fullModelName, sizeof(c.fullModelName))});
        }
        *devices.lock() = std::move(found);
        lastFailure.clear();
        return true;
    }
};

IdsDeviceList IdsDeviceList::New::create(const IdsInterface* ids) {
    IdsDeviceList list;
    list.impl_ = std::make_unique<Impl>();
    list.impl_->ids = ids;
    if (ids == nullptr) MIRN_LOG_INFO("IDS uEye library not loaded: no IDS cameras are listed");
    return list;
}

IdsDeviceList::IdsDeviceList() = default;
IdsDeviceList::~IdsDeviceList() = default;
IdsDeviceList::IdsDeviceList(IdsDeviceList&&) noexcept = default;
IdsDeviceList& IdsDeviceList::operator=(IdsDeviceList&&) noexcept = default;

std::vector<IdsDevice> IdsDeviceList::devices() const { return *impl_->devices.lock(); }

void IdsDeviceList::start() {
    if (impl_->ids != nullptr) impl_->detection.request();  // no library: nobody could answer
}

}  // namespace Mirn
