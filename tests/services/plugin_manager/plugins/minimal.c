/* The least a plug-in can be: the two exports and one entity type without callbacks. */
#include <string.h>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    (void)globals;
    MirnPluginRegistration r;
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_MINIMAL_ENTITY);
    strcpy(r.name, "Minimal");
    api->register_plugin_entity(&r);
}
