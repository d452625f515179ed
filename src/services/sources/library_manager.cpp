#include "services/sources/library_manager.h"

#include <cstdio>
#include <exception>

#include "platform/camera_sdk_libraries.h"
#include "services/sources/ids_interface.h"
#include "services/sources/lucid_interface.h"
#include "services/sources/spinnaker_interface.h"
#include "utils/dynamic_library.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn {

const char* const kSpinnakerExpectedVersion = "1.24.0.60";

namespace {
constexpr const char* kIdsLibrary = "uEye_api_64";
constexpr const char* kSpinnakerLibrary = "mirn_spinnaker_wrapper";
constexpr const char* kLucidLibrary = "ArenaC_v140";
constexpr const char* kSpinnakerSdkFile = "Spinnaker_v140";

}  // namespace
namespace library_manager_detail {
// One family's loading state: loaded means the file loaded, usable that every function resolved
// (and for Arena the system opened). The error text is empty exactly when usable.
struct Family {
    DynamicLibrary library;
    bool usable = false;
    bool loaded = false;
    std::string error;
};
}  // namespace library_manager_detail
using library_manager_detail::Family;
namespace {

// The first of the name's platform files that loads, from the given folders first, then from
// the loader's search path. A library that is not there is no error here.
DynamicLibrary load_sdk_library(const std::string& name, const std::vector<std::string>& folders) {
    const std::vector<std::string> files = Platform::camera_sdk_library_files(name);
    for (const std::string& folder : folders) {
        for (const std::string& file : files) {
            if (DynamicLibrary library = DynamicLibrary::load(folder + "/" + file, false, false)) return library;
        }
    }
    for (const std::string& file : files) {
        if (DynamicLibrary library = DynamicLibrary::load(file, false, false)) return library;
    }
    return DynamicLibrary();
}

// Stores the export's address in the slot; a missing one adds its line to the family's text.
template <typename Function>
void resolve(Family& family, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(family.library.getSymbol(name));
    if (slot != nullptr) return;
    if (!family.error.empty()) family.error += "\n";
    family.error += std::string("Failed to get function '") + name + "'";
}

void resolve_ids(Family& f, IdsInterface& t) {
    resolve(f, "is_Configuration", t.is_Configuration);
    resolve(f, "is_ResetToDefault", t.is_ResetToDefault);
    resolve(f, "is_SetDisplayMode", t.is_SetDisplayMode);
    resolve(f, "is_SetColorMode", t.is_SetColorMode);
    resolve(f, "is_GetSensorInfo", t.is_GetSensorInfo);
    resolve(f, "is_AOI", t.is_AOI);
    resolve(f, "is_AllocImageMem", t.is_AllocImageMem);
    resolve(f, "is_FreeImageMem", t.is_FreeImageMem);
    resolve(f, "is_AddToSequence", t.is_AddToSequence);
    resolve(f, "is_ClearSequence", t.is_ClearSequence);
    resolve(f, "is_InitImageQueue", t.is_InitImageQueue);
    resolve(f, "is_ExitImageQueue", t.is_ExitImageQueue);
    resolve(f, "is_GetNumberOfCameras", t.is_GetNumberOfCameras);
    resolve(f, "is_GetCameraList", t.is_GetCameraList);
    resolve(f, "is_InitCamera", t.is_InitCamera);
    resolve(f, "is_ExitCamera", t.is_ExitCamera);
    resolve(f, "is_PixelClock", t.is_PixelClock);
    resolve(f, "is_GetFrameTimeRange", t.is_GetFrameTimeRange);
    resolve(f, "is_Exposure", t.is_Exposure);
    resolve(f, "is_SetAutoParameter", t.is_SetAutoParameter);
    resolve(f, "is_SetHardwareGain", t.is_SetHardwareGain);
    resolve(f, "is_Gamma", t.is_Gamma);
    resolve(f, "is_ColorTemperature", t.is_ColorTemperature);
    resolve(f, "is_IO", t.is_IO);
    resolve(f, "is_SetExternalTrigger", t.is_SetExternalTrigger);
    resolve(f, "is_SetTriggerDelay", t.is_SetTriggerDelay);
    resolve(f, "is_TriggerDebounce", t.is_TriggerDebounce);
    resolve(f, "is_SetTimeout", t.is_SetTimeout);
    resolve(f, "is_SetFrameRate", t.is_SetFrameRate);
    resolve(f, "is_CaptureVideo", t.is_CaptureVideo);
    resolve(f, "is_WaitForNextImage", t.is_WaitForNextImage);
    resolve(f, "is_UnlockSeqBuf", t.is_UnlockSeqBuf);
    resolve(f, "is_DeviceInfo", t.is_DeviceInfo);
    resolve(f, "is_CaptureStatus", t.is_CaptureStatus);
    resolve(f, "is_Transfer", t.is_Transfer);
    resolve(f, "is_AutoParameter", t.is_AutoParameter);
}

void resolve_spinnaker(Family& f, SpinnakerInterface& t) {
    resolve(f, "spinnaker_wrapper_init_library", t.spinnaker_wrapper_init_library);
    resolve(f, "spinnaker_wrapper_destroy_library", t.spinnaker_wrapper_destroy_library);
    resolve(f, "spinnaker_wrapper_get_last_error_description", t.spinnaker_wrapper_get_last_error_description);
    resolve(f, "spinnaker_wrapper_get_cameras", t.spinnaker_wrapper_get_cameras);
    resolve(f, "spinnaker_wrapper_init_camera", t.spinnaker_wrapper_init_camera);
    resolve(f, "spinnaker_wrapper_deinit_camera", t.spinnaker_wrapper_deinit_camera);
    resolve(f, "spinnaker_wrapper_begin_acquisition", t.spinnaker_wrapper_begin_acquisition);
    resolve(f, "spinnaker_wrapper_end_acquisition", t.spinnaker_wrapper_end_acquisition);
    resolve(f, "spinnaker_wrapper_configure_camera", t.spinnaker_wrapper_configure_camera);
    resolve(f, "spinnaker_wrapper_set_exposure_gain", t.spinnaker_wrapper_set_exposure_gain);
    resolve(f, "spinnaker_wrapper_get_next_frame", t.spinnaker_wrapper_get_next_frame);
    resolve(f, "spinnaker_wrapper_set_user_buffer", t.spinnaker_wrapper_set_user_buffer);
    resolve(f, "spinnaker_wrapper_get_throughput", t.spinnaker_wrapper_get_throughput);
    resolve(f, "spinnaker_reset_camera", t.spinnaker_reset_camera);
}

void resolve_lucid(Family& f, LucidInterface& t) {
    resolve(f, "acOpenSystem", t.acOpenSystem);
    resolve(f, "acCloseSystem", t.acCloseSystem);
    resolve(f, "acGetLastErrorMessage", t.acGetLastErrorMessage);
    resolve(f, "acSystemUpdateDevices", t.acSystemUpdateDevices);
    resolve(f, "acSystemGetNumDevices", t.acSystemGetNumDevices);
    resolve(f, "acSystemGetDeviceModel", t.acSystemGetDeviceModel);
    resolve(f, "acSystemGetDeviceSerial", t.acSystemGetDeviceSerial);
    resolve(f, "acSystemGetDeviceIpAddressStr", t.acSystemGetDeviceIpAddressStr);
    resolve(f, "acSystemCreateDevice", t.acSystemCreateDevice);
    resolve(f, "acSystemDestroyDevice", t.acSystemDestroyDevice);
    resolve(f, "acDeviceStartStream", t.acDeviceStartStream);
    resolve(f, "acDeviceStopStream", t.acDeviceStopStream);
    resolve(f, "acDeviceGetBuffer", t.acDeviceGetBuffer);
    resolve(f, "acDeviceRequeueBuffer", t.acDeviceRequeueBuffer);
    resolve(f, "acDeviceIsConnected", t.acDeviceIsConnected);
    resolve(f, "acDeviceGetNodeMap", t.acDeviceGetNodeMap);
    resolve(f, "acDeviceGetTLStreamNodeMap", t.acDeviceGetTLStreamNodeMap);
    resolve(f, "acNodeMapSetEnumerationValue", t.acNodeMapSetEnumerationValue);
    resolve(f, "acNodeMapSetIntegerValue", t.acNodeMapSetIntegerValue);
    resolve(f, "acNodeMapSetFloatValue", t.acNodeMapSetFloatValue);
    resolve(f, "acNodeMapSetBooleanValue", t.acNodeMapSetBooleanValue);
    resolve(f, "acNodeMapGetIntegerValue", t.acNodeMapGetIntegerValue);
    resolve(f, "acNodeMapGetFloatValue", t.acNodeMapGetFloatValue);
    resolve(f, "acNodeMapGetBooleanValue", t.acNodeMapGetBooleanValue);
    resolve(f, "acNodeMapGetStringValue", t.acNodeMapGetStringValue);
    resolve(f, "acNodeMapGetEnumerationValue", t.acNodeMapGetEnumerationValue);
    resolve(f, "acImageGetWidth", t.acImageGetWidth);
    resolve(f, "acImageGetHeight", t.acImageGetHeight);
    resolve(f, "acImageGetData", t.acImageGetData);
    resolve(f, "acImageGetTimestampNs", t.acImageGetTimestampNs);
    resolve(f, "acImageGetPixelFormat", t.acImageGetPixelFormat);
    resolve(f, "acImageGetBitsPerPixel", t.acImageGetBitsPerPixel);
    resolve(f, "acImageGetPaddingX", t.acImageGetPaddingX);
    resolve(f, "acBufferGetSizeFilled", t.acBufferGetSizeFilled);
    resolve(f, "acBufferIsIncomplete", t.acBufferIsIncomplete);
    resolve(f, "acBufferHasImageData", t.acBufferHasImageData);
}

bool platform_spinnaker_version(uint16_t parts[4]) {
    return Platform::library_file_version(kSpinnakerSdkFile, parts);
}

void assert_getter_thread() { MIRN_ASSERT(get_thread_role() != kThreadWorker); }
}  // namespace

