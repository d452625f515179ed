/* A plug-in that calls the host functions of its update record from tables of valid and invalid
 * calls (null pointers, too-small capacities, unknown ids and references, a call from a thread of
 * its own) and checks each result. It counts the rows in its report (export
 * "test_host_table_report") and tells the host of every failed row with log_error
 * ("host table failure: <row>") and of each finished table with log_info ("host table <name>
 * done: <checks> checks, <failures> failures").
 *
 * Option "tables" (int, bits): 1 input, viewports and the cameras (needs a window: option
 * "window" 1), 2 immediate drawing (and it draws, every update, a red rectangle in screen space
 * at pixels (40..200, 40..120), the text "MIRN" at (260, 60), 60 pixels high, in white, and with
 * option "stream" that entity's stream 1 at (40..200, 160..240)), 4
 * entities and scenes, 8 edits: on its third update it adds the settings text of option "add"
 * under option "add_parent" (or the root), hides the entity named by option "hide" and removes
 * the entity named by option "remove"; 16 projects, recording, playback and streaming (as the
 * operator application answers), 32 neural networks (without an inference service), 64 save the project, record a moment and close
 * the project, 128 entity kinds: on its second update it gives the virtual camera named by
 * option "camera" the resolution 640 x 360, then a 90 degree field of view, a position, a
 * rotation and a crop of 0.75, and points the model named by option "model" at the file of
 * option "model_file" (after trying a file that does not exist), 256 scenes loaded from files (see
 * its table). */
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

/* The single result record of the plug-in. The tables add to it through row and table_done,
   on_init hands its address to the host as the instance, and the export returns the same address.
   As it is static, it keeps its counts from one update to the next, starts at zero and outlives
   the entity, so results can still be read after close_project. Two entities of this kind would
   share the one update counter. */
static TestHostTableReport report;
/* Set in mirn_plugin_register, ahead of the first update. row and table_done test it and the log
   slot for null, so the counting in the report does not depend on logging. */
static MirnPluginGlobalFunctions_s* host = NULL;

/* ---- Checking ------------------------------------------------------------------------------- */

static void row(int passed, const char* name) {
    report.checks += 1;
    if (passed) return;
    /* The names of the first 16 failed rows are kept, while the counter goes on. With 20 failures
       the report holds 16 names and failures is 20, so a reader of the names must stop at 16 and
       not at the counter. snprintf cuts a long condition to the size of its slot. */
    if (report.failures < 16) snprintf(report.failed[report.failures], sizeof report.failed[0], "%s", name);
    report.failures += 1;
    if (host != NULL && host->log_error != NULL) host->log_error("host table failure: %s", name);
}
/* The condition is evaluated once, which matters because most rows make a host call with side
   effects inside it. The # operator takes the argument as written, without expanding CALL, so the
   text stored for a failed row is the source text of the row and can be searched for. */
#define ROW(condition) row((condition) ? 1 : 0, #condition)

/* The bit is the same one that selects the table in option "tables", so a test can compare
   tablesDone with the option to see whether each chosen table got to its end. The two counts in
   the message are running totals of the whole report, not of this table: a table that finishes
   second also shows the rows of the first. */
static void table_done(int32_t bit, const char* name) {
    report.tablesDone |= bit;
    if (host != NULL && host->log_info != NULL) {
        host->log_info("host table %s done: %d checks, %d failures", name, report.checks, report.failures);
    }
}

/* Absolute tolerance of 0.001, enough for values that went through float conversions in the host.
   A NaN on either side makes the comparison false, so a value the host failed to fill with a
   number fails its row. */
static int near(float a, float b) { return fabsf(a - b) < 1e-3f; }

/* ---- Signatures of the slots used ---------------------------------------------------------- */

typedef bool (*GetOptionInt)(const char*, int32_t*);
/* The last argument goes both ways: capacity in, length out. A null buffer turns the call into a
   question for the length. */
typedef bool (*GetOptionStringEx)(const char*, char*, int32_t*);
typedef void (*Rays)(MirnPluginVec3*, MirnPluginVec3*);
typedef bool (*NoArgBool)(void);
typedef void (*NoArg)(void);
typedef void (*MousePos)(float*);
typedef MirnPluginVec2 (*MousePosPx)(void);
/* Filled by the host through a bare pointer, so order and sizes of the fields are a binary
   contract: 4 + 4 + 8 + 8 = 24 bytes without padding. Inserting or reordering a field here shifts
   what view_table reads. */
typedef struct ViewportInfo {
    int32_t width, height;
    uint8_t zero[8];
    float scale[2];
} ViewportInfo;
typedef struct Viewport {
    float x, y, width, height;
} Viewport;
typedef void (*ViewportInfoFn)(ViewportInfo*);
/* The count is capacity on the way in and the number of viewports on the way out. Unlike the other
   list calls here, this one succeeds just when the capacity equals the number exactly. */
typedef bool (*ViewportsFn)(Viewport*, int32_t*);
typedef bool (*DownloadedImage)(const char*, void**, uint32_t*, int32_t*);
typedef bool (*PixelRay)(const char*, float, float, MirnPluginRay*);
typedef void (*SetCameraView)(float, float, const MirnPluginVec3*);
typedef void (*U8Fn)(uint8_t);
typedef void (*BoolFn)(bool);
typedef void (*F32Fn)(float);
typedef void (*I32Fn)(int32_t);
typedef void (*U32Fn)(uint32_t);
typedef void (*MatFn)(const MirnPluginMat4*);
typedef bool (*I32OutFn)(int32_t*);
typedef bool (*PoseFn)(float*);
typedef bool (*CameraMatrix)(MirnPluginMat4*, int32_t);
typedef void (*AnimateFn)(const float*, float);
/* Six packed floats, 24 bytes, written and read by the host as an array of such records;
   view_table passes an array of two and relies on this stride. */
typedef struct SavedState {
    float position[3];
    float yaw, pitch, fov;
} SavedState;
typedef void (*SavedStates)(SavedState*, int32_t*);
typedef void (*SavedStateAt)(int32_t, SavedState*);
typedef void (*SetSavedStateAt)(int32_t, const SavedState*);
/* The modifier mask is passed by pointer, so a call can leave it out with null; view_table tries
   both forms. */
typedef bool (*KeyQuery)(int32_t, const uint32_t*);
typedef bool (*PressedKeys)(int32_t*, uint32_t*, int32_t*);
typedef bool (*WindowEvents)(void*, int32_t*);

typedef void (*ColorFn)(const float*);
typedef void (*AddLine)(const MirnPluginVec3*, const MirnPluginVec3*, const MirnPluginVec3*, float, const float*);
typedef void (*AddArc)(const MirnPluginVec3*, float, float, float, float, const MirnPluginVec3*, const float*, int32_t);
typedef void (*AddCircle)(const MirnPluginVec3*, float, float, const MirnPluginVec3*, const float*, int32_t);
typedef void (*AddRect)(const MirnPluginVec3*, MirnPluginVec2, const float*);
typedef void (*AddRectR)(const MirnPluginVec3*, MirnPluginVec2, float, const float*);
typedef void (*AddRectBR)(const MirnPluginVec3*, MirnPluginVec2, float, float, int32_t, const float*);
typedef void (*AddRectO)(const MirnPluginVec3*, const MirnPluginVec3*, const MirnPluginVec3*, MirnPluginVec2,
                         const float*);
typedef void (*AddRectOR)(const MirnPluginVec3*, const MirnPluginVec3*, const MirnPluginVec3*, MirnPluginVec2, float,
                          const float*);
typedef void (*AddRectOBR)(const MirnPluginVec3*, const MirnPluginVec3*, const MirnPluginVec3*, MirnPluginVec2, float,
                           float, int32_t, const float*);
typedef void (*AddPolyline)(const MirnPluginVec3*, int32_t, const MirnPluginVec3*, float, const float*);
typedef void (*AddBox)(const MirnPluginVec3*, const MirnPluginVec3*, const float*);
typedef void (*AddTorus)(const MirnPluginVec3*, const MirnPluginVec3*, float, float, const float*);
typedef void (*AddTriangles)(const MirnPluginVec3*, const float*, int32_t);
typedef void (*AddTrianglesUv)(const MirnPluginVec3*, const MirnPluginVec2*, const float*, int32_t);
typedef void (*AddImage)(const MirnPluginVec3*, MirnPluginVec2, uint32_t);
typedef void (*AddText)(const char*, const MirnPluginVec3*, const MirnPluginVec3*, float, const float*, int32_t);
typedef void (*AddText3d)(const char*, const MirnPluginVec3*, const MirnPluginVec3*, const MirnPluginVec3*,
                          const float*, int32_t);
typedef void (*AddTextAligned)(const char*, const MirnPluginVec3*, MirnPluginVec2, float, const MirnPluginVec3*,
                               const MirnPluginVec3*, int32_t, const float*, int32_t);
typedef void (*AddTextAlignedO)(const char*, const MirnPluginVec3*, MirnPluginVec2, float, const MirnPluginVec3*,
                                int32_t, const float*, int32_t);
