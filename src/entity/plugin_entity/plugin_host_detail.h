#pragma once
// The host functions themselves, as the phase records name them; shared by the files that
// implement them and the record fill (plugin_phase_calls.cpp). Not for use elsewhere.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_host_scene_request.h"
#include "math/vec.h"
#include "plugin_api/mirn_plugin_api.h"

namespace Mirn {
class CameraRequests;
class Engine;
class Entity;
class HasVideoCaptures;
class ImageTransferApi;
class PluginEntity;
class SceneManager;
class VideoCaptureBase;
struct MonitorRect;
struct Viewport;
namespace Config {
struct EntitySettings;
struct LinkSettings;
struct MirnSettingsWindow;
struct PanoramaVideoSettings;
struct PanoramaVideoStream;
struct ProjectSettings;
}
}  // namespace Mirn

namespace Mirn::plugin_host {

// The calling entity and its engine (null outside a phase call).
PluginEntity* caller();
Engine* caller_engine();

// An invalid call (null pointer, too small a buffer, unknown id, wrong thread): logged once per
// function and plug-in type, so a plug-in that repeats it every frame does not flood the log.
// Always false, so a check reads `return refuse(...)`.
bool refuse(const char* function, const char* why);
// The size-query text convention: a null buffer reports length + 1; otherwise min(length + 1,
// capacity) bytes, the last a NUL, and the capacity becomes that number. A null capacity or one
// below 1 is refused; an empty text is false unless `emptyText`.
bool copy_size_query_text(const char* function, const std::string& text, char* buf, int32_t* capacity, bool emptyText);

// The calling entity when the call comes from inside a phase call (which runs on the render
// thread only: a thread of the plug-in's own has an empty context); else the call is refused
// (logged once, naming the wrong thread or the missing phase) and null. Inline: the fast path is
// one thread-local read.
PluginEntity* refuse_outside_phase(const char* function);
Engine* refuse_without_engine(const char* function);
inline PluginEntity* phase_caller(const char* function) {
    PluginEntity* entity = plugin_call_context().entity;
    return entity != nullptr ? entity : refuse_outside_phase(function);
}
// The caller's engine (with its services), or null after a refusal.
inline Engine* phase_engine(const char* function) {
    PluginEntity* entity = plugin_call_context().entity;
    Engine* engine = plugin_call_context().engine;
    if (entity != nullptr && engine != nullptr) return engine;
    return entity == nullptr ? (refuse_outside_phase(function), nullptr) : refuse_without_engine(function);
}

// A plug-in's change of the settings is no edit of the operator's: each of these makes it in the
// live settings and in every state the undo history keeps (and in a replacement on its way to the
// engine), so the operator's Ctrl+Z never takes it back and it never makes a step or joins one.
// `write` is called with each state and finds there what it changes, leaving a state without it
// alone; it must not depend on what an earlier call wrote (compute the values first). A record
// that is not the project's (an entity made outside the scenes) gets the change as it stands.
void change_project_from_plugin(Engine& engine, const std::function<void(Config::ProjectSettings&)>& write);
// change_entity_from_plugin: plugin_host_scene_request.h.
// The panorama video settings of a stitched or flat video (plugin_host_calibration.cpp).
void write_from_plugin(Entity* entity, const std::function<void(Config::PanoramaVideoSettings&)>& write);
// The link list of target_links, and in it the link that `index` names in the live list (found
// by its uuid in the other states); false when there is no such list (or link).
bool change_links_from_plugin(const char* function, const char* reference,
                              const std::function<void(std::vector<Config::LinkSettings>&)>& write);
bool change_link_from_plugin(const char* function, const char* reference, int32_t index,
                             const std::function<void(Config::LinkSettings&)>& write);

// The caller's camera request service and scene manager as its phase call found them; else the
// call is refused (outside a phase call, without an engine or without the service) and null.
// Inline for the trivial getters: the fast path is one thread-local read and one test.
CameraRequests* refuse_without_camera_requests(const char* function);
SceneManager* refuse_without_scene_manager(const char* function);
inline CameraRequests* phase_camera_requests(const char* function) {
    CameraRequests* requests = plugin_call_context().cameraRequests;
    return requests != nullptr ? requests : refuse_without_camera_requests(function);
}
inline SceneManager* phase_scene_manager(const char* function) {
    SceneManager* scenes = plugin_call_context().sceneManager;
    return scenes != nullptr ? scenes : refuse_without_scene_manager(function);
}

// Records of the view functions (plug-in interface layout).
struct PluginViewportInfo {
    int32_t width;  // of the scene viewport in pixels, at least 1
    int32_t height;
    uint8_t zero[8];
    float scale[2];  // the GUI scale, twice
};
static_assert(sizeof(PluginViewportInfo) == 24);
struct PluginViewport {
    float x, y, width, height;
};
static_assert(sizeof(PluginViewport) == 16);

// Input, viewports, the cameras, keys and window events (plugin_host_view.cpp).
void mouse_ray(MirnPluginVec3* origin, MirnPluginVec3* direction);
void mouse_ray_secondary(MirnPluginVec3* origin, MirnPluginVec3* direction);
bool mouse_pressed_since_last_swap();
bool mouse_released_since_last_swap();
void mouse_pos(float out[2]);
MirnPluginVec2 mouse_pos_px_with_offset();
void viewport_info(PluginViewportInfo* out);
bool viewports(PluginViewport* out, int32_t* count);
// The rectangles `viewports` lists (desktop pixels, y down): in windowed mode the framebuffer
// alone; in the full-screen modes the connected monitors (none when none is connected), or
// with separate projections and overridden monitors the grid of cells over their bounds.
std::vector<Viewport> output_viewports(const Config::MirnSettingsWindow& settings,
                                       const std::vector<MonitorRect>& monitors, Vec2i framebuffer);
bool entity_downloaded_image(const char* entity, void** data, uint32_t* width, int32_t* height);
bool entity_pixel_ray(const char* entity, float x, float y, MirnPluginRay* out);
void reset_view();
void inhibit_mouse_look();
void set_camera_view(float yaw, float pitch, const MirnPluginVec3* position);
void set_hmd_tracking_mode(uint8_t value);
void set_separate_projections(bool on);
void set_camera_field_of_view(float degrees);
void set_hmd_fov_factor(float factor);
void set_hmd_offset(const MirnPluginMat4* m);
void set_hmd_draw_controllers(uint8_t on);
bool camera_mode(int32_t* mode);
void set_camera_mode(int32_t mode);
bool camera_pose(float* pose);  // 6 floats
bool camera_matrix(MirnPluginMat4* out, int32_t which);
void animate_camera_to(const float* pose, float duration);
void saved_camera_states(void* states, int32_t* count);  // 24-byte records
void saved_camera_state(int32_t index, void* state);
void set_saved_camera_state(int32_t index, const void* state);
void set_gui_visible(uint8_t visible);
void set_mouse_cursor(int32_t shape);
bool is_key_down(int32_t key, const uint32_t* modifiers);
bool is_key_pressed(int32_t key, const uint32_t* modifiers);
bool pressed_keys(int32_t* keys, uint32_t* modifiers, int32_t* count);
bool window_events(void* events, int32_t* count);  // 24-byte records
// Moves the desktop camera one step along the entity's transition (each update, before the call).
void step_camera_transition(PluginEntity& entity);

// Immediate drawing into the update's list (plugin_host_draw.cpp). Colours are 4 floats.
void im_draw_set_depth_test(int32_t on);
void im_draw_set_write_z_buffer(int32_t on);
void im_draw_push_matrix(const MirnPluginMat4* m);
void im_draw_pop_matrix();
void im_draw_push_view_space();
void im_draw_pop_view_space();
void im_draw_push_screen_space();
void im_draw_pop_screen_space();
void im_draw_set_state_id(int32_t key);
void im_draw_set_tint(const float* tint);
void im_draw_push_shader(uint32_t id);
void im_draw_pop_shader();
void im_draw_latch_backbuffer(int32_t passes);
void im_draw_add_line(const MirnPluginVec3* from, const MirnPluginVec3* to, const MirnPluginVec3* normal, float width,
                      const float* color);
void im_draw_add_arc(const MirnPluginVec3* centre, float radius, float start, float end, float width,
                     const MirnPluginVec3* normal, const float* color, int32_t segments);
void im_draw_add_circle(const MirnPluginVec3* centre, float radius, float width, const MirnPluginVec3* normal,
                        const float* color, int32_t segments);
void im_draw_add_rectangle(const MirnPluginVec3* position, MirnPluginVec2 size, const float* color);
void im_draw_add_rectangle_rounded(const MirnPluginVec3* position, MirnPluginVec2 size, float radius, const float* color);
void im_draw_add_rectangle_border(const MirnPluginVec3* position, MirnPluginVec2 size, float width, const float* color);
void im_draw_add_rectangle_outline(const MirnPluginVec3* position, MirnPluginVec2 size, float width, const float* color);
void im_draw_add_rectangle_border_rounded(const MirnPluginVec3* position, MirnPluginVec2 size, float width,
                                          float radius, int32_t segments, const float* color);
void im_draw_add_rectangle_oriented(const MirnPluginVec3* position, const MirnPluginVec3* normal,
                                    const MirnPluginVec3* up, MirnPluginVec2 size, const float* color);
void im_draw_add_rectangle_rounded_oriented(const MirnPluginVec3* position, const MirnPluginVec3* normal,
                                            const MirnPluginVec3* up, MirnPluginVec2 size, float radius,
                                            const float* color);
void im_draw_add_rectangle_border_oriented(const MirnPluginVec3* position, const MirnPluginVec3* normal,
                                           const MirnPluginVec3* up, MirnPluginVec2 size, float width,
                                           const float* color);
void im_draw_add_rectangle_border_rounded_oriented(const MirnPluginVec3* position, const MirnPluginVec3* normal,
                                                   const MirnPluginVec3* up, MirnPluginVec2 size, float width,
                                                   float radius, int32_t segments, const float* color);
void im_draw_add_polyline(const MirnPluginVec3* points, int32_t count, const MirnPluginVec3* normal, float width,
                          const float* color);
void im_draw_add_box(const MirnPluginVec3* centre, const MirnPluginVec3* size, const float* color);
void im_draw_add_torus(const MirnPluginVec3* centre, const MirnPluginVec3* axis, float major, float minor,
                       const float* color);
void im_draw_add_triangles(const MirnPluginVec3* positions, const float* colors, int32_t count);
void im_draw_add_triangles_with_uvs(const MirnPluginVec3* positions, const MirnPluginVec2* uvs, const float* colors,
                                    int32_t count);
void im_draw_add_image(const MirnPluginVec3* position, MirnPluginVec2 size, uint32_t id);
void im_draw_add_text(const char* text, const MirnPluginVec3* position, const MirnPluginVec3* facing, float size,
                      const float* color, int32_t font);
// Up first, then right (the reading direction).
void im_draw_add_text_3d(const char* text, const MirnPluginVec3* position, const MirnPluginVec3* up,
                         const MirnPluginVec3* right, const float* color, int32_t font);
void im_draw_add_text_aligned(const char* text, const MirnPluginVec3* position, MirnPluginVec2 box, float size,
                              const MirnPluginVec3* up, const MirnPluginVec3* right, int32_t align,
                              const float* color, int32_t font);
void im_draw_add_text_aligned_oriented(const char* text, const MirnPluginVec3* position, MirnPluginVec2 box,
                                       float size, const MirnPluginVec3* facing, int32_t align, const float* color,
                                       int32_t font);
void im_draw_add_stream_image(const MirnPluginVec3* position, MirnPluginVec2 size, const char* entity,
                              uint32_t streamId);
void im_draw_add_stream_image_ex(const MirnPluginVec3* position, MirnPluginVec2 size, const char* entity,
                                 uint32_t streamId, MirnPluginVec2 uv0, MirnPluginVec2 uv1);
bool im_draw_is_last_item_hovered();
bool im_draw_is_last_item_clicked();
bool im_draw_is_last_item_held();
void im_draw_remove_last_item();
MirnPluginVec2 im_draw_calc_text_size(const char* text, float size, float wrapWidth, int32_t font);

// Entities, scenes, faults, recording state and stubs (plugin_host_scene.cpp).
bool entity_exists(const char* entity);
bool entity_name(const char* entity, char* buf, int32_t* capacity);
void set_entity_enabled(const char* entity, bool enabled);
bool entity_world_matrix(const char* entity, MirnPluginMat4* out);
void set_entity_world_matrix(const char* entity, const MirnPluginMat4* m);
bool all_entity_uuids(void* uuids, int32_t* count);  // 16 bytes each
const char* entity_type_name(const char* entity);
bool entity_uuid(const char* entity, void* out);
bool parent_uuid(const char* entity, void* out);
void* add_entity(void* result, const char* text, const char* parent);
void remove_entity(const char* entity);
bool current_scene_index(int32_t* out);
bool scene_indices(int32_t* out, int32_t* count);
int32_t active_scene_index();
bool set_active_scene(int32_t index);
bool scene_name(int32_t index, char* buf, int32_t* capacity);
// range: two i32, the smallest and the largest index of the scenes added.
bool load_scenes_from_file(const char* path, int32_t* range);
void remove_scene(int32_t index);
void close_project();
void import_template(const char* path);
void active_faults(int32_t* count, int32_t* ids);
bool is_raw_recording();
bool last_raw_recording_folder(char* buf, int32_t* length);
void stub_no_op();
bool stub_false_a();
bool stub_false_b();
int64_t stub_zero();

// Projects, raw recording, playback and streaming (plugin_host_project.cpp).
void load_project(const char* path);
void save_project();
bool project_has_unsaved_changes();
void start_raw_recording();
void stop_raw_recording();
bool set_raw_recording_size_limit_mb(const char* entity, int32_t megabytes);
bool enable_raw_recording_ring_buffer(const char* entity);
bool playback_is_playing();
void playback_resume();
void playback_pause();
bool playback_times(double* start, double* end, double* current);
void playback_seek(double seconds);
void playback_set_loop_start(double seconds);
void playback_set_loop(int32_t on);
void start_streamer();
void stop_streamer();
bool is_streamer_running();
bool streamer_state_value(float* out);
bool set_streamer_frame_metadata(const void* data, int32_t size);
bool request_streamer_value(float value);
bool set_streamer_bitrate(float megabitsPerSecond);
bool streamer_destination_ip(char* buf, int32_t* capacity);
bool set_streamer_destination_ip(const char* ip);
bool set_streamer_destination_port(uint32_t port);
int32_t streamer_destination_port();
bool set_first_link_receive_port(const char* entity, uint32_t port);
bool first_link_receive_port(const char* entity, int32_t* port);
// The slots unavailable_1 ... unavailable_12.
bool unavailable_false();
uint32_t unavailable_all_ones();

// Records of the neural-network functions (plug-in interface layout).
struct PluginNeuralNetworkInput {
    const char* inputName;  // into the project settings
    uint8_t videoStreamUuid[16];
};
struct PluginNeuralNetworkInfo {
    uint8_t uuid[16];
    const char* networkPath;  // into the project settings
    uint8_t manuallyTrigger;
    uint8_t unused[7];
    PluginNeuralNetworkInput inputs[8];
    uint16_t inputCount;
};
static_assert(sizeof(PluginNeuralNetworkInfo) == 232 && offsetof(PluginNeuralNetworkInfo, inputs) == 32 &&
              offsetof(PluginNeuralNetworkInfo, inputCount) == 224);
// 32 records of 248 bytes (the plug-ins' stride), then the count.
struct PluginNeuralNetworkSlot {
    PluginNeuralNetworkInfo info;
    uint8_t pad[16];
};
static_assert(sizeof(PluginNeuralNetworkSlot) == 248);

// Neural networks of the project (plugin_host_inference.cpp): MirnNeuralNetworkError results.
int32_t add_neural_network(void* out);
int32_t remove_neural_network(const void* network);
int32_t set_neural_network_path(const void* network, const char* path);
int32_t set_neural_network_input(const void* network, const char* inputName, const char* entity, uint32_t streamId);
int32_t set_neural_network_dla_core(const void* network, int32_t core);
int32_t neural_network_info(const void* network, PluginNeuralNetworkInfo* out);
int32_t all_neural_networks(void* out);  // 32 x 248-byte records, then a u16 count at 7936
int32_t trigger_neural_network(const void* network, int32_t* runNumber);
int32_t neural_network_tensor_data(const void* network, const char* tensor, void* out);

// Gamepads and force feedback (plugin_host_devices.cpp).
bool gamepad_slot_connected(uint32_t slot);
bool gamepad_slot_info(uint32_t slot, MirnPluginGamepadInfo* out);
bool gamepad_state(int32_t slot, MirnPluginGamepadState* out);
void set_force_feedback_angle(float angle);
void set_force_feedback_force(float force);

// Virtual cameras and models (plugin_host_scene.cpp).
void set_virtual_camera_position(const char* entity, const MirnPluginVec3* position);
void set_virtual_camera_rotation(const char* entity, const MirnPluginVec3* euler);
void set_virtual_camera_fov(const char* entity, float degrees);
void set_virtual_camera_resolution(const char* entity, uint32_t width, int32_t height);
void set_virtual_camera_circular_crop(const char* entity, float crop);
bool set_model_path(const char* entity, const char* path);

// Options, shared data and application.
bool get_option_int(const char* name, int32_t* out);
bool get_option_float(const char* name, float* out);
bool get_option_string(const char* name, char* buf, int32_t len);
bool get_option_string_ex(const char* name, char* buf, int32_t* len);
void set_option_int(const char* name, int32_t value);
void set_option_float(const char* name, float value);
void set_option_string(const char* name, const char* value);
bool get_scene_option_string(const char* reference, char* buf, int32_t len);
bool set_scene_option_string(const char* reference, const char* value);
bool project_directory(char* buf, int32_t* len);
bool project_path(char* buf, int32_t* len);
bool plugin_directory(char* buf, int32_t* len);
int32_t get_application_type();
void set_has_crashed();
void lock_gui_hidden(bool locked);
void exit_application(bool force);
void publish_data(const char* key, const void* data, int32_t length);
int32_t query_data(const char* key, MirnPluginQueryInfo* info, const void** data, int32_t expectedLength);
const char* get_mirn_version();

// Identity, uploads and callbacks.
bool instance_uuid(void* dst);
void register_image_callback(const char* key, void (*callback)(MirnPluginImageCallbackData*), void* user);
void noop();
void register_shutdown_callback(void (*callback)(void*), void* user);
void plugin_upload_image(uint32_t id, const MirnPluginImage* image);
void plugin_upload_image_ex(uint32_t id, const MirnPluginImage* image, const MirnPluginImageOptions* options);
void upload_font(uint32_t id, float pixelSize, const void* const* ttfData, const int32_t* ttfSizes,
                 const MirnPluginFontRange* const* ranges);
bool upload_shader(uint32_t id, const char* code);
void register_gl_texture(uint32_t id, uint32_t glTexture);
const void* gl_loader();
bool stream_texture(const char* entity, uint32_t streamId, int32_t* glTexture);
// The capture, stream record and image transfer of an entity's stream (all null when any is
// missing).
struct StreamTransfer {
    Entity* entity = nullptr;
    VideoCaptureBase* capture = nullptr;
    Config::PanoramaVideoStream* stream = nullptr;
    ImageTransferApi* transfer = nullptr;
};
StreamTransfer stream_transfer(const char* entity, uint32_t streamId);
// The capture with the stream id of the entity with video captures the reference names (and,
// when asked, that entity); null when either is missing.
VideoCaptureBase* stream_capture(const char* entity, uint32_t streamId, HasVideoCaptures** videos = nullptr,
                                 Entity** found = nullptr);
void set_window_title(const char* title);

// Records of the stream functions (plug-in interface layout).
struct PluginFrameMetadata {
    int32_t length;  // metadata bytes that follow, at most 200
    uint8_t bytes[200];
    uint8_t pad[4];
    uint64_t timestampNs;  // the receiving capture's time for the frame
};
static_assert(sizeof(PluginFrameMetadata) == 216 && offsetof(PluginFrameMetadata, timestampNs) == 208);
// One LLTP receive-statistics sample as plug-ins see it (fields at 20 and 44 stay unwritten).
struct PluginStatsEntry {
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
static_assert(sizeof(PluginStatsEntry) == 48);
struct PluginLinkStatsEntry {
    uint64_t finishTime;
    uint32_t expectedBytes;
    int32_t missingCount;
    int32_t frameNumber;
    int32_t zero;
    uint64_t firstArrival;
    uint64_t lastArrival;
};
static_assert(sizeof(PluginLinkStatsEntry) == 40);
struct PluginSenderStats {
    int32_t ipv4;  // the first four bytes of the sender key
    uint16_t port;
    uint8_t pad[2];
    PluginStatsEntry entries[64];
};
static_assert(sizeof(PluginSenderStats) == 3080);
struct PluginStreamStats {
    PluginStatsEntry summary[64];
    int32_t senderCount;
    uint8_t pad[4];
    PluginSenderStats senders[64];
};
static_assert(offsetof(PluginStreamStats, senderCount) == 3072 && offsetof(PluginStreamStats, senders) == 3080 &&
              sizeof(PluginStreamStats) == 200200);

struct PluginRemoteStreamRef {
    int32_t streamIndex;
    uint8_t uuid[16];  // the remote streamer's capture-id base
};
static_assert(sizeof(PluginRemoteStreamRef) == 20);
struct PluginStreamPacking {
    int32_t x, y, width, height;
    int32_t rotation;  // degrees: 0, 90, 180 or 270
};
static_assert(sizeof(PluginStreamPacking) == 20);

// Video streams of entities (plugin_host_streams.cpp).
bool clone_stream_remote_source(const char* entity, uint32_t streamId, PluginRemoteStreamRef* out);
bool remote_stream_packing_info(const PluginRemoteStreamRef* stream, PluginStreamPacking* out);
bool camera_frame_metadata(const char* entity, uint32_t streamId, PluginFrameMetadata* out);
bool camera_device_temperature(const char* entity, uint32_t streamId, float* out);
bool camera_frame_rate(const char* entity, uint32_t streamId, float* out);
bool camera_last_valid_timestamp(const char* entity, uint32_t streamId, uint64_t* out);
bool camera_current_timestamp(const char* entity, uint32_t streamId, uint64_t* out);
bool capture_texture_size(const char* entity, uint32_t streamId, int32_t* out);  // width, height
bool capture_image_change_time_ns(const char* entity, uint32_t streamId, uint64_t* out);
bool stream_camera_serial_number(const char* entity, int32_t streamId, uint64_t* out);
void camera_serial_numbers(uint64_t* out, int32_t* count);
void set_camera_brightness_target(const char* entity, uint32_t streamId, int32_t target);
bool set_stream_capture_state(const char* entity, uint32_t streamId, int32_t state);
bool stream_capture_state(const char* entity, uint32_t streamId, int32_t* state);
bool stream_capture_extension_1(const char* entity, uint32_t streamId, uint32_t a, uint32_t b);
bool stream_capture_extension_2(const char* entity, uint32_t streamId, double value);
bool stream_capture_extension_3(const char* entity, uint32_t streamId, uint64_t value);
bool lltp_stream_source_ip(const char* entity, uint32_t streamId, char* buf, int32_t capacity);
bool remote_streamer_link_stats(const char* entity, uint32_t streamId, PluginLinkStatsEntry* out, int32_t* count);
bool remote_streamer_stream_stats(const char* entity, uint32_t streamId, PluginStreamStats* out);
// The per-interface receive statistics of link `linkIndex` as the LLTP capture with stream id 1
// of the entity saw them, written into a link statistics request of type 1 (fields from byte 16);
// false when the entity has no LLTP capture there or it has no record of that link.
bool lltp_link_statistics(const char* entity, int32_t linkIndex, uint8_t* record);
bool set_clone_focus_region_center(const char* entity, int32_t x, int32_t y);
bool set_clone_stream_source(const char* entity, uint32_t streamId, const char* source, uint32_t sourceStreamId);

// Stitched-video settings and calibration (plugin_host_calibration.cpp).
bool camera_rig_rotation(const char* entity, MirnPluginVec3* euler);
bool set_camera_rig_rotation(const char* entity, const MirnPluginVec3* euler);
bool set_stitch_distance(const char* entity, float distance);
bool stream_calibration(const char* entity, int32_t streamId, MirnPluginCameraCalibration* out);
bool set_stream_calibration(const char* entity, int32_t streamId, const MirnPluginCameraCalibration* in);
bool dewarping_calibration(const char* entity, uint8_t* dewarping, float* fovDeg, float* k, float* offset,
                           MirnPluginVec3* euler);
bool set_dewarping_calibration(const char* entity, uint8_t dewarping, const float* fovDeg, const float* k,
                               const float* offset, const MirnPluginVec3* euler);
bool stream_crop(const char* entity, int32_t streamId, MirnPluginCrop* crop);
bool panorama_video_settings_string(const char* entity, char* buf, int32_t* capacity);
bool plugin_get_camera_rig_settings_string(const char* entity, char* buf, int32_t* capacity);
bool plugin_set_camera_calibration_string(const char* target, const char* data);
bool plugin_set_curtain();
bool camera_rig_distance_to_floor(const char* entity, float* out);
bool set_panorama_video_settings_string(const char* entity, const char* text);
bool remote_calibration_views(const void* streamer, const void* video, int32_t* count,
                              MirnPluginCameraCalibration* views, float* distanceToFloor);
bool set_external_geometry_triangles(const char* entity, const float* vertices, int32_t count);

// Scene parameter requests (plugin_host_scene_params.cpp): a SceneParamStatus.
int32_t plugin_get_scene_param(void* first);
int32_t plugin_set_scene_param(void* first);

// The link list of a referenced remote streamer, or without a reference the streamer's own (in
// the streamer application only); null when there is none (plugin_host_project.cpp).
std::vector<Config::LinkSettings>* target_links(const char* function, const char* reference);

// MirnLinkError: the results of the link functions.
enum LinkError : int32_t {
    kLinkOk = 0,
    kLinkUnknown = 1,
    kLinkInvalidEntity = 2,
    kLinkInvalidIndex = 3,
    kLinkNoLinks = 4,
    kLinkPortOutOfRange = 5,
    kLinkInvalidIp = 6,
    kLinkBufferTooSmall = 7,
    kLinkNullArgument = 8,
    kLinkInvalidMode = 9,
    kLinkInvalidKeyIndex = 10,
    kLinkInvalidKey = 11,
    kLinkInvalidType = 12,
    kLinkInvalidUuid = 13,
    kLinkNoTraffic = 14,
};

// The link an index names, after the list, empty-list and index checks; null with `error` the
// MirnLinkError why not (2 no list, 4 empty list, 3 bad index).
Config::LinkSettings* target_link(const char* function, const char* entity, int32_t index, int32_t* error);

// Links of a remote streamer or the streamer (plugin_host_links.cpp): MirnLinkError results.
int32_t link_count(const char* entity, int32_t* count);
int32_t add_link(const char* entity);
int32_t remove_link(const char* entity, int32_t index);
int32_t set_link_mode(const char* entity, int32_t index, int32_t mode);
int32_t link_mode(const char* entity, int32_t index, int32_t* mode);
int32_t set_link_bind_ip(const char* entity, int32_t index, const char* ip);
int32_t link_bind_ip(const char* entity, int32_t index, char* buf, int32_t* length);
int32_t set_link_receive_port(const char* entity, int32_t index, int32_t port);
int32_t link_receive_port(const char* entity, int32_t index, int32_t* port);
int32_t set_link_destination_ip(const char* entity, int32_t index, const char* ip);
int32_t link_destination_ip(const char* entity, int32_t index, char* buf, int32_t* length);
int32_t set_link_destination_port(const char* entity, int32_t index, int32_t port);
int32_t link_destination_port(const char* entity, int32_t index, int32_t* port);
int32_t set_link_encryption_private_key_path(const char* entity, int32_t index, const char* path);
int32_t link_encryption_private_key_path(const char* entity, int32_t index, char* buf, int32_t* length);
int32_t set_link_encryption_internal_source_ip(const char* entity, int32_t index, const char* ip);
int32_t link_encryption_internal_source_ip(const char* entity, int32_t index, char* buf, int32_t* length);
int32_t set_link_encryption_internal_destination_ip(const char* entity, int32_t index, const char* ip);
int32_t link_encryption_internal_destination_ip(const char* entity, int32_t index, char* buf, int32_t* length);
int32_t add_link_encryption_allowed_public_key(const char* entity, int32_t index, const char* key);
int32_t remove_link_encryption_allowed_public_key(const char* entity, int32_t index, const char* key);
int32_t clear_link_encryption_allowed_public_keys(const char* entity, int32_t index);
int32_t link_encryption_allowed_public_key_count(const char* entity, int32_t index, int32_t* count);
int32_t link_encryption_allowed_public_key(const char* entity, int32_t index, int32_t keyIndex, char* buf,
                                           int32_t* length);
int32_t set_link_p2p_enabled(const char* entity, int32_t index, bool enable);
int32_t link_p2p_enabled(const char* entity, int32_t index, bool* enabled);
int32_t set_link_p2p_stun_server(const char* entity, int32_t index, const char* server);
int32_t link_p2p_stun_server(const char* entity, int32_t index, char* buf, int32_t* length);
int32_t add_link_p2p_excluded_subnet(const char* entity, int32_t index, const char* subnet);
int32_t clear_link_p2p_excluded_subnets(const char* entity, int32_t index);
int32_t set_link_to_relay_link(const char* entity, int32_t index, bool relay);
int32_t link_is_relay_link(const char* entity, int32_t index, bool* relay);
int32_t set_link_send_to_relay(const char* entity, int32_t index, bool send);
int32_t link_send_to_relay(const char* entity, int32_t index, bool* send);
int32_t set_link_drop_outgoing_packets(const char* entity, int32_t index, bool drop);

// Live link state and remote-streamer controls (plugin_host_link_state.cpp).
int32_t link_p2p_status(const char* entity, int32_t index, void* status);  // 132-byte record
int32_t link_time_since_last_received_packet_ns(const char* entity, int32_t index, uint64_t* out);
int32_t link_stats_interface(const char* entity, int32_t index, void* first);
bool set_audio_sending_enable(const char* entity, bool enable);
bool set_audio_receiving_enable(const char* entity, bool enable);
bool remote_streamer_statistics(const char* entity, void* out);  // 24 bytes
void set_bandwidth_mode(int32_t mode);
int32_t bandwidth_mode();

// Raw recording.
void write_raw_recording_data(const void* data, uint32_t size);

// Com channels of the frame.
int32_t com_channel_max_message_size();
void com_channel_send_message_raw(const char* address, const uint8_t* data, int32_t size);
int32_t com_channel_message_count(const char* address);
bool com_channel_message(const char* address, int32_t index, uint8_t* buffer, int32_t size);
bool com_channel_last_message(const char* address, uint8_t* buffer, int32_t size);
bool com_channel_var_size_msg(const char* address, int32_t index, uint8_t* buffer, int32_t* length);
bool com_channel_last_var_size_msg(const char* address, uint8_t* buffer, int32_t* length);

}  // namespace Mirn::plugin_host
