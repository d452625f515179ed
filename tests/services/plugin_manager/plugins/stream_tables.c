/* A plug-in that calls the stream host functions of its update record from a table of valid and
 * invalid calls and checks each result, as host_tables.c does for the other tables (same report
 * record, export "test_host_table_report"; log lines "host table failure: <row>" and
 * "host table streams done: ...").
 *
 * Options: "video" the reference of a flat video entity whose stream 1 is a plug-in source
 * writing 64 x 32 frames whose stream 2 is a clone stream with its focus region on and whose stream 3 is a clone of video 3 of
 * the remote streamer "streamer" (stream uuid 5e5e...5e): table 1
 * (report bit 1, streams) runs once the source's texture is there (capture_texture_size
 * answers), at most 200 updates in; then its pixels are read back through the stream texture
 * and the host's GL loader (bit 16). "rig" the reference of a stitched video: table 2 (bit 2,
 * calibration) and table 4 (scene parameter requests; a virtual camera "Cam" renders only the
 * entities 2121...21 and 2222...22) run at the first update. "streamer" the
 * reference of a remote streamer: table 8 (link settings) runs at the first update.
 * "link_streamer" (with "link_port"): the streamer's link driven over real sockets, see link_drive. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

static TestHostTableReport report;
static MirnPluginGlobalFunctions_s* host = NULL;

static void row(int passed, const char* name) {
    report.checks += 1;
    if (passed) return;
    if (report.failures < 16) snprintf(report.failed[report.failures], sizeof report.failed[0], "%s", name);
    report.failures += 1;
    if (host != NULL && host->log_error != NULL) host->log_error("host table failure: %s", name);
}
#define ROW(condition) row((condition) ? 1 : 0, #condition)
#define CALL(params, name, type) ((type)(params)->name)

typedef bool (*GetOptionStringEx)(const char*, char*, int32_t*);
typedef struct Metadata {
    int32_t length;
    uint8_t bytes[200];
    uint8_t pad[4];
    uint64_t timestampNs;
} Metadata;
typedef bool (*MetadataFn)(const char*, uint32_t, Metadata*);
typedef bool (*StreamF32)(const char*, uint32_t, float*);
typedef bool (*StreamU64)(const char*, uint32_t, uint64_t*);
typedef bool (*StreamI32Out)(const char*, uint32_t, int32_t*);
typedef bool (*SerialFn)(const char*, int32_t, uint64_t*);
typedef void (*SerialsFn)(uint64_t*, int32_t*);
typedef void (*BrightnessFn)(const char*, uint32_t, int32_t);
typedef bool (*SetStateFn)(const char*, uint32_t, int32_t);
typedef bool (*Ext1)(const char*, uint32_t, uint32_t, uint32_t);
typedef bool (*Ext2)(const char*, uint32_t, double);
typedef bool (*Ext3)(const char*, uint32_t, uint64_t);
typedef bool (*SourceIp)(const char*, uint32_t, char*, int32_t);
typedef bool (*LinkStats)(const char*, uint32_t, void*, int32_t*);
typedef bool (*StreamStats)(const char*, uint32_t, void*);
typedef bool (*FocusFn)(const char*, int32_t, int32_t);
typedef bool (*CloneSource)(const char*, uint32_t, const char*, uint32_t);

typedef void* (*GlLoader)(const char*);
typedef GlLoader (*GlLoaderFn)(void);
typedef void (*GetTextureImage)(uint32_t, int32_t, uint32_t, uint32_t, int32_t, void*);

typedef struct RemoteRef {
    int32_t streamIndex;
    uint8_t uuid[16];
} RemoteRef;
typedef struct Packing {
    int32_t x, y, width, height, rotation;
} Packing;
typedef bool (*RemoteSource)(const char*, uint32_t, RemoteRef*);
typedef bool (*PackingFn)(const RemoteRef*, Packing*);

static char video[64];

/* A string option into buf: the exact text convention terminates only at the buffer's end, so
 * the length is asked first. */
static bool option_text(MirnPluginUpdateParams* p, const char* key, char* buf, int32_t capacity) {
    int32_t length = 0;
    if (!CALL(p, get_option_string_ex, GetOptionStringEx)(key, NULL, &length) || length > capacity) return false;
    return CALL(p, get_option_string_ex, GetOptionStringEx)(key, buf, &length);
}
static uint8_t stats[200200];

static int near(float a, float b) { return fabsf(a - b) < 1e-3f; }

/* Scene parameter request records (chains of them). */
typedef int32_t (*SceneParam)(void*);
typedef struct Req {
    _Alignas(8) uint8_t bytes[512];
} Req;

static void req(Req* r, int32_t kind, Req* next) {
    memset(r->bytes, 0x5a, sizeof r->bytes);
    memcpy(r->bytes, &kind, 4);
    memcpy(r->bytes + 8, &next, sizeof next);
}
static void put_ptr(Req* r, int offset, const void* p) { memcpy(r->bytes + offset, &p, sizeof p); }
static void put_i32(Req* r, int offset, int32_t v) { memcpy(r->bytes + offset, &v, 4); }
static void put_f32(Req* r, int offset, float v) { memcpy(r->bytes + offset, &v, 4); }
static int32_t get_i32(const Req* r, int offset) {
    int32_t v;
    memcpy(&v, r->bytes + offset, 4);
    return v;
}
static float get_f32(const Req* r, int offset) {
    float v;
    memcpy(&v, r->bytes + offset, 4);
    return v;
}