typedef void (*AddStream)(const MirnPluginVec3*, MirnPluginVec2, const char*, uint32_t);
typedef void (*AddStreamEx)(const MirnPluginVec3*, MirnPluginVec2, const char*, uint32_t, MirnPluginVec2,
                            MirnPluginVec2);
typedef MirnPluginVec2 (*CalcText)(const char*, float, float, int32_t);

typedef bool (*RefBool)(const char*);
typedef bool (*RefText)(const char*, char*, int32_t*);
typedef void (*RefEnable)(const char*, bool);
typedef bool (*RefMatrix)(const char*, MirnPluginMat4*);
typedef void (*RefSetMatrix)(const char*, const MirnPluginMat4*);
typedef bool (*AllUuids)(uint8_t*, int32_t*);
typedef const char* (*TypeName)(const char*);
typedef bool (*RefUuid)(const char*, uint8_t*);
/* Takes a 16-byte buffer for the new id, the settings text and a parent reference that may be
   null. The return value is the id pointer that was passed in, which scene_table checks for a
   buffer and for null. */
typedef void* (*AddEntity)(uint8_t*, const char*, const char*);
typedef void (*RefVoid)(const char*);
typedef bool (*SceneIndices)(int32_t*, int32_t*);
typedef int32_t (*NoArgI32)(void);
typedef bool (*I32Bool)(int32_t);
typedef bool (*SceneName)(int32_t, char*, int32_t*);
typedef void (*Faults)(int32_t*, int32_t*);
typedef bool (*TextLen)(char*, int32_t*);
typedef int64_t (*NoArgI64)(void);

/* Casts the slot to the given signature and yields the function pointer, ready for an argument
   list. The cast silences the compiler: a typedef that does not match the host's function is not
   reported and breaks the call at run time. The slot is not tested for null either, so a table
   must be run against a host that fills the slots it uses. */
#define CALL(params, name, type) ((type)(params)->name)
/* The null test that CALL leaves out; on_update uses it before it asks for the view's size on its
   own account. */
#define HAS(params, name) ((params)->name != NULL)

/* A string option into buf: the exact convention terminates only at the buffer's end, so the
 * length is asked first. */
static bool option_text(MirnPluginUpdateParams* p, const char* key, char* buf, int32_t capacity) {
    int32_t length = 0;
    /* The first call passes no buffer and just fills in the length. A missing option and a text
       too long for the buffer both give false, and buf is then untouched, so callers may read it
       only after true. */
    if (!CALL(p, get_option_string_ex, GetOptionStringEx)(key, NULL, &length) || length > capacity) return false;
    /* Passes the length just learned and not the capacity, so the end of the buffer as the host
       sees it is the end of the text. For a length of 5 and a buffer of 64 bytes the host is told
       5, and the terminator falls directly behind the text. */
    return CALL(p, get_option_string_ex, GetOptionStringEx)(key, buf, &length);
}

/* ---- A call from a thread of the plug-in's own: refused ----------------------------------- */

typedef struct ForeignCall {
    MirnPluginUpdateParams* params;
    int32_t mode;
    /* Written by the thread and read by its creator after pthread_join, which orders the two
       accesses; no lock is needed. */
    bool answered;
} ForeignCall;

static void* foreign_thread(void* argument) {
    ForeignCall* call = (ForeignCall*)argument;
    int32_t value = 5;
    /* 5 is a marker: the call counts as answered if it returns true or if it changes the variable,
       so a host that fills in the mode and then reports failure is caught too. */
    call->answered = CALL(call->params, camera_mode, I32OutFn)(&value) || value != 5;
    int32_t count = 0;
    /* Asking for the count with a null array succeeds on the host's own thread (scene_table has a
       row for it), so a false here comes from the thread and not from the arguments. If the camera
       call was already answered, the || skips this one. */
    call->answered = call->answered || CALL(call->params, scene_indices, SceneIndices)(NULL, &count);
    return NULL;
}

static int refused_from_foreign_thread(MirnPluginUpdateParams* p) {
    ForeignCall call = {p, 0, false};
    pthread_t thread;
    /* Without a thread nothing was tested, so the result is 0 and the row fails instead of passing
       unseen. */
    if (pthread_create(&thread, NULL, foreign_thread, &call) != 0) return 0;
    /* The join has to come before the return: the thread works on call, which lives in this stack
       frame, and on the update parameters, which are used here during the update in progress. */
    pthread_join(thread, NULL);
    return !call.answered;
}

/* ---- Table 1: input, viewports, cameras, keys --------------------------------------------- */

static float animate_target[6] = {1.0f, 2.0f, 3.0f, 0.2f, 0.1f, 80.0f};
/* Start of the camera move in seconds; 0 means that no move is being timed. It is static because
   the move is started in one update and judged in a later one. */
static double animate_started = 0;

/* The monotonic clock is not moved by changes to the system time, so a difference of two readings
   is a true elapsed time. The value itself has no meaning as a date. */
static double seconds_now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* Runs over several updates, because camera changes are requested in one update and looked for in
   a later one: requests in update 2 are checked in 4, those of 4 in 6, and the move started in 6
   is checked by time. Each block therefore sets up the state the next one expects, and moving a
   call between blocks changes what a later row sees. */
