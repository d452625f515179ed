// Host functions for the operator's view and input: the pointer (rays, position, button edges),
// the output's viewports, read-back images of entities that render off-screen, the desktop and
// head-mounted cameras (through the camera request service), the project's saved camera states,
// the interface's visibility, the cursor override, keys and the last frame's window events.
//
// Pixel positions have their origin at the window's top-left corner. While the interface is shown
// beside the scene (shrink_view_when_gui_visible), the sidebar on the left and the tool bar on
// top belong to it: positions and sizes are then taken relative to the rest (the GUI offset).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "entity/entity_mixins.h"
#include "entity/plugin_entity/plugin_api_state.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/gui_scale.h"
#include "math/projection.h"
#include "scene/camera_requests.h"
#include "scene/entity_reference.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "window/window.h"

namespace Mirn::plugin_host {

namespace {

// Gate for the host functions here that need a window. They pass in what phase_engine returned for
// their own name, so a call outside a usable phase arrives as null and comes out as null, and so
// does an engine whose window is not valid. Callers test only this result and then dereference the
// engine freely, since a non-null window implies a non-null engine.
Window* window_of(Engine* engine) {
    if (engine == nullptr) return nullptr;
    Window& window = engine->window();
    return window.valid() ? &window : nullptr;
}

// The GUI offset: what the sidebar and the tool bar take of the window (zero while the interface
// is hidden or drawn over the scene).
Vec2i gui_offset(Engine& engine) {
    // The offset is only taken when the setting is on, a plug-in manager exists, its guiVisible
    // hook is set and the hook answers true; otherwise it is zero. Callers can therefore subtract
    // it unconditionally, and positions then count from the window's own corner.
    if (!engine.settings().window.shrink_view_when_gui_visible || !engine.pluginManager()) return {};
    const auto& visible = engine.pluginManager().hostHooks().guiVisible;
    if (!visible || !visible()) return {};
    return Vec2i{MIRN_CAST(int32_t, gui_sidebar_width()), MIRN_CAST(int32_t, gui_icon_size())};
}

void write_vec3(const Vec3& v, MirnPluginVec3* out) {
    out->x = v.x;
    out->y = v.y;
    out->z = v.z;
}

// The calling entity's scene is the active one.
bool in_active_scene(Engine& engine, PluginEntity* entity) {
    // Without a scene manager, or when the entity belongs to no scene, the answer is true. Only an
    // entity found in a scene other than the active one gets false, which makes mouse_ray and
    // mouse_ray_secondary exchange their rays.
    SceneManager& scenes = engine.sceneManager();
    if (!scenes) return true;
    Scene* scene = scenes.findSceneContainingEntity(entity);
    return scene == nullptr || scene == scenes.getActiveScene();
}

CameraRequests* camera_requests(const char* function) { return phase_camera_requests(function); }

// The 13 values of the published camera state in their order.
void camera_state_values(const Config::CameraState& s, float out[kCameraStateValues]) {
    // The order is shared by index with camera_state_of and must change in both places together.
    // The first six values (position x, y, z, yaw, pitch, fov) also form the shorter pose that
    // camera_pose copies out and animate_camera_to takes in, so they have to stay in front.
    const float values[kCameraStateValues] = {s.position.x, s.position.y, s.position.z, s.yaw,       s.pitch,
                                              s.fov,        s.focus_point.x, s.focus_point.y, s.theta, s.phi,
                                              s.r,          s.orbit_fov,  s.camera_speed};
    std::memcpy(out, values, sizeof values);
}

// Inverse of camera_state_values, index by index: 0 to 2 are the position, 3 to 5 yaw, pitch and
// fov, 6 and 7 the focus point, and 8 to 12 the remaining single values.
Config::CameraState camera_state_of(const float v[kCameraStateValues]) {
    Config::CameraState s;
    s.position = Vec3{v[0], v[1], v[2]};
    s.yaw = v[3];
    s.pitch = v[4];
    s.fov = v[5];
    s.focus_point = Vec2{v[6], v[7]};
    s.theta = v[8];
    s.phi = v[9];
    s.r = v[10];
    s.orbit_fov = v[11];
    s.camera_speed = v[12];
    return s;
}

// The saved camera state as plug-ins exchange it: position, yaw, pitch, fov.
struct PluginSavedCameraState {
    float position[3];
    float yaw;
    float pitch;
    float fov;
};
// Plug-ins hand over untyped buffers that are cast to this struct, so its size is part of the
// binary interface: six floats of 4 bytes, 24 in all, without padding. A new field would shift
// every following element of an array a plug-in has allocated.
static_assert(sizeof(PluginSavedCameraState) == 24);

void write_saved(const Config::SavedCameraState& s, PluginSavedCameraState* out) {
    out->position[0] = s.position.x;
    out->position[1] = s.position.y;
    out->position[2] = s.position.z;
    out->yaw = s.yaw;
    out->pitch = s.pitch;
    out->fov = s.fov;
}

// Modifier bits of the plug-in interface (GLFW's): 1 shift, 2 control, 4 alt, 8 super.
int32_t requirement(const uint32_t* modifiers, uint32_t bit) {
    // A null pointer means the modifiers do not matter, whereas a pointer to 0 demands that none
    // of them is held. With a mask of 2, control must be held, while shift, alt and super must not
    // be, so the query fails if shift is down as well.
    if (modifiers == nullptr) return kModifierAny;
    return (*modifiers & bit) != 0 ? kModifierHeld : kModifierNotHeld;
}

// Shared body of is_key_down and is_key_pressed, which differ only in the window method passed as
// a member pointer. The bits are handed on as control, shift, alt, super (2, 1, 4, 8), not in
// ascending order, because that is the parameter order of the window's queries.
template <typename Query>
bool key_query(const char* function, int32_t key, const uint32_t* modifiers, Query query) {
    Window* window = window_of(phase_engine(function));
    if (window == nullptr) return false;
    return (window->*query)(key, requirement(modifiers, 2), requirement(modifiers, 1), requirement(modifiers, 4),
                            requirement(modifiers, 8));
}

HasDownloader* downloader(const char* function, const char* reference) {
    PluginEntity* entity = phase_caller(function);
    if (entity == nullptr) return nullptr;
    if (reference == nullptr) {
        refuse(function, "null entity reference");
        return nullptr;
    }
    // The reference is resolved relative to the calling entity, and the filter admits only
    // entities that implement HasDownloader. If nothing matches, the cast below turns the null
    // into a null result, which callers answer with false.
    Entity* found = find_entity_by_reference(reference, entity, [](Entity* e) {
        return dynamic_cast<HasDownloader*>(e) != nullptr;
    });
    return dynamic_cast<HasDownloader*>(found);
}

}  // namespace

// ---- Pointer ---------------------------------------------------------------------------------

void mouse_ray(MirnPluginVec3* origin, MirnPluginVec3* direction) {
    Engine* engine = phase_engine("mouse_ray");
    // The rays live in the update context, so in a phase whose call context has none the function
    // returns without touching the outputs.
    UpdateContext* context = plugin_call_context().updateContext;
    if (engine == nullptr || context == nullptr) return;
    if (origin == nullptr || direction == nullptr) {
        refuse("mouse_ray", "null output");
        return;
    }
    // An entity of the active scene gets the pointer ray, one of another scene the mouse ray.
    // mouse_ray_secondary makes the opposite choice, so the two functions together give both rays
    // and their conditions must stay mirrored.
    const Ray& ray = in_active_scene(*engine, caller()) ? context->pointerRay : context->mouseRay;
    write_vec3(ray.origin, origin);
    write_vec3(ray.direction, direction);
}

void mouse_ray_secondary(MirnPluginVec3* origin, MirnPluginVec3* direction) {
    Engine* engine = phase_engine("mouse_ray_secondary");
    UpdateContext* context = plugin_call_context().updateContext;
    if (engine == nullptr || context == nullptr) return;
    const Ray& ray = in_active_scene(*engine, caller()) ? context->mouseRay : context->pointerRay;
    // Here each output is optional, unlike in mouse_ray, where a missing one refuses the call and
    // writes neither.
    if (origin != nullptr) write_vec3(ray.origin, origin);
    if (direction != nullptr) write_vec3(ray.direction, direction);
}

bool mouse_pressed_since_last_swap() {
    Window* window = window_of(phase_engine("mouse_pressed_since_last_swap"));
    return window != nullptr && window->isMouseButtonPressed(0);
}

bool mouse_released_since_last_swap() {
    Window* window = window_of(phase_engine("mouse_released_since_last_swap"));
    return window != nullptr && window->isMouseButtonReleased(0);
}

void mouse_pos(float out[2]) {
    Engine* engine = phase_engine("mouse_pos");
    Window* window = window_of(engine);
    if (window == nullptr) return;
    if (out == nullptr) {
        refuse("mouse_pos", "null output");
        return;
    }
    const Vec2i offset = gui_offset(*engine);
    const Vec2 cursor = window->cursorPositionF();
    const Vec2i size = window->framebufferSize();
    // The result is a fraction of the area beside the interface. With a framebuffer of 1920 x 1080
    // and an offset of 300 x 40, the area is 1620 x 1040, and a cursor at x = 1110 gives (1110 -
    // 300) / 1620 = 0.5. Over the sidebar the value is negative, as nothing is clamped. An area of
    // zero size gives 0 instead of a division by zero.
    const float width = static_cast<float>(size.x - offset.x);
    const float height = static_cast<float>(size.y - offset.y);
    out[0] = width != 0 ? (cursor.x - static_cast<float>(offset.x)) / width : 0.0f;
    out[1] = height != 0 ? (cursor.y - static_cast<float>(offset.y)) / height : 0.0f;
}

MirnPluginVec2 mouse_pos_px_with_offset() {
    Engine* engine = phase_engine("mouse_pos_px_with_offset");
    Window* window = window_of(engine);
    if (window == nullptr) return MirnPluginVec2{0, 0};
    const Vec2i offset = gui_offset(*engine);
    const Vec2i cursor = window->cursorPosition();
    // Whole pixels relative to the scene area, so a cursor over the sidebar or the tool bar gives
    // negative values. Without a window the result is (0, 0), which a plug-in cannot tell from the
    // area's corner.
    return MirnPluginVec2{static_cast<float>(cursor.x - offset.x), static_cast<float>(cursor.y - offset.y)};
}

// ---- Viewports -------------------------------------------------------------------------------

void viewport_info(PluginViewportInfo* out) {
    Engine* engine = phase_engine("viewport_info");
    Window* window = window_of(engine);
    if (window == nullptr) return;
    if (out == nullptr) {
        refuse("viewport_info", "null output");
        return;
    }
    const Vec2i offset = gui_offset(*engine);
    const Vec2i size = window->size();
    // Clearing the whole struct first gives every field not set below a defined value of zero.
    std::memset(out, 0, sizeof *out);
    // The size never drops below 1, even if the interface takes up the whole window, so a plug-in
    // can divide by it or compute an aspect ratio.
    out->width = std::max(1, size.x - offset.x);
    out->height = std::max(1, size.y - offset.y);
    out->scale[0] = out->scale[1] = gui_scale();
}

std::vector<Viewport> output_viewports(const Config::MirnSettingsWindow& settings,
                                       const std::vector<MonitorRect>& monitors, Vec2i framebuffer) {
    // A windowed output is one viewport covering the framebuffer. In the other modes there is one
    // per monitor, so without any monitors the list is empty.
    if (settings.window_mode == Config::WindowMode::windowed) return {Viewport{0, 0, framebuffer.x, framebuffer.y}};
    PodVec<Viewport> list;
    for (const MonitorRect& m : monitors) list.push(Viewport{m.x, m.y, m.width, m.height});
    const Vec2i grid = settings.per_monitor_projections_monitors;
    // A grid needs at least one cell each way and something to divide.
    if (settings.rendering_mode == Config::RenderingMode::separate_projections &&
        settings.per_monitor_projections_override_monitors && grid.x >= 1 && grid.y >= 1 && list.len > 0) {
        // The grid divides the box around all monitors, not each monitor on its own: two of 1920 x
        // 1080 side by side are split as one area of 3840 x 1080. The bounds are taken from a
        // clone because the list itself is still needed for the explicit free before it is
        // replaced.
        const ViewportBounds all = viewports_bounds(list.clone());
        list.free();
        list = split_viewport(grid, Vec2i{all.max_x - all.min_x, all.max_y - all.min_y});
    }
    std::vector<Viewport> out(list.data, list.data + list.len);
    list.free();
    return out;
}

// Fills at most as many entries as the caller has room for and returns true only if the given
// count equals the real number. In the other cases, including a null array, it stores the real
// number and returns false, so a plug-in asks once for the length and again with a fitting array.
bool viewports(PluginViewport* out, int32_t* count) {
    Engine* engine = phase_engine("viewports");
    Window* window = window_of(engine);
    if (window == nullptr) return false;
    if (count == nullptr) return refuse("viewports", "null count");
    const std::vector<Viewport> list =
        output_viewports(engine->settings().window, window->connectedMonitors(), window->framebufferSize());
    const int32_t length = MIRN_CAST(int32_t, list.size());
    if (out != nullptr) {
        PodVec<Viewport> all;
        for (const Viewport& v : list) all.push(v);
        const ViewportBounds bounds = viewports_bounds(std::move(all));
        // The clamp treats a negative count as no room and keeps the loop within both the caller's
        // array and the list.
        const int32_t n = std::clamp(*count, 0, length);
        for (int32_t i = 0; i < n; ++i) {
            const Viewport& v = list[static_cast<size_t>(i)];
            out[i].x = static_cast<float>(v.x + std::abs(bounds.min_x));
            // Flips the vertical axis, so plug-ins see y growing upwards from the lowest edge of
            // all viewports. With a lowest edge of 1080, a viewport at y = 0 with height 720 comes
            // out at 1080 - 0 - 720 = 360, and one with height 1080 at 0.
            out[i].y = static_cast<float>(bounds.max_y - v.y - v.height);
            out[i].width = static_cast<float>(v.width);
            out[i].height = static_cast<float>(v.height);
        }
        if (*count == length) return true;
    }
    *count = length;
    return false;
}

// ---- Read-back images ------------------------------------------------------------------------

bool entity_downloaded_image(const char* entity, void** data, uint32_t* width, int32_t* height) {
    if (data == nullptr || width == nullptr || height == nullptr) {
        // The null output is only reported when there is a calling entity; without one, the
        // short-circuit returns false before refuse is reached.
        return phase_caller("entity_downloaded_image") != nullptr && refuse("entity_downloaded_image", "null output");
    }
    HasDownloader* source = downloader("entity_downloaded_image", entity);
    if (source == nullptr) return false;
    const DownloadedPicture picture = source->getDownloadedImage();
    // An entity that has no picture to give is not refused, just answered with false. The three
    // outputs are then left as they were, so a plug-in must look at the result before using them.
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0) return false;
    *data = const_cast<uint8_t*>(picture.pixels);
    *width = static_cast<uint32_t>(picture.width);
    *height = picture.height;
    return true;
}