static void stream_table(MirnPluginUpdateParams* p) {
    const char* v = video;
    int32_t size[2] = {-1, -1};
    if (!CALL(p, capture_texture_size, StreamI32Out)(v, 1, size)) {
        if (report.updates >= 200) {
            ROW(!"the source's texture never came");
            report.tablesDone |= 1;
        }
        return;
    }
    ROW(size[0] == 64 && size[1] == 32);
    ROW(!CALL(p, capture_texture_size, StreamI32Out)(v, 1, NULL));
    ROW(!CALL(p, capture_texture_size, StreamI32Out)(v, 7, size));
    ROW(!CALL(p, capture_texture_size, StreamI32Out)("nobody", 1, size));
    ROW(!CALL(p, capture_texture_size, StreamI32Out)(NULL, 1, size));

    Metadata metadata;
    memset(&metadata, 0x5a, sizeof metadata);
    ROW(!CALL(p, camera_frame_metadata, MetadataFn)(v, 1, &metadata) && metadata.length == 0x5a5a5a5a); /* none sent */
    ROW(!CALL(p, camera_frame_metadata, MetadataFn)(v, 1, NULL));
    ROW(!CALL(p, camera_frame_metadata, MetadataFn)("nobody", 1, &metadata));

    float value = 7.0f;
    ROW(!CALL(p, camera_device_temperature, StreamF32)(v, 1, NULL));
    ROW(!CALL(p, camera_device_temperature, StreamF32)(v, 9, &value) && value == 7.0f);
    ROW(CALL(p, camera_device_temperature, StreamF32)(v, 1, &value) && value == -1.0f); /* the source measures none */
    ROW(!CALL(p, camera_frame_rate, StreamF32)(v, 1, NULL));
    ROW(CALL(p, camera_frame_rate, StreamF32)(v, 1, &value) && value >= 0.0f);
    uint64_t ns = 0;
    ROW(!CALL(p, camera_last_valid_timestamp, StreamU64)(v, 1, NULL));
    ROW(!CALL(p, camera_last_valid_timestamp, StreamU64)(v, 9, &ns));
    ROW(!CALL(p, camera_current_timestamp, StreamU64)(v, 1, NULL));
    ROW(!CALL(p, camera_current_timestamp, StreamU64)("nobody", 1, &ns));
    ROW(!CALL(p, capture_image_change_time_ns, StreamU64)(v, 1, NULL));
    ROW(!CALL(p, capture_image_change_time_ns, StreamU64)(v, 9, &ns));

    uint64_t serial = 5;
    ROW(!CALL(p, stream_camera_serial_number, SerialFn)(v, -1, &serial) && serial == 5);
    ROW(!CALL(p, stream_camera_serial_number, SerialFn)(v, 1, &serial) && serial == 5); /* not a camera */
    ROW(!CALL(p, stream_camera_serial_number, SerialFn)(v, 1, NULL));
    int32_t count = -5;
    CALL(p, camera_serial_numbers, SerialsFn)(NULL, NULL); /* nothing happens */
    CALL(p, camera_serial_numbers, SerialsFn)(NULL, &count);
    ROW(count >= 0);
    uint64_t serials[2] = {0, 0};
    count = 2;
    CALL(p, camera_serial_numbers, SerialsFn)(serials, &count);
    ROW(count >= 0 && count <= 2);
    CALL(p, set_camera_brightness_target, BrightnessFn)(v, 1, 50);  /* ignored by this source */
    CALL(p, set_camera_brightness_target, BrightnessFn)(NULL, 1, 50);

    int32_t state = 9;
    ROW(!CALL(p, set_stream_capture_state, SetStateFn)(v, 1, 1)); /* no start/stop control */
    ROW(!CALL(p, set_stream_capture_state, SetStateFn)(NULL, 1, 1));
    ROW(!CALL(p, stream_capture_state, StreamI32Out)(v, 1, &state) && state == 9);
    ROW(!CALL(p, stream_capture_state, StreamI32Out)(v, 1, NULL));
    ROW(!CALL(p, stream_capture_extension_1, Ext1)(v, 1, 1, 2));
    ROW(!CALL(p, stream_capture_extension_2, Ext2)(v, 1, 0.5));
    ROW(!CALL(p, stream_capture_extension_3, Ext3)(v, 1, 7));

    char ip[20];
    memset(ip, 0, sizeof ip);
    ROW(!CALL(p, lltp_stream_source_ip, SourceIp)(v, 1, ip, sizeof ip) && ip[0] == 0); /* not LLTP */
    ROW(!CALL(p, lltp_stream_source_ip, SourceIp)(v, 1, NULL, sizeof ip));
    ROW(!CALL(p, lltp_stream_source_ip, SourceIp)(v, 1, ip, 0));
    ROW(!CALL(p, lltp_stream_source_ip, SourceIp)(NULL, 1, ip, sizeof ip));
    count = 3;
    ROW(!CALL(p, remote_streamer_link_stats, LinkStats)(v, 1, NULL, &count) && count == 3);
    ROW(!CALL(p, remote_streamer_link_stats, LinkStats)(v, 1, stats, NULL));
    ROW(!CALL(p, remote_streamer_stream_stats, StreamStats)(v, 1, stats));
    ROW(!CALL(p, remote_streamer_stream_stats, StreamStats)(v, 1, NULL));

    /* Clone streams: stream 2 is one, with its focus region on; stream 1 is not. */
    ROW(!CALL(p, set_clone_focus_region_center, FocusFn)(NULL, 1, 2));
    ROW(!CALL(p, set_clone_focus_region_center, FocusFn)("nobody", 1, 2));
    ROW(CALL(p, set_clone_focus_region_center, FocusFn)(v, 12, 34));
    ROW(!CALL(p, set_clone_stream_source, CloneSource)(v, 1, v, 2)); /* the target is no clone */
    ROW(!CALL(p, set_clone_stream_source, CloneSource)(v, 2, v, 9)); /* no such source stream */
    ROW(!CALL(p, set_clone_stream_source, CloneSource)(v, 2, NULL, 1));
    ROW(CALL(p, set_clone_stream_source, CloneSource)(v, 2, v, 1));

    /* Stream 3 is a clone showing video 3 of the remote streamer "streamer". */
    RemoteRef ref;
    memset(&ref, 0, sizeof ref);
    ROW(!CALL(p, clone_stream_remote_source, RemoteSource)(v, 2, &ref)); /* a local capture */
    ROW(!CALL(p, clone_stream_remote_source, RemoteSource)(v, 1, &ref)); /* no clone */
    ROW(!CALL(p, clone_stream_remote_source, RemoteSource)(v, 3, NULL));
    /* The streamer's stream uuid (its captures' id base) is 5e5e...5e. */
    ROW(CALL(p, clone_stream_remote_source, RemoteSource)(v, 3, &ref) && ref.streamIndex == 3 && ref.uuid[0] == 0x5e &&
        ref.uuid[15] == 0x5e);
    Packing packing = {7, 7, 7, 7, 7};
    ROW(!CALL(p, remote_stream_packing_info, PackingFn)(&ref, &packing) && packing.x == 7); /* nothing received */
    ROW(!CALL(p, remote_stream_packing_info, PackingFn)(NULL, &packing));
    ROW(!CALL(p, remote_stream_packing_info, PackingFn)(&ref, NULL));

    /* Kind 27: a ray straight at the flat video's centre meets it half way across. */
    {
        SceneParam get = CALL(p, plugin_get_scene_param, SceneParam);
        Req a;
        uint8_t hits[3 * 32];
        int32_t n = 0;
        req(&a, 27, NULL);
        put_ptr(&a, 16, v);
        put_f32(&a, 24, 0.0f);
        put_f32(&a, 28, 0.0f);
        put_f32(&a, 32, 5.0f);
        put_f32(&a, 36, 0.0f);
        put_f32(&a, 40, 0.0f);
        put_f32(&a, 44, -1.0f);
        put_ptr(&a, 48, &n);
        put_ptr(&a, 56, NULL);
        ROW(get(&a) == 0 && n == 3);
        memset(hits, 0, sizeof hits);
        n = 1;
        put_ptr(&a, 56, hits);
        float u = -1, px = -1;
        memcpy(&u, hits + 4, 4);
        ROW(get(&a) == 0 && hits[0] == 1);
        memcpy(&u, hits + 4, 4);
        memcpy(&px, hits + 12, 4);
        ROW(near(u, 0.5f) && near(px, 32.0f));
        put_ptr(&a, 48, NULL);
        ROW(get(&a) == 8);
    }

    report.tablesDone |= 1;
    if (host != NULL && host->log_info != NULL) {
        host->log_info("host table streams done: %d checks, %d failures", report.checks, report.failures);
    }
}

/* ---- Table 2: stitched-video calibration ("rig": a stitched video whose view 1 has the lens
 * (0.9, 0.01, 0, 0, 0) and view 2 four coefficients, stream 1 cropped 0.1 left, distance to the
 * floor 1.5; "video": a flat video). */

typedef bool (*Calibration)(const char*, int32_t, MirnPluginCameraCalibration*);
typedef bool (*SetCalibration)(const char*, int32_t, const MirnPluginCameraCalibration*);
typedef bool (*RigRotation)(const char*, MirnPluginVec3*);
typedef bool (*SetRigRotation)(const char*, const MirnPluginVec3*);
typedef bool (*RefF32)(const char*, float);
typedef bool (*RefF32Out)(const char*, float*);
typedef bool (*Dewarping)(const char*, uint8_t*, float*, float*, float*, MirnPluginVec3*);
typedef bool (*SetDewarping)(const char*, uint8_t, const float*, const float*, const float*, const MirnPluginVec3*);
typedef bool (*CropFn)(const char*, int32_t, MirnPluginCrop*);
typedef bool (*RefText)(const char*, char*, int32_t*);
typedef bool (*TwoTexts)(const char*, const char*);
typedef bool (*NoArgBool)(void);
typedef bool (*TriangleFn)(const char*, const float*, int32_t);
typedef bool (*RemoteViews)(const void*, const void*, int32_t*, MirnPluginCameraCalibration*, float*);

static char rig[64];
static char rig_text[8192];