static void view_table(MirnPluginUpdateParams* p, int32_t update) {
    if (update == 2) {
        /* NaN marks a variable as not written: any number the host stores replaces it. Since NaN
           is unequal to itself, the rows have to ask with isnan and not with ==. */
        const float nan = NAN;
        MirnPluginVec3 o = {nan, nan, nan}, d = {nan, nan, nan};
        CALL(p, mouse_ray, Rays)(NULL, &d); /* refused: both pointers needed */
        ROW(isnan(d.x));
        CALL(p, mouse_ray, Rays)(&o, &d);
        ROW(!isnan(o.x) && !isnan(d.z));
        MirnPluginVec3 d2 = {nan, nan, nan};
        CALL(p, mouse_ray_secondary, Rays)(NULL, &d2); /* skips the null one */
        ROW(!isnan(d2.x));
        ROW(!CALL(p, mouse_pressed_since_last_swap, NoArgBool)());
        ROW(!CALL(p, mouse_released_since_last_swap, NoArgBool)());
        float pos[2] = {nan, nan};
        CALL(p, mouse_pos, MousePos)(NULL);
        CALL(p, mouse_pos, MousePos)(pos);
        ROW(!isnan(pos[0]) && !isnan(pos[1]));
        const MirnPluginVec2 px = CALL(p, mouse_pos_px_with_offset, MousePosPx)();
        ROW(!isnan(px.x) && !isnan(px.y));

        ViewportInfo info;
        /* Filling with 0x7f makes a missing write visible. The filler alone would pass most of the
           row below: as an integer it is a large positive number, and as floats the two scales are
           positive and equal. The zero byte is the part that a struct left unwritten cannot
           satisfy. */
        memset(&info, 0x7f, sizeof info);
        CALL(p, viewport_info, ViewportInfoFn)(NULL);
        CALL(p, viewport_info, ViewportInfoFn)(&info);
        ROW(info.width >= 1 && info.height >= 1 && info.zero[0] == 0 && info.scale[0] > 0 && info.scale[0] == info.scale[1]);

        int32_t count = 7;
        ROW(!CALL(p, viewports, ViewportsFn)(NULL, NULL));
        /* The count comes back as 1 in place of the 7 that went in, although the call returns
           false: asking for the number is not a success here, in contrast to scene_indices and
           all_entity_uuids. */
        ROW(!CALL(p, viewports, ViewportsFn)(NULL, &count) && count == 1); /* windowed: one */
        Viewport v[2];
        memset(v, 0, sizeof v);
        count = 2;
        /* The capacity of 2 does not match the one viewport, so the answer is false, yet the
           viewport is written and the count corrected. A caller can repeat the call with the
           corrected count, as the next row does. */
        ROW(!CALL(p, viewports, ViewportsFn)(v, &count) && count == 1 && v[0].width > 0); /* other count */
        count = 1;
        ROW(CALL(p, viewports, ViewportsFn)(v, &count) && count == 1 && v[0].x == 0 && v[0].y == 0 &&
            v[0].width > 0 && v[0].height > 0);

        void* pixels = NULL;
        uint32_t w = 0;
        int32_t h = 0;
        /* Four ways to be refused, one at a time: unknown entity, null reference, null output
           pointer, and finally an existing entity with proper pointers that has no image to give. */
        ROW(!CALL(p, entity_downloaded_image, DownloadedImage)("no such entity", &pixels, &w, &h));
        ROW(!CALL(p, entity_downloaded_image, DownloadedImage)(NULL, &pixels, &w, &h));
        ROW(!CALL(p, entity_downloaded_image, DownloadedImage)("host", NULL, &w, &h));
        ROW(!CALL(p, entity_downloaded_image, DownloadedImage)("host", &pixels, &w, &h)); /* no downloader */
        MirnPluginRay ray;
        ROW(!CALL(p, entity_pixel_ray, PixelRay)("no such entity", 1, 1, &ray));
        ROW(!CALL(p, entity_pixel_ray, PixelRay)("host", 1, 1, NULL));

        CALL(p, reset_view, NoArg)();
        CALL(p, inhibit_mouse_look, NoArg)();
        CALL(p, set_hmd_tracking_mode, U8Fn)(1);
        CALL(p, set_hmd_fov_factor, F32Fn)(1.0f);
        CALL(p, set_hmd_offset, MatFn)(NULL);
        MirnPluginMat4 identity;
        memset(&identity, 0, sizeof identity);
        /* Elements 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix; with the rest zeroed this
           is the identity, so the offset moves nothing. */
        identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1;
        CALL(p, set_hmd_offset, MatFn)(&identity);
        CALL(p, set_hmd_draw_controllers, U8Fn)(1);
        CALL(p, set_separate_projections, BoolFn)(false);
        CALL(p, set_gui_visible, U8Fn)(0); /* the scene fills the window for the picture */
        CALL(p, set_mouse_cursor, I32Fn)(3);
        CALL(p, set_mouse_cursor, I32Fn)(99); /* no override */
        CALL(p, set_camera_view, SetCameraView)(0.0f, 0.0f, NULL);

        int32_t mode = 9;
        ROW(!CALL(p, camera_mode, I32OutFn)(NULL));
        CALL(p, set_camera_mode, I32Fn)(7); /* anything but 1 is fly mode */
        ROW(CALL(p, camera_mode, I32OutFn)(&mode) && mode == 0);
        CALL(p, set_camera_mode, I32Fn)(1);
        ROW(CALL(p, camera_mode, I32OutFn)(&mode) && mode == 1);
        /* Puts the mode back to 0 after trying 1, so the pose rows here and the camera moves of
           the later updates run in the mode that was just checked to read as 0. */
        CALL(p, set_camera_mode, I32Fn)(0);
        float pose[6];
        ROW(!CALL(p, camera_pose, PoseFn)(NULL));
        ROW(CALL(p, camera_pose, PoseFn)(pose));
        MirnPluginMat4 m;
        ROW(!CALL(p, camera_matrix, CameraMatrix)(NULL, 1));
        ROW(CALL(p, camera_matrix, CameraMatrix)(&m, 1));
        ROW(CALL(p, camera_matrix, CameraMatrix)(&m, 0));
        /* The setter returns nothing and the effect is not looked for at once; update 4 reads the
           pose and checks its last element. */
        CALL(p, set_camera_field_of_view, F32Fn)(0.5f); /* clamped to 1 */

        /* Saved camera states: the project holds two. */
        int32_t states = -1;
        CALL(p, saved_camera_states, SavedStates)(NULL, NULL);
        CALL(p, saved_camera_states, SavedStates)(NULL, &states);
        ROW(states == 2);
        SavedState s[2];
        memset(s, 0, sizeof s);
        /* Capacity 1 for two stored states: the first is written, the count comes back as 2, and
           the second element must keep its zero, which shows that nothing was written past the
           capacity. */
        states = 1;
        CALL(p, saved_camera_states, SavedStates)(s, &states);
        ROW(states == 2 && near(s[0].fov, 70.0f) && s[1].fov == 0.0f); /* one written, the real count */
        SavedState one;
        memset(&one, 0, sizeof one);
        /* Index 5 is outside the two stored states, so the zeroed struct must stay as it is. */
        CALL(p, saved_camera_state, SavedStateAt)(5, &one);
        ROW(one.fov == 0.0f);
        CALL(p, saved_camera_state, SavedStateAt)(1, NULL);
        CALL(p, saved_camera_state, SavedStateAt)(1, &one);
        ROW(near(one.fov, 50.0f) && near(one.position[0], 4.0f));
        one.fov = 33.0f;
        /* The valid write comes first and the two refused ones after it, so a host that let a null
           pointer or index -1 disturb state 1 would fail the row that reads it back. */
        CALL(p, set_saved_camera_state, SetSavedStateAt)(1, &one);
        CALL(p, set_saved_camera_state, SetSavedStateAt)(1, NULL);
        CALL(p, set_saved_camera_state, SetSavedStateAt)(-1, &one);
        /* Clears the local copy, which still holds 33 from the write; without this the row below
           would pass even if the host returned nothing. */
        memset(&one, 0, sizeof one);
        CALL(p, saved_camera_state, SavedStateAt)(1, &one);
        ROW(near(one.fov, 33.0f));

        /* Keys: nobody types under the test. */
        ROW(!CALL(p, is_key_down, KeyQuery)(65, NULL));
        const uint32_t ctrl = 2;
        ROW(!CALL(p, is_key_pressed, KeyQuery)(65, &ctrl));
        int32_t keys[4];
        uint32_t mods[4];
        int32_t keyCount = 4;
        ROW(!CALL(p, pressed_keys, PressedKeys)(keys, mods, NULL));
        /* With null arrays the count is purely an output. It is set to 4 again before the next
           call, where it is the capacity and must match the four elements of keys and mods. */
        ROW(CALL(p, pressed_keys, PressedKeys)(NULL, NULL, &keyCount) && keyCount >= 0);
        keyCount = 4;
        ROW(CALL(p, pressed_keys, PressedKeys)(keys, mods, &keyCount) && keyCount >= 0 && keyCount <= 4);
        int32_t events = -1;
        ROW(!CALL(p, window_events, WindowEvents)(NULL, NULL));
        ROW(CALL(p, window_events, WindowEvents)(NULL, &events) && events >= 0);
        /* Room for four records of 24 bytes. The capacity of 4 given below counts records and not
           bytes, so the two have to be changed together. */
        uint8_t eventRecords[24 * 4];
        events = 4;
        ROW(CALL(p, window_events, WindowEvents)(eventRecords, &events) && events >= 0);

        ROW(refused_from_foreign_thread(p));
    }
    if (update == 4) {
        /* The field of view asked for in update 2 reached the camera clamped to at least 1 degree
         * (the camera itself keeps a larger minimum). */
        float pose[6];
        ROW(CALL(p, camera_pose, PoseFn)(pose) && pose[5] >= 1.0f && pose[5] < 10.0f);
        /* A null target must not start a move. The view set just below has to be still in place in
           update 6, where a move begun here would show as a different position. */
        CALL(p, animate_camera_to, AnimateFn)(NULL, 1.0f);
        const MirnPluginVec3 at = {0.5f, 0.5f, 0.5f};
        CALL(p, set_camera_view, SetCameraView)(0.0f, 0.0f, &at);
    }
    if (update == 6) {
        float pose[6];
        ROW(CALL(p, camera_pose, PoseFn)(pose) && near(pose[0], 0.5f) && near(pose[2], 0.5f));
        CALL(p, animate_camera_to, AnimateFn)(animate_target, 0.2f);
        /* Taken after the request, so the time measured is not longer than the time the camera had
           for the move. */
        animate_started = seconds_now();
    }
    /* Waits by the clock and not by a number of updates, so the frame rate does not matter. The
       limit of 1.0 s is five times the length of the move: started at 100.0, it is judged in the
       first update after 101.0. */
    if (update > 6 && animate_started > 0 && seconds_now() - animate_started > 1.0) {
        /* Back to 0, so the check runs once. */
        animate_started = 0;
        /* Long after the 0.2 s move: the camera stands at the target. */
        float pose[6];
        ROW(CALL(p, camera_pose, PoseFn)(pose) && near(pose[0], 1.0f) && near(pose[1], 2.0f) &&
            near(pose[2], 3.0f) && near(pose[3], 0.2f) && near(pose[4], 0.1f));
        /* Reached more than a second after update 6, so this bit is set much later than those of
           the other tables; a test has to keep the host updating until then. */
        table_done(1, "view");
    }
}

/* ---- Table 2: immediate drawing ------------------------------------------------------------- */

static const float red[4] = {1, 0, 0, 1};
static const float white[4] = {1, 1, 1, 1};
static const float clear[4] = {0, 0, 0, 0};