bool entity_pixel_ray(const char* entity, float x, float y, MirnPluginRay* out) {
    if (out == nullptr) return phase_caller("entity_pixel_ray") != nullptr && refuse("entity_pixel_ray", "null output");
    HasDownloader* source = downloader("entity_pixel_ray", entity);
    if (source == nullptr) return false;
    const DownloadedImageRay hit = source->getRayForDownloadedImageCoord(Vec2{x, y});
    // Any status other than valid gives false and leaves the output unwritten.
    if (hit.status != DownloadedRayStatus::valid) return false;
    const Vec3 o = hit.ray.origin;
    const Vec3 d = hit.ray.direction;
    // The plug-in's ray is filled as six consecutive floats, origin first and then direction, so
    // that struct has to keep this layout.
    const float values[6] = {o.x, o.y, o.z, d.x, d.y, d.z};
    std::memcpy(out, values, sizeof values);
    return true;
}

// ---- Scene events and the desktop camera ------------------------------------------------------

void reset_view() {
    Engine* engine = phase_engine("reset_view");
    // The event is raised only while a scene is active; otherwise the call does nothing and
    // reports nothing. inhibit_mouse_look follows the same rule and differs only in the event
    // number, 1 instead of 0.
    if (engine != nullptr && engine->sceneManager() && engine->sceneManager().getActiveScene() != nullptr) {
        engine->raiseSceneEvent(0);
    }
}