static void calibration_table(MirnPluginUpdateParams* p) {
    const char* r = rig;
    const char* v = video;
    MirnPluginCameraCalibration c;
    memset(&c, 0, sizeof c);
    ROW(CALL(p, stream_calibration, Calibration)(r, 1, &c) && near(c.k[0], 0.9f) && near(c.k[1], 0.01f) &&
        near(c.rotation[0], 1.0f));
    ROW(!CALL(p, stream_calibration, Calibration)(r, 1, NULL));
    ROW(!CALL(p, stream_calibration, Calibration)(r, 5, &c)); /* no view */
    ROW(!CALL(p, stream_calibration, Calibration)(r, 2, &c)); /* four coefficients */
    ROW(!CALL(p, stream_calibration, Calibration)("nobody", 1, &c));
    MirnPluginCameraCalibration flat;
    ROW(CALL(p, stream_calibration, Calibration)(v, 7, &flat) && near(flat.k[0], 1.0f)); /* the dewarping view */
    c.k[1] = 0.05f;
    c.rotation[0] = 0.70710678f; /* 90 degrees about y */
    c.rotation[2] = 0.70710678f;
    ROW(CALL(p, set_stream_calibration, SetCalibration)(r, 1, &c));
    MirnPluginCameraCalibration back;
    ROW(CALL(p, stream_calibration, Calibration)(r, 1, &back) && near(back.k[1], 0.05f) && near(back.rotation[2], 0.7071f));
    ROW(!CALL(p, set_stream_calibration, SetCalibration)(r, 2, &c));
    ROW(!CALL(p, set_stream_calibration, SetCalibration)(r, 1, NULL));
    MirnPluginCameraCalibration bad = c;
    bad.k[2] = NAN;
    ROW(!CALL(p, set_stream_calibration, SetCalibration)(r, 1, &bad));

    MirnPluginVec3 euler = {5, 5, 5};
    ROW(CALL(p, camera_rig_rotation, RigRotation)(r, &euler) && near(euler.y, 0.0f));
    ROW(!CALL(p, camera_rig_rotation, RigRotation)(r, NULL));
    MirnPluginVec3 turn = {0, 30, 0};
    ROW(CALL(p, set_camera_rig_rotation, SetRigRotation)(r, &turn));
    ROW(CALL(p, camera_rig_rotation, RigRotation)(r, &euler) && near(euler.y, 30.0f));
    ROW(!CALL(p, set_camera_rig_rotation, SetRigRotation)(r, NULL));
    ROW(CALL(p, set_stitch_distance, RefF32)(r, 12.0f));
    ROW(!CALL(p, set_stitch_distance, RefF32)("nobody", 12.0f));
    ROW(!CALL(p, set_stitch_distance, RefF32)(r, NAN));
    float floor = 0;
    ROW(CALL(p, camera_rig_distance_to_floor, RefF32Out)(r, &floor) && near(floor, 1.5f));
    ROW(!CALL(p, camera_rig_distance_to_floor, RefF32Out)(v, &floor)); /* a flat video */
    ROW(!CALL(p, camera_rig_distance_to_floor, RefF32Out)(r, NULL));

    uint8_t on = 9;
    float fov = 0, k[5] = {0}, offset[2] = {9, 9};
    ROW(!CALL(p, dewarping_calibration, Dewarping)(r, &on, &fov, k, offset, &euler)); /* not flat */
    ROW(CALL(p, dewarping_calibration, Dewarping)(v, &on, &fov, k, offset, NULL) && on == 0 && near(fov, 120.0f) &&
        near(k[0], 1.0f) && near(offset[0], 0.0f));
    ROW(CALL(p, dewarping_calibration, Dewarping)(v, NULL, NULL, NULL, NULL, NULL));
    const float fov90 = 90.0f, k2[5] = {0.8f, 0.1f, 0, 0, 0}, offset2[2] = {0.25f, -0.25f};
    ROW(CALL(p, set_dewarping_calibration, SetDewarping)(v, 1, &fov90, k2, offset2, NULL));
    ROW(CALL(p, dewarping_calibration, Dewarping)(v, &on, &fov, k, offset, NULL) && on == 1 && near(fov, 90.0f) &&
        near(k[0], 0.8f) && near(offset[1], -0.25f));
    ROW(!CALL(p, set_dewarping_calibration, SetDewarping)(r, 1, &fov90, k2, offset2, NULL));

    MirnPluginCrop crop = {9, 9, 9, 9, 9};
    ROW(CALL(p, stream_crop, CropFn)(r, 1, &crop) && near(crop.left, 0.1f) && near(crop.right, 0.0f));
    ROW(!CALL(p, stream_crop, CropFn)(r, 9, &crop));
    ROW(!CALL(p, stream_crop, CropFn)(r, 1, NULL));

    int32_t capacity = 0;
    ROW(CALL(p, panorama_video_settings_string, RefText)(r, NULL, &capacity) && capacity > 8);
    char small[8];
    capacity = sizeof small;
    ROW(CALL(p, panorama_video_settings_string, RefText)(r, small, &capacity) && capacity == 8 && small[7] == 0);
    ROW(!CALL(p, panorama_video_settings_string, RefText)(r, small, NULL));
    capacity = sizeof rig_text;
    ROW(CALL(p, plugin_get_camera_rig_settings_string, RefText)(r, rig_text, &capacity) && capacity > 1 &&
        strstr(rig_text, "views") != NULL);
    int32_t flatCapacity = sizeof small;
    ROW(!CALL(p, plugin_get_camera_rig_settings_string, RefText)(v, small, &flatCapacity)); /* a flat video */
    ROW(!CALL(p, plugin_get_camera_rig_settings_string, RefText)("nobody", small, &flatCapacity));
    ROW(CALL(p, plugin_set_camera_calibration_string, TwoTexts)(r, rig_text)); /* the same rig again */
    ROW(!CALL(p, plugin_set_camera_calibration_string, TwoTexts)(r, "views = ((("));
    ROW(!CALL(p, plugin_set_camera_calibration_string, TwoTexts)("double_sphere:1", "{}"));
    ROW(!CALL(p, plugin_set_camera_calibration_string, TwoTexts)("double_sphere:x:Rig", "{}"));
    ROW(!CALL(p, plugin_set_camera_calibration_string, TwoTexts)(NULL, "{}"));
    /* A double-sphere camera (f 360 px, xi -0.2, alpha 0.58: about 1.25 half-heights a radian near the
       axis) becomes the rig's new view 7. */
    static const char* sphere = "{\"intrinsics\": {\"double_sphere\": {\"f\": 360.0, \"cx\": 640, \"cy\": 360, "
                                "\"xi\": -0.2, \"alpha\": 0.58, \"width\": 1280, \"height\": 720}}}";
    char sphereTarget[128];
    snprintf(sphereTarget, sizeof sphereTarget, "double_sphere:7:%s", r);
    ROW(!CALL(p, stream_calibration, Calibration)(r, 7, &back)); /* no view 7 yet */
    ROW(CALL(p, plugin_set_camera_calibration_string, TwoTexts)(sphereTarget, sphere));
    ROW(CALL(p, stream_calibration, Calibration)(r, 7, &back) && back.k[0] > 1.0f && back.k[0] < 1.5f &&
        near(back.position[0], 0.0f));
    ROW(!CALL(p, plugin_set_camera_calibration_string, TwoTexts)(sphereTarget, "{\"intrinsics\": {}}"));
    ROW(!CALL(p, plugin_set_camera_calibration_string, TwoTexts)("double_sphere:7:nobody", sphere));
    ROW(CALL(p, plugin_set_camera_calibration_string, TwoTexts)(v, "config : { distance_to_floor : 2.0; };"));
    ROW(CALL(p, dewarping_calibration, Dewarping)(v, NULL, NULL, k, NULL, NULL) && near(k[0], 0.8f)); /* unchanged */
    ROW(!CALL(p, plugin_set_curtain, NoArgBool)());

    /* The rig's settings as text and back: the entity is rebuilt from the same settings. */
    capacity = sizeof rig_text;
    ROW(CALL(p, panorama_video_settings_string, RefText)(r, rig_text, &capacity) && capacity < (int32_t)sizeof rig_text);
    ROW(CALL(p, set_panorama_video_settings_string, TwoTexts)(r, rig_text));
    ROW(!CALL(p, set_panorama_video_settings_string, TwoTexts)(r, "streams = ((("));
    ROW(!CALL(p, set_panorama_video_settings_string, TwoTexts)(r, NULL));
    ROW(!CALL(p, set_panorama_video_settings_string, TwoTexts)("nobody", rig_text));
    ROW(CALL(p, stream_calibration, Calibration)(r, 1, &back) && near(back.k[1], 0.05f)); /* kept */

    /* External geometry: whole triangles only, and only for a video cube. */
    static const float triangles[20] = {0, 0, -1, 1, 0, -1, 0, 1, -1, 0, 0, -2, 1, 0, -2, 0, 1, -2, 0, 0};
    ROW(!CALL(p, set_external_geometry_triangles, TriangleFn)(r, triangles, 20));
    ROW(!CALL(p, set_external_geometry_triangles, TriangleFn)(r, NULL, 18));
    ROW(!CALL(p, set_external_geometry_triangles, TriangleFn)(v, triangles, 18)); /* a flat video */
    ROW(!CALL(p, set_external_geometry_triangles, TriangleFn)("nobody", triangles, 18));
    ROW(CALL(p, set_external_geometry_triangles, TriangleFn)(r, triangles, 18)); /* two triangles */

    /* A remote calibration: nothing has arrived from a streamer, so there is nothing to take. */
    uint8_t nil[16], videoUuid[16];
    memset(nil, 0, sizeof nil);
    memset(videoUuid, 0x33, sizeof videoUuid);
    int32_t views = 4;
    MirnPluginCameraCalibration remote[4];
    ROW(!CALL(p, remote_calibration_views, RemoteViews)(nil, videoUuid, &views, remote, NULL) && views == 4);
    ROW(!CALL(p, remote_calibration_views, RemoteViews)(nil, videoUuid, NULL, remote, NULL));
    ROW(!CALL(p, remote_calibration_views, RemoteViews)(NULL, videoUuid, &views, remote, NULL));

    report.tablesDone |= 2;
    if (host != NULL && host->log_info != NULL) {
        host->log_info("host table calibration done: %d checks, %d failures", report.checks, report.failures);
    }
}

/* ---- Table 4: scene parameter requests (chains of request records) ------------------------- */

