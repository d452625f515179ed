/* Registers the minimal plug-in's entity id again (refused when the minimal plug-in came first),
 * an id of its own twice (both kept), and a capture type whose id equals an entity id (accepted:
 * separate name spaces). */
#include <string.h>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    (void)globals;
    MirnPluginRegistration r;
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_MINIMAL_ENTITY);
    strcpy(r.name, "Duplicate");
    api->register_plugin_entity(&r);

    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_DUPLICATE_OWN);
    strcpy(r.name, "Own First");
    api->register_plugin_entity(&r);
    strcpy(r.name, "Own Second");
    api->register_plugin_entity(&r);

    MirnVideoCaptureRegistration c;
    memset(&c, 0, sizeof c);
    strcpy(c.uuid, TEST_MINIMAL_ENTITY);
    strcpy(c.name, "Capture Sharing An Entity Id");
    api->register_video_capture(&c);
}
