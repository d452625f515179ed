#include "camera/hmd/openvr_runtime.h"

#include <cstdlib>
#include <string>
#include <type_traits>

#include "utils/dynamic_library.h"

namespace Mirn {

namespace {

struct Loaded {
    DynamicLibrary library;
    OpenVrApi api;
    bool complete = false;
};

bool load(Loaded& l) {
    std::string names[2] = {"", "libopenvr_api.so"};
    if (const char* path = std::getenv("OPENVR_API_PATH")) names[0] = path;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        l.library = DynamicLibrary::load(name, false, false);
        if (l.library) break;
    }
    if (!l.library) return false;
    auto get = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(l.library.getSymbol(name));
        return function != nullptr;
    };
    OpenVrApi& a = l.api;
    return get(a.isRuntimeInstalled, "VR_IsRuntimeInstalled") && get(a.isHmdPresent, "VR_IsHmdPresent") &&
           get(a.initInternal2, "VR_InitInternal2") && get(a.shutdownInternal, "VR_ShutdownInternal") &&
           get(a.isInterfaceVersionValid, "VR_IsInterfaceVersionValid") &&
           get(a.getGenericInterface, "VR_GetGenericInterface") && get(a.getInitToken, "VR_GetInitToken");
}

}  // namespace

const OpenVrApi* openvr_api() {
    static Loaded loaded;
    static const bool complete = load(loaded);
    return complete ? &loaded.api : nullptr;
}

}  // namespace Mirn