void inhibit_mouse_look() {
    Engine* engine = phase_engine("inhibit_mouse_look");
    if (engine != nullptr && engine->sceneManager() && engine->sceneManager().getActiveScene() != nullptr) {
        engine->raiseSceneEvent(1);
    }
}

void set_camera_view(float yaw, float pitch, const MirnPluginVec3* position) {
    CameraRequests* requests = camera_requests("set_camera_view");
    if (requests == nullptr) return;
    // Checked before anything is sent to the service, so a call without a position does not turn
    // the camera halfway through the request.
    if (position == nullptr) {
        refuse("set_camera_view", "null position");
        return;
    }
    requests->setYawPitch(yaw, pitch);
    requests->setPosition(Vec3{position->x, position->y, position->z});
}

void set_hmd_tracking_mode(uint8_t value) {
    if (CameraRequests* requests = camera_requests("set_hmd_tracking_mode")) requests->requestHmdFlag(value);
}

void set_separate_projections(bool on) {
    Engine* engine = phase_engine("set_separate_projections");
    if (engine == nullptr) return;
    // Changes the live window settings, which output_viewports reads on each call: the monitor
    // grid applies only while separate projections are on.
    engine->settings().window.rendering_mode =
        on ? Config::RenderingMode::separate_projections : Config::RenderingMode::single_projection;
}