/* What the render test looks for: in screen space (pixels, origin bottom-left of the view). */
static void draw_picture(MirnPluginUpdateParams* p, int32_t viewHeight) {
    /* Screen space and the depth test are set for this picture alone and put back at the end,
       space pushed first and popped last. A return between the two would leave the host's stack
       and state changed for what is drawn afterwards. */
    CALL(p, im_draw_push_screen_space, NoArg)();
    CALL(p, im_draw_set_depth_test, I32Fn)(0);
    /* A rectangle is placed by its centre, and y counts upwards. In a view 720 pixels high the
       centre is at y 640 and the 80 pixels of height reach from 600 to 680, which is 40 to 120
       counted from the top; across, 120 plus and minus 80 gives 40 to 200. */
    const MirnPluginVec3 centre = {120.0f, (float)viewHeight - 80.0f, 0.0f};
    const MirnPluginVec2 size = {160.0f, 80.0f};
    CALL(p, im_draw_add_rectangle, AddRect)(&centre, size, red);
    /* y is the lower edge of the text, 120 pixels below the top of the view. With a height of 60
       the text therefore begins 60 pixels from the top. */
    const MirnPluginVec3 at = {260.0f, (float)viewHeight - 120.0f, 0.0f};
    const MirnPluginVec3 facing = {0.0f, 0.0f, 1.0f};
    CALL(p, im_draw_add_text, AddText)("MIRN", &at, &facing, 60.0f, white, 12345 /* no such font */);
    /* With option "stream" (an entity reference) its stream 1 is shown below the rectangle, at
     * pixels (40..200, 160..240). */
    char stream[64];
    /* The option is asked for in each update, so the image is drawn anew every time; without the
       option, or with a reference longer than the buffer, this part is left out. */
    if (option_text(p, "stream", stream, sizeof stream)) {
        /* The same size with a centre 200 pixels below the top gives 160 to 240, which leaves a
           gap of 40 pixels under the red rectangle. */
        const MirnPluginVec3 below = {120.0f, (float)viewHeight - 200.0f, 0.0f};
        CALL(p, im_draw_add_stream_image, AddStream)(&below, size, stream, 1);
    }
    CALL(p, im_draw_set_depth_test, I32Fn)(1);
    CALL(p, im_draw_pop_screen_space, NoArg)();
    /* Counts the updates in which the picture was handed to the host, which says nothing yet about
       a frame having reached the screen. */
    report.drawnFrames += 1;
}

static void draw_table(MirnPluginUpdateParams* p, int32_t update, int32_t viewHeight) {
    /* Once is enough: the shape calls return nothing, so for them the test is that the host gets
       through them. The rows of this table come from the queries at its end, which do return
       results. */
    if (update != 3) return;
    /* Every state and shape function with valid arguments, far behind the camera and fully
     * transparent, and with null pointers (refused, nothing drawn). */
    const MirnPluginVec3 far = {0, 0, 1000}, n = {0, 0, 1}, up = {0, 1, 0}, size3 = {1, 1, 1};
    const MirnPluginVec2 size = {1, 1}, box = {4, 1};
    MirnPluginMat4 m;
    memset(&m, 0, sizeof m);
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1;
    CALL(p, im_draw_set_write_z_buffer, I32Fn)(1);
    CALL(p, im_draw_push_matrix, MatFn)(NULL);
    /* The null push before this one adds no entry, so this push is matched by the first pop and
       the second pop meets a stack at its last entry. */
    CALL(p, im_draw_push_matrix, MatFn)(&m);
    CALL(p, im_draw_pop_matrix, NoArg)();
    CALL(p, im_draw_pop_matrix, NoArg)(); /* the stack keeps one entry */
    CALL(p, im_draw_push_view_space, NoArg)();
    CALL(p, im_draw_pop_view_space, NoArg)();
    CALL(p, im_draw_set_state_id, I32Fn)(1);
    /* The smallest 32-bit integer. It is written as a difference because 2147483648 does not fit
       an int, so the plain negated literal would have a wider type. */
    CALL(p, im_draw_set_state_id, I32Fn)(-2147483647 - 1);
    CALL(p, im_draw_set_state_id, I32Fn)(-1);
    CALL(p, im_draw_set_tint, ColorFn)(NULL);
    /* White is the tint left in force, and draw_picture draws after this in the same update. */
    CALL(p, im_draw_set_tint, ColorFn)(white);
    CALL(p, im_draw_push_shader, U32Fn)(777); /* nothing stored: the built-in shader */
    CALL(p, im_draw_pop_shader, NoArg)();
    CALL(p, im_draw_latch_backbuffer, I32Fn)(0);
    CALL(p, im_draw_add_line, AddLine)(&far, &far, &n, 0.1f, clear);
    CALL(p, im_draw_add_line, AddLine)(&far, NULL, &n, 0.1f, clear);
    CALL(p, im_draw_add_arc, AddArc)(&far, 1, 0, 1, 0.1f, &n, clear, 8);
    CALL(p, im_draw_add_arc, AddArc)(&far, 1, 0, 1, 0.1f, NULL, clear, 8);
    CALL(p, im_draw_add_circle, AddCircle)(&far, 1, 0.1f, &n, clear, 0); /* 0 segments: nothing */
    CALL(p, im_draw_add_circle, AddCircle)(&far, 1, 0.1f, &n, clear, 16);
    CALL(p, im_draw_add_circle, AddCircle)(&far, 1, 0.1f, &n, NULL, 16);
    CALL(p, im_draw_add_rectangle, AddRect)(NULL, size, clear);
    CALL(p, im_draw_add_rectangle_rounded, AddRectR)(&far, size, 0.2f, clear);
    CALL(p, im_draw_add_rectangle_rounded, AddRectR)(&far, size, 0.2f, NULL);
    CALL(p, im_draw_add_rectangle_border, AddRectR)(&far, size, 0.1f, clear);
    CALL(p, im_draw_add_rectangle_outline, AddRectR)(&far, size, 0.1f, clear);
    CALL(p, im_draw_add_rectangle_outline, AddRectR)(NULL, size, 0.1f, clear);
    CALL(p, im_draw_add_rectangle_border_rounded, AddRectBR)(&far, size, 0.1f, 0.2f, 32, clear); /* capped at 10 */
    CALL(p, im_draw_add_rectangle_border_rounded, AddRectBR)(&far, size, 0.1f, 0.2f, 4, NULL);
    CALL(p, im_draw_add_rectangle_oriented, AddRectO)(&far, &n, &up, size, clear);
    CALL(p, im_draw_add_rectangle_oriented, AddRectO)(&far, NULL, &up, size, clear);
    CALL(p, im_draw_add_rectangle_rounded_oriented, AddRectOR)(&far, &n, &up, size, 0.2f, clear);
    CALL(p, im_draw_add_rectangle_border_oriented, AddRectOR)(&far, &n, &up, size, 0.1f, clear);
    CALL(p, im_draw_add_rectangle_border_rounded_oriented, AddRectOBR)(&far, &n, &up, size, 0.1f, 0.2f, 4, clear);
    CALL(p, im_draw_add_rectangle_border_rounded_oriented, AddRectOBR)(&far, &n, NULL, size, 0.1f, 0.2f, 4, clear);
    const MirnPluginVec3 line[3] = {{0, 0, 1000}, {1, 0, 1000}, {1, 1, 1000}};
    CALL(p, im_draw_add_polyline, AddPolyline)(line, 3, &n, 0.1f, clear);
    CALL(p, im_draw_add_polyline, AddPolyline)(line, 1, &n, 0.1f, clear); /* fewer than 2: nothing */
    CALL(p, im_draw_add_polyline, AddPolyline)(NULL, 3, &n, 0.1f, clear);
    CALL(p, im_draw_add_box, AddBox)(&far, &size3, clear);
    CALL(p, im_draw_add_box, AddBox)(&far, NULL, clear);
    CALL(p, im_draw_add_torus, AddTorus)(&far, &n, 1.0f, 0.2f, clear);
    CALL(p, im_draw_add_torus, AddTorus)(NULL, &n, 1.0f, 0.2f, clear);
    /* Seven points, and as many colours and texture coordinates, although no more than two
       triangles are drawn: the call with a count of 7 stays inside the arrays even if a host reads
       all of them before it refuses. */
    const MirnPluginVec3 tri[7] = {{0, 0, 1000}, {1, 0, 1000}, {0, 1, 1000}, {0, 0, 1000}, {1, 0, 1000}, {0, 1, 1000}, {0, 0, 1000}};
    const float colors[7][4] = {{0}};
    const MirnPluginVec2 uvs[7] = {{0, 0}};
    /* The colours go over as a flat run of floats, four to a vertex, hence the address of the
       first float and not of the first row. */
    CALL(p, im_draw_add_triangles, AddTriangles)(tri, &colors[0][0], 6);
    CALL(p, im_draw_add_triangles, AddTriangles)(tri, &colors[0][0], 7); /* not a multiple of 3 */
    CALL(p, im_draw_add_triangles, AddTriangles)(tri, NULL, 3);
    CALL(p, im_draw_add_triangles_with_uvs, AddTrianglesUv)(tri, uvs, &colors[0][0], 3);
    CALL(p, im_draw_add_triangles_with_uvs, AddTrianglesUv)(tri, NULL, &colors[0][0], 3);
    CALL(p, im_draw_add_triangles_with_uvs, AddTrianglesUv)(tri, uvs, &colors[0][0], 0);
    CALL(p, im_draw_add_image, AddImage)(&far, size, 4242); /* never uploaded: nothing */
    CALL(p, im_draw_add_image, AddImage)(NULL, size, 4242);
    CALL(p, im_draw_add_text, AddText)(NULL, &far, &n, 1, clear, 0);
    CALL(p, im_draw_add_text_3d, AddText3d)("t", &far, &n, &up, clear, 0);
    CALL(p, im_draw_add_text_3d, AddText3d)("t", &far, NULL, &up, clear, 0);
    CALL(p, im_draw_add_text_aligned, AddTextAligned)("t", &far, box, 1, &n, &up, 1, clear, 0);
    CALL(p, im_draw_add_text_aligned, AddTextAligned)("t", &far, box, 1, &n, &up, 1, NULL, 0);
    CALL(p, im_draw_add_text_aligned_oriented, AddTextAlignedO)("t", &far, box, 1, &n, 2, clear, 0);
    CALL(p, im_draw_add_text_aligned_oriented, AddTextAlignedO)(NULL, &far, box, 1, &n, 2, clear, 0);
    CALL(p, im_draw_add_stream_image, AddStream)(&far, size, "no such entity", 1); /* nothing */
    CALL(p, im_draw_add_stream_image, AddStream)(&far, size, NULL, 1);
    const MirnPluginVec2 uv0 = {0, 0}, uv1 = {1, 1};
    CALL(p, im_draw_add_stream_image_ex, AddStreamEx)(&far, size, "no such entity", 1, uv0, uv1);
    CALL(p, im_draw_add_stream_image_ex, AddStreamEx)(NULL, size, "x", 1, uv0, uv1);

    /* Queries. A shape far behind the view is not under the pointer. */
    CALL(p, im_draw_add_box, AddBox)(&far, &size3, clear);
    ROW(!CALL(p, im_draw_is_last_item_hovered, NoArgBool)());
    ROW(!CALL(p, im_draw_is_last_item_clicked, NoArgBool)());
    ROW(!CALL(p, im_draw_is_last_item_held, NoArgBool)());
    CALL(p, im_draw_remove_last_item, NoArg)();
    CALL(p, im_draw_remove_last_item, NoArg)(); /* nothing left to take back */
    const MirnPluginVec2 one = CALL(p, im_draw_calc_text_size, CalcText)("MIRN", 60.0f, 0.0f, 0);
    const MirnPluginVec2 unknownFont = CALL(p, im_draw_calc_text_size, CalcText)("MIRN", 60.0f, 0.0f, 999);
    const MirnPluginVec2 none = CALL(p, im_draw_calc_text_size, CalcText)(NULL, 60.0f, 0.0f, 0);
    ROW(one.x > 0 && one.y > 0);
    ROW(unknownFont.x == one.x && unknownFont.y == one.y); /* the default font */
    ROW(none.x == 0 && none.y == 0);
    /* Eight letters against four. The factor is 1.5 and not 2, so spacing between or around the
       letters does not decide the row: if the short text is 100 wide, the long one has to be wider
       than 150. */
    const MirnPluginVec2 twice = CALL(p, im_draw_calc_text_size, CalcText)("MIRNMIRN", 60.0f, 0.0f, 0);
    ROW(twice.x > one.x * 1.5f);
    (void)viewHeight;
    table_done(2, "draw");
}

