// A plug-in written in C++ whose two exports were declared without extern "C": the library
// exports them under their C++-mangled names, which the host cannot find.
#include "plugin_api/mirn_plugin_api.h"

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version() { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    (void)api;
    (void)globals;
}
