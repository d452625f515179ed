#include "platform/camera_sdk_libraries.h"

namespace Mirn::Platform {

namespace {
struct SdkFiles {
    const char* name;
    std::vector<std::string> files;
};

// The SDKs' own Linux file names; the versioned name first where the SDK installs one.
const std::vector<SdkFiles>& sdk_files() {
    static const std::vector<SdkFiles> table = {
        {"uEye_api_64", {"libueye_api.so.1", "libueye_api.so"}},
        {"mirn_spinnaker_wrapper", {"libmirn_spinnaker_wrapper.so"}},
        {"ArenaC_v140", {"libarenac.so"}},
        {"Spinnaker_v140", {"libSpinnaker.so"}},
    };
    return table;
}
}  // namespace

std::vector<std::string> camera_sdk_library_files(const std::string& name) {
    for (const SdkFiles& entry : sdk_files()) {
        if (name == entry.name) return entry.files;
    }
    return {"lib" + name + ".so"};
}

bool library_file_version(const std::string& /*name*/, uint16_t parts[4]) {
    for (int i = 0; i < 4; ++i) parts[i] = 0;
    return false;
}

}  // namespace Mirn::Platform