/* ---- Table 3: entities and scenes ----------------------------------------------------------- */

static void scene_table(MirnPluginUpdateParams* p, int32_t update) {
    if (update != 2) return;
    /* "host" is the name of this plug-in's own entity in the test project, as the row on its type
       name further down confirms. The rows here thus need a project in which the entity has that
       name. */
    ROW(CALL(p, entity_exists, RefBool)("host"));
    ROW(!CALL(p, entity_exists, RefBool)("no such entity"));
    ROW(!CALL(p, entity_exists, RefBool)(NULL));
    ROW(!CALL(p, entity_exists, RefBool)(""));
    int32_t capacity = 0;
    /* A null buffer asks for the size, and the size includes the terminator: four letters and one
       byte make 5. */
    ROW(CALL(p, entity_name, RefText)("host", NULL, &capacity) && capacity == 5);
    char name[8];
    /* Filled with a letter and not with zeros, so the comparisons below hold only if the host
       writes the terminator itself. */
    memset(name, 'x', sizeof name);
    /* A short buffer is not an error: capacity 3 takes two letters and the terminator, the call
       returns true and the count stays 3. To notice the cut, a caller has to ask for the size
       first. */
    capacity = 3;
    ROW(CALL(p, entity_name, RefText)("host", name, &capacity) && capacity == 3 && strcmp(name, "ho") == 0);
    capacity = sizeof name;
    ROW(CALL(p, entity_name, RefText)("host", name, &capacity) && capacity == 5 && strcmp(name, "host") == 0);
    ROW(!CALL(p, entity_name, RefText)("host", name, NULL));
    capacity = 0;
    ROW(!CALL(p, entity_name, RefText)("host", name, &capacity)); /* capacity below 1 */
    ROW(!CALL(p, entity_name, RefText)("no such entity", name, &capacity));

    MirnPluginMat4 m;
    ROW(CALL(p, entity_world_matrix, RefMatrix)("host", &m) && near(m.m[15], 1.0f));
    ROW(!CALL(p, entity_world_matrix, RefMatrix)("host", NULL));
    ROW(!CALL(p, entity_world_matrix, RefMatrix)("no such entity", &m));
    /* Changes one element of the matrix just read and leaves the others. The two refused writes
       follow the valid one, and the value 9 read back in the same update shows that the write took
       effect at once and that neither of them undid it. */
    m.m[12] = 9.0f;
    CALL(p, set_entity_world_matrix, RefSetMatrix)("host", &m);
    CALL(p, set_entity_world_matrix, RefSetMatrix)("host", NULL);
    CALL(p, set_entity_world_matrix, RefSetMatrix)("no such entity", &m);
    MirnPluginMat4 back;
    ROW(CALL(p, entity_world_matrix, RefMatrix)("host", &back) && near(back.m[12], 9.0f));
    CALL(p, set_entity_enabled, RefEnable)("no such entity", false);
    CALL(p, set_entity_enabled, RefEnable)(NULL, false);

    int32_t count = 0;
    ROW(!CALL(p, all_entity_uuids, AllUuids)(NULL, NULL));
    ROW(CALL(p, all_entity_uuids, AllUuids)(NULL, &count) && count >= 2); /* root and this entity */
    uint8_t uuids[16 * 2];
    memset(uuids, 0, sizeof uuids);
    /* Capacity for one id although at least two exist. The call succeeds and leaves the count at
       1, whereas saved_camera_states reports the full number in the same situation. */
    int32_t two = 1;
    ROW(CALL(p, all_entity_uuids, AllUuids)(uuids, &two) && two == 1); /* the count stays */
    const char* type = CALL(p, entity_type_name, TypeName)("host");
    ROW(type != NULL && strcmp(type, "Host Tables") == 0);
    ROW(CALL(p, entity_type_name, TypeName)("no such entity") == NULL);
    ROW(CALL(p, entity_type_name, TypeName)(NULL) == NULL);
    uint8_t id[16], parent[16];
    ROW(CALL(p, entity_uuid, RefUuid)("host", id));
    ROW(!CALL(p, entity_uuid, RefUuid)("host", NULL));
    ROW(!CALL(p, entity_uuid, RefUuid)("no such entity", id));
    ROW(CALL(p, parent_uuid, RefUuid)("host", parent) && memcmp(parent, id, 16) != 0);
    char idText[37];
    /* Writes the 16 bytes in the usual 8-4-4-4-12 form: 32 digits and 4 hyphens, plus the
       terminator, are the 37 bytes of idText. An entity can be referred to by this text as well as
       by its name, and the parent has no name known here. */
    snprintf(idText, sizeof idText, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", parent[0],
             parent[1], parent[2], parent[3], parent[4], parent[5], parent[6], parent[7], parent[8], parent[9],
             parent[10], parent[11], parent[12], parent[13], parent[14], parent[15]);
    uint8_t rootParent[16];
    ROW(!CALL(p, parent_uuid, RefUuid)(idText, rootParent)); /* a scene root has none */
    ROW(!CALL(p, parent_uuid, RefUuid)("host", NULL));

    int32_t scene = -1;
    ROW(CALL(p, current_scene_index, I32OutFn)(&scene) && scene >= 0);
    ROW(!CALL(p, current_scene_index, I32OutFn)(NULL));
    int32_t indices[4];
    count = 0;
    ROW(!CALL(p, scene_indices, SceneIndices)(indices, NULL));
    ROW(CALL(p, scene_indices, SceneIndices)(NULL, &count) && count >= 1);
    const int32_t scenes = count;
    count = 1;
    ROW(CALL(p, scene_indices, SceneIndices)(indices, &count) && count == 1);
    ROW(CALL(p, active_scene_index, NoArgI32)() == scene);
    /* An unknown index must be refused and leave the active scene alone. The next row then sets
       the scene that is already active, so success is tested without changing what other tables
       see. */
    ROW(!CALL(p, set_active_scene, I32Bool)(987654));
    ROW(CALL(p, set_active_scene, I32Bool)(scene));
    char sceneName[64];
    capacity = sizeof sceneName;
    ROW(CALL(p, scene_name, SceneName)(scene, sceneName, &capacity) && capacity > 1);
    ROW(!CALL(p, scene_name, SceneName)(-1, sceneName, &capacity));
    ROW(!CALL(p, scene_name, SceneName)(scene, sceneName, NULL));
    ROW(!CALL(p, scene_name, SceneName)(987654, sceneName, &capacity)); /* unknown: empty name */
    CALL(p, remove_scene, I32Fn)(987654);    /* no such scene: nothing */
    CALL(p, import_template, RefVoid)(NULL); /* refused */
    (void)scenes;

    int32_t faults = -1;
    CALL(p, active_faults, Faults)(NULL, NULL);
    /* Each of the two outputs may be null on its own; the other is still filled. */
    CALL(p, active_faults, Faults)(&faults, NULL);
    ROW(faults >= 0);
    ROW(!CALL(p, is_raw_recording, NoArgBool)());
    int32_t length = 0;
    ROW(!CALL(p, last_raw_recording_folder, TextLen)(NULL, NULL));
    /* The return value is left unchecked, because whether a folder is known depends on earlier
       recordings; the length must be sensible in either case. */
    CALL(p, last_raw_recording_folder, TextLen)(NULL, &length);
    ROW(length >= 0);

    /* Additions: broken text gives the nil id; a pending addition can be withdrawn. */
    uint8_t made[16];
    /* Neither 0 nor a likely id byte, so the zeros found at both ends afterwards were written by
       the host. */
    memset(made, 0xEE, sizeof made);
    ROW(CALL(p, add_entity, AddEntity)(made, "this is { not settings", NULL) == made && made[0] == 0 && made[15] == 0);
    ROW(CALL(p, add_entity, AddEntity)(NULL, "config = {};", NULL) == NULL);
    memset(made, 0, sizeof made);
    char add[4096];
    /* The edits table treats this option as optional; here it is required, since the addition that
       follows is made from its text. */
    ROW(option_text(p, "add", add, sizeof add));
    CALL(p, add_entity, AddEntity)(made, add, NULL);
    char madeText[37];
    snprintf(madeText, sizeof madeText, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", made[0],
             made[1], made[2], made[3], made[4], made[5], made[6], made[7], made[8], made[9], made[10], made[11],
             made[12], made[13], made[14], made[15]);
    /* In the standard UUID layout the high half of byte 6 is the version number, so a generated id
       is not zero there, while the nil id is zero throughout. */
    ROW(made[6] != 0 || made[0] != 0);
    /* The new id works as a reference in the same update that asked for the entity. The withdrawal
       also leaves the project without an extra entity once this table is done. */
    CALL(p, remove_entity, RefVoid)(madeText); /* withdrawn before it was made */
    CALL(p, remove_entity, RefVoid)(idText);   /* the root stays */
    CALL(p, remove_entity, RefVoid)("no such entity");
    CALL(p, remove_entity, RefVoid)(NULL);

    /* Virtual cameras and models: "host" is neither (nothing happens); option "camera" names a
     * virtual camera whose settings the test reads back. */
    typedef void (*RefVec)(const char*, const MirnPluginVec3*);
    typedef void (*RefF32)(const char*, float);
    typedef void (*RefResolution)(const char*, uint32_t, int32_t);
    typedef bool (*RefPath)(const char*, const char*);
    const MirnPluginVec3 place = {1, 2, 3}, turn = {0, 1.5f, 0};
    CALL(p, set_virtual_camera_position, RefVec)("host", &place);
    CALL(p, set_virtual_camera_fov, RefF32)(NULL, 60.0f);
    ROW(!CALL(p, set_model_path, RefPath)("host", "model.glb"));
    ROW(!CALL(p, set_model_path, RefPath)(NULL, "model.glb"));
    char camera[64];
    /* Optional here: a project without a virtual camera skips this part without a failed row,
       while entity_kinds_table counts the missing option as a failure. */
    if (option_text(p, "camera", camera, sizeof camera)) {
        CALL(p, set_virtual_camera_position, RefVec)(camera, NULL); /* refused */
        CALL(p, set_virtual_camera_position, RefVec)(camera, &place);
        CALL(p, set_virtual_camera_rotation, RefVec)(camera, NULL);
        CALL(p, set_virtual_camera_rotation, RefVec)(camera, &turn);
        CALL(p, set_virtual_camera_fov, RefF32)(camera, 60.0f);
        CALL(p, set_virtual_camera_resolution, RefResolution)(camera, 640, 480);
        CALL(p, set_virtual_camera_circular_crop, RefF32)(camera, 0.5f);
        ROW(!CALL(p, set_model_path, RefPath)(camera, "model.glb")); /* not a model */
    }

    /* Gamepads and force feedback: none is connected and no device is open. */
    typedef bool (*SlotBool)(uint32_t);
    typedef bool (*SlotInfo)(uint32_t, MirnPluginGamepadInfo*);
    typedef bool (*SlotState)(int32_t, MirnPluginGamepadState*);
    MirnPluginGamepadInfo pad;
    MirnPluginGamepadState padState;
    ROW(!CALL(p, gamepad_slot_connected, SlotBool)(0));
    ROW(!CALL(p, gamepad_slot_connected, SlotBool)(99));
    ROW(!CALL(p, gamepad_slot_info, SlotInfo)(0, &pad));
    ROW(!CALL(p, gamepad_slot_info, SlotInfo)(0, NULL));
    ROW(!CALL(p, gamepad_slot_info, SlotInfo)(16, &pad));
    ROW(!CALL(p, gamepad_state, SlotState)(0, &padState));
    /* This call takes a signed slot, where gamepad_slot_connected and gamepad_slot_info take an
       unsigned one, so a negative number is a case of its own here. */
    ROW(!CALL(p, gamepad_state, SlotState)(-1, &padState));
    ROW(!CALL(p, gamepad_state, SlotState)(0, NULL));
    CALL(p, set_force_feedback_angle, F32Fn)(0.25f);
    CALL(p, set_force_feedback_force, F32Fn)(0.5f);

    /* Repeated from the view table, so the refusal is also tested in runs without a window. */
    ROW(refused_from_foreign_thread(p));
    CALL(p, stub_no_op, NoArg)();
    ROW(!CALL(p, stub_false_a, NoArgBool)());
    ROW(!CALL(p, stub_false_b, NoArgBool)());
    ROW(CALL(p, stub_zero, NoArgI64)() == 0);
    table_done(4, "scene");
}