void set_camera_field_of_view(float degrees) {
    // The service clamps to 1 ... 360 and ignores a value that is not a number.
    if (CameraRequests* requests = camera_requests("set_camera_field_of_view")) requests->setFieldOfView(degrees);
}

void set_hmd_fov_factor(float factor) {
    if (CameraRequests* requests = camera_requests("set_hmd_fov_factor")) requests->requestHmdValue(factor);
}

void set_hmd_offset(const MirnPluginMat4* m) {
    CameraRequests* requests = camera_requests("set_hmd_offset");
    if (requests == nullptr) return;
    if (m == nullptr) {
        refuse("set_hmd_offset", "null matrix");
        return;
    }
    Mat4 offset;
    std::memcpy(offset.m, m->m, sizeof offset.m);
    requests->setHmdOffset(offset);
}

void set_hmd_draw_controllers(uint8_t on) {
    if (Engine* engine = phase_engine("set_hmd_draw_controllers")) engine->settings().window.hmd_draw_controllers = on != 0;
}

namespace {

// The refusals of camera_mode, out of its way (so its fast path needs no stack frame).
[[gnu::noinline]] bool refuse_camera_mode() {
    // Tells apart the two reasons that bring camera_mode here. A missing address means the camera
    // service cannot be reached in this call; otherwise the output pointer must have been null.
    if (plugin_call_context().cameraMode == nullptr) {
        refuse_without_camera_requests("camera_mode");
        return false;
    }
    return refuse("camera_mode", "null output");
}

}  // namespace