static void scene_param_table(MirnPluginUpdateParams* p) {
    SceneParam get = CALL(p, plugin_get_scene_param, SceneParam);
    SceneParam set = CALL(p, plugin_set_scene_param, SceneParam);
    Req a, b, c;
    ROW(get(NULL) == 8 && set(NULL) == 8);
    /* {22, 99, 6}: the first answered, the unknown kind ends the walk, the third untouched. */
    req(&a, 22, &b);
    req(&b, 99, &c);
    req(&c, 6, NULL);
    ROW(get(&a) == 2 && a.bytes[16] <= 1 && c.bytes[16] == 0x5a);
    /* {43, 22}: the scale ends the chain. */
    req(&a, 43, &b);
    put_ptr(&a, 16, rig);
    req(&b, 22, NULL);
    ROW(get(&a) == 0 && near(get_f32(&a, 24), 1.0f) && b.bytes[16] == 0x5a);
    put_f32(&a, 24, 2.0f);
    put_f32(&a, 28, 2.0f);
    put_f32(&a, 32, 2.0f);
    ROW(set(&a) == 0);
    put_f32(&a, 24, 0.0f);
    ROW(get(&a) == 0 && near(get_f32(&a, 24), 2.0f));
    put_ptr(&a, 16, "nobody");
    ROW(get(&a) == 3);

    uint8_t enabled = 7;
    req(&a, 17, NULL);
    put_ptr(&a, 16, rig);
    put_ptr(&a, 24, &enabled);
    ROW(get(&a) == 0 && enabled == 1);
    put_ptr(&a, 24, NULL);
    ROW(get(&a) == 8);
    put_ptr(&a, 16, "nobody");
    ROW(get(&a) == 3);
    ROW(set(&a) == 2);

    req(&a, 8, NULL);
    ROW(get(&a) == 0 && get_i32(&a, 16) == 0); /* windowed */
    ROW(set(&a) == 7);

    /* Kind 14: the count first, then an array smaller than it: written up to its capacity. */
    int32_t count = 0;
    uint8_t uuids[16 * 2];
    memset(uuids, 0x5a, sizeof uuids);
    req(&a, 14, NULL);
    put_i32(&a, 16, 0);
    put_ptr(&a, 24, NULL);
    put_ptr(&a, 32, &count);
    ROW(get(&a) == 0 && count >= 3);
    const int32_t all = count;
    count = 1;
    put_ptr(&a, 24, uuids);
    ROW(get(&a) == 0 && count == all && uuids[16] == 0x5a);
    put_i32(&a, 16, 9);
    ROW(get(&a) == 4);
    put_ptr(&a, 32, NULL);
    ROW(get(&a) == 8);

    /* Kind 12: the active scene's root as text, by the size query. */
    int32_t length = 0;
    char text[4];
    req(&a, 12, NULL);
    put_ptr(&a, 16, NULL);
    put_ptr(&a, 24, NULL);
    put_ptr(&a, 32, &length);
    ROW(get(&a) == 0 && length > 4);
    length = 4;
    put_ptr(&a, 24, text);
    ROW(get(&a) == 0 && length == 4 && text[3] == 0);
    put_ptr(&a, 32, NULL);
    ROW(get(&a) == 1);

    /* Kind 41: crop values, clamped so that opposite edges do not overlap. */
    req(&a, 41, &b);
    req(&b, 22, NULL);
    put_ptr(&a, 16, rig);
    put_i32(&a, 24, 1);
    put_f32(&a, 28, 0.7f);
    put_f32(&a, 32, 0.5f);
    put_f32(&a, 36, 0.0f);
    put_f32(&a, 40, 0.0f);
    put_f32(&a, 44, 0.0f);
    ROW(set(&a) == 0 && b.bytes[16] == 0x5a);
    put_f32(&a, 32, 0.0f);
    ROW(get(&a) == 0 && near(get_f32(&a, 28), 0.7f) && near(get_f32(&a, 32), 0.3f));
    put_i32(&a, 24, 9);
    ROW(get(&a) == 3);
    ROW(set(&a) == 10);
    put_ptr(&a, 16, NULL);
    ROW(get(&a) == 8);

    /* Kind 42: a clone stream's hard crop; a write read back is rotated by two places. */
    req(&a, 42, NULL);
    put_ptr(&a, 16, video);
    put_i32(&a, 24, 2);
    put_f32(&a, 28, 0.1f);
    put_f32(&a, 32, 0.2f);
    put_f32(&a, 36, 0.3f);
    put_f32(&a, 40, 0.4f);
    ROW(set(&a) == 0);
    ROW(get(&a) == 0 && near(get_f32(&a, 28), 0.3f) && near(get_f32(&a, 32), 0.4f) && near(get_f32(&a, 36), 0.1f));
    put_i32(&a, 24, 1); /* not a clone */
    ROW(get(&a) == 10);

    /* Kind 26: the virtual camera "Cam" renders only two entities (uuids 0x21.. and 0x22..). */
    int32_t onlyCount = 0;
    uint8_t only[32];
    memset(only, 0, sizeof only);
    req(&a, 26, NULL);
    put_ptr(&a, 16, "Cam");
    put_ptr(&a, 24, NULL);
    put_ptr(&a, 32, &onlyCount);
    ROW(get(&a) == 0 && onlyCount == 2);
    onlyCount = 1;
    put_ptr(&a, 24, only);
    ROW(get(&a) == 0 && onlyCount == 2 && only[0] == 0x21 && only[16] == 0);
    ROW(set(&a) == 7);
    put_ptr(&a, 16, rig);
    ROW(get(&a) == 3);
    put_ptr(&a, 32, NULL);
    ROW(get(&a) == 8);

    /* Kinds 0, 1, 2, 19: the flat video "Aligned" inside the output alignment "Align". */
    req(&a, 0, NULL);
    put_ptr(&a, 16, "Aligned");
    put_i32(&a, 24, 10);
    put_i32(&a, 28, 20);
    ROW(set(&a) == 0);
    put_i32(&a, 24, 0);
    ROW(get(&a) == 0 && get_i32(&a, 24) == 10 && get_i32(&a, 28) == 20);
    put_ptr(&a, 16, video); /* its parent is the scene's root */
    ROW(get(&a) == 3 && set(&a) == 3);
    req(&a, 1, NULL);
    put_ptr(&a, 16, "Aligned");
    put_f32(&a, 24, 1.06f);
    ROW(set(&a) == 4);
    put_f32(&a, 24, -0.01f);
    ROW(set(&a) == 4);
    put_f32(&a, 24, 1.05f);
    ROW(set(&a) == 0);
    put_f32(&a, 24, 0.0f);
    ROW(get(&a) == 0 && near(get_f32(&a, 24), 1.05f));
    req(&a, 2, NULL);
    put_ptr(&a, 16, "Aligned");
    put_i32(&a, 24, 4);
    ROW(set(&a) == 4);
    put_i32(&a, 24, 3);
    ROW(set(&a) == 0);
    put_i32(&a, 24, 0);
    ROW(get(&a) == 0 && get_i32(&a, 24) == 3);
    int32_t alignmentId = -1;
    req(&a, 19, NULL);
    put_ptr(&a, 16, "Aligned");
    put_ptr(&a, 24, &alignmentId);
    ROW(get(&a) == 0 && alignmentId == 7);
    ROW(set(&a) == 2);
    put_ptr(&a, 24, NULL);
    ROW(get(&a) == 8);

    /* Kinds of the streamer application: not in the operator's. */
    req(&a, 3, NULL);
    ROW(get(&a) == 5 && set(&a) == 5);
    req(&a, 11, NULL);
    ROW(get(&a) == 5 && set(&a) == 5);
    req(&a, 16, NULL);
    ROW(get(&a) == 5 && set(&a) == 5);

    /* Kind 4: the synchronisation source, stream 1 of the flat video. */
    req(&a, 4, NULL);
    put_ptr(&a, 16, video);
    put_i32(&a, 24, 9);
    ROW(set(&a) == 4);
    put_ptr(&a, 16, "nobody");
    ROW(set(&a) == 3);
    put_ptr(&a, 16, video);
    put_i32(&a, 24, 1);
    ROW(set(&a) == 0);

    /* Kind 5: the source's transfer is no hardware decoder. */
    req(&a, 5, NULL);
    put_ptr(&a, 16, video);
    put_i32(&a, 24, 1);
    ROW(get(&a) == 3);
    put_i32(&a, 24, 9);
    ROW(get(&a) == 4);
    ROW(set(&a) == 7);

    /* Kind 7: no screenshot taken, so nothing is written; asking for one succeeds. */
    req(&a, 7, NULL);
    ROW(get(&a) == 0 && a.bytes[16] == 0x5a);
    ROW(set(&a) == 0);

    /* Kind 20: stream 1 is no clone: nothing written, no failure. */
    uint8_t sourceUuid[16];
    memset(sourceUuid, 0x5a, sizeof sourceUuid);
    req(&a, 20, NULL);
    put_ptr(&a, 16, video);
    put_i32(&a, 24, 1);
    put_ptr(&a, 32, sourceUuid);
    ROW(get(&a) == 0 && sourceUuid[0] == 0x5a);
    put_ptr(&a, 16, "nobody");
    ROW(get(&a) == 3);
    ROW(set(&a) == 2);

    /* Kinds 21 and 31: the two glTF models; the clone has its source's collider. */
    static uint8_t models[2 * 6936];
    int32_t modelCount = 0;
    req(&a, 31, NULL);
    put_ptr(&a, 16, NULL);
    put_ptr(&a, 24, &modelCount);
    ROW(get(&a) == 0 && modelCount == 2);
    put_ptr(&a, 16, models);
    ROW(get(&a) == 0 && modelCount == 2);
    {
        int found = 0;
        for (int32_t i = 0; i < 2; ++i) {
            const uint8_t* m = models + 6936 * i;
            int32_t colliders = 0;
            float density = 0;
            memcpy(&colliders, m + 6928, 4);
            memcpy(&density, m + 272 + 44, 4);
            if (strcmp((const char*)m, "Model2") == 0) found += colliders == 1 && near(density, 250.0f) && m[6932] == 1; /* its source's */
            if (strcmp((const char*)m, "Model") == 0) found += colliders == 1 && m[6932] == 1;
        }
        ROW(found == 2);
    }
    req(&a, 21, NULL);
    put_ptr(&a, 16, models);
    modelCount = 1;
    put_ptr(&a, 24, &modelCount);
    ROW(get(&a) == 0 && modelCount == 2);
    ROW(set(&a) == 7);
    put_ptr(&a, 24, NULL);
    ROW(get(&a) == 8);

    /* Kind 15: the flexbox's padding, then its (empty) layout; kind 28 its items. */
    float padding[4] = {1, 2, 3, 4};
    int32_t items = -1;
    uint8_t entries[64];
    req(&a, 15, NULL);
    put_ptr(&a, 16, "Box");
    put_ptr(&a, 24, padding);
    ROW(set(&a) == 0);
    memset(padding, 0, sizeof padding);
    put_ptr(&a, 32, entries);
    put_ptr(&a, 40, &items);
    ROW(get(&a) == 0 && items == 0 && near(padding[3], 4.0f));
    put_ptr(&a, 16, rig);
    ROW(get(&a) == 3);
    req(&a, 28, NULL);
    put_ptr(&a, 16, "Box");
    put_ptr(&a, 24, NULL);
    put_ptr(&a, 32, &items);
    ROW(get(&a) == 0 && items == 0);
    ROW(set(&a) == 7);

    /* Kind 24: without CUDA the video cube has no continuous calibration; kind 23 resizes the camera. */
    req(&a, 24, NULL);
    put_ptr(&a, 16, rig);
    ROW(get(&a) == 1);
    put_ptr(&a, 16, "nobody");
    ROW(get(&a) == 3);
    req(&a, 23, NULL);
    put_ptr(&a, 16, "nobody");
    ROW(get(&a) == 3);

    /* Kind 25: the recording root is written to the project. */
    req(&a, 25, NULL);
    put_ptr(&a, 16, "recordings/plugin");
    ROW(set(&a) == 0);
    put_ptr(&a, 16, NULL);
    ROW(set(&a) == 8);
    put_ptr(&a, 24, NULL);
    ROW(get(&a) == 8);

    /* Kind 29: the newest frame timings; no network results. */
    req(&a, 29, NULL);
    ROW(get(&a) == 0 && a.bytes[384] == 0);
    ROW(set(&a) == 7);

    /* Kind 32: the remote streamer's videos; kind 33: a stream's name. */
    int32_t sizes = -1;
    req(&a, 32, NULL);
    put_ptr(&a, 16, "Streamer");
    put_ptr(&a, 24, NULL);
    put_ptr(&a, 32, &sizes);
    ROW(get(&a) == 0 && sizes >= 0);
    put_ptr(&a, 16, video);
    ROW(get(&a) == 3);
    char streamName[8];
    int32_t nameLength = 0;
    req(&a, 33, NULL);
    put_ptr(&a, 16, video);
    put_i32(&a, 24, 1);
    put_ptr(&a, 32, NULL);
    put_ptr(&a, 40, &nameLength);
    ROW(get(&a) == 0 && nameLength > 1);
    nameLength = (int32_t)sizeof streamName;
    put_ptr(&a, 32, streamName);
    ROW(get(&a) == 0 && nameLength == (int32_t)sizeof streamName);
    put_i32(&a, 24, 9);
    ROW(get(&a) == 10);
    ROW(set(&a) == 7);

    /* Kinds 37, 38, 40: the window's focus, a streamer's audio volume, the scene shortcuts. */
    req(&a, 37, NULL);
    ROW(get(&a) == 0 && a.bytes[16] <= 1);
    req(&a, 38, NULL);
    put_ptr(&a, 16, "Streamer");
    put_f32(&a, 24, 0.25f);
    ROW(set(&a) == 0);
    put_f32(&a, 24, 0.0f);
    ROW(get(&a) == 0 && near(get_f32(&a, 24), 0.25f));
    put_ptr(&a, 16, NULL); /* the operator names its streamer */
    ROW(get(&a) == 1 && set(&a) == 1);
    req(&a, 40, NULL);
    ROW(set(&a) == 0 && get(&a) == 6);
    req(&a, 13, NULL); /* written only (a test of its own imports a scene) */
    ROW(get(&a) == 2);

    /* Kind 18: a scene's root by index (-1 the active one); kind 35; kind 6. */
    int32_t sceneLength = 0;
    req(&a, 18, NULL);
    put_i32(&a, 16, -1);
    put_ptr(&a, 24, NULL);
    put_ptr(&a, 32, &sceneLength);
    a.bytes[40] = 1;
    ROW(get(&a) == 0 && sceneLength > 1);
    put_i32(&a, 16, 9);
    ROW(get(&a) == 4);
    ROW(set(&a) == 2);
    req(&a, 35, NULL);
    a.bytes[16] = 1;
    ROW(set(&a) == 0);
    a.bytes[16] = 7;
    ROW(get(&a) == 0 && a.bytes[16] == 1);
    req(&a, 6, NULL);
    ROW(get(&a) == 0 && a.bytes[16] <= 1 && set(&a) == 7);

    req(&a, 34, NULL);
    a.bytes[16] = 1;
    ROW(set(&a) == 0);
    a.bytes[16] = 0;
    ROW(get(&a) == 0 && a.bytes[16] == 1);
    req(&a, 36, &b);
    req(&b, 99, NULL);
    ROW(get(&a) == 2);  /* none continues */
    ROW(set(&a) == 0);  /* and ends the chain when written */
    req(&a, 4, NULL);
    ROW(get(&a) == 6);
    req(&a, 44, NULL);
    ROW(get(&a) == 2 && set(&a) == 2);

    report.tablesDone |= 4;
    if (host != NULL && host->log_info != NULL) {
        host->log_info("host table scene requests done: %d checks, %d failures", report.checks, report.failures);
    }
}

