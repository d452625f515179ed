#pragma once
// Every host function of the phase records with its real signature, and typed access to the
// slots of a record. The C interface (plugin_api/mirn_plugin_api.h) stores each host function as
// an untyped MirnPluginHostFn; this header names the type each slot is called with, so a plug-in
// never casts a slot by hand:
//
//     const Mirn::Sdk::UpdateParams p(record);
//     p.host().im_draw_push_screen_space()();            // stops with "too old" when absent
//     if (auto fn = p.host().mouse_pressed_since_last_swap()) clicked = fn();  // tests first
//
// `HostSlots<Record>` has one accessor per slot the record carries (an accessor of a slot the
// record lacks does not compile); each returns a `HostCall`, which is false for a null slot and,
// called with a null slot, stops the callback with "This version of Mirn is too old to have the
// <name> function" (the callback's guard reports it, Mirn::Sdk::guarded).
//
// Conventions of the arguments (the host's own checks): texts are zero-terminated; an entity is
// named by its UUID text or its name; colours are 4 floats (red, green, blue, alpha); a text
// result in a caller's buffer follows the size query: a null buffer reports the length + 1 in
// *len, then a buffer of that length receives the text. Functions of the link settings answer a
// link error code (0 ok). Threads: the thread of the callback, during the callback only.
//
// Files: load_project only asks (the file is read off the frame loop and opened at a later
// frame's start). load_scenes_from_file and import_template answer in the call, so the calling
// frame holds while the file is read and parsed once: about 5 ms per MiB of blanks, 30 to 60 ms
// per MiB of dense entity settings (measured on the CI's software-rendered station); a file on a
// share that stops answering holds it until the share answers. Only regular files are read.
//
// The widget block of the gui record (record->gui) and the global function table are typed in
// the C interface itself.

#include <cstddef>
#include <cstdint>

#include "plugin_api/mirn_plugin_api.h"