bool camera_mode(int32_t* mode) {
    // Read in place: the cost of a trivial getter is the plug-in's to bear every call.
    const int32_t* value = plugin_call_context().cameraMode;
    if (value == nullptr || mode == nullptr) [[unlikely]] return refuse_camera_mode();
    const int32_t current = *value;
    // Only 0 and 1 are passed on. With another value the output keeps what the plug-in put there,
    // and the call still counts as successful.
    if (current == 0 || current == 1) *mode = current;
    return true;
}

void set_camera_mode(int32_t mode) {
    // Only 1 selects mode 1; every other number, negative ones included, becomes 0.
    if (CameraRequests* requests = camera_requests("set_camera_mode")) requests->setCameraMode(mode == 1 ? 1 : 0);
}

bool camera_pose(float* pose) {
    CameraRequests* requests = camera_requests("camera_pose");
    if (requests == nullptr) return false;
    if (pose == nullptr) return refuse("camera_pose", "null output");
    float values[kCameraStateValues];
    camera_state_values(requests->getCameraState(), values);
    // The pose is the first six of the 13 values, so the caller's buffer needs room for six
    // floats: position, yaw, pitch and fov. The same layout can be handed back to
    // animate_camera_to.
    std::memcpy(pose, values, 6 * sizeof(float));
    return true;
}

bool camera_matrix(MirnPluginMat4* out, int32_t which) {
    CameraRequests* requests = camera_requests("camera_matrix");
    if (requests == nullptr) return false;
    if (out == nullptr) return refuse("camera_matrix", "null output");
    // Any non-zero selector gives the camera matrix, zero the pose of the head-mounted display.
    const Mat4 m = which != 0 ? requests->getCameraMatrix() : requests->getHmdPose();
    std::memcpy(out->m, m.m, sizeof m.m);
    return true;
}