std::string spinnaker_version_message(const uint16_t parts[4]) {
    // The parts are shown as signed 16-bit numbers, as the version text has always been formed.
    char found[64];
    std::snprintf(found, sizeof(found), "%hd.%hd.%hd.%hd", static_cast<int16_t>(parts[0]),
                  static_cast<int16_t>(parts[1]), static_cast<int16_t>(parts[2]), static_cast<int16_t>(parts[3]));
    if (std::string(found) == kSpinnakerExpectedVersion) return {};
    return std::string("Wrong Spinnaker SDK version") + "\nExpected version " + kSpinnakerExpectedVersion +
           "\nFound version " + found;
}

struct LibraryManager::Impl {
    Family ids;
    IdsInterface idsInterface;
    Family spinnaker;
    SpinnakerInterface spinnakerInterface;
    Family lucid;
    LucidInterface lucidInterface;
    LucidSystem lucidSystem = nullptr;

    explicit Impl(const Options& options) {
        ids.library = load_sdk_library(kIdsLibrary, options.folders);
        spinnaker.library = load_sdk_library(kSpinnakerLibrary, options.folders);
        lucid.library = load_sdk_library(kLucidLibrary, options.folders);

        if (ids.library) {
            ids.loaded = true;
            resolve_ids(ids, idsInterface);
            ids.usable = ids.error.empty();
        } else {
            ids.error = std::string("Failed to load '") + kIdsLibrary + "'";
        }

        if (spinnaker.library) {
            checkSpinnakerVersion(options);
            spinnaker.loaded = true;
            resolve_spinnaker(spinnaker, spinnakerInterface);
            spinnaker.usable = spinnaker.error.empty();
        } else {
            spinnaker.error = std::string("Failed to load '") + kSpinnakerLibrary + "'";
        }

        if (lucid.library) {
            lucid.loaded = true;
            resolve_lucid(lucid, lucidInterface);
            lucid.usable = lucid.error.empty();
            if (lucid.usable) {
                const int32_t opened = lucidInterface.acOpenSystem(&lucidSystem);
                if (opened != 0) {
                    MIRN_LOG_ERROR("Lucid: Failed to open system (%d)", opened);
                    lucid.usable = false;
                    lucid.error = "Failed to open Lucid system";
                    lucidSystem = nullptr;
                }
            }
        } else {
            lucid.error = std::string("Failed to load '") + kLucidLibrary + "'";
        }
    }