/* ---- Table 4: edits of the loaded project ------------------------------------------------ */

static void edits(MirnPluginUpdateParams* p, int32_t update) {
    /* A single run in the third update. The three edits are independent of each other and each is
       skipped if its option is missing, but the table is reported as done in any case, so a test
       has to look at the project to see what was changed. */
    if (update != 3) return;
    char text[4096];
    uint8_t made[16];
    /* Zeroed first, so that a nonzero byte 6 below can come only from the id the host wrote. */
    memset(made, 0, sizeof made);
    if (option_text(p, "add", text, sizeof text)) {
        char parent[256];
        const bool hasParent = option_text(p, "add_parent", parent, sizeof parent);
        /* A null parent stands for the root. The parent is read into a buffer of its own, and the
           id is available as soon as the call returns. */
        CALL(p, add_entity, AddEntity)(made, text, hasParent ? parent : NULL);
        ROW(made[6] != 0);
    }
    char name[256];
    if (option_text(p, "hide", name, sizeof name)) {
        /* Asked beforehand because set_entity_enabled returns nothing: with a wrong name in the
           option the call would do nothing and no row would tell. The removal below is guarded in
           the same way. */
        ROW(CALL(p, entity_exists, RefBool)(name));
        CALL(p, set_entity_enabled, RefEnable)(name, false);
    }
    if (option_text(p, "remove", name, sizeof name)) {
        ROW(CALL(p, entity_exists, RefBool)(name));
        CALL(p, remove_entity, RefVoid)(name);
    }
    table_done(8, "edits");
}

/* ---- Table 5: projects, recording, playback, streaming (the operator application) ------- */

typedef bool (*RefI32Bool)(const char*, int32_t);
typedef bool (*Times)(double*, double*, double*);
typedef void (*F64Fn)(double);
typedef bool (*F32Bool)(float);
typedef bool (*F32OutBool)(float*);
typedef bool (*Metadata)(const void*, int32_t);
typedef bool (*TextBool)(const char*);
typedef bool (*U32Bool)(uint32_t);
typedef bool (*RefU32Bool)(const char*, uint32_t);
typedef bool (*RefI32OutBool)(const char*, int32_t*);
typedef uint32_t (*NoArgU32)(void);
typedef bool (*TextOut)(char*, int32_t*);