/* ---- Table 8: link settings of a remote streamer ("streamer") ---------------------------------- */

typedef int32_t (*LinkCount)(const char*, int32_t*);
typedef int32_t (*LinkAdd)(const char*);
typedef int32_t (*LinkIndex)(const char*, int32_t);
typedef int32_t (*LinkSetI32)(const char*, int32_t, int32_t);
typedef int32_t (*LinkGetI32)(const char*, int32_t, int32_t*);
typedef int32_t (*LinkSetText)(const char*, int32_t, const char*);
typedef int32_t (*LinkGetText)(const char*, int32_t, char*, int32_t*);
typedef int32_t (*LinkKey)(const char*, int32_t, int32_t, char*, int32_t*);
typedef int32_t (*LinkSetBool)(const char*, int32_t, bool);
typedef int32_t (*LinkGetBool)(const char*, int32_t, bool*);
typedef int32_t (*LinkStatusFn)(const char*, int32_t, void*);
typedef int32_t (*LinkTimeFn)(const char*, int32_t, uint64_t*);
typedef bool (*StatsFn)(const char*, void*);
typedef bool (*AudioFn)(const char*, bool);
typedef void (*BandwidthSet)(int32_t);
typedef int32_t (*BandwidthGet)(void);

static char streamer[64];