void animate_camera_to(const float* pose, float duration) {
    CameraRequests* requests = camera_requests("animate_camera_to");
    if (requests == nullptr) return;
    if (pose == nullptr) {
        refuse("animate_camera_to", "null pose");
        return;
    }
    // The call only records the transition in the calling entity's state; the camera moves when
    // step_camera_transition runs. A second call while one is running replaces it and starts from
    // where the camera is now.
    PluginCameraTransition& t = caller()->apiState().cameraTransition;
    camera_state_values(requests->getCameraState(), t.start);
    const float rest[7] = {0.0f, 0.0f, 0.785f, -0.628f, 2.0f, 100.0f, 1.0f};
    std::memcpy(t.target, pose, 6 * sizeof(float));
    std::memcpy(t.target + 6, rest, sizeof rest);
    // No step has been applied yet, so the start state stands in for it. The first step then finds
    // the published state unchanged and goes ahead, unless the camera was moved in between.
    std::memcpy(t.lastApplied, t.start, sizeof t.start);
    t.duration = duration;
    t.startTime = time_now_s();
    t.active = true;
}

void step_camera_transition(PluginEntity& entity) {
    PluginCameraTransition& t = entity.apiState().cameraTransition;
    Engine* engine = entity.getEngine();
    if (!t.active || engine == nullptr || !*engine || !engine->cameraRequests()) return;
    CameraRequests& requests = engine->cameraRequests();
    float published[kCameraStateValues];
    camera_state_values(requests.getCameraState(), published);
    // The service's state must still be, bit for bit, what the last step left behind. Any
    // difference means something else has set the camera, and the transition gives way for good
    // instead of pulling it back.
    if (std::memcmp(published, t.lastApplied, sizeof published) != 0) {
        t.active = false;  // the operator moved the camera
        return;
    }
    // A duration of zero or less counts as finished, so the camera reaches the target pose in a
    // single step. Otherwise the fraction is elapsed time over duration: 0.5 s into 2 s gives
    // 0.25, and a value going from 0 to 10 is then at 2.5.
    const double fraction = t.duration > 0 ? (time_now_s() - t.startTime) / t.duration : 1.0;
    const float f = static_cast<float>(std::min(fraction, 1.0));
    float values[kCameraStateValues];
    std::memcpy(values, t.start, sizeof values);
    // Only position, yaw, pitch and fov are interpolated; the other seven values keep what they
    // had at the start.
    for (int i = 0; i < 6; ++i) values[i] = t.start[i] + (t.target[i] - t.start[i]) * f;
    requests.setCameraState(camera_state_of(values));
    // Reads the state back instead of keeping the values just sent. If the service stores them in
    // a changed form, the comparison at the next step would otherwise take that for a move by the
    // operator.
    camera_state_values(requests.getCameraState(), t.lastApplied);
    // Tested after the state has been set, so the last step still puts the camera exactly at the
    // end of the movement.
    if (fraction >= 1.0) t.active = false;
}

// ---- Saved camera states ---------------------------------------------------------------------

void saved_camera_states(void* states, int32_t* count) {
    Engine* engine = phase_engine("saved_camera_states");
    if (engine == nullptr) return;
    if (count == nullptr) {
        refuse("saved_camera_states", "null count");
        return;
    }
    const auto& list = engine->projectSettings().saved_camera_states;
    const int32_t number = MIRN_CAST(int32_t, list.size());
    if (states == nullptr) {
        *count = number;
        return;
    }
    // Copies no more than the caller has room for: with 5 saved states and a count of 3, three are
    // written and the count comes back as 5. A negative count writes none.
    const int32_t n = std::clamp(*count, 0, number);
    auto* out = static_cast<PluginSavedCameraState*>(states);
    for (int32_t i = 0; i < n; ++i) write_saved(list[static_cast<size_t>(i)], &out[i]);
    *count = number;  // the real length: a plug-in can ask again with more room
}

void saved_camera_state(int32_t index, void* state) {
    Engine* engine = phase_engine("saved_camera_state");
    if (engine == nullptr) return;
    const auto& list = engine->projectSettings().saved_camera_states;
    // The sign is tested before the conversion to size_t, where a negative index would turn into a
    // huge number. An empty list refuses every index.
    if (state == nullptr || index < 0 || static_cast<size_t>(index) >= list.size()) {
        refuse("saved_camera_state", "null output or unknown index");
        return;
    }
    write_saved(list[static_cast<size_t>(index)], static_cast<PluginSavedCameraState*>(state));
}

