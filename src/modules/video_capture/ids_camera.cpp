#include "modules/video_capture/ids_camera.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "services/sources/ids_error_name.h"
#include "services/sources/ids_interface.h"
#include "utils/log.h"

namespace Mirn {

namespace {
std::mutex& open_mutex() {
    static std::mutex mutex;
    return mutex;
}
constexpr uint32_t kDeviceIdFlag = 0x8000;      // the handle word names a device id
constexpr uint32_t kFirmwareUpdateFlag = 0x10000;  // lets the driver update the camera's firmware
}  // namespace

IdsCamera IdsCamera::fromSerial(const IdsInterface* ids, const std::string& serial) {
    std::lock_guard lock(open_mutex());
    IdsCamera camera(ids);
    int32_t count = 0;
    if (int32_t r = ids->is_GetNumberOfCameras(&count); r != 0) {
        MIRN_LOG_ERROR("Failed to get the number of cameras: %s", ids_error_name(r).c_str());
        return camera;
    }
    const size_t entries = static_cast<size_t>(count > 0 ? count : 0);
    const size_t bytes = offsetof(IdsCameraList, cameras) + sizeof(IdsCameraInfo) * std::max<size_t>(entries, 1);
    std::unique_ptr<IdsCameraList, decltype(&std::free)> list(static_cast<IdsCameraList*>(std::calloc(1, bytes)),
                                                              &std::free);
    if (!list) return camera;
    list->count = static_cast<uint32_t>(entries);
    if (int32_t r = ids->is_GetCameraList(list.get()); r != 0) {
        MIRN_LOG_ERROR("Failed to get camera list: %s", ids_error_name(r).c_str());
        return camera;
    }
    const IdsCameraInfo* found = nullptr;
    const uint32_t listed = std::min<uint32_t>(list->count, static_cast<uint32_t>(entries));
    for (uint32_t i = 0; i < listed && found == nullptr; ++i) {
        const IdsCameraInfo& c = list->cameras[i];
        const size_t length = strnlen(c.serialNumber, sizeof(c.serialNumber));
        if (length == serial.size() && std::memcmp(c.serialNumber, serial.data(), length) == 0) found = &c;
    }
    if (found == nullptr || found->deviceId == 0) {
        MIRN_LOG_ERROR("Can't find camera with serial no: %s", serial.c_str());
        return camera;
    }
    if (found->inUse != 0) {
        camera.inUse_ = true;
        return camera;
    }
    uint32_t handle = found->deviceId | kDeviceIdFlag;
    if (ids->is_InitCamera(&handle, nullptr) != 0) {
        MIRN_LOG_INFO("Updating camera firmware");
        handle = found->deviceId | kDeviceIdFlag | kFirmwareUpdateFlag;
        if (int32_t r = ids->is_InitCamera(&handle, nullptr); r != 0) {
            MIRN_LOG_ERROR("Failed to init camera %s: %s", serial.c_str(), ids_error_name(r).c_str());
            handle = 0;
        }
    }
    camera.handle_ = handle;
    return camera;
}

IdsCamera::~IdsCamera() { close(); }

IdsCamera::IdsCamera(IdsCamera&& other) noexcept
    : ids_(other.ids_), handle_(std::exchange(other.handle_, 0)), inUse_(std::exchange(other.inUse_, false)) {}

IdsCamera& IdsCamera::operator=(IdsCamera&& other) noexcept {
    if (this != &other) {
        close();
        ids_ = other.ids_;
        handle_ = std::exchange(other.handle_, 0);
        inUse_ = std::exchange(other.inUse_, false);
    }
    return *this;
}

void IdsCamera::close() {
    if (handle_ != 0) ids_->is_ExitCamera(handle_);
    handle_ = 0;
}

}  // namespace Mirn