static void project_table(MirnPluginUpdateParams* p, int32_t update) {
    if (update != 2) return;
    (void)CALL(p, project_has_unsaved_changes, NoArgBool)();
    CALL(p, load_project, RefVoid)(NULL); /* refused */
    CALL(p, stop_raw_recording, NoArg)();  /* none runs: nothing */
    /* These two settings belong to an entity, so a reference is needed. Success, unknown entity
       and null reference are told apart by the return value alone. */
    ROW(CALL(p, set_raw_recording_size_limit_mb, RefI32Bool)("host", 100));
    ROW(!CALL(p, set_raw_recording_size_limit_mb, RefI32Bool)("no such entity", 100));
    ROW(!CALL(p, set_raw_recording_size_limit_mb, RefI32Bool)(NULL, 100));
    ROW(CALL(p, enable_raw_recording_ring_buffer, RefBool)("host"));
    ROW(!CALL(p, enable_raw_recording_ring_buffer, RefBool)("no such entity"));

    ROW(!CALL(p, playback_is_playing, NoArgBool)());
    CALL(p, playback_resume, NoArg)();
    CALL(p, playback_pause, NoArg)();
    double start = -1, end = -1, now = -1;
    /* The null pointer is the middle one, and start must still be -1 afterwards: the pointers have
       to be tested before the first value is written. */
    ROW(!CALL(p, playback_times, Times)(&start, NULL, &now) && start == -1);
    ROW(CALL(p, playback_times, Times)(&start, &end, &now)); /* no recording: its empty range */
    CALL(p, playback_seek, F64Fn)(1.0);
    CALL(p, playback_set_loop_start, F64Fn)(0.5);
    CALL(p, playback_set_loop, I32Fn)(0);

    ROW(!CALL(p, is_streamer_running, NoArgBool)());
    float value = 7;
    ROW(!CALL(p, streamer_state_value, F32OutBool)(&value) && value == 7); /* not running */
    /* Started and stopped within this one update, so the rows can see the change at once in both
       directions and the streamer is off again when the table ends. */
    CALL(p, start_streamer, NoArg)();
    ROW(CALL(p, is_streamer_running, NoArgBool)());
    ROW(!CALL(p, streamer_state_value, F32OutBool)(NULL));
    /* The value changes from the marker 7 to 0, which shows that a running streamer does write its
       value, unlike the refused calls before. */
    ROW(CALL(p, streamer_state_value, F32OutBool)(&value) && value == 0);
    CALL(p, stop_streamer, NoArg)();
    ROW(!CALL(p, is_streamer_running, NoArgBool)());

    /* The streamer application's functions fail here. */
    const uint8_t meta[4] = {1, 2, 3, 4};
    ROW(!CALL(p, set_streamer_frame_metadata, Metadata)(meta, 4));
    ROW(!CALL(p, request_streamer_value, F32Bool)(1.0f));
    ROW(!CALL(p, set_streamer_bitrate, F32Bool)(250.0f));
    char ip[32];
    int32_t capacity = sizeof ip;
    ROW(!CALL(p, streamer_destination_ip, TextOut)(ip, NULL));
    ROW(!CALL(p, streamer_destination_ip, TextOut)(ip, &capacity));
    ROW(!CALL(p, set_streamer_destination_ip, TextBool)(NULL));
    ROW(!CALL(p, set_streamer_destination_ip, TextBool)("10.0.0.2"));
    /* 0 and 65536 lie just outside the valid port numbers 1 to 65535. The 5000 that follows is
       inside them and fails all the same, so the return value does not tell a bad port from a
       function that is not available here. */
    ROW(!CALL(p, set_streamer_destination_port, U32Bool)(0));
    ROW(!CALL(p, set_streamer_destination_port, U32Bool)(65536));
    ROW(!CALL(p, set_streamer_destination_port, U32Bool)(5000));
    ROW(CALL(p, streamer_destination_port, NoArgI32)() == 0);
    ROW(!CALL(p, set_first_link_receive_port, RefU32Bool)(NULL, 5000)); /* needs a reference here */
    ROW(!CALL(p, set_first_link_receive_port, RefU32Bool)("host", 0));
    ROW(!CALL(p, set_first_link_receive_port, RefU32Bool)("host", 5000)); /* no remote streamer */
    int32_t port = -1;
    /* The null reference is refused before the output is touched, so port keeps its -1. */
    ROW(!CALL(p, first_link_receive_port, RefI32OutBool)(NULL, &port) && port == -1);
    ROW(!CALL(p, first_link_receive_port, RefI32OutBool)("host", NULL));
    ROW(!CALL(p, unavailable_1, NoArgBool)());
    /* The function returns an unsigned number, so its failure value is all bits set, compared with
       an unsigned constant. */
    ROW(CALL(p, unavailable_2, NoArgU32)() == 0xFFFFFFFFu);
    ROW(!CALL(p, unavailable_12, NoArgBool)());
    table_done(16, "project");
}

/* ---- Table 7: the project's own life: save, record, close -------------------------------- */

static void project_life(MirnPluginUpdateParams* p, int32_t update) {
    /* Saving comes before recording, and the recording is left running until the next update, so
       there is something between start and stop when update 3 looks. */
    if (update == 2) {
        CALL(p, save_project, NoArg)();
        CALL(p, start_raw_recording, NoArg)();
    }
    if (update == 3) {
        ROW(CALL(p, is_raw_recording, NoArgBool)());
        CALL(p, stop_raw_recording, NoArg)();
        /* Stopping shows at once, and the folder is asked for after it, when the recording has
           come to its end. A length above 1 means a text that is more than its terminator. */
        ROW(!CALL(p, is_raw_recording, NoArgBool)());
        char folder[1024];
        int32_t length = sizeof folder;
        ROW(CALL(p, last_raw_recording_folder, TextLen)(folder, &length) && length > 1);
        CALL(p, close_project, NoArg)(); /* after this phase: this entity goes with the project */
        table_done(64, "project life");
    }
}

/* ---- Table 6: neural networks (no inference service here: the run functions say 3) ----- */

typedef int32_t (*NetOut)(uint8_t*);
typedef int32_t (*NetIn)(const uint8_t*);
typedef int32_t (*NetPath)(const uint8_t*, const char*);
typedef int32_t (*NetInput)(const uint8_t*, const char*, const char*, uint32_t);
typedef int32_t (*NetCore)(const uint8_t*, int32_t);
typedef int32_t (*NetInfo)(const uint8_t*, void*);
typedef int32_t (*NetList)(void*);
typedef int32_t (*NetTrigger)(const uint8_t*, int32_t*);
typedef int32_t (*NetTensor)(const uint8_t*, const char*, void*);

/* 32 records of 248 bytes, 7936 in all, followed by 8 bytes that begin with the number of records
   in use. network_table reads the records at multiples of 248 and the number at 7936, so size and
   offsets have to change together. */
static uint8_t network_list[32 * 248 + 8];

static void network_table(MirnPluginUpdateParams* p, int32_t update) {
    if (update != 2) return;
    uint8_t a[16], b[16], unknown[16];
    /* An id that was not handed out by the host, for the calls that must report an unknown
       network. */
    memset(unknown, 0x5a, sizeof unknown);
    /* The result codes name the argument at fault, as the rows show: 0 is success, 4 a null id,
       and 9 an unknown id in the setters and in removal, while neural_network_info answers 4 for
       that too. The null path, name, reference and output each have their own number. */
    ROW(CALL(p, add_neural_network, NetOut)(NULL) == 4);
    ROW(CALL(p, add_neural_network, NetOut)(a) == 0);
    ROW(CALL(p, add_neural_network, NetOut)(b) == 0 && memcmp(a, b, 16) != 0);
    ROW(CALL(p, set_neural_network_path, NetPath)(NULL, "x") == 4);
    ROW(CALL(p, set_neural_network_path, NetPath)(a, NULL) == 5);
    ROW(CALL(p, set_neural_network_path, NetPath)(unknown, "x") == 9);
    ROW(CALL(p, set_neural_network_path, NetPath)(a, "net.onnx") == 0);
    ROW(CALL(p, set_neural_network_input, NetInput)(NULL, "in", "host", 1) == 4);
    ROW(CALL(p, set_neural_network_input, NetInput)(a, NULL, "host", 1) == 6);
    ROW(CALL(p, set_neural_network_input, NetInput)(a, "in", NULL, 1) == 7);
    ROW(CALL(p, set_neural_network_input, NetInput)(a, "in", "host", 1) == 7); /* no video captures */
    ROW(CALL(p, set_neural_network_dla_core, NetCore)(a, 1) == 0);
    ROW(CALL(p, set_neural_network_dla_core, NetCore)(NULL, 1) == 4);
    ROW(CALL(p, set_neural_network_dla_core, NetCore)(unknown, 1) == 9);
    uint8_t info[248];
    memset(info, 0, sizeof info);
    ROW(CALL(p, neural_network_info, NetInfo)(NULL, info) == 4);
    ROW(CALL(p, neural_network_info, NetInfo)(a, NULL) == 1);
    /* Answers 4 for an unknown id, where the setters above say 9; a caller that tells the codes
       apart has to know which function it called. */
    ROW(CALL(p, neural_network_info, NetInfo)(unknown, info) == 4);
    ROW(CALL(p, neural_network_info, NetInfo)(a, info) == 0 && memcmp(info, a, 16) == 0);
    const char* path = NULL;
    /* Copied byte by byte into the pointer, since a byte array need not be aligned for one. The
       path pointer follows directly after the 16 bytes of the id. */
    memcpy(&path, info + 16, sizeof path);
    ROW(path != NULL && strcmp(path, "net.onnx") == 0);
    ROW(CALL(p, all_neural_networks, NetList)(NULL) == 12);
    ROW(CALL(p, all_neural_networks, NetList)(network_list) == 0);
    uint16_t count = 0;
    memcpy(&count, network_list + 7936, sizeof count);
    /* The list is in the order of adding: the second record, at byte 248, starts with the id of b. */
    ROW(count == 2 && memcmp(network_list + 248, b, 16) == 0);
    int32_t run = -5;
    ROW(CALL(p, trigger_neural_network, NetTrigger)(NULL, &run) == 4);
    /* 3 is the answer once the arguments are in order, because no service is there to run the
       network. The run number keeps its marker of -5. */
    ROW(CALL(p, trigger_neural_network, NetTrigger)(a, &run) == 3 && run == -5);
    uint8_t tensor[88];
    ROW(CALL(p, neural_network_tensor_data, NetTensor)(NULL, "out", tensor) == 4);
    ROW(CALL(p, neural_network_tensor_data, NetTensor)(a, NULL, tensor) == 6);
    ROW(CALL(p, neural_network_tensor_data, NetTensor)(a, "out", NULL) == 8);
    /* The three calls before this show that bad arguments are found first, each with its own code;
       with good ones the missing service is what remains to be reported. */
    ROW(CALL(p, neural_network_tensor_data, NetTensor)(a, "out", tensor) == 3);
    ROW(CALL(p, remove_neural_network, NetIn)(NULL) == 4);
    ROW(CALL(p, remove_neural_network, NetIn)(a) == 0);
    /* The second removal of the same id finds it unknown, so an id is dead from the first one on.
       The removal of b then clears away the last network added here. */
    ROW(CALL(p, remove_neural_network, NetIn)(a) == 9);
    ROW(CALL(p, remove_neural_network, NetIn)(b) == 0);
    table_done(32, "networks");
}

