/* A plug-in that uses the host functions of its phase records and reports what it saw through
 * its counters: options, the shared parameter map, its identity, com channels (it echoes every
 * "host.ping" message back as "host.pong" on the same address form) and an image callback. Its
 * update faults (null pointer write) once the option "crash" is 1. It also registers a global
 * entity type that writes a data block into its raw recording every update, replays recorded data
 * blocks, and offers a video-capture type whose thread writes
 * green 64 x 32 RGBA frames. With the option "screenshot" 1 it asks for a screenshot at its 30th
 * update and logs what the picture shows left of x = 300 once it has it:
 * "host plugin screenshot <w>x<h>, sidebar grey <n> of <m> pixels" (the interface's sidebar is
 * (51, 51, 51)). With the options "add_when" (a path) and "add_text" (entity settings text) it
 * adds that entity to the active scene once, at its first update after the file exists, and
 * logs "host plugin added an entity". */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

static TestPluginCounters counters;
static MirnPluginGlobalFunctions_s* host = NULL;

typedef bool (*GetOptionInt)(const char*, int32_t*);
typedef bool (*GetOptionString)(const char*, char*, int32_t);
typedef void (*SetOptionInt)(const char*, int32_t);
typedef void (*PublishData)(const char*, const void*, int32_t);
typedef int32_t (*QueryData)(const char*, MirnPluginQueryInfo*, const void**, int32_t);
typedef bool (*InstanceUuid)(void*);
typedef void (*RegisterShutdown)(void (*)(void*), void*);
typedef void (*RegisterImage)(const char*, void (*)(MirnPluginImageCallbackData*), void*);
typedef void (*ComSend)(const char*, const uint8_t*, int32_t);
typedef int32_t (*ComCount)(const char*);
typedef bool (*ComLastVar)(const char*, uint8_t*, int32_t*);
typedef void (*SetHasCrashed)(void);
typedef void (*WriteRecording)(const void*, uint32_t);

typedef int32_t (*SceneParam)(void*);
/* A scene parameter request record: kind at byte 0, next record at byte 8, arguments from 16. */
typedef struct SceneRequest {
    _Alignas(8) uint8_t bytes[64];
} SceneRequest;

static void say(const char* what) {
    if (host != NULL && host->log_info != NULL) host->log_info("host plugin %s", what);
}

static void on_shutdown_callback(void* user) {
    (void)user;
    counters.shutdownCallbacks += 1;
}

static void on_image(MirnPluginImageCallbackData* data) {
    counters.imageCallbacks += 1;
    counters.imageWidth = data->width;
}

static void on_init(MirnPluginInitParams* params) {
    counters.inits += 1;
    if (params->get_option_string == NULL || params->instance_uuid == NULL || params->publish_data == NULL ||
        params->register_shutdown_callback == NULL || params->register_image_callback == NULL) {
        counters.missingSlots += 1;
        return;
    }
    ((GetOptionString)params->get_option_string)("greeting", counters.greeting, sizeof counters.greeting);
    ((InstanceUuid)params->instance_uuid)(counters.uuid);
    const int32_t value = 42;
    ((PublishData)params->publish_data)("host.key", &value, sizeof value);
    ((RegisterShutdown)params->register_shutdown_callback)(on_shutdown_callback, NULL);
    char filter[128];
    if (((GetOptionString)params->get_option_string)("image_filter", filter, sizeof filter)) {
        ((RegisterImage)params->register_image_callback)(filter, on_image, NULL);
    }
    params->instance = &counters;
}

/* 0: not asked yet, 1: asked, waiting for the pixels, 2: reported. */
static int32_t screenshotState = 0;