static void link_table(MirnPluginUpdateParams* p) {
    const char* s = streamer;
    int32_t n = -1, mode = -1, port = -1;
    ROW(CALL(p, link_count, LinkCount)(NULL, &n) == 2); /* the operator names its streamer */
    ROW(CALL(p, link_count, LinkCount)("nobody", &n) == 2);
    ROW(CALL(p, link_count, LinkCount)(video, &n) == 2); /* not a remote streamer */
    ROW(CALL(p, link_count, LinkCount)(s, NULL) == 8);
    /* A new remote streamer comes with its default link: removed first. */
    ROW(CALL(p, link_count, LinkCount)(s, &n) == 0);
    for (int32_t i = n; i > 0; --i) ROW(CALL(p, remove_link, LinkIndex)(s, 0) == 0);
    ROW(CALL(p, link_count, LinkCount)(s, &n) == 0 && n == 0);
    ROW(CALL(p, link_mode, LinkGetI32)(s, 0, &mode) == 4);
    ROW(CALL(p, set_link_receive_port, LinkSetI32)("nobody", 0, 0) == 5);
    ROW(CALL(p, set_link_receive_port, LinkSetI32)("nobody", 0, 65536) == 5);
    ROW(CALL(p, add_link, LinkAdd)(s) == 0 && CALL(p, add_link, LinkAdd)(s) == 0);
    ROW(CALL(p, add_link, LinkAdd)(NULL) == 2);
    ROW(CALL(p, link_count, LinkCount)(s, &n) == 0 && n == 2);
    ROW(CALL(p, link_mode, LinkGetI32)(s, 0, &mode) == 0 && mode == 1);
    ROW(CALL(p, link_receive_port, LinkGetI32)(s, 0, &port) == 0 && port == 47000);
    ROW(CALL(p, link_mode, LinkGetI32)(s, -1, &mode) == 3 && CALL(p, link_mode, LinkGetI32)(s, 2, &mode) == 3);
    ROW(CALL(p, link_mode, LinkGetI32)(s, 0, NULL) == 8);
    ROW(CALL(p, set_link_mode, LinkSetI32)(s, 0, 2) == 9);
    ROW(CALL(p, set_link_mode, LinkSetI32)(s, 0, 0) == 0);
    ROW(CALL(p, link_mode, LinkGetI32)(s, 0, &mode) == 0 && mode == 0);
    ROW(CALL(p, set_link_receive_port, LinkSetI32)(s, 0, 1) == 0);
    ROW(CALL(p, set_link_destination_port, LinkSetI32)(s, 0, 65535) == 0);
    ROW(CALL(p, link_destination_port, LinkGetI32)(s, 0, &port) == 0 && port == 65535);

    LinkSetText bind = CALL(p, set_link_bind_ip, LinkSetText);
    ROW(bind(s, 0, "192.168.1.20") == 0);
    ROW(bind(s, 0, "192.168.1") == 6 && bind(s, 0, "192.168.1.256") == 6 && bind(s, 0, "host") == 6 &&
        bind(s, 0, "1.2.3.4:5") == 6);
    ROW(bind(s, 0, NULL) == 8);
    ROW(CALL(p, set_link_destination_ip, LinkSetText)(s, 0, "host.example") == 0);
    char text[32];
    memset(text, 'x', sizeof text);
    int32_t length = 12; /* "192.168.1.20" without room for its NUL */
    ROW(CALL(p, link_bind_ip, LinkGetText)(s, 0, text, &length) == 7 && length == 12 && text[0] == 'x');
    length = 13;
    ROW(CALL(p, link_bind_ip, LinkGetText)(s, 0, text, &length) == 0 && length == 12 && strcmp(text, "192.168.1.20") == 0);
    length = sizeof text;
    ROW(CALL(p, link_destination_ip, LinkGetText)(s, 0, text, &length) == 0 && strcmp(text, "host.example") == 0);
    ROW(CALL(p, link_destination_ip, LinkGetText)(s, 0, NULL, &length) == 8);

    LinkSetText addKey = CALL(p, add_link_encryption_allowed_public_key, LinkSetText);
    ROW(addKey(s, 0, "k1") == 0 && addKey(s, 0, "k2") == 0 && addKey(s, 0, "k1") == 0);
    ROW(CALL(p, link_encryption_allowed_public_key_count, LinkGetI32)(s, 0, &n) == 0 && n == 3);
    ROW(CALL(p, remove_link_encryption_allowed_public_key, LinkSetText)(s, 0, "k1") == 0);
    ROW(CALL(p, remove_link_encryption_allowed_public_key, LinkSetText)(s, 0, "zz") == 11);
    ROW(CALL(p, link_encryption_allowed_public_key_count, LinkGetI32)(s, 0, &n) == 0 && n == 1);
    length = sizeof text;
    ROW(CALL(p, link_encryption_allowed_public_key, LinkKey)(s, 0, 0, text, &length) == 0 && strcmp(text, "k2") == 0);
    ROW(CALL(p, link_encryption_allowed_public_key, LinkKey)(s, 0, 1, text, &length) == 10);
    ROW(CALL(p, link_encryption_allowed_public_key, LinkKey)(s, 0, 1, NULL, &length) == 8);
    ROW(CALL(p, clear_link_encryption_allowed_public_keys, LinkIndex)(s, 0) == 0);
    ROW(CALL(p, link_encryption_allowed_public_key_count, LinkGetI32)(s, 0, &n) == 0 && n == 0);
    ROW(CALL(p, set_link_encryption_private_key_path, LinkSetText)(s, 0, "keys/pair.json") == 0);
    length = sizeof text;
    ROW(CALL(p, link_encryption_private_key_path, LinkGetText)(s, 0, text, &length) == 0 &&
        strcmp(text, "keys/pair.json") == 0);
    ROW(CALL(p, set_link_encryption_internal_source_ip, LinkSetText)(s, 0, "10.0.0.1") == 0);
    ROW(CALL(p, set_link_encryption_internal_destination_ip, LinkSetText)(s, 0, "10.0.0") == 6);
    length = sizeof text;
    ROW(CALL(p, link_encryption_internal_source_ip, LinkGetText)(s, 0, text, &length) == 0 && strcmp(text, "10.0.0.1") == 0);

    /* Peer-to-peer and relays. */
    bool flag = false;
    ROW(CALL(p, link_p2p_enabled, LinkGetBool)(s, 0, &flag) == 0 && flag);
    ROW(CALL(p, set_link_p2p_enabled, LinkSetBool)(s, 0, false) == 0);
    ROW(CALL(p, link_p2p_enabled, LinkGetBool)(s, 0, &flag) == 0 && !flag);
    ROW(CALL(p, link_p2p_enabled, LinkGetBool)(s, 0, NULL) == 8);
    length = sizeof text;
    ROW(CALL(p, link_p2p_stun_server, LinkGetText)(s, 0, text, &length) == 0 && length == 0); /* none asked */
    ROW(CALL(p, set_link_p2p_stun_server, LinkSetText)(s, 0, "127.0.0.1:3478") == 0);
    length = sizeof text;
    ROW(CALL(p, link_p2p_stun_server, LinkGetText)(s, 0, text, &length) == 0 && strcmp(text, "127.0.0.1:3478") == 0);
    ROW(CALL(p, add_link_p2p_excluded_subnet, LinkSetText)(s, 0, "100.64.0.0/10") == 0);
    ROW(CALL(p, add_link_p2p_excluded_subnet, LinkSetText)(s, 0, NULL) == 8);
    ROW(CALL(p, clear_link_p2p_excluded_subnets, LinkIndex)(s, 0) == 0);
    ROW(CALL(p, link_is_relay_link, LinkGetBool)("nobody", 0, NULL) == 8); /* the output is tested first */
    ROW(CALL(p, set_link_to_relay_link, LinkSetBool)(s, 0, true) == 0);
    ROW(CALL(p, link_is_relay_link, LinkGetBool)(s, 0, &flag) == 0 && flag);
    ROW(CALL(p, set_link_send_to_relay, LinkSetBool)(s, 0, true) == 0);
    ROW(CALL(p, link_send_to_relay, LinkGetBool)(s, 0, &flag) == 0 && flag);
    ROW(CALL(p, set_link_drop_outgoing_packets, LinkSetBool)(s, 9, true) == 3);

    /* Live state: this engine runs no links, so there is no network manager to ask. */
    {
        uint8_t status[132];
        uint64_t ns = 0;
        uint8_t request[3104];
        memset(request, 0, sizeof request);
        ROW(CALL(p, link_p2p_status, LinkStatusFn)(s, 0, status) == 1);
        ROW(CALL(p, link_time_since_last_received_packet_ns, LinkTimeFn)(s, 0, &ns) == 2);
        ROW(CALL(p, link_stats_interface, LinkStatusFn)(s, 0, request) == 2);
        ROW(CALL(p, link_stats_interface, LinkStatusFn)(s, 9, request) == 3);
    }
    /* The remote streamer's controls. */
    float summary[6];
    memset(summary, 0x5a, sizeof summary);
    ROW(CALL(p, remote_streamer_statistics, StatsFn)(s, summary) && summary[1] == 0.0f);
    ROW(!CALL(p, remote_streamer_statistics, StatsFn)(video, summary));
    ROW(!CALL(p, remote_streamer_statistics, StatsFn)(s, NULL));
    ROW(!CALL(p, remote_streamer_statistics, StatsFn)(NULL, summary));
    ROW(!CALL(p, set_audio_sending_enable, AudioFn)(s, true)); /* no links in this engine, so no audio */
    ROW(!CALL(p, set_audio_receiving_enable, AudioFn)(s, true));
    CALL(p, set_bandwidth_mode, BandwidthSet)(2);
    ROW(CALL(p, bandwidth_mode, BandwidthGet)() == 2);
    CALL(p, set_bandwidth_mode, BandwidthSet)(3);
    ROW(CALL(p, bandwidth_mode, BandwidthGet)() == 3);
    CALL(p, set_bandwidth_mode, BandwidthSet)(0);
    ROW(CALL(p, bandwidth_mode, BandwidthGet)() == 0);
    CALL(p, set_bandwidth_mode, BandwidthSet)(1);
    ROW(CALL(p, bandwidth_mode, BandwidthGet)() == 1);

    ROW(CALL(p, remove_link, LinkIndex)(s, 5) == 3);
    ROW(CALL(p, remove_link, LinkIndex)(s, 0) == 0);
    ROW(CALL(p, link_count, LinkCount)(s, &n) == 0 && n == 1);
    ROW(CALL(p, link_mode, LinkGetI32)(s, 0, &mode) == 0 && mode == 1); /* the former second link */

    /* The link requests of the scene parameter functions, on the link that is left. */
    SceneParam get = CALL(p, plugin_get_scene_param, SceneParam);
    SceneParam set = CALL(p, plugin_set_scene_param, SceneParam);
    Req a;
    req(&a, 10, NULL);
    put_ptr(&a, 16, s);
    put_i32(&a, 24, 0);
    ROW(get(&a) == 0 && get_i32(&a, 44) == 0);
    uint8_t uuid[16];
    memcpy(uuid, a.bytes + 28, 16);
    put_i32(&a, 24, 5);
    ROW(get(&a) == 1 && get_i32(&a, 44) == 3);
    req(&a, 9, NULL);
    put_ptr(&a, 16, s);
    put_ptr(&a, 24, uuid);
    ROW(get(&a) == 0 && get_i32(&a, 32) == 0 && get_i32(&a, 36) == 0);
    uint8_t unknown[16];
    memset(unknown, 0x11, sizeof unknown);
    put_ptr(&a, 24, unknown);
    ROW(get(&a) == 1 && get_i32(&a, 36) == 13);
    put_ptr(&a, 16, NULL); /* the operator names its streamer */
    ROW(get(&a) == 1 && get_i32(&a, 36) == 2);
    ROW(set(&a) == 2);
    req(&a, 30, NULL);
    put_ptr(&a, 16, s);
    put_i32(&a, 24, 0);
    a.bytes[28] = 1;
    ROW(get(&a) == 0 && get_i32(&a, 32) == 0);
    ROW(set(&a) == 7);
    req(&a, 39, NULL);
    put_ptr(&a, 16, s);
    put_i32(&a, 24, 0);
    put_ptr(&a, 32, "eth0");
    ROW(set(&a) == 0);
    char device[16];
    int32_t deviceLength = sizeof device;
    put_ptr(&a, 32, device);
    put_ptr(&a, 40, &deviceLength);
    ROW(get(&a) == 0 && get_i32(&a, 48) == 0 && deviceLength == 4 && strcmp(device, "eth0") == 0);
    deviceLength = 4;
    ROW(get(&a) == 1 && get_i32(&a, 48) == 7 && deviceLength == 4);
    put_i32(&a, 24, 9);
    ROW(get(&a) == 4 && get_i32(&a, 48) == 3);

    report.tablesDone |= 8;
    if (host != NULL && host->log_info != NULL) {
        host->log_info("host table links done: %d checks, %d failures", report.checks, report.failures);
    }
}