/* ---- Table 8: virtual cameras and models of the project ------------------------------------ */

static void entity_kinds_table(MirnPluginUpdateParams* p, int32_t update) {
    if (update != 2) return;
    typedef void (*RefVec)(const char*, const MirnPluginVec3*);
    typedef void (*RefF32)(const char*, float);
    typedef void (*RefResolution)(const char*, uint32_t, int32_t);
    typedef bool (*RefPath)(const char*, const char*);
    char camera[64], model[64], file[1024];
    ROW(option_text(p, "camera", camera, sizeof camera));
    ROW(option_text(p, "model", model, sizeof model));
    ROW(option_text(p, "model_file", file, sizeof file));
    const MirnPluginVec3 place = {0, 0, 2}, turn = {0, 0.5f, 0};
    CALL(p, set_virtual_camera_resolution, RefResolution)(camera, 640, 360);
    /* One more than the largest signed 32-bit number, sent after the valid size. If it were
       accepted, the 640 x 360 that the test looks for would be lost. */
    CALL(p, set_virtual_camera_resolution, RefResolution)(camera, 0x80000000u, 360); /* refused */
    CALL(p, set_virtual_camera_fov, RefF32)(camera, 90.0f);
    /* Sent after the camera's own field of view and with another value, so a host that applied it
       to the wrong entity would show 10 and not 90. */
    CALL(p, set_virtual_camera_fov, RefF32)(model, 10.0f); /* not a camera: nothing */
    CALL(p, set_virtual_camera_position, RefVec)(camera, &place);
    CALL(p, set_virtual_camera_rotation, RefVec)(camera, &turn);
    CALL(p, set_virtual_camera_circular_crop, RefF32)(camera, 0.75f);
    CALL(p, set_virtual_camera_circular_crop, RefF32)("no such entity", 0.1f);

    /* The refused calls come first and the valid one last, so the model ends up with the file of
       the option, and the failures are tried while it still has its first file. */
    ROW(!CALL(p, set_model_path, RefPath)(model, "no such model file.glb")); /* the model stays */
    ROW(!CALL(p, set_model_path, RefPath)(model, NULL));
    ROW(!CALL(p, set_model_path, RefPath)(camera, file)); /* not a model */
    ROW(!CALL(p, set_model_path, RefPath)("no such entity", file));
    ROW(CALL(p, set_model_path, RefPath)(model, file));
    table_done(128, "entity kinds");
}

/* ---- Table 9: scenes loaded from files ----------------------------------------------------- */

/* Option "project_file": a project file (relative to the project's folder) whose scenes are
 * added, expected at the indices of options "project_first" to "project_last"; option
 * "scene_file": a scene file (a path with an environment variable), expected at index
 * "scene_index". */
static void scene_files_table(MirnPluginUpdateParams* p, int32_t update) {
    if (update != 2) return;
    typedef bool (*LoadScenes)(const char*, int32_t*);
    char project[1024], scene[1024];
    int32_t first = -1, last = -1, index = -1;
    ROW(option_text(p, "project_file", project, sizeof project));
    ROW(option_text(p, "scene_file", scene, sizeof scene));
    CALL(p, get_option_int, GetOptionInt)("project_first", &first);
    CALL(p, get_option_int, GetOptionInt)("project_last", &last);
    CALL(p, get_option_int, GetOptionInt)("scene_index", &index);
    /* -7 cannot be a scene index, so finding it again after the missing file shows that a failed
       load writes no range. */
    int32_t range[2] = {-7, -7};
    ROW(!CALL(p, load_scenes_from_file, LoadScenes)(NULL, range));
    ROW(!CALL(p, load_scenes_from_file, LoadScenes)(project, NULL));
    ROW(!CALL(p, load_scenes_from_file, LoadScenes)("no such file.tproj", range) && range[0] == -7);
    /* The range is inclusive at both ends and covers the scenes added by this call. The indices in
       the options hold for this order of loading, so swapping this row with the next would change
       what both are given. */
    ROW(CALL(p, load_scenes_from_file, LoadScenes)(project, range) && range[0] == first && range[1] == last);
    /* A scene file adds a single scene, so both ends of the range are the same index. */
    ROW(CALL(p, load_scenes_from_file, LoadScenes)(scene, range) && range[0] == index && range[1] == index);
    table_done(256, "scene files");
}

/* ---- Phases ------------------------------------------------------------------------------- */

static void on_init(MirnPluginInitParams* params) { params->instance = &report; }

static void on_update(MirnPluginUpdateParams* p) {
    /* Counted before the tables run, so the first update is number 1. The tables begin with 2 or
       3, after the host has been through one whole update with this entity. */
    report.updates += 1;
    int32_t tables = 0;
    int32_t window = 0;
    CALL(p, get_option_int, GetOptionInt)("tables", &tables);
    CALL(p, get_option_int, GetOptionInt)("window", &window);
    /* Stays 0 without a window; the size is asked for only when option "window" promises one. */
    int32_t viewHeight = 0;
    if (window && HAS(p, viewport_info)) {
        ViewportInfo info;
        CALL(p, viewport_info, ViewportInfoFn)(&info);
        viewHeight = info.height;
    }
    /* The bits are independent, so a value of 5 runs the view and the scene table in the same
       update. They run in the order written here and share the project, so a table sees the
       changes of those before it. */
    if (tables & 1) view_table(p, report.updates);
    if (tables & 2) {
        /* First the table, which plays with the drawing state in update 3, then the picture, which
           sets the space and depth test it needs for itself. */
        draw_table(p, report.updates, viewHeight);
        draw_picture(p, viewHeight);
    }
    if (tables & 4) scene_table(p, report.updates);
    if (tables & 8) edits(p, report.updates);
    if (tables & 16) project_table(p, report.updates);
    if (tables & 32) network_table(p, report.updates);
    /* Closes the project in update 3 and this entity goes with it. The view table needs updates 4
       and 6 and so cannot finish in a run that has this bit set as well. */
    if (tables & 64) project_life(p, report.updates);
    if (tables & 128) entity_kinds_table(p, report.updates);
    if (tables & 256) scene_files_table(p, report.updates);
}

/* Gives the address of the live record and not a copy: the caller sees the counts grow with each
   update, and must not free it. */
MIRN_PLUGIN_EXPORT TestHostTableReport* test_host_table_report(void) { return &report; }

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    /* Kept for row and table_done, which are called without access to the update's parameters. The
       host's structure has to stay valid for as long as the tables run. */
    host = globals;
    MirnPluginRegistration r;
    /* Zeroes the whole record, so the fields and callbacks not set below are null and not
       leftovers from the stack. */
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_HOST_TABLES_ENTITY);
    strcpy(r.name, "Host Tables");
    r.init = on_init;
    r.update = on_update;
    /* r is a local variable and ends with this function, so it has to be complete before the call:
       fields set afterwards would not count. */
    api->register_plugin_entity(&r);
}
