/*
 * Serves the runtime's function tables from one process-wide cache. Every getter goes through
 * table(), which compares the runtime's init token with the cached one and then looks a table up
 * at most once per token. Callers should ask again for each use rather than store a table, because
 * the check happens only here.
 */
#include "camera/hmd/openvr_interfaces.h"

#include <string>

#include "camera/hmd/openvr_runtime.h"
#include "generated_settings/mirn_settings.h"

namespace Mirn {

namespace {

// The order must match kVersions, and the values also index `tables` and `fetched`. Each version
// string has to agree with the table struct its getter casts to, as the cast checks nothing.
enum TableIndex { kSystem = 0, kCompositor, kChaperone, kRenderModels, kInput, kTrackedCamera };
constexpr const char* kVersions[6] = {"IVRSystem_022",       "IVRCompositor_027", "IVRChaperone_004",
                                      "IVRRenderModels_006", "IVRInput_010",      "IVRTrackedCamera_006"};

const void* table(OpenVrInterfaces& cache, TableIndex index) {
    const OpenVrApi* vr = openvr_api();
    if (vr == nullptr) return nullptr;
    const uint32_t token = vr->getInitToken();
    if (token != cache.token) {
        // A new initialisation of the runtime: every table handed out before is stale.
        cache = OpenVrInterfaces{};
        cache.token = token;
    }
    if (!cache.fetched[index]) {
        // Marked before the result is known, so a failed lookup is remembered as null and not
        // repeated until the token changes.
        cache.fetched[index] = true;
        int32_t error = 0;
        const std::string name = std::string("FnTable:") + kVersions[index];
        void* t = vr->getGenericInterface(name.c_str(), &error);
        cache.tables[index] = error == 0 ? t : nullptr;
    }
    return cache.tables[index];
}

}  // namespace

const OpenVrSystemTable* OpenVrInterfaces::system() {
    return static_cast<const OpenVrSystemTable*>(table(*this, kSystem));
}
const OpenVrCompositorTable* OpenVrInterfaces::compositor() {
    return static_cast<const OpenVrCompositorTable*>(table(*this, kCompositor));
}
const OpenVrChaperoneTable* OpenVrInterfaces::chaperone() {
    return static_cast<const OpenVrChaperoneTable*>(table(*this, kChaperone));
}
const OpenVrRenderModelsTable* OpenVrInterfaces::renderModels() {
    return static_cast<const OpenVrRenderModelsTable*>(table(*this, kRenderModels));
}
const OpenVrInputTable* OpenVrInterfaces::input() {
    return static_cast<const OpenVrInputTable*>(table(*this, kInput));
}
const OpenVrTrackedCameraTable* OpenVrInterfaces::trackedCamera() {
    return static_cast<const OpenVrTrackedCameraTable*>(table(*this, kTrackedCamera));
}

OpenVrInterfaces& openvr_interfaces() {
    static OpenVrInterfaces cache;
    return cache;
}

int32_t openvr_universe_origin(Config::HmdTrackingUniverseOrigin origin) {
    return origin == Config::HmdTrackingUniverseOrigin::seated ? 0 : 1;
}

}  // namespace Mirn
