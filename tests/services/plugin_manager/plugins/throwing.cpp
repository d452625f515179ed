// A plug-in written in C++ that throws while it loads, one way per build (THROW_AT):
// 1 mirn_plugin_register throws a std::runtime_error after it registered an entity type
//   (TEST_FAULTY_ENTITY); the export is not noexcept, so the exception reaches the host,
// 2 a static constructor throws, while the library is being opened.
#include <cstring>
#include <stdexcept>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

#ifndef THROW_AT
#error "build with THROW_AT set"
#endif

namespace {

#if THROW_AT == 2
struct ThrowsAtOpen {
    ThrowsAtOpen() { throw std::runtime_error("a static constructor of the throwing plugin failed"); }
};
ThrowsAtOpen g_throws;
#endif

}  // namespace

extern "C" {

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s*) {
    MirnPluginRegistration r;
    std::memset(&r, 0, sizeof r);
    std::strcpy(r.uuid, TEST_FAULTY_ENTITY);
    std::strcpy(r.name, "Throwing");
    api->register_plugin_entity(&r);
    throw std::runtime_error("registration of the throwing plugin failed");
}

}  // extern "C"
