/* A plug-in that drives a recording and its playback from the program's own update phase, for
 * the end-to-end tests of recording. Its entity waits until every 2D video named by option
 * "wait_for" (names separated by '|') shows frames (its stream 1 reports a frame rate), then:
 *  - with option "record_ms" above 0 and no playback running, it records everything for that
 *    long: "recording steps: recording", then "recording steps: recorded <folder>"; a recording
 *    that the station ended before (a full disk) is said as "recording steps: the recording ended
 *    by itself", as soon as the host no longer calls it recording (what its panel shows);
 *  - with option "pause" 1 and a playback running, it pauses the playback:
 *    "recording steps: paused";
 *  - with option "paused_seeks" N above 0 and a playback running, once a block was replayed it
 *    pauses, seeks N times while paused (one seek an update, to targets spread over the
 *    recording), counts the blocks that come meanwhile, says "recording steps: N paused seeks,
 *    K blocks while paused" and resumes.
 * While a recording runs it writes a block into its own recording every update (with option
 * "block_ms", at most one every that many ms): "step" and the block's number (u32). When that
 * recording plays back it says "recording steps: replayed a block" once, and "recording steps:
 * a block came again" each time a block comes whose number is not above the last one's (after a
 * loop, a seek back or a restart of the clock, and never at a quit). */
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
typedef void (*Seek)(double);
typedef bool (*Times)(double*, double*, double*);

static MirnPluginGlobalFunctions_s* host = NULL;

/* 0 waiting for the videos, 1 recording, 2 done. */
static int32_t step = 0;
static double recordingSince = 0.0;
static atomic_int replayed = 0;
static uint32_t written = 0;       /* blocks written */
static double lastBlockAt = -1.0;  /* when the last one was */
static atomic_uint lastReplayed = 0;
/* paused seeks: updates since the pause, seeks made, blocks replayed at the pause */
static int32_t pausedUpdates = -1;
static int32_t seeksMade = 0;
static int32_t blocksAtPause = 0;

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
        const int32_t every = option_int(p, "block_ms");
        if (p->write_raw_recording_data != NULL && (every <= 0 || (now_seconds() - lastBlockAt) * 1000.0 >= every)) {
            uint8_t block[8] = {'s', 't', 'e', 'p'};
            written += 1;
            memcpy(block + 4, &written, sizeof written);
            ((WriteRecording)p->write_raw_recording_data)(block, sizeof block);
            lastBlockAt = now_seconds();
        }
        if ((now_seconds() - recordingSince) * 1000.0 < option_int(p, "record_ms")) return;
        ((NoArg)p->stop_raw_recording)();
        char folder[1024] = "";
        int32_t length = sizeof folder;
        if (!((Folder)p->last_raw_recording_folder)(folder, &length)) folder[0] = '\0';
        host->log_info("recording steps: recorded %s", folder);
        step = 2;
        return;
    }
    if (step == 3) {
        /* Paused: a few updates to let a delivery under way end, then one seek an update. */
        const int32_t seeks = option_int(p, "paused_seeks");
        pausedUpdates += 1;
        if (pausedUpdates == 3) blocksAtPause = atomic_load(&replayed);
        if (pausedUpdates > 3 && seeksMade < seeks) {
            double start = 0.0, end = 0.0, current = 0.0;
            if (!((Times)p->playback_times)(&start, &end, &current)) return;
            /* Spread over the range, back and ahead, 7 ms after a multiple of 10 ms. */
            const double span = end - start > 0.4 ? end - start - 0.4 : 0.0;
            const double at = start + 0.2 + span * (double)((seeksMade * 37) % 41) / 41.0;
            ((Seek)p->playback_seek)((double)(int)(at * 100.0) / 100.0 + 0.007);
            seeksMade += 1;
        } else if (seeksMade >= seeks && pausedUpdates > 3 + seeks + 5) {
            host->log_info("recording steps: %d paused seeks, %d blocks while paused", seeksMade,
                           atomic_load(&replayed) - blocksAtPause);
            ((NoArg)p->playback_resume)();
            step = 2;
        }
        return;
    }
    if (step != 0 || !videos_play(p)) return;
    const bool playing = ((NoArgBool)p->playback_is_playing)();
    if (option_int(p, "record_ms") > 0 && !playing) {
        ((NoArg)p->start_raw_recording)();
        recordingSince = now_seconds();
        host->log_info("recording steps: recording");
        step = 1;
    } else if (option_int(p, "paused_seeks") > 0 && playing && atomic_load(&replayed) > 0) {
        ((NoArg)p->playback_pause)();
        pausedUpdates = 0;
        step = 3;
    } else if (option_int(p, "pause") == 1 && playing) {
        ((NoArg)p->playback_pause)();
        host->log_info("recording steps: paused");
        step = 2;
    }
}

static void on_playback(MirnPluginPlaybackData* data) {
    if (atomic_fetch_add(&replayed, 1) == 0) host->log_info("recording steps: replayed a block");
    if (data->length < 8) return;
    uint32_t number = 0;
    memcpy(&number, data->data + 4, sizeof number);
    const uint32_t last = atomic_exchange(&lastReplayed, number);
    if (last != 0 && number <= last) host->log_info("recording steps: a block came again (%u after %u)", number, last);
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
