/* A plug-in whose entity marks the window: every update it draws a filled rectangle in view
 * space (clip coordinates x 0..0.8, y -0.4..0.4, the right middle of the view) in the colour of
 * its build (MARKER_BUILD 1 magenta, 2 yellow), so that a test can tell from the window which
 * build runs. It saves its update count as its state and says in the log what it did:
 * "marker build <b> initialises", "... draws" (first draw call), "... saves its state after <n>
 * updates", "... loads the state of build <b> after <n> updates", "... shuts down". */
#include <stdlib.h>
#include <string.h>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

#ifndef MARKER_BUILD
#define MARKER_BUILD 1
#endif

typedef struct State {
    int32_t magic;
    int32_t build;
    int32_t updates;
    int32_t reserved;
} State;

typedef struct Instance {
    int32_t updates;
    int32_t draws;
} Instance;

typedef void (*NoArg)(void);
typedef void (*I32Fn)(int32_t);
typedef void (*AddRect)(const MirnPluginVec3*, MirnPluginVec2, const float*);

static MirnPluginGlobalFunctions_s* host = NULL;

#if MARKER_BUILD == 1
static const float colour[4] = {1, 0, 1, 1};
#else
static const float colour[4] = {1, 1, 0, 1};
#endif

static void on_init(MirnPluginInitParams* params) {
    params->instance = calloc(1, sizeof(Instance));
    host->log_info("marker build %d initialises", MARKER_BUILD);
}

static void on_update(MirnPluginUpdateParams* p) {
    Instance* instance = (Instance*)p->instance;
    if (instance == NULL) return;
    instance->updates += 1;
    if (p->im_draw_push_view_space == NULL || p->im_draw_add_rectangle == NULL) return;
    ((NoArg)p->im_draw_push_view_space)();
    if (p->im_draw_set_depth_test != NULL) ((I32Fn)p->im_draw_set_depth_test)(0);
    const MirnPluginVec3 centre = {0.4f, 0.0f, 0.0f};
    const MirnPluginVec2 size = {0.8f, 0.8f};
    ((AddRect)p->im_draw_add_rectangle)(&centre, size, colour);
    if (p->im_draw_set_depth_test != NULL) ((I32Fn)p->im_draw_set_depth_test)(1);
    if (p->im_draw_pop_view_space != NULL) ((NoArg)p->im_draw_pop_view_space)();
}

static void on_draw(MirnPluginDrawParams* p) {
    Instance* instance = (Instance*)p->instance;
    if (instance == NULL) return;
    instance->draws += 1;
    if (instance->draws == 1) host->log_info("marker build %d draws", MARKER_BUILD);
}

static void on_save(MirnPluginStateBuffer* state) {
    const Instance* instance = (const Instance*)state->instance;
    const int32_t updates = instance != NULL ? instance->updates : -1;
    host->log_info("marker build %d saves its state after %d updates", MARKER_BUILD, updates);
    if (state->length < sizeof(State)) return;
    State s = {0x5EED, MARKER_BUILD, updates, 0};
    memcpy(state->data, &s, sizeof s);
}

static void on_load(MirnPluginStateBuffer* state) {
    Instance* instance = (Instance*)state->instance;
    if (state->length < sizeof(State) || instance == NULL) return;
    State s;
    memcpy(&s, state->data, sizeof s);
    if (s.magic != 0x5EED) return;
    instance->updates = s.updates;
    host->log_info("marker build %d loads the state of build %d after %d updates", MARKER_BUILD, s.build, s.updates);
}

static void on_shutdown(MirnPluginShutdownParams* params) {
    host->log_info("marker build %d shuts down", MARKER_BUILD);
    free(params->instance);
}

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    host = globals;
    MirnPluginRegistration r;
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_MARKER_ENTITY);
    strcpy(r.name, "Marker");
    r.init = on_init;
    r.update = on_update;
    r.draw = on_draw;
    r.save_state = on_save;
    r.load_state = on_load;
    r.shutdown = on_shutdown;
    r.state_size = sizeof(State);
    api->register_plugin_entity(&r);
}