    void checkSpinnakerVersion(const Options& options) {
        SpinnakerInterface& t = spinnakerInterface;
        t.versionMismatch = false;
        uint16_t parts[4] = {0, 0, 0, 0};
        const bool found = options.spinnakerFileVersion ? options.spinnakerFileVersion(parts)
                                                        : platform_spinnaker_version(parts);
        if (!found) return;  // no version information: nothing to compare
        t.versionMessage = spinnaker_version_message(parts);
        t.versionMismatch = !t.versionMessage.empty();
    }

    ~Impl() {
        if (lucidSystem != nullptr && lucidInterface.acCloseSystem != nullptr) {
            lucidInterface.acCloseSystem(lucidSystem);
            lucidSystem = nullptr;
        }
        if (spinnaker.library && spinnakerInterface.libraryInitialised &&
            spinnakerInterface.spinnaker_wrapper_destroy_library != nullptr) {
            try {
                spinnakerInterface.spinnaker_wrapper_destroy_library();
            } catch (...) {
                MIRN_LOG_ERROR("Exception ocurred while freeing the spinnaker interface.");
            }
            spinnakerInterface.libraryInitialised = false;
        }
        lucid.library = DynamicLibrary();
        spinnaker.library = DynamicLibrary();
        ids.library = DynamicLibrary();
    }
};