/* The source's pixels through the stream texture and the host's GL loader: green, the top two
 * rows aside (their red channel counts frames). Tried every update until a frame has arrived. */
static void stream_pixels(MirnPluginUpdateParams* p) {
    int32_t texture = 0;
    const GlLoader loader = CALL(p, gl_loader, GlLoaderFn)();
    const GetTextureImage getImage = loader != NULL ? (GetTextureImage)loader("glGetTextureImage") : NULL;
    int32_t green = 0;
    if (getImage != NULL && CALL(p, stream_texture, StreamI32Out)(video, 1, &texture) && texture > 0) {
        static uint8_t pixels[64 * 32 * 4];
        memset(pixels, 0x77, sizeof pixels);
        getImage((uint32_t)texture, 0, 0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */, (int32_t)sizeof pixels, pixels);
        for (int32_t y = 2; y < 32; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                const uint8_t* q = pixels + 4 * (y * 64 + x);
                green += q[0] < 8 && q[1] > 247 && q[2] < 8;
            }
        }
    }
    if (green == 30 * 64 || report.updates >= 300) {
        ROW(getImage != NULL && texture > 0);
        ROW(green == 30 * 64);
        report.tablesDone |= 16;
    }
}

/* ---- A link driven over real sockets ("link_streamer", "link_port") -------------------------
 * The remote streamer's links are replaced by one responder on 127.0.0.1:<link_port> (bit 128);
 * each "link.ping" that arrives over it is counted and answered with a "link.pong" carrying the
 * same bytes (bit 256 at the first); with the option "link_close" 1 the link is removed (bit 512). */

typedef bool (*LinkOptionInt)(const char*, int32_t*);
typedef void (*LinkComSend)(const char*, const uint8_t*, int32_t);
typedef int32_t (*LinkComCount)(const char*);
typedef bool (*LinkComLastVar)(const char*, uint8_t*, int32_t*);

static char linkStreamer[64];

typedef struct LinkStatus {
    int32_t state;
    char texts[128];
} LinkStatus;
typedef struct StatsRequest {
    _Alignas(8) uint8_t bytes[3104];
} StatsRequest;
static StatsRequest statsA, statsB, statsC;

static void stats_request(StatsRequest* r, int32_t type, StatsRequest* next) {
    memset(r->bytes, 0x5a, sizeof r->bytes);
    memcpy(r->bytes, &type, 4);
    memcpy(r->bytes + 8, &next, sizeof next);
}
static uint64_t stats_u64(const StatsRequest* r, int offset) {
    uint64_t v;
    memcpy(&v, r->bytes + offset, 8);
    return v;
}

/* The live state of the link once pings came over it (bit 1024): peer-to-peer is off, so the
 * state reads inactive; packets arrived a moment ago; the link's totals count them. */
static void link_state(MirnPluginUpdateParams* p) {
    const char* s = linkStreamer;
    LinkStatus status;
    memset(&status, 0x5a, sizeof status);
    ROW(CALL(p, link_p2p_status, LinkStatusFn)(s, 0, &status) == 0 && status.state == 0 && status.texts[0] == 0);
    ROW(CALL(p, link_p2p_status, LinkStatusFn)(s, 0, NULL) == 8);
    ROW(CALL(p, link_p2p_status, LinkStatusFn)(s, 3, &status) == 3);
    ROW(CALL(p, link_p2p_status, LinkStatusFn)(NULL, 0, &status) == 2);
    uint64_t ns = 0;
    ROW(CALL(p, link_time_since_last_received_packet_ns, LinkTimeFn)(s, 0, &ns) == 0 && ns < 5000000000ull);
    ROW(CALL(p, link_time_since_last_received_packet_ns, LinkTimeFn)("nobody", 0, NULL) == 8);
    ROW(CALL(p, link_time_since_last_received_packet_ns, LinkTimeFn)("nobody", 0, &ns) == 2);
    /* {type 0, type 7, type 0}: the first filled, the unknown type ends the walk. */
    stats_request(&statsA, 0, &statsB);
    stats_request(&statsB, 7, &statsC);
    stats_request(&statsC, 0, NULL);
    ROW(CALL(p, link_stats_interface, LinkStatusFn)(s, 0, &statsA) == 12);
    ROW(stats_u64(&statsA, 16) > 0 && stats_u64(&statsA, 24) > 0 && stats_u64(&statsA, 16) != 0x5a5a5a5a5a5a5a5aull);
    ROW(statsC.bytes[16] == 0x5a);
    stats_request(&statsA, 1, NULL); /* no LLTP traffic came over this link */
    ROW(CALL(p, link_stats_interface, LinkStatusFn)(s, 0, &statsA) == 14);
    ROW(CALL(p, link_stats_interface, LinkStatusFn)(s, 0, NULL) == 8);
    /* The streamer's audio link: receiving starts, asking again changes nothing, then it stops;
     * sending likewise, then it is switched on and left on for the test to see. */
    ROW(CALL(p, set_audio_receiving_enable, AudioFn)(s, true));
    ROW(CALL(p, set_audio_receiving_enable, AudioFn)(s, true));
    ROW(CALL(p, set_audio_receiving_enable, AudioFn)(s, false));
    ROW(CALL(p, set_audio_sending_enable, AudioFn)(s, true));
    ROW(CALL(p, set_audio_sending_enable, AudioFn)(s, true));
    ROW(CALL(p, set_audio_sending_enable, AudioFn)(s, false));
    ROW(CALL(p, set_audio_sending_enable, AudioFn)(s, false));
    ROW(CALL(p, set_audio_sending_enable, AudioFn)(s, true));
    ROW(!CALL(p, set_audio_sending_enable, AudioFn)("nobody", true));
    ROW(!CALL(p, set_audio_sending_enable, AudioFn)(NULL, true));
    report.tablesDone |= 1024;
}

