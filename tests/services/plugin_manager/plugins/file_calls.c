/* A plug-in that calls the project and scene-file host functions at the times its option "calls"
 * names, and logs how its frames go, for the tests of files that a plug-in hands the host (a FIFO,
 * a file a stalled share holds, a large file).
 *
 * "calls": entries "<ms>:<function>:<path>" parted by ';', each made once in the first update at
 * least <ms> milliseconds after the entity's first update; <function> is load_project,
 * load_scenes_from_file, import_template or save_project (its path is not used). Each call is logged with log_info as
 * "file calls: <function> <path> returned <result> in <ms> ms" (load_scenes_from_file adds the
 * range: "... returned 1 range <first>..<last> in ..."), at the host time it returned.
 * Once a second it logs its frames: "file calls: <n> frames in <ms> ms, longest <ms> ms, most CPU
 * <ms> ms", the longest being the longest time between two of its updates, and the most CPU the
 * most time that the updating thread (the render thread) ran between two of them: what a frame
 * did itself, which a loaded machine does not stretch as it stretches the frame's time. */
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

#define MAX_CALLS 8

typedef bool (*GetOptionStringEx)(const char*, char*, int32_t*);
typedef void (*PathFn)(const char*);
typedef void (*NoArgFn)(void);
typedef bool (*LoadScenes)(const char*, int32_t*);

typedef struct Call {
    double at;
    char function[32];
    char path[1024];
    int done;
} Call;

typedef struct State {
    int started;
    double first;
    double last;
    double windowStart;
    double longest;
    double lastCpu;
    double mostCpu;
    int frames;
    int calls;
    Call call[MAX_CALLS];
} State;

static MirnPluginGlobalFunctions_s* host = NULL;

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static double thread_cpu_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static void read_calls(State* state, MirnPluginUpdateParams* p) {
    GetOptionStringEx get = (GetOptionStringEx)p->get_option_string_ex;
    int32_t length = 0;
    if (get == NULL || !get("calls", NULL, &length) || length <= 0) return;
    char* text = calloc((size_t)length + 1, 1);
    if (text == NULL) return;
    if (get("calls", text, &length)) {
        char* save = NULL;
        for (char* entry = strtok_r(text, ";", &save); entry != NULL && state->calls < MAX_CALLS;
             entry = strtok_r(NULL, ";", &save)) {
            Call* c = &state->call[state->calls];
            char* first = strchr(entry, ':');
            char* second = first ? strchr(first + 1, ':') : NULL;
            if (second == NULL) continue;
            *first = *second = '\0';
            c->at = atof(entry);
            snprintf(c->function, sizeof c->function, "%s", first + 1);
            snprintf(c->path, sizeof c->path, "%s", second + 1);
            state->calls += 1;
        }
    }
    free(text);
}

static void make_call(MirnPluginUpdateParams* p, Call* c) {
    const double start = now_ms();
    if (strcmp(c->function, "load_project") == 0 && p->load_project != NULL) {
        ((PathFn)p->load_project)(c->path);
        host->log_info("file calls: load_project %s returned 0 in %.0f ms", c->path, now_ms() - start);
    } else if (strcmp(c->function, "import_template") == 0 && p->import_template != NULL) {
        ((PathFn)p->import_template)(c->path);
        host->log_info("file calls: import_template %s returned 0 in %.0f ms", c->path, now_ms() - start);
    } else if (strcmp(c->function, "load_scenes_from_file") == 0 && p->load_scenes_from_file != NULL) {
        int32_t range[2] = {-1, -1};
        const bool ok = ((LoadScenes)p->load_scenes_from_file)(c->path, range);
        host->log_info("file calls: load_scenes_from_file %s returned %d range %d..%d in %.0f ms", c->path, ok ? 1 : 0,
                       range[0], range[1], now_ms() - start);
    } else if (strcmp(c->function, "save_project") == 0 && p->save_project != NULL) {
        ((NoArgFn)p->save_project)();
        host->log_info("file calls: save_project %s returned 0 in %.0f ms", c->path, now_ms() - start);
    } else {
        host->log_error("file calls: no function %s", c->function);
    }
}

/* Each entity keeps its own state: a project opened later brings entities of its own. */
static void on_init(MirnPluginInitParams* params) { params->instance = calloc(1, sizeof(State)); }

static void on_shutdown(MirnPluginShutdownParams* params) { free(params->instance); }

static void on_update(MirnPluginUpdateParams* p) {
    State* state = (State*)p->instance;
    if (state == NULL) return;
    const double t = now_ms();
    const double cpu = thread_cpu_ms();
    if (!state->started) {
        state->started = 1;
        state->first = state->last = state->windowStart = t;
        state->lastCpu = cpu;
        read_calls(state, p);
    }
    const double frame = t - state->last;
    if (frame > state->longest) state->longest = frame;
    if (cpu - state->lastCpu > state->mostCpu) state->mostCpu = cpu - state->lastCpu;
    state->last = t;
    state->lastCpu = cpu;
    state->frames += 1;
    if (t - state->windowStart >= 1000.0) {
        host->log_info("file calls: %d frames in %.0f ms, longest %.0f ms, most CPU %.0f ms", state->frames,
                       t - state->windowStart, state->longest, state->mostCpu);
        state->windowStart = t;
        state->frames = 0;
        state->longest = 0;
        state->mostCpu = 0;
    }
    for (int i = 0; i < state->calls; ++i) {
        Call* c = &state->call[i];
        if (c->done || t - state->first < c->at) continue;
        c->done = 1;
        make_call(p, c);
        break; /* one call per update */
    }
}

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    host = globals;
    MirnPluginRegistration r;
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_FILE_CALLS_ENTITY);
    strcpy(r.name, "File Calls");
    r.init = on_init;
    r.update = on_update;
    r.shutdown = on_shutdown;
    api->register_plugin_entity(&r);
}