void set_saved_camera_state(int32_t index, const void* state) {
    Engine* engine = phase_engine("set_saved_camera_state");
    if (engine == nullptr) return;
    auto& list = engine->projectSettings().saved_camera_states;
    if (state == nullptr || index < 0 || static_cast<size_t>(index) >= list.size()) {
        refuse("set_saved_camera_state", "null input or unknown index");
        return;
    }
    const auto* in = static_cast<const PluginSavedCameraState*>(state);
    // Overwrites the existing entry in place through the reference, so the call can neither add a
    // state nor change the length of the list.
    Config::SavedCameraState& s = list[static_cast<size_t>(index)];
    s.position = Vec3{in->position[0], in->position[1], in->position[2]};
    s.yaw = in->yaw;
    s.pitch = in->pitch;
    s.fov = in->fov;
}

// ---- Interface, cursor, keys -----------------------------------------------------------------

void set_gui_visible(uint8_t visible) {
    Engine* engine = phase_engine("set_gui_visible");
    if (engine == nullptr || !engine->pluginManager()) return;
    // The hook asks whether to hide, the plug-in says whether to show, hence the inversion.
    // Without a plug-in manager or a hook the call has no effect.
    if (const auto& hook = engine->pluginManager().hostHooks().setGuiHidden) hook(visible == 0);
}

void set_mouse_cursor(int32_t shape) {
    Window* window = window_of(phase_engine("set_mouse_cursor"));
    if (window == nullptr) return;
    // The window ignores a plug-in's override while the interface wants the mouse.
    window->setCursorShape(shape >= 1 && shape <= 6 ? shape : 0, false);
}

bool is_key_down(int32_t key, const uint32_t* modifiers) {
    return key_query("is_key_down", key, modifiers, &Window::isKeyDown);
}

bool is_key_pressed(int32_t key, const uint32_t* modifiers) {
    return key_query("is_key_pressed", key, modifiers, &Window::isKeyPressed);
}

bool pressed_keys(int32_t* keys, uint32_t* modifiers, int32_t* count) {
    Window* window = window_of(phase_engine("pressed_keys"));
    if (window == nullptr) return false;
    if (count == nullptr) return refuse("pressed_keys", "null count");
    const std::vector<KeyStateEntry> pressed = window->newlyPressedKeys();
    const int32_t number = MIRN_CAST(int32_t, pressed.size());
    if (keys == nullptr) {
        *count = number;
        return true;
    }
    // On return the count holds the number of entries written, not the number available: with 4
    // keys and room for 2 it comes back as 2. To learn the full number, a plug-in first calls with
    // a null key array.
    const int32_t n = std::clamp(*count, 0, number);
    for (int32_t i = 0; i < n; ++i) {
        const KeyStateEntry& e = pressed[static_cast<size_t>(i)];
        keys[i] = e.key;
        if (modifiers != nullptr) {
            // Builds the same bits that is_key_down and is_key_pressed accept, so a returned mask
            // can be passed back to them. Control with shift gives 2 + 1 = 3.
            modifiers[i] = (e.state.shift ? 1u : 0u) | (e.state.ctrl ? 2u : 0u) | (e.state.alt ? 4u : 0u) |
                           (e.state.super ? 8u : 0u);
        }
    }
    *count = n;
    return true;
}

bool window_events(void* events, int32_t* count) {
    Window* window = window_of(phase_engine("window_events"));
    if (window == nullptr) return false;
    if (count == nullptr) return refuse("window_events", "null count");
    const std::vector<WindowEvent> list = window->lastEvents();
    const int32_t number = MIRN_CAST(int32_t, list.size());
    if (events == nullptr) {
        *count = number;
        return true;
    }
    const int32_t n = std::clamp(*count, 0, number);
    // Events are copied as raw bytes, so the plug-in's event struct must match WindowEvent in size
    // and layout, and WindowEvent must stay trivially copyable. The test skips the copy when there
    // is nothing to write, in which case the list's data pointer may be null.
    if (n > 0) std::memcpy(events, list.data(), static_cast<size_t>(n) * sizeof(WindowEvent));
    *count = number;  // the real length: a plug-in can ask again with more room
    return true;
}

}  // namespace Mirn::plugin_host