static void screenshot_step(MirnPluginUpdateParams* params) {
    int32_t wanted = 0;
    if (screenshotState == 2 || !((GetOptionInt)params->get_option_int)("screenshot", &wanted) || wanted != 1) return;
    if (params->plugin_get_scene_param == NULL || params->plugin_set_scene_param == NULL) return;
    SceneRequest r;
    memset(&r, 0, sizeof r);
    const int32_t kind = 7;
    memcpy(r.bytes, &kind, sizeof kind);
    if (screenshotState == 0) {
        if (counters.updates >= 30 && ((SceneParam)params->plugin_set_scene_param)(&r) == 0) screenshotState = 1;
        return;
    }
    if (((SceneParam)params->plugin_get_scene_param)(&r) != 0) return;
    int32_t width = 0, height = 0, bytes = 0;
    const uint8_t* pixels = NULL;
    memcpy(&width, r.bytes + 16, 4);
    memcpy(&height, r.bytes + 20, 4);
    memcpy(&pixels, r.bytes + 24, sizeof pixels);
    memcpy(&bytes, r.bytes + 32, 4);
    if (width <= 0 || height <= 0 || pixels == NULL || bytes < width * height * 3) return;
    const int32_t columns = width < 300 ? width : 300;
    int32_t grey = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            const uint8_t* p = pixels + ((size_t)y * (size_t)width + (size_t)x) * 3;
            grey += abs(p[0] - 51) <= 2 && abs(p[1] - 51) <= 2 && abs(p[2] - 51) <= 2;
        }
    }
    if (host != NULL && host->log_info != NULL) {
        host->log_info("host plugin screenshot %dx%d, sidebar grey %d of %d pixels", width, height, grey,
                       columns * height);
    }
    screenshotState = 2;
}

typedef void* (*AddEntity)(void*, const char*, const char*);
static int entityAdded = 0;

static void add_step(MirnPluginUpdateParams* params) {
    char when[1024];
    static char text[8192];
    if (entityAdded || params->add_entity == NULL) return;
    if (!((GetOptionString)params->get_option_string)("add_when", when, sizeof when) || when[0] == '\0') return;
    FILE* file = fopen(when, "rb");
    if (file == NULL) return;
    fclose(file);
    if (!((GetOptionString)params->get_option_string)("add_text", text, sizeof text)) return;
    uint8_t uuid[16];
    ((AddEntity)params->add_entity)(uuid, text, NULL);
    entityAdded = 1;
    say("added an entity");
}

static void on_update(MirnPluginUpdateParams* params) {
    counters.updates += 1;
    if (params->instance != &counters) counters.instanceMismatches += 1;
    if (params->get_option_int == NULL || params->set_option_int == NULL || params->query_data == NULL ||
        params->com_channel_send_message_raw == NULL || params->com_channel_message_count == NULL ||
        params->com_channel_last_var_size_msg == NULL) {
        counters.missingSlots += 1;
        return;
    }
    int32_t crash = 0;
    if (((GetOptionInt)params->get_option_int)("crash", &crash) && crash == 1) {
        volatile int32_t* nowhere = NULL;
        *nowhere = 1;
    }
    int32_t reported = 0;
    if (((GetOptionInt)params->get_option_int)("report_crash", &reported) && reported == 1) {
        ((SetHasCrashed)params->set_has_crashed)();
    }
    screenshot_step(params);
    add_step(params);
    int32_t count = 0;
    ((GetOptionInt)params->get_option_int)("count", &count);
    counters.optionInt = count;
    ((SetOptionInt)params->set_option_int)("count", count + 1);

    const void* data = NULL;
    MirnPluginQueryInfo info;
    memset(&info, 0, sizeof info);
    counters.queryResult = ((QueryData)params->query_data)("host.key", &info, &data, 4);
    counters.queryFrames = info.frames;

    /* A frame with pings is answered with a pong (the test sends a ping each frame over a
     * loopback link). */
    const int32_t pings = ((ComCount)params->com_channel_message_count)("host.ping");
    counters.comReceived += pings;
    if (pings > 0) {
        int32_t length = 0;
        ((ComLastVar)params->com_channel_last_var_size_msg)("host.ping", NULL, &length);
        if (length > 0 && length <= (int32_t)sizeof counters.comLast) {
            counters.comLastLength = length;
            ((ComLastVar)params->com_channel_last_var_size_msg)("host.ping", counters.comLast, &length);
        }
    }
    if (counters.updates == 1) say("updates");
    if (pings > 0) {
        const uint8_t pong[4] = {'p', 'o', 'n', 'g'};
        ((ComSend)params->com_channel_send_message_raw)("host.pong", pong, sizeof pong);
        counters.comSent += 1;
    }
}

