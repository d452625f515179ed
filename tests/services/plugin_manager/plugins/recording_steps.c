/* A plug-in that drives a recording and its playback from the program's own update phase, for
 * the end-to-end tests of recording. Its entity waits until every 2D video named by option
 * "wait_for" (names separated by '|') shows frames (its stream 1 reports a frame rate), then:
 *  - with option "record_ms" above 0 and no playback running, it records everything for that
 *    long: "recording steps: recording", then "recording steps: recorded <folder>"; a recording
 *    that the station ended before (a full disk) is said as "recording steps: the recording ended
 *    by itself", as soon as the host no longer calls it recording (what its panel shows);
 *  - with option "pause" 1 and a playback running, it pauses the playback:
 *    "recording steps: paused".
 * While a recording runs it writes a 4-byte block into its own recording every update; when that
 * recording plays back it says "recording steps: replayed a block" once. */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

typedef bool (*GetOptionInt)(const char*, int32_t*);
typedef bool (*GetOptionString)(const char*, char*, int32_t);
typedef bool (*FrameRate)(const char*, uint32_t, float*);
typedef bool (*NoArgBool)(void);
typedef void (*NoArg)(void);
typedef bool (*Folder)(char*, int32_t*);
typedef void (*WriteRecording)(const void*, uint32_t);

static MirnPluginGlobalFunctions_s* host = NULL;

/* 0 waiting for the videos, 1 recording, 2 done. */
static int32_t step = 0;
static double recordingSince = 0.0;
static atomic_int replayed = 0;

static double now_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int32_t option_int(MirnPluginUpdateParams* p, const char* name) {
    int32_t value = 0;
    if (p->get_option_int == NULL || !((GetOptionInt)p->get_option_int)(name, &value)) return 0;
    return value;
}

/* Whether every video named by "wait_for" shows frames. */
static bool videos_play(MirnPluginUpdateParams* p) {
    char names[256] = "";
    if (p->get_option_string == NULL || p->camera_frame_rate == NULL ||
        !((GetOptionString)p->get_option_string)("wait_for", names, sizeof names)) {
        return false;
    }
    for (char* name = strtok(names, "|"); name != NULL; name = strtok(NULL, "|")) {
        float rate = 0.0f;
        if (!((FrameRate)p->camera_frame_rate)(name, 1, &rate) || !(rate > 0.0f)) return false;
    }
    return true;
}

static void on_update(MirnPluginUpdateParams* p) {
    if (step == 1) {
        if (p->is_raw_recording != NULL && !((NoArgBool)p->is_raw_recording)()) {
            host->log_info("recording steps: the recording ended by itself");
            step = 2;
            return;
        }
        const uint8_t block[4] = {'s', 't', 'e', 'p'};
        if (p->write_raw_recording_data != NULL) ((WriteRecording)p->write_raw_recording_data)(block, sizeof block);
        if ((now_seconds() - recordingSince) * 1000.0 < option_int(p, "record_ms")) return;
        ((NoArg)p->stop_raw_recording)();
        char folder[1024] = "";
        int32_t length = sizeof folder;
        if (!((Folder)p->last_raw_recording_folder)(folder, &length)) folder[0] = '\0';
        host->log_info("recording steps: recorded %s", folder);
        step = 2;
        return;
    }
    if (step != 0 || !videos_play(p)) return;
    const bool playing = ((NoArgBool)p->playback_is_playing)();
    if (option_int(p, "record_ms") > 0 && !playing) {
        ((NoArg)p->start_raw_recording)();
        recordingSince = now_seconds();
        host->log_info("recording steps: recording");
        step = 1;
    } else if (option_int(p, "pause") == 1 && playing) {
        ((NoArg)p->playback_pause)();
        host->log_info("recording steps: paused");
        step = 2;
    }
}

static void on_playback(MirnPluginPlaybackData* data) {
    (void)data;
    if (atomic_fetch_add(&replayed, 1) == 0) host->log_info("recording steps: replayed a block");
}

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    host = globals;
    MirnPluginRegistration r;
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_RECORDING_STEPS_ENTITY);
    strcpy(r.name, "Recording Steps");
    r.update = on_update;
    r.playback_data = on_playback;
    api->register_plugin_entity(&r);
}