namespace {
template <typename Table>
Table* usable_table(Family& family, Table& table, const char* name) {
    if (family.usable) return &table;
    if (family.loaded) MIRN_LOG_WARN("Error loading %s: %s", name, family.error.c_str());
    return nullptr;
}
}  // namespace

LibraryManager LibraryManager::New::create() { return create(Options{}); }

LibraryManager LibraryManager::New::create(const Options& options) {
    LibraryManager manager;
    manager.impl_ = std::make_unique<Impl>(options);
    return manager;
}

LibraryManager::LibraryManager() = default;
LibraryManager::~LibraryManager() = default;
LibraryManager::LibraryManager(LibraryManager&&) noexcept = default;
LibraryManager& LibraryManager::operator=(LibraryManager&& other) noexcept {
    if (this != &other) {
        impl_.reset();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

const IdsInterface* LibraryManager::getIdsInterface() const {
    assert_getter_thread();
    return impl_ ? usable_table(impl_->ids, impl_->idsInterface, "Ids") : nullptr;
}

SpinnakerInterface* LibraryManager::getSpinnakerInterface() const {
    assert_getter_thread();
    return impl_ ? usable_table(impl_->spinnaker, impl_->spinnakerInterface, "Spinnaker") : nullptr;
}

const LucidInterface* LibraryManager::getLucidInterface() const {
    assert_getter_thread();
    return impl_ ? usable_table(impl_->lucid, impl_->lucidInterface, "Lucid") : nullptr;
}

void* LibraryManager::lucidSystem() const {
    assert_getter_thread();
    return impl_ && impl_->lucid.usable ? impl_->lucidSystem : nullptr;
}

}  // namespace Mirn