static void on_draw(MirnPluginDrawParams* params) {
    (void)params;
    counters.draws += 1;
    if (counters.draws == 1) say("draws");
}

static void on_gui(MirnPluginGuiParams* params) {
    counters.guis += 1;
    const MirnPluginHostFn* slots = (const MirnPluginHostFn*)&params->gui;
    int32_t present = 0;
    for (size_t i = 0; i < sizeof params->gui / sizeof(MirnPluginHostFn); ++i) present += slots[i] != NULL;
    counters.guiWidgetSlots = present;
}

static void on_shutdown(MirnPluginShutdownParams* params) {
    (void)params;
    counters.shutdowns += 1;
}

static void on_save(MirnPluginStateBuffer* state) {
    (void)state;
    counters.saves += 1;
}

/* The global type records a 6-byte block every update (kept only while a recording runs). */
static void on_global_update(MirnPluginUpdateParams* params) {
    counters.globalUpdates += 1;
    if (params->write_raw_recording_data != NULL) {
        const uint8_t block[6] = {'g', 'l', 'o', 'b', (uint8_t)counters.globalUpdates, 0};
        ((WriteRecording)params->write_raw_recording_data)(block, sizeof block);
        counters.globalRecordWrites += 1;
    }
}

static void on_playback(MirnPluginPlaybackData* data) {
    counters.playbackBlocks += 1;
    counters.playbackLastLength = data->length;
    if (data->length >= 0 && data->length < 31) counters.playbackLengthMask |= 1 << data->length;
}

/* -- The video-capture type: a thread writes frames through the writer set_frame_format gave. */

typedef struct CaptureState {
    MirnPluginVideoFrameWriter writer;
    pthread_t thread;
    volatile int running;
} CaptureState;

