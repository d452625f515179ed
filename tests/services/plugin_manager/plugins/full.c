/* A plug-in with every callback, a 16-byte state, a global entity type and a capture type. Built
 * twice (TEST_PLUGIN_BUILD 1 and 2) so that a test can replace one build by the other. */
#include <stdlib.h>
#include <string.h>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

#ifndef TEST_PLUGIN_BUILD
/* The build number goes into the log lines, the saved state and the counters, which is how a test
   tells which build ran. */
#define TEST_PLUGIN_BUILD 1
#endif

typedef struct Instance {
    int32_t updates;
} Instance;

/* Four int32_t make 16 bytes, the state_size given at registration. Both builds must keep this
   layout, since one reads what the other wrote. */
typedef struct State {
    int32_t magic;
    int32_t build;
    int32_t updates;
    int32_t reserved;
} State;

static TestPluginCounters counters;
/* The callbacks work on this one pointer, so the code expects a single live instance between
   on_init and on_shutdown. */
static Instance* current = NULL;
static MirnPluginGlobalFunctions_s* host = NULL; /* kept from registration, as plug-ins may */

static void say(const char* what) {
    if (host != NULL && host->log_info != NULL) host->log_info("full test plugin build %d %s", TEST_PLUGIN_BUILD, what);
}

/* A wrong pointer is counted, not fatal, so the callback goes on and the test sees the total
   afterwards. */
static void check_instance(void* instance) {
    if (instance != current) counters.instanceMismatches += 1;
}

static void on_init(MirnPluginInitParams* params) {
    counters.inits += 1;
    say("initialises");
    if (params->instance != NULL) counters.instanceMismatches += 1; /* must be null on entry */
    current = (Instance*)calloc(1, sizeof(Instance));
    params->instance = current;
}

static void on_update(MirnPluginUpdateParams* params) {
    check_instance(params->instance);
    counters.updates += 1;
    if (current != NULL) current->updates += 1;
    /* Element 12 is the x translation of a column-major 4x4 matrix. */
    counters.lastWorldX = params->world[12];
    counters.lastFrameTime = params->frame_time;
}

static void on_draw(MirnPluginDrawParams* params) {
    check_instance(params->instance);
    counters.draws += 1;
    memcpy(counters.drawModelView, params->model_view, sizeof counters.drawModelView);
    memcpy(counters.drawProjection, params->projection, sizeof counters.drawProjection);
    counters.drawViewport[0] = params->viewport_x;
    counters.drawViewport[1] = params->viewport_y;
    counters.drawViewport[2] = params->viewport_width;
    counters.drawViewport[3] = params->viewport_height;
}

static void on_gui(MirnPluginGuiParams* params) {
    check_instance(params->instance);
    counters.guis += 1;
}

static void on_playback(MirnPluginPlaybackData* data) { (void)data; }

/* The call is counted even when the buffer is too short, in which case nothing is written. An
   update count of -1 marks a save made without an instance. */
static void on_save(MirnPluginStateBuffer* state) {
    check_instance(state->instance);
    counters.saves += 1;
    say("saves its state");
    if (state->length < sizeof(State)) return;
    State s = {0x5EED, TEST_PLUGIN_BUILD, current != NULL ? current->updates : -1, 0};
    memcpy(state->data, &s, sizeof s);
}

/* The length is recorded before the checks, so a test can also see it for a state that is turned
   down. Example: build 1 saves {0x5EED, 1, 5, 0} after five updates; build 2 then reports
   loadedBuild 1 and loadedUpdates 5, and its next update makes the instance's count 6. on_init
   must have run first, or there is no instance to take the count over. */
static void on_load(MirnPluginStateBuffer* state) {
    check_instance(state->instance);
    counters.loads += 1;
    counters.loadedLength = state->length;
    if (state->length < sizeof(State)) return;
    State s;
    memcpy(&s, state->data, sizeof s);
    if (s.magic != 0x5EED) return;
    counters.loadedUpdates = s.updates;
    counters.loadedBuild = s.build;
    if (current != NULL) current->updates = s.updates; /* carry on counting where the old build was */
}

static void on_shutdown(MirnPluginShutdownParams* params) {
    check_instance(params->instance);
    counters.shutdowns += 1;
    say("shuts down");
    free(current);
    /* Cleared so that no later callback touches freed memory; on_update and on_save test for null. */
    current = NULL;
}

static void capture_callback(void* params) { (void)params; }

MIRN_PLUGIN_EXPORT TestPluginCounters* test_plugin_counters(void) {
    counters.build = TEST_PLUGIN_BUILD;
    return &counters;
}

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    counters.registrations += 1;
    /* Must be set before say(), which logs nothing while host is null. */
    host = globals;
    say("registers");

    MirnPluginRegistration r;
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_FULL_ENTITY);
    strcpy(r.name, "Full");
    r.init = on_init;
    r.shutdown = on_shutdown;
    r.update = on_update;
    r.draw = on_draw;
    r.gui = on_gui;
    r.playback_data = on_playback;
    r.save_state = on_save;
    r.load_state = on_load;
    /* Must grow with State: on_save and on_load both skip a buffer shorter than the struct. */
    r.state_size = 16;
    api->register_plugin_entity(&r);

    MirnPluginRegistration g;
    /* Only id and name are filled in, so every callback of the global type stays null. */
    memset(&g, 0, sizeof g);
    strcpy(g.uuid, TEST_FULL_GLOBAL);
    strcpy(g.name, "Full Global");
    api->instantiate_global_entity(&g);

    MirnVideoCaptureRegistration c;
    memset(&c, 0, sizeof c);
    strcpy(c.uuid, TEST_FULL_CAPTURE);
    strcpy(c.name, "Full Capture");
    c.init = capture_callback;
    c.shutdown = capture_callback;
    c.update = capture_callback;
    c.gui = capture_callback;
    api->register_video_capture(&c);
}