namespace Mirn::Sdk {

// -- Records that host functions fill or read (plug-in interface layout) ------------------------

// viewport_info: the scene viewport in pixels (at least 1 x 1) and the GUI scale, twice.
struct HostViewportInfo {
    int32_t width;
    int32_t height;
    uint8_t zero[8];
    float scale[2];
};
static_assert(sizeof(HostViewportInfo) == 24);

// viewports: one rectangle of the window per view, in pixels.
struct HostViewport {
    float x, y, width, height;
};
static_assert(sizeof(HostViewport) == 16);

// camera_frame_metadata: up to 200 metadata bytes of the capture's frame and the frame's time.
struct HostFrameMetadata {
    int32_t length;
    uint8_t bytes[200];
    uint8_t pad[4];
    uint64_t timestampNs;
};
static_assert(sizeof(HostFrameMetadata) == 216 && offsetof(HostFrameMetadata, timestampNs) == 208);

// neural_network_info; all_neural_networks writes 32 of them with a stride of 248 bytes, then a
// u16 count at byte 7936.
struct HostNeuralNetworkInput {
    const char* inputName;
    uint8_t videoStreamUuid[16];
};
struct HostNeuralNetworkInfo {
    uint8_t uuid[16];
    const char* networkPath;
    uint8_t manuallyTrigger;
    uint8_t unused[7];
    HostNeuralNetworkInput inputs[8];
    uint16_t inputCount;
};
static_assert(sizeof(HostNeuralNetworkInfo) == 232 && offsetof(HostNeuralNetworkInfo, inputs) == 32 &&
              offsetof(HostNeuralNetworkInfo, inputCount) == 224);

// One LLTP receive-statistics sample (times in nanoseconds).
struct HostStatsEntry {
    uint64_t finishTime;
    int32_t missingCount;
    int32_t frameNumber;
    int32_t expectedBytes;
    uint8_t unwritten20[4];
    uint64_t firstArrival;
    uint64_t lastArrival;
    int32_t wireBytes;
    uint8_t unwritten44[4];
};
static_assert(sizeof(HostStatsEntry) == 48);
// remote_streamer_link_stats: up to *count samples of a link.
struct HostLinkStatsEntry {
    uint64_t finishTime;
    uint32_t expectedBytes;
    int32_t missingCount;
    int32_t frameNumber;
    int32_t zero;
    uint64_t firstArrival;
    uint64_t lastArrival;
};
static_assert(sizeof(HostLinkStatsEntry) == 40);
struct HostSenderStats {
    int32_t ipv4;
    uint16_t port;
    uint8_t pad[2];
    HostStatsEntry entries[64];
};
static_assert(sizeof(HostSenderStats) == 3080);
// remote_streamer_stream_stats (about 200 kB: not for the stack of a callback).
struct HostStreamStats {
    HostStatsEntry summary[64];
    int32_t senderCount;
    uint8_t pad[4];
    HostSenderStats senders[64];
};
static_assert(offsetof(HostStreamStats, senderCount) == 3072 && offsetof(HostStreamStats, senders) == 3080 &&
              sizeof(HostStreamStats) == 200200);

// clone_stream_remote_source and remote_stream_packing_info.
struct HostRemoteStreamRef {
    int32_t streamIndex;
    uint8_t uuid[16];
};
static_assert(sizeof(HostRemoteStreamRef) == 20);
struct HostStreamPacking {
    int32_t x, y, width, height;
    int32_t rotation;  // degrees: 0, 90, 180 or 270
};
static_assert(sizeof(HostStreamPacking) == 20);

// -- The host functions: X(name, result, (parameters)) -----------------------------------------
// In the order of their slots. `void*` arguments are records of fixed layout the functions'
// descriptions give (16-byte entity identifiers, 24-byte camera states and window events, the
// 132-byte peer-to-peer state, the chained scene-parameter and link-statistics requests).

#define MIRN_SDK_HOST_FUNCTIONS(X) \
    X(get_option_int, bool, (const char* name, int32_t* out)) \
    X(get_option_float, bool, (const char* name, float* out)) \
    X(get_option_string, bool, (const char* name, char* buf, int32_t len)) \
    X(set_option_int, void, (const char* name, int32_t value)) \
    X(set_option_float, void, (const char* name, float value)) \
    X(set_option_string, void, (const char* name, const char* value)) \
    X(project_directory, bool, (char* buf, int32_t* len)) \
    X(plugin_directory, bool, (char* buf, int32_t* len)) \
    X(get_application_type, int32_t, (void)) \
    X(set_has_crashed, void, (void)) \
    X(lock_gui_hidden, void, (bool locked)) \
    X(get_scene_option_string, bool, (const char* reference, char* buf, int32_t len)) \
    X(set_scene_option_string, bool, (const char* reference, const char* value)) \
    X(exit_application, void, (bool force)) \
    X(get_option_string_ex, bool, (const char* name, char* buf, int32_t* len)) \
    X(project_path, bool, (char* buf, int32_t* len)) \
    X(get_mirn_version, const char*, (void)) \
    X(instance_uuid, bool, (void* dst)) \
    X(register_image_callback, void, (const char* key, void (*callback)(MirnPluginImageCallbackData*), void* user)) \
    X(noop, void, (void)) \
    X(register_shutdown_callback, void, (void (*callback)(void*), void* user)) \
    X(plugin_upload_image, void, (uint32_t id, const MirnPluginImage* image)) \
    X(upload_font, void, (uint32_t id, float pixelSize, const void* const* ttfData, const int32_t* ttfSizes, \
        const MirnPluginFontRange* const* ranges)) \
    X(register_gl_texture, void, (uint32_t id, uint32_t glTexture)) \
    X(plugin_upload_image_ex, void, (uint32_t id, const MirnPluginImage* image, \
        const MirnPluginImageOptions* options)) \
    X(upload_shader, bool, (uint32_t id, const char* code)) \
    X(gl_loader, const void*, (void)) \
    X(publish_data, void, (const char* key, const void* data, int32_t length)) \
    X(query_data, int32_t, (const char* key, MirnPluginQueryInfo* info, const void** data, int32_t expectedLength)) \
    X(set_window_title, void, (const char* title)) \
    X(stream_texture, bool, (const char* entity, uint32_t streamId, int32_t* glTexture)) \
    X(write_raw_recording_data, void, (const void* data, uint32_t size)) \
    X(reset_view, void, (void)) \
    X(set_camera_view, void, (float yaw, float pitch, const MirnPluginVec3* position)) \
    X(mouse_ray, void, (MirnPluginVec3* origin, MirnPluginVec3* direction)) \
    X(mouse_ray_secondary, void, (MirnPluginVec3* origin, MirnPluginVec3* direction)) \
    X(mouse_pressed_since_last_swap, bool, (void)) \
    X(mouse_pos, void, (float out[2])) \
    X(mouse_released_since_last_swap, bool, (void)) \
    X(entity_downloaded_image, bool, (const char* entity, void** data, uint32_t* width, int32_t* height)) \
    X(entity_pixel_ray, bool, (const char* entity, float x, float y, MirnPluginRay* out)) \
    X(viewports, bool, (HostViewport* out, int32_t* count)) \
    X(viewport_info, void, (HostViewportInfo* out)) \
    X(mouse_pos_px_with_offset, MirnPluginVec2, (void)) \
    X(im_draw_set_depth_test, void, (int32_t on)) \
    X(im_draw_set_write_z_buffer, void, (int32_t on)) \
    X(im_draw_push_matrix, void, (const MirnPluginMat4* m)) \
    X(im_draw_pop_matrix, void, (void)) \
    X(im_draw_push_view_space, void, (void)) \
    X(im_draw_pop_view_space, void, (void)) \
    X(im_draw_set_state_id, void, (int32_t key)) \
    X(im_draw_set_tint, void, (const float* tint)) \
    X(im_draw_push_shader, void, (uint32_t id)) \
    X(im_draw_pop_shader, void, (void)) \
    X(im_draw_latch_backbuffer, void, (int32_t passes)) \
    X(im_draw_add_line, void, (const MirnPluginVec3* from, const MirnPluginVec3* to, const MirnPluginVec3* normal, \
        float width, const float* color)) \
    X(im_draw_add_arc, void, (const MirnPluginVec3* centre, float radius, float start, float end, float width, \
        const MirnPluginVec3* normal, const float* color, int32_t segments)) \
    X(im_draw_add_circle, void, (const MirnPluginVec3* centre, float radius, float width, \
        const MirnPluginVec3* normal, const float* color, int32_t segments)) \
    X(im_draw_add_rectangle_outline, void, (const MirnPluginVec3* position, MirnPluginVec2 size, float width, \
        const float* color)) \
    X(im_draw_add_rectangle, void, (const MirnPluginVec3* position, MirnPluginVec2 size, const float* color)) \
    X(im_draw_add_rectangle_rounded, void, (const MirnPluginVec3* position, MirnPluginVec2 size, float radius, \
        const float* color)) \
    X(im_draw_add_image, void, (const MirnPluginVec3* position, MirnPluginVec2 size, uint32_t id)) \
    X(im_draw_add_text_3d, void, (const char* text, const MirnPluginVec3* position, \
        const MirnPluginVec3* direction1, const MirnPluginVec3* direction2, const float* color, int32_t font)) \
    X(im_draw_add_text, void, (const char* text, const MirnPluginVec3* position, const MirnPluginVec3* facing, \
        float size, const float* color, int32_t font)) \
    X(im_draw_add_text_aligned, void, (const char* text, const MirnPluginVec3* position, MirnPluginVec2 box, \
        float size, const MirnPluginVec3* direction1, const MirnPluginVec3* direction2, int32_t align, \
        const float* color, int32_t font)) \
    X(im_draw_add_text_aligned_oriented, void, (const char* text, const MirnPluginVec3* position, \
        MirnPluginVec2 box, float size, const MirnPluginVec3* facing, int32_t align, const float* color, \
        int32_t font)) \
    X(im_draw_add_torus, void, (const MirnPluginVec3* centre, const MirnPluginVec3* axis, float major, float minor, \
        const float* color)) \
    X(im_draw_add_polyline, void, (const MirnPluginVec3* points, int32_t count, const MirnPluginVec3* normal, \
        float width, const float* color)) \
    X(im_draw_add_rectangle_border, void, (const MirnPluginVec3* position, MirnPluginVec2 size, float width, \
        const float* color)) \
    X(im_draw_add_rectangle_border_rounded, void, (const MirnPluginVec3* position, MirnPluginVec2 size, float width, \
        float radius, int32_t segments, const float* color)) \
    X(im_draw_add_rectangle_oriented, void, (const MirnPluginVec3* position, const MirnPluginVec3* normal, \
        const MirnPluginVec3* up, MirnPluginVec2 size, const float* color)) \
    X(im_draw_add_rectangle_rounded_oriented, void, (const MirnPluginVec3* position, const MirnPluginVec3* normal, \
        const MirnPluginVec3* up, MirnPluginVec2 size, float radius, const float* color)) \
    X(im_draw_add_rectangle_border_oriented, void, (const MirnPluginVec3* position, const MirnPluginVec3* normal, \
        const MirnPluginVec3* up, MirnPluginVec2 size, float width, const float* color)) \
    X(im_draw_add_rectangle_border_rounded_oriented, void, (const MirnPluginVec3* position, \
        const MirnPluginVec3* normal, const MirnPluginVec3* up, MirnPluginVec2 size, float width, float radius, \
        int32_t segments, const float* color)) \
    X(im_draw_add_box, void, (const MirnPluginVec3* centre, const MirnPluginVec3* size, const float* color)) \
    X(im_draw_add_triangles, void, (const MirnPluginVec3* positions, const float* colors, int32_t count)) \
    X(im_draw_push_screen_space, void, (void)) \
    X(im_draw_pop_screen_space, void, (void)) \
    X(im_draw_add_stream_image, void, (const MirnPluginVec3* position, MirnPluginVec2 size, const char* entity, \
        uint32_t streamId)) \
    X(im_draw_add_triangles_with_uvs, void, (const MirnPluginVec3* positions, const MirnPluginVec2* uvs, \
        const float* colors, int32_t count)) \
    X(im_draw_add_stream_image_ex, void, (const MirnPluginVec3* position, MirnPluginVec2 size, const char* entity, \
        uint32_t streamId, MirnPluginVec2 uv0, MirnPluginVec2 uv1)) \
    X(im_draw_is_last_item_hovered, bool, (void)) \
    X(im_draw_is_last_item_clicked, bool, (void)) \
    X(im_draw_is_last_item_held, bool, (void)) \
    X(im_draw_remove_last_item, void, (void)) \
    X(im_draw_calc_text_size, MirnPluginVec2, (const char* text, float size, float wrapWidth, int32_t font)) \
    X(camera_rig_rotation, bool, (const char* entity, MirnPluginVec3* euler)) \
    X(set_camera_rig_rotation, bool, (const char* entity, const MirnPluginVec3* euler)) \
    X(set_separate_projections, void, (bool on)) \
    X(plugin_set_curtain, bool, (void)) \
    X(set_stitch_distance, bool, (const char* entity, float distance)) \
    X(set_camera_brightness_target, void, (const char* entity, uint32_t streamId, int32_t target)) \
    X(camera_serial_numbers, void, (uint64_t* out, int32_t* count)) \
    X(set_panorama_video_settings_string, bool, (const char* entity, const char* text)) \
    X(plugin_set_camera_calibration_string, bool, (const char* target, const char* data)) \
    X(stream_calibration, bool, (const char* entity, int32_t streamId, MirnPluginCameraCalibration* out)) \
    X(set_stream_calibration, bool, (const char* entity, int32_t streamId, const MirnPluginCameraCalibration* in)) \
    X(stream_crop, bool, (const char* entity, int32_t streamId, MirnPluginCrop* crop)) \
    X(camera_frame_metadata, bool, (const char* entity, uint32_t streamId, HostFrameMetadata* out)) \
    X(camera_device_temperature, bool, (const char* entity, uint32_t streamId, float* out)) \
    X(camera_frame_rate, bool, (const char* entity, uint32_t streamId, float* out)) \
    X(camera_last_valid_timestamp, bool, (const char* entity, uint32_t streamId, uint64_t* out)) \
    X(set_entity_enabled, void, (const char* entity, bool enabled)) \
    X(set_entity_world_matrix, void, (const char* entity, const MirnPluginMat4* m)) \
    X(set_virtual_camera_position, void, (const char* entity, const MirnPluginVec3* position)) \
    X(set_virtual_camera_rotation, void, (const char* entity, const MirnPluginVec3* euler)) \
    X(set_virtual_camera_fov, void, (const char* entity, float degrees)) \
    X(set_virtual_camera_resolution, void, (const char* entity, uint32_t width, int32_t height)) \
    X(set_virtual_camera_circular_crop, void, (const char* entity, float crop)) \
    X(active_faults, void, (int32_t* count, int32_t* ids)) \
    X(set_hmd_tracking_mode, void, (uint8_t value)) \
    X(inhibit_mouse_look, void, (void)) \
    X(entity_exists, bool, (const char* entity)) \
    X(entity_world_matrix, bool, (const char* entity, MirnPluginMat4* out)) \
    X(panorama_video_settings_string, bool, (const char* entity, char* buf, int32_t* capacity)) \
    X(plugin_get_camera_rig_settings_string, bool, (const char* entity, char* buf, int32_t* capacity)) \
    X(camera_current_timestamp, bool, (const char* entity, uint32_t streamId, uint64_t* out)) \
    X(gamepad_slot_connected, bool, (uint32_t slot)) \
    X(gamepad_slot_info, bool, (uint32_t slot, MirnPluginGamepadInfo* out)) \
    X(lltp_stream_source_ip, bool, (const char* entity, uint32_t streamId, char* buf, int32_t capacity)) \
    X(remote_streamer_link_stats, bool, (const char* entity, uint32_t streamId, HostLinkStatsEntry* out, \
        int32_t* count)) \
    X(scene_indices, bool, (int32_t* out, int32_t* count)) \
    X(active_scene_index, int32_t, (void)) \
    X(set_active_scene, bool, (int32_t index)) \
    X(scene_name, bool, (int32_t index, char* buf, int32_t* capacity)) \
    X(start_raw_recording, void, (void)) \
    X(stop_raw_recording, void, (void)) \
    X(set_raw_recording_size_limit_mb, bool, (const char* entity, int32_t megabytes)) \
    X(enable_raw_recording_ring_buffer, bool, (const char* entity)) \
    X(playback_is_playing, bool, (void)) \
    X(playback_resume, void, (void)) \
    X(playback_pause, void, (void)) \
    X(playback_times, bool, (double* start, double* end, double* current)) \
    X(playback_seek, void, (double seconds)) \
    X(playback_set_loop_start, void, (double seconds)) \
    X(playback_set_loop, void, (int32_t on)) \
    X(streamer_destination_ip, bool, (char* buf, int32_t* capacity)) \
    X(stream_camera_serial_number, bool, (const char* entity, int32_t streamId, uint64_t* out)) \
    X(set_streamer_frame_metadata, bool, (const void* data, int32_t size)) \
    X(stream_capture_extension_1, bool, (const char* entity, uint32_t streamId, uint32_t a, uint32_t b)) \
    X(stream_capture_extension_2, bool, (const char* entity, uint32_t streamId, double value)) \
    X(stream_capture_extension_3, bool, (const char* entity, uint32_t streamId, uint64_t value)) \
    X(load_project, void, (const char* path)) \
    X(save_project, void, (void)) \
    X(project_has_unsaved_changes, bool, (void)) \
    X(set_model_path, bool, (const char* entity, const char* path)) \
    X(request_streamer_value, bool, (float value)) \
    X(set_streamer_bitrate, bool, (float megabitsPerSecond)) \
    X(set_stream_capture_state, bool, (const char* entity, uint32_t streamId, int32_t state)) \
    X(stream_capture_state, bool, (const char* entity, uint32_t streamId, int32_t* state)) \
    X(set_force_feedback_angle, void, (float angle)) \
    X(remote_streamer_stream_stats, bool, (const char* entity, uint32_t streamId, HostStreamStats* out)) \
    X(streamer_state_value, bool, (float* out)) \
    X(start_streamer, void, (void)) \
    X(stop_streamer, void, (void)) \
    X(is_streamer_running, bool, (void)) \
    X(set_streamer_destination_ip, bool, (const char* ip)) \
    X(set_streamer_destination_port, bool, (uint32_t port)) \
    X(streamer_destination_port, int32_t, (void)) \
    X(unavailable_1, bool, (void)) \
    X(unavailable_2, uint32_t, (void)) \
    X(unavailable_3, bool, (void)) \
    X(unavailable_4, uint32_t, (void)) \
    X(unavailable_5, bool, (void)) \
    X(unavailable_6, bool, (void)) \
    X(unavailable_7, bool, (void)) \
    X(unavailable_8, bool, (void)) \
    X(set_first_link_receive_port, bool, (const char* entity, uint32_t port)) \
    X(first_link_receive_port, bool, (const char* entity, int32_t* port)) \
    X(unavailable_9, bool, (void)) \
    X(unavailable_10, bool, (void)) \
    X(unavailable_11, bool, (void)) \
    X(unavailable_12, bool, (void)) \
    X(is_raw_recording, bool, (void)) \
    X(stub_no_op, void, (void)) \
    X(import_template, void, (const char* path)) \
    X(link_count, int32_t, (const char* entity, int32_t* count)) \
    X(set_link_mode, int32_t, (const char* entity, int32_t index, int32_t mode)) \
    X(link_mode, int32_t, (const char* entity, int32_t index, int32_t* mode)) \
    X(set_link_bind_ip, int32_t, (const char* entity, int32_t index, const char* ip)) \
    X(link_bind_ip, int32_t, (const char* entity, int32_t index, char* buf, int32_t* length)) \
    X(set_link_receive_port, int32_t, (const char* entity, int32_t index, int32_t port)) \
    X(link_receive_port, int32_t, (const char* entity, int32_t index, int32_t* port)) \
    X(set_link_destination_ip, int32_t, (const char* entity, int32_t index, const char* ip)) \
    X(link_destination_ip, int32_t, (const char* entity, int32_t index, char* buf, int32_t* length)) \
    X(set_link_destination_port, int32_t, (const char* entity, int32_t index, int32_t port)) \
    X(link_destination_port, int32_t, (const char* entity, int32_t index, int32_t* port)) \
    X(all_entity_uuids, bool, (void* uuids, int32_t* count)) \
    X(entity_type_name, const char*, (const char* entity)) \
    X(remote_streamer_statistics, bool, (const char* entity, void* out)) \
    X(set_link_encryption_private_key_path, int32_t, (const char* entity, int32_t index, const char* path)) \
    X(link_encryption_private_key_path, int32_t, (const char* entity, int32_t index, char* buf, int32_t* length)) \
    X(add_link_encryption_allowed_public_key, int32_t, (const char* entity, int32_t index, const char* key)) \
    X(remove_link_encryption_allowed_public_key, int32_t, (const char* entity, int32_t index, const char* key)) \
    X(link_encryption_allowed_public_key_count, int32_t, (const char* entity, int32_t index, int32_t* count)) \
    X(link_encryption_allowed_public_key, int32_t, (const char* entity, int32_t index, int32_t keyIndex, char* buf, \
        int32_t* length)) \
    X(stub_false_a, bool, (void)) \
    X(stub_false_b, bool, (void)) \
    X(set_hmd_draw_controllers, void, (uint8_t on)) \
    X(set_clone_focus_region_center, bool, (const char* entity, int32_t x, int32_t y)) \
    X(capture_texture_size, bool, (const char* entity, uint32_t streamId, int32_t* out)) \
    X(set_bandwidth_mode, void, (int32_t mode)) \
    X(bandwidth_mode, int32_t, (void)) \
    X(set_force_feedback_force, void, (float force)) \
    X(set_clone_stream_source, bool, (const char* entity, uint32_t streamId, const char* source, \
        uint32_t sourceStreamId)) \
    X(current_scene_index, bool, (int32_t* out)) \
    X(set_link_encryption_internal_source_ip, int32_t, (const char* entity, int32_t index, const char* ip)) \
    X(link_encryption_internal_source_ip, int32_t, (const char* entity, int32_t index, char* buf, int32_t* length)) \
    X(set_link_encryption_internal_destination_ip, int32_t, (const char* entity, int32_t index, const char* ip)) \
    X(link_encryption_internal_destination_ip, int32_t, (const char* entity, int32_t index, char* buf, \
        int32_t* length)) \
    X(add_link, int32_t, (const char* entity)) \
    X(remove_link, int32_t, (const char* entity, int32_t index)) \
    X(set_link_p2p_enabled, int32_t, (const char* entity, int32_t index, bool enable)) \
    X(link_p2p_enabled, int32_t, (const char* entity, int32_t index, bool* enabled)) \
    X(link_p2p_status, int32_t, (const char* entity, int32_t index, void* status)) \
    X(set_link_p2p_stun_server, int32_t, (const char* entity, int32_t index, const char* server)) \
    X(link_p2p_stun_server, int32_t, (const char* entity, int32_t index, char* buf, int32_t* length)) \
    X(camera_rig_distance_to_floor, bool, (const char* entity, float* out)) \
    X(entity_name, bool, (const char* entity, char* buf, int32_t* capacity)) \
    X(capture_image_change_time_ns, bool, (const char* entity, uint32_t streamId, uint64_t* out)) \
    X(clone_stream_remote_source, bool, (const char* entity, uint32_t streamId, HostRemoteStreamRef* out)) \
    X(remote_stream_packing_info, bool, (const HostRemoteStreamRef* stream, HostStreamPacking* out)) \
    X(stub_zero, int64_t, (void)) \
    X(set_audio_receiving_enable, bool, (const char* entity, bool enable)) \
    X(set_audio_sending_enable, bool, (const char* entity, bool enable)) \
    X(last_raw_recording_folder, bool, (char* buf, int32_t* length)) \
    X(load_scenes_from_file, bool, (const char* path, int32_t* range)) \
    X(remove_scene, void, (int32_t index)) \
    X(link_stats_interface, int32_t, (const char* entity, int32_t index, void* first)) \
    X(plugin_get_scene_param, int32_t, (void* first)) \
    X(plugin_set_scene_param, int32_t, (void* first)) \
    X(close_project, void, (void)) \
    X(add_entity, void*, (void* result, const char* text, const char* parent)) \
    X(remove_entity, void, (const char* entity)) \
    X(remote_calibration_views, bool, (const void* streamer, const void* video, int32_t* count, \
        MirnPluginCameraCalibration* views, float* distanceToFloor)) \
    X(set_external_geometry_triangles, bool, (const char* entity, const float* vertices, int32_t count)) \
    X(parent_uuid, bool, (const char* entity, void* out)) \
    X(entity_uuid, bool, (const char* entity, void* out)) \
    X(gamepad_state, bool, (int32_t slot, MirnPluginGamepadState* out)) \
    X(set_camera_field_of_view, void, (float degrees)) \
    X(set_hmd_fov_factor, void, (float factor)) \
    X(saved_camera_states, void, (void* states, int32_t* count)) \
    X(saved_camera_state, void, (int32_t index, void* state)) \
    X(set_saved_camera_state, void, (int32_t index, const void* state)) \
    X(animate_camera_to, void, (const float* pose, float duration)) \
    X(camera_pose, bool, (float* pose)) \
    X(camera_mode, bool, (int32_t* mode)) \
    X(set_camera_mode, void, (int32_t mode)) \
    X(set_gui_visible, void, (uint8_t visible)) \
    X(set_hmd_offset, void, (const MirnPluginMat4* m)) \
    X(camera_matrix, bool, (MirnPluginMat4* out, int32_t which)) \
    X(is_key_down, bool, (int32_t key, const uint32_t* modifiers)) \
    X(is_key_pressed, bool, (int32_t key, const uint32_t* modifiers)) \
    X(pressed_keys, bool, (int32_t* keys, uint32_t* modifiers, int32_t* count)) \
    X(window_events, bool, (void* events, int32_t* count)) \
    X(com_channel_max_message_size, int32_t, (void)) \
    X(com_channel_send_message_raw, void, (const char* address, const uint8_t* data, int32_t size)) \
    X(com_channel_message_count, int32_t, (const char* address)) \
    X(com_channel_message, bool, (const char* address, int32_t index, uint8_t* buffer, int32_t size)) \
    X(com_channel_last_message, bool, (const char* address, uint8_t* buffer, int32_t size)) \
    X(com_channel_var_size_msg, bool, (const char* address, int32_t index, uint8_t* buffer, int32_t* length)) \
    X(com_channel_last_var_size_msg, bool, (const char* address, uint8_t* buffer, int32_t* length)) \
    X(set_mouse_cursor, void, (int32_t shape)) \
    X(dewarping_calibration, bool, (const char* entity, uint8_t* dewarping, float* fovDeg, float* k, float* offset, \
        MirnPluginVec3* euler)) \
    X(set_dewarping_calibration, bool, (const char* entity, uint8_t dewarping, const float* fovDeg, const float* k, \
        const float* offset, const MirnPluginVec3* euler)) \
    X(clear_link_encryption_allowed_public_keys, int32_t, (const char* entity, int32_t index)) \
    X(set_link_to_relay_link, int32_t, (const char* entity, int32_t index, bool relay)) \
    X(link_is_relay_link, int32_t, (const char* entity, int32_t index, bool* relay)) \
    X(set_link_send_to_relay, int32_t, (const char* entity, int32_t index, bool send)) \
    X(link_send_to_relay, int32_t, (const char* entity, int32_t index, bool* send)) \
    X(set_link_drop_outgoing_packets, int32_t, (const char* entity, int32_t index, bool drop)) \
    X(add_link_p2p_excluded_subnet, int32_t, (const char* entity, int32_t index, const char* subnet)) \
    X(clear_link_p2p_excluded_subnets, int32_t, (const char* entity, int32_t index)) \
    X(link_time_since_last_received_packet_ns, int32_t, (const char* entity, int32_t index, uint64_t* out)) \
    X(add_neural_network, int32_t, (void* out)) \
    X(remove_neural_network, int32_t, (const void* network)) \
    X(set_neural_network_path, int32_t, (const void* network, const char* path)) \
    X(set_neural_network_input, int32_t, (const void* network, const char* inputName, const char* entity, \
        uint32_t streamId)) \
    X(neural_network_tensor_data, int32_t, (const void* network, const char* tensor, void* out)) \
    X(trigger_neural_network, int32_t, (const void* network, int32_t* runNumber)) \
    X(neural_network_info, int32_t, (const void* network, HostNeuralNetworkInfo* out)) \
    X(all_neural_networks, int32_t, (void* out)) \
    X(set_neural_network_dla_core, int32_t, (const void* network, int32_t core))

// The function type of each host function: HostFn::im_draw_push_screen_space is void(void).
namespace HostFn {
#define MIRN_SDK_HOST_FN_TYPE(name, result, parameters) using name = result parameters;
MIRN_SDK_HOST_FUNCTIONS(MIRN_SDK_HOST_FN_TYPE)
#undef MIRN_SDK_HOST_FN_TYPE
}  // namespace HostFn

// The stop of a call through an empty slot (defined with the accessors, params.cpp).
[[noreturn]] void too_old(const char* function);

// One slot as its function type.
template <typename F>
class HostCall;
template <typename R, typename... A>
class HostCall<R(A...)> {
public:
    using Function = R (*)(A...);
    HostCall(MirnPluginHostFn slot, const char* name) : fn_(reinterpret_cast<Function>(slot)), name_(name) {}
    explicit operator bool() const { return fn_ != nullptr; }
    // The function itself (null when the host does not offer it), e.g. to keep it for a later phase.
    Function get() const { return fn_; }
    const char* name() const { return name_; }
    R operator()(A... args) const {
        if (fn_ == nullptr) too_old(name_);
        return fn_(args...);
    }

private:
    Function fn_;
    const char* name_;
};

// The typed slots of one phase record (MirnPluginInitParams ... MirnPluginShutdownParams).
template <typename Record>
class HostSlots {
public:
    explicit HostSlots(const Record* record) : record_(record) {}
#define MIRN_SDK_HOST_SLOT(name, result, parameters)                       \
    HostCall<HostFn::name> name() const                                    \
        requires requires(const Record& r) { r.name; }                     \
    {                                                                      \
        return HostCall<HostFn::name>(record_->name, #name);               \
    }
    MIRN_SDK_HOST_FUNCTIONS(MIRN_SDK_HOST_SLOT)
#undef MIRN_SDK_HOST_SLOT

private:
    const Record* record_;
};

template <typename Record>
HostSlots<Record> host_slots(const Record* record) {
    return HostSlots<Record>(record);
}

}  // namespace Mirn::Sdk