static void* capture_thread(void* argument) {
    CaptureState* state = (CaptureState*)argument;
    while (state->running) {
        MirnPluginVideoFrame frame = state->writer.next_buffer(state->writer.capture);
        if (frame.planes[0] != NULL) {
            /* Green, with the top rows changing from frame to frame: a picture that never changes
             * counts as a lost signal. */
            const uint8_t tick = (uint8_t)(counters.captureFramesWritten % 32);
            for (int32_t y = 0; y < frame.height; ++y) {
                uint8_t* row = frame.planes[0] + (size_t)y * frame.strides[0];
                for (int32_t x = 0; x < frame.width; ++x) {
                    row[4 * x + 0] = y < 2 ? tick : 0;
                    row[4 * x + 1] = 255;
                    row[4 * x + 2] = 0;
                    row[4 * x + 3] = 255;
                }
            }
            state->writer.submit_buffer(state->writer.capture);
            if (__atomic_add_fetch(&counters.captureFramesWritten, 1, __ATOMIC_SEQ_CST) == 10) say("capture wrote frames");
        }
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    return NULL;
}

/* With the stream option "coded" 1 the source takes H.264 instead of raw frames; the test hands
 * the access units over through test_host_push_coded. */
static MirnPluginVideoCodedWriter coded_writer;
static volatile int coded_active = 0;

MIRN_PLUGIN_EXPORT bool test_host_push_coded(const uint8_t* data, int32_t size) {
    if (!coded_active || coded_writer.push_coded_frame == NULL) return false;
    const bool taken = coded_writer.push_coded_frame(coded_writer.capture, data, size);
    if (taken) __atomic_add_fetch(&counters.codedPushed, 1, __ATOMIC_SEQ_CST);
    return taken;
}

static void capture_init(void* argument) {
    MirnPluginVideoCaptureParams* params = (MirnPluginVideoCaptureParams*)argument;
    counters.captureInits += 1;
    int32_t coded = 0;
    if (params->get_option_int != NULL && params->get_option_int("coded", &coded) && coded == 1) {
        if (params->start_coded_input == NULL) {
            counters.missingSlots += 1;
            return;
        }
        coded_writer = params->start_coded_input(0 /* H.264 */);
        coded_active = coded_writer.push_coded_frame != NULL;
        counters.codedStarts += coded_active;
        return;
    }
    if (params->set_frame_format == NULL) {
        counters.missingSlots += 1;
        return;
    }
    CaptureState* state = (CaptureState*)calloc(1, sizeof(CaptureState));
    state->writer = params->set_frame_format(64, 32, 11 /* rgba */);
    state->running = 1;
    pthread_create(&state->thread, NULL, capture_thread, state);
    params->state = state;
    say("capture starts");
}

/* With the stream option "reformat" 1, every tenth update changes the frame size while the thread
 * writes: the host must never let a write land in a transfer it replaced. */
static void capture_update(void* argument) {
    MirnPluginVideoCaptureParams* params = (MirnPluginVideoCaptureParams*)argument;
    counters.captureUpdates += 1;
    /* With the stream option "count" 1, the update writes its count into the option "updates". */
    int32_t count = 0;
    if (params->get_option_int != NULL && params->get_option_int("count", &count) && count == 1 &&
        params->set_option_int != NULL) {
        params->set_option_int("updates", counters.captureUpdates);
    }
    int32_t reformat = 0;
    if (params->get_option_int != NULL && params->get_option_int("reformat", &reformat) && reformat == 1 &&
        params->set_frame_format != NULL && counters.captureUpdates % 10 == 0) {
        const int32_t big = (counters.captureUpdates / 10) % 2;
        params->set_frame_format(big ? 64 : 48, big ? 32 : 24, 11);
        if (counters.captureUpdates == 30) say("capture reformatted 3 times");
    }
}

static void capture_shutdown(void* argument) {
    MirnPluginVideoCaptureShutdownParams* params = (MirnPluginVideoCaptureShutdownParams*)argument;
    counters.captureShutdowns += 1;
    coded_active = 0;
    CaptureState* state = (CaptureState*)params->state;
    if (state == NULL) return;
    state->running = 0;
    pthread_join(state->thread, NULL);
    free(state);
}

MIRN_PLUGIN_EXPORT TestPluginCounters* test_plugin_counters(void) { return &counters; }

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    counters.registrations += 1;
    host = globals;

    MirnPluginRegistration r;
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_HOST_ENTITY);
    strcpy(r.name, "Host Calls");
    r.init = on_init;
    r.shutdown = on_shutdown;
    r.update = on_update;
    r.draw = on_draw;
    r.gui = on_gui;
    r.save_state = on_save;
    r.playback_data = on_playback;
    r.state_size = 8;
    api->register_plugin_entity(&r);

    MirnPluginRegistration g;
    memset(&g, 0, sizeof g);
    strcpy(g.uuid, TEST_HOST_GLOBAL);
    strcpy(g.name, "Host Global");
    g.update = on_global_update;
    g.playback_data = on_playback;
    api->instantiate_global_entity(&g);

    MirnVideoCaptureRegistration c;
    memset(&c, 0, sizeof c);
    strcpy(c.uuid, TEST_HOST_CAPTURE);
    strcpy(c.name, "Host Capture");
    c.init = capture_init;
    c.update = capture_update;
    c.shutdown = capture_shutdown;
    api->register_video_capture(&c);
}