/* The calibration of the peer's stitched video 4444...44, fetched over the link (bit 4096):
 * nothing until the answer comes, then the view count without an array, then the views and the
 * floor distance with one, then nothing new. */
typedef bool (*EntityUuidFn)(const char*, void*);
typedef bool (*RemoteViewsFn)(const void*, const void*, int32_t*, MirnPluginCameraCalibration*, float*);
static int32_t remoteStage = 0;

static void remote_calibration(MirnPluginUpdateParams* p) {
    uint8_t streamerUuid[16], videoUuid[16];
    memset(videoUuid, 0x44, sizeof videoUuid);
    if (!CALL(p, entity_uuid, EntityUuidFn)(linkStreamer, streamerUuid)) return;
    RemoteViewsFn views = CALL(p, remote_calibration_views, RemoteViewsFn);
    int32_t count = -1;
    if (remoteStage == 0) {
        if (!views(streamerUuid, videoUuid, &count, NULL, NULL) && count != -1) {
            ROW(count == 2);
            remoteStage = 1;
        }
        return;
    }
    MirnPluginCameraCalibration got[4];
    memset(got, 0, sizeof got);
    float floor = 0;
    count = 4;
    ROW(views(streamerUuid, videoUuid, &count, got, &floor) && count == 4);
    ROW(near(floor, 1.25f) && near(got[0].k[0], 0.9f) && near(got[1].k[0], 0.7f) && near(got[1].max_theta, 1.5f));
    ROW(!views(streamerUuid, videoUuid, &count, got, &floor)); /* nothing new */
    report.tablesDone |= 4096;
}

static void link_drive(MirnPluginUpdateParams* p) {
    const char* s = linkStreamer;
    int32_t port = 0, close = 0, n = -1;
    CALL(p, get_option_int, LinkOptionInt)("link_port", &port);
    CALL(p, get_option_int, LinkOptionInt)("link_close", &close);
    if ((report.tablesDone & 128) == 0) {
        ROW(CALL(p, link_count, LinkCount)(s, &n) == 0);
        for (int32_t i = n; i > 0; --i) ROW(CALL(p, remove_link, LinkIndex)(s, 0) == 0);
        ROW(CALL(p, add_link, LinkAdd)(s) == 0);
        ROW(CALL(p, set_link_mode, LinkSetI32)(s, 0, 0) == 0);
        ROW(CALL(p, set_link_bind_ip, LinkSetText)(s, 0, "127.0.0.1") == 0);
        ROW(CALL(p, set_link_receive_port, LinkSetI32)(s, 0, port) == 0);
        ROW(CALL(p, set_link_p2p_enabled, LinkSetBool)(s, 0, false) == 0);
        ROW(CALL(p, link_count, LinkCount)(s, &n) == 0 && n == 1);
        report.tablesDone |= 128;
        return;
    }
    if ((report.tablesDone & 512) != 0) return;
    const int32_t pings = CALL(p, com_channel_message_count, LinkComCount)("link.ping");
    if (pings > 0) {
        uint8_t bytes[64];
        int32_t length = (int32_t)sizeof bytes;
        if (CALL(p, com_channel_last_var_size_msg, LinkComLastVar)("link.ping", bytes, &length) && length > 0) {
            CALL(p, com_channel_send_message_raw, LinkComSend)("link.pong", bytes, length);
            report.tablesDone |= 256;
        }
    }
    if ((report.tablesDone & 256) != 0 && (report.tablesDone & 1024) == 0) link_state(p);
    if ((report.tablesDone & 1024) != 0 && (report.tablesDone & 4096) == 0) remote_calibration(p);
    if (close == 1) {
        ROW(CALL(p, remove_link, LinkIndex)(s, 0) == 0);
        ROW(CALL(p, link_count, LinkCount)(s, &n) == 0 && n == 0);
        report.tablesDone |= 512;
    }
}

/* ---- A lens change ("lens": a stitched video, "lens_k0_percent": its stream 1's first lens
 * coefficient in hundredths) --------------------------------------------------------------------
 * Once the option is there the plug-in writes the coefficient through the calibration functions
 * and reads it back (bit 2048). */

static char lens[64];

/* Where a ray from the rig's centre 0.3 rad right of the camera's axis meets stream 1's picture
 * (scene request 27: x in picture heights from the left edge); -1 when it does not. */
static float lens_ray_x(MirnPluginUpdateParams* p) {
    SceneParam get = CALL(p, plugin_get_scene_param, SceneParam);
    Req a;
    uint8_t hits[32];
    int32_t n = 1;
    memset(hits, 0, sizeof hits);
    req(&a, 27, NULL);
    put_ptr(&a, 16, lens);
    put_f32(&a, 24, 0.0f);
    put_f32(&a, 28, 0.0f);
    put_f32(&a, 32, 0.0f);
    put_f32(&a, 36, sinf(0.3f));
    put_f32(&a, 40, 0.0f);
    put_f32(&a, 44, -cosf(0.3f));
    put_ptr(&a, 48, &n);
    put_ptr(&a, 56, hits);
    float x = -1.0f;
    if (get(&a) == 0 && hits[0] == 1) memcpy(&x, hits + 4, 4);
    return x;
}

static void lens_change(MirnPluginUpdateParams* p) {
    int32_t percent = 0;
    if (!CALL(p, get_option_int, LinkOptionInt)("lens_k0_percent", &percent) || (report.tablesDone & 2048) != 0) return;
    ROW(near(lens_ray_x(p), 0.65f));
    MirnPluginCameraCalibration c;
    memset(&c, 0, sizeof c);
    ROW(CALL(p, stream_calibration, Calibration)(lens, 1, &c));
    c.k[0] = (float)percent / 100.0f;
    ROW(CALL(p, set_stream_calibration, SetCalibration)(lens, 1, &c));
    MirnPluginCameraCalibration back;
    ROW(CALL(p, stream_calibration, Calibration)(lens, 1, &back) && near(back.k[0], c.k[0]));
    ROW(near(lens_ray_x(p), 0.5f + 0.15f * c.k[0])); /* the ray query follows the lens at once */
    report.tablesDone |= 2048;
}

/* ---- A scene from text ("import_text": entity settings text) -------------------------------
 * Scene request 13 hands the text over (bit 8192); text that does not parse is refused. */

static char importText[2048];

static void import_scene(MirnPluginUpdateParams* p) {
    if ((report.tablesDone & 8192) != 0) return;
    SceneParam set = CALL(p, plugin_set_scene_param, SceneParam);
    Req a;
    req(&a, 13, NULL);
    put_ptr(&a, 16, "config : { children = ((( ");
    ROW(set(&a) == 1);
    put_ptr(&a, 16, NULL);
    ROW(set(&a) == 8);
    put_ptr(&a, 16, importText);
    ROW(set(&a) == 0);
    report.tablesDone |= 8192;
}

static void on_init(MirnPluginInitParams* params) { params->instance = &report; }

static void on_update(MirnPluginUpdateParams* p) {
    report.updates += 1;
    if (option_text(p, "link_streamer", linkStreamer, sizeof linkStreamer)) link_drive(p);
    if (option_text(p, "lens", lens, sizeof lens)) lens_change(p);
    if (option_text(p, "import_text", importText, sizeof importText)) import_scene(p);
    if (!option_text(p, "video", video, sizeof video)) return;
    if ((report.tablesDone & 1) == 0) stream_table(p);
    if ((report.tablesDone & 1) != 0 && (report.tablesDone & 16) == 0) stream_pixels(p);
    if ((report.tablesDone & 2) == 0 && option_text(p, "rig", rig, sizeof rig)) {
        calibration_table(p);
        scene_param_table(p);
    }
    if ((report.tablesDone & 8) == 0 && option_text(p, "streamer", streamer, sizeof streamer)) link_table(p);
}

MIRN_PLUGIN_EXPORT TestHostTableReport* test_host_table_report(void) { return &report; }

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    host = globals;
    MirnPluginRegistration r;
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_STREAM_TABLES_ENTITY);
    strcpy(r.name, "Stream Tables");
    r.init = on_init;
    r.update = on_update;
    api->register_plugin_entity(&r);
}
