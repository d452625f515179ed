/* Two entity types for the host's GL check around a plug-in's calls: "No GL" makes no GL call in
 * its update; "GL Error" leaves GL_INVALID_ENUM (glEnable of 0) in its update, through the
 * host's gl_loader. */
#include <string.h>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

typedef void* (*GlLoader)(const char*);
typedef GlLoader (*GlLoaderFn)(void);
typedef void (*GlEnable)(unsigned int);

static void no_gl_update(MirnPluginUpdateParams* p) { (void)p; }

static void gl_error_update(MirnPluginUpdateParams* p) {
    if (p->gl_loader == NULL) return;
    GlLoader load = ((GlLoaderFn)p->gl_loader)();
    GlEnable enable = load != NULL ? (GlEnable)load("glEnable") : NULL;
    if (enable != NULL) enable(0);
}

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    (void)globals;
    MirnPluginRegistration r;
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_NO_GL_ENTITY);
    strcpy(r.name, "No GL");
    r.update = no_gl_update;
    api->register_plugin_entity(&r);
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_GL_ERROR_ENTITY);
    strcpy(r.name, "GL Error");
    r.update = gl_error_update;
    api->register_plugin_entity(&r);
}
