/* A plug-in built for interface version 12: it must never get to register. */
#include <string.h>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return 12; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    (void)globals;
    MirnPluginRegistration r;
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_WRONG_VERSION_ENTITY);
    strcpy(r.name, "Wrong Version");
    api->register_plugin_entity(&r);
}
