/*
 * Turns the backend's enumeration into a filtered, sorted list, finds and opens a stored device,
 * and names media subtypes. In the list service, rescan stores the filter and wakes the discover
 * thread, whose hook enumerates again and replaces the list under its mutex; devices() copies it
 * out under the same mutex. Opening a device does not use that list: it enumerates afresh, so it
 * also finds devices that the filter hides.
 */
#include "common/dshow_common.h"

#include <algorithm>
#include <cstring>

#include "common/scan_thread.h"
#include "utils/log.h"
#include "utils/mutex.h"

namespace Mirn {

using Platform::CaptureDevice;
using Platform::CaptureDeviceBackend;
using Platform::Guid;

std::vector<DshowDeviceInfo> get_dshow_device_info(bool showAll, CaptureDeviceBackend& backend) {
    std::vector<DshowDeviceInfo> list;
    for (const Platform::CaptureDeviceEntry& e : backend.enumerate()) {
        // rfind with position 0 can match only at the start, so this is a case-sensitive prefix
        // test.
        const bool better = e.name.rfind("Decklink", 0) == 0 || e.name.rfind("NewTek NDI", 0) == 0 ||
                            e.name.rfind("Point Grey", 0) == 0;
        if (!showAll && better) continue;
        list.push_back({e.name, e.path});
    }
    // The sort is stable, so devices with equal names keep the order in which the backend listed
    // them.
    std::stable_sort(list.begin(), list.end(), [](const DshowDeviceInfo& a, const DshowDeviceInfo& b) { return a.name < b.name; });
    return list;
}

bool dshow_device_matches(const std::string& devicePath, const std::string& deviceName, const DshowDeviceInfo& device) {
    return devicePath.empty() ? device.name == deviceName : device.path == devicePath;
}

std::unique_ptr<CaptureDevice> create_dshow_device(std::string& devicePath, const std::string& deviceName,
                                                   CaptureDeviceBackend& backend, std::string* why) {
    // Set first so that each way out that never reaches open() carries this reason; a failed open
    // replaces it. A successful open leaves it as it is, so `why` has a meaning only when null is
    // returned.
    if (why != nullptr) *why = "no such device";
    auto open = [&](const std::string& path) {
        std::string error;
        std::unique_ptr<CaptureDevice> device = backend.open(path, error);
        if (!device) {
            MIRN_LOG_ERROR("Couldn't open input device (%s)", error.c_str());
            if (why != nullptr) *why = error;
        }
        return device;
    };
    // The count is complete only when the loop ends without a match, which is the only case that
    // reads it. With an empty devicePath the match is by name: the first device of that name is
    // opened, even if others share it, and devicePath stays empty.
    int sameName = 0;
    for (const Platform::CaptureDeviceEntry& e : backend.enumerate()) {
        if (e.name == deviceName) ++sameName;
        if (dshow_device_matches(devicePath, deviceName, DshowDeviceInfo{e.name, e.path})) return open(e.path);
    }
    // The stored path is gone; a name that only one device carries finds it again.
    if (deviceName.empty() || sameName != 1) return nullptr;
    // This is a second enumeration, and the device may have been unplugged since the first; the
    // loop then finds nothing and the function returns null.
    for (const Platform::CaptureDeviceEntry& e : backend.enumerate()) {
        if (e.name != deviceName) continue;
        std::unique_ptr<CaptureDevice> device = open(e.path);
        // Written only after the open succeeded, so a device that is merely busy does not cost the
        // caller the stored path.
        if (device) devicePath = e.path;
        return device;
    }
    return nullptr;
}

const char* subtype_guid_to_string(const Guid& subtype) {
    // The uncompressed RGB subtypes {e436eb78..7e-524f-11ce-9f53-0020af0ba770}.
    static const char* const kRgb[] = {"RGB1", "RGB4", "RGB8", "RGB565", "RGB555", "RGB24", "RGB32"};
    // Only data1 differs among these subtypes, so the rest is borrowed from the RGB24 one. With i
    // = 5, data1 becomes 0xe436eb7d, which is "RGB24"; the order of kRgb must follow these
    // numbers.
    Guid rgb = Platform::rgb24_subtype_guid();
    for (uint32_t i = 0; i < 7; ++i) {
        rgb.data1 = 0xe436eb78u + i;
        if (subtype == rgb) return kRgb[i];
    }
    // Rebuilding the GUID from data1 alone and comparing checks that all its other fields are the
    // common ones of FourCC subtypes. Only then can data1 be read as a small D3DFORMAT number or
    // as four characters.
    if (subtype == Platform::fourcc_guid(subtype.data1)) {
        switch (subtype.data1) {
            case 20: return "D3DFMT_R8G8B8";
            case 21: return "D3DFMT_A8R8G8B8";
            case 22: return "D3DFMT_X8R8G8B8";
            case 23: return "D3DFMT_R5G6B5";
            case 24: return "D3DFMT_X1R5G5B5";
            case 41: return "D3DFMT_P8";
            default: break;
        }
        static const char* const kCodes[] = {
            "AI44", "AYUV", "YUY2", "YVYU", "YVU9", "UYVY", "NV11", "NV12", "YV12", "I420", "IYUV", "Y210", "Y216", "Y410",
            "Y416", "Y41P", "Y41T", "Y42T", "P210", "P216", "P010", "P016", "v210", "v216", "v410", "MP43", "MP4S", "M4S2",
            "MP4V", "WMV1", "WMV2", "WMV3", "WVC1", "MSS1", "MSS2", "MPG1", "dvsl", "dvsd", "dvhd", "dv25", "dv50", "dvh1",
            "dvc ", "H264", "H265", "MJPG", "420O", "HEVC", "HEVS", "VP80", "VP90", "ORAW", "H263", "VP10", "AV01"};
        for (const char* code : kCodes) {
            if (subtype.data1 == Platform::make_fourcc(code[0], code[1], code[2], code[3])) {
                return std::strcmp(code, "MJPG") == 0 ? "Motion Jpeg" : code;
            }
        }
    }
    MIRN_LOG_ERROR("Unknown subtype: %08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                   static_cast<unsigned long>(subtype.data1), subtype.data2, subtype.data3, subtype.data4[0],
                   subtype.data4[1], subtype.data4[2], subtype.data4[3], subtype.data4[4], subtype.data4[5],
                   subtype.data4[6], subtype.data4[7]);
    return "Unknown";
}

// Lives on the heap, so the `this` captured by the scan hook stays valid when the DshowDeviceList
// is moved.
struct DshowDeviceList::Impl {
    CaptureDeviceBackend* backend = nullptr;
    // Atomic because rescan writes it on the caller's thread while the discover thread reads it.
    std::atomic<bool> showAll{false};
    Mutex<std::vector<DshowDeviceInfo>> devices{"DshowDeviceList::devices"};
    // Declared last, so it is destroyed first, while the members its hook uses still exist. In the
    // hook's assignment the right side is evaluated before the left (C++17), so the slow
    // enumeration runs before the mutex is taken and devices() waits only for the replacement.
    ScanThread discover{"Dshow device discover", ScanThreadHooks{nullptr, [this] {
                                                                    *devices.lock() = get_dshow_device_info(showAll, *backend);
                                                                    return true;
                                                                }, nullptr}};
};

DshowDeviceList DshowDeviceList::New::create(CaptureDeviceBackend& backend) {
    DshowDeviceList list;
    list.impl_ = std::make_unique<Impl>();
    // Only the address is kept: the backend must outlive the list and its discover thread.
    list.impl_->backend = &backend;
    *list.impl_->devices.lock() = get_dshow_device_info(false, backend);
    return list;
}

// These are defaulted here because unique_ptr needs the complete Impl to destroy it. A
// default-constructed or moved-from list has no Impl, and devices(), rescan() and backend()
// dereference it unchecked, so test operator bool first.
DshowDeviceList::DshowDeviceList() = default;
DshowDeviceList::~DshowDeviceList() = default;
DshowDeviceList::DshowDeviceList(DshowDeviceList&&) noexcept = default;
DshowDeviceList& DshowDeviceList::operator=(DshowDeviceList&&) noexcept = default;

std::vector<DshowDeviceInfo> DshowDeviceList::devices() const { return *impl_->devices.lock(); }

void DshowDeviceList::rescan(bool showAll) {
    // Stored before the request, so that the scan it causes sees the new filter. Of two quick
    // calls the later filter wins.
    impl_->showAll = showAll;
    impl_->discover.request();
}

CaptureDeviceBackend& DshowDeviceList::backend() const { return *impl_->backend; }

}  // namespace Mirn
