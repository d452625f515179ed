/*
 * Turns mouse, scroll, touch, keyboard and puck motion into the camera's transform and projection.
 * Mode 0 flies from a free position; mode 1 circles a focus point on the ground at a set distance.
 * CameraFps::update first settles which state applies (scene change, then reset), then changes the
 * angles, derives the axes from them, moves along those axes and writes the translation last.
 * Impl::state is the source of truth: most setters and the settings panel change it, and the next
 * update rebuilds the matrices from it. The drawing methods read that state and the matrices, and
 * change neither.
 */
#include "camera/camera_fps.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "entity/entity_context.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "graphics/gl/sample_uniform_view.h"
#include "graphics/mesh/cubemap_background.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/mesh/mesh_generator.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture.h"
#include "gui/gizmo/gizmo.h"
#include "gui/imgui_user.h"
#include "math/mat4.h"
#include "math/projection.h"
#include "math/finite.h"
#include "math/vec_ops.h"
#include "common/scene_events.h"
#include "scene/entity_register.h"
#include "scene/scene_manager.h"
#include "utils/chrono.h"
#include "utils/mirn_assert.h"
#include "math/r32.h"
#include "utils/uuid.h"
#include "window/window.h"

namespace Mirn {

namespace {

constexpr float kPitchLimit = 1.5607964f;  // pi/2 - 0.01
constexpr float kTwoPi = 6.2831855f;
constexpr float kNearPlane = 0.001f;       // metres
// 5 to 150 bounds what scrolling and touch can reach in a single view; the 360 limit serves
// separate projections, where one angle may span several screens.
constexpr float kMinFov = 5.0f, kMaxFov = 150.0f, kMaxSeparateFov = 360.0f;
// Widest field of view a projection is built with: 180 degrees and more have no planar image.
constexpr float kMaxProjectionFov = 179.0f;
// Saved states and setFov may go below kMinFov, but scroll handling in mode 0 clamps to kMinFov
// again once the pointer is over the scene.
constexpr float kMinSavedFov = 0.5f;
constexpr float kMinDistance = 0.3f, kMaxDistance = 1000.0f;  // orbit, metres
constexpr float kMinSpeed = 0.001f, kMaxSpeed = 10000.0f;     // metres per second
constexpr int32_t kSceneEventResetViewId = 0;
constexpr int32_t kSceneEventNavigationSuppressed = 1;
// Touch: a tap is shorter than 0.5 s and moves less than 30 px; an unended touch is tracked anew
// after 0.3 s.
constexpr double kTapSeconds = 0.5, kTouchRenewSeconds = 0.3;
constexpr float kTapPixels = 30.0f;

// A state from a project file, a peer or a plug-in, with every value in its range.
Config::CameraState sanitized(Config::CameraState s) {
    // Non-finite values are replaced before each clamp, because std::clamp passes a NaN straight
    // through.
    const Config::CameraState d;
    s.position = finite_or(s.position, d.position);
    s.yaw = wrap_camera_yaw(finite_or(s.yaw, d.yaw));
    s.pitch = clamp_camera_pitch(finite_or(s.pitch, d.pitch));
    s.fov = std::clamp(finite_or(s.fov, d.fov), kMinSavedFov, kMaxSeparateFov);
    // The two components are tested together, so one bad component resets the whole focus point.
    if (!is_finite(Vec3{s.focus_point.x, s.focus_point.y, 0})) s.focus_point = d.focus_point;
    s.theta = wrap_camera_yaw(finite_or(s.theta, d.theta));
    s.phi = clamp_camera_pitch(finite_or(s.phi, d.phi));
    s.r = std::clamp(finite_or(s.r, d.r), kMinDistance, kMaxDistance);
    s.orbit_fov = std::clamp(finite_or(s.orbit_fov, d.orbit_fov), kMinSavedFov, kMaxSeparateFov);
    s.camera_speed = std::clamp(finite_or(s.camera_speed, d.camera_speed), kMinSpeed, kMaxSpeed);
    return s;
}

void copy_saved(const Config::SavedCameraState& saved, Config::CameraState& state) {
    // Only the free-flight values are saved. The orbit angles, distance and focus point in state
    // stay as they were, and the final sanitized call brings the copied values into range.
    state.position = saved.position;
    state.yaw = saved.yaw;
    state.pitch = saved.pitch;
    state.fov = saved.fov;
    state.camera_speed = saved.camera_speed;
    state = sanitized(state);
}

const Config::SavedCameraState* saved_override(const Config::ProjectSettings& project, const Uuid& scene) {
    // The first match wins. The pointer refers into the project's vector, so it is valid only
    // until that vector changes.
    for (const Config::SavedCameraState& saved : project.saved_camera_states) {
        if (saved.override_for_scene == scene) return &saved;
    }
    return nullptr;
}

Vec3 rotate_about_up(Vec3 v, float angle) {
    // A positive angle turns left as seen from above: a quarter turn takes (0, 0, -1) to (-1, 0,
    // 0). The y component is untouched.
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

bool shows(Config::CameraGridBehaviour behaviour, int32_t mode) {
    return behaviour == Config::CameraGridBehaviour::show_for_both ||
           (behaviour == Config::CameraGridBehaviour::only_for_orbit && mode == 1);
}

bool shows(Config::CameraBackgroundBehaviour behaviour, int32_t mode) {
    return behaviour == Config::CameraBackgroundBehaviour::show_for_both ||
           (behaviour == Config::CameraBackgroundBehaviour::only_for_orbit && mode == 1);
}

// One touch as reported this frame. touchNavigation treats phase 2 as the end of the touch.
struct TouchPoint {
    int32_t id = 0;
    int32_t phase = 0;
    Vec2 pos;
};

bool separate_projections(const Config::MirnSettingsWindow& w) {
    return w.rendering_mode == Config::RenderingMode::separate_projections;
}

}  // namespace

std::vector<Viewport> separate_projection_viewports(const Window& window, const Config::MirnSettingsWindow& ws) {
    return separate_projection_viewports(window.connectedMonitors(), window.framebufferSize(), ws);
}

std::vector<Viewport> separate_projection_viewports(const std::vector<MonitorRect>& monitors, Vec2i windowSize,
                                                    const Config::MirnSettingsWindow& ws) {
    std::vector<Viewport> rects;
    for (const MonitorRect& m : monitors) rects.push_back({m.x, m.y, m.width, m.height});
    if (ws.per_monitor_projections_override_monitors && !rects.empty()) {
        const ViewportBounds bounds = viewport_list_bounds(rects);
        // A grid of no columns or rows from a settings file is one cell wide or high.
        const Vec2i cells{std::max(ws.per_monitor_projections_monitors.x, 1), std::max(ws.per_monitor_projections_monitors.y, 1)};
        // The grid replaces the monitor rectangles but covers the same total size: two 1920x1080
        // monitors side by side with a 3x1 grid give three cells over 3840x1080. The PodVec is
        // copied out and then freed by hand.
        PodVec<Viewport> split = split_viewport(cells, Vec2i{bounds.max_x - bounds.min_x, bounds.max_y - bounds.min_y});
        rects.assign(split.begin(), split.end());
        split.free();
    }
    // With no monitors the whole window is one view, so the result is never empty; touchNavigation
    // asserts on that.
    if (rects.empty()) rects.push_back({0, 0, windowSize.x, windowSize.y});
    return rects;
}

ViewportBounds viewport_list_bounds(const std::vector<Viewport>& rects) {
    PodVec<Viewport> list;
    for (const Viewport& r : rects) list.push(r);
    return viewports_bounds(std::move(list));
}

ProjectionScreen layout_projection_screen(const Config::MirnSettingsWindow& ws, const Viewport& rect,
                                          const ViewportBounds& bounds, float fovDeg) {
    // The horizontal and vertical layouts take their angle from the window settings and ignore
    // fovDeg. Identical gives every rectangle fovDeg, and the remaining layouts get the fallback
    // screen.
    switch (ws.per_monitor_projection_layout) {
        case Config::SeparateProjectionLayout::horizontal:
            return screen_horizontal_layout(rect, bounds, ws.separate_projection_horizontal_fov_deg,
                                            ws.bezel_compensation_horizontal);
        case Config::SeparateProjectionLayout::vertical:
            return screen_vertical_layout(rect, bounds, ws.separate_projection_vertical_fov_deg);
        case Config::SeparateProjectionLayout::identical: return screen_from_fov(rect, fovDeg);
        default: return fallback_projection_screen();
    }
}

float clamp_camera_pitch(float pitch) { return std::clamp(pitch, -kPitchLimit, kPitchLimit); }

// fmod keeps the sign, so the result lies between -2 pi and 2 pi: 7 becomes about 0.717 and -7
// about -0.717. The view does not jump, as sine and cosine repeat over that period.
float wrap_camera_yaw(float yaw) { return std::fmod(yaw, kTwoPi); }

// With yaw and pitch 0 this gives right (1, 0, 0), up (0, 1, 0) and forward (0, 0, -1). Right
// depends on yaw alone, which keeps the horizon level and the axis well defined at any pitch.
// Positive pitch looks up.
CameraAxes camera_axes(float yaw, float pitch) {
    const Vec3 forward0 = rotate_about_up(Vec3{0, 0, -1}, yaw);
    CameraAxes axes;
    axes.right = normalize(Vec3{-forward0.z, 0, forward0.x});
    // forward0 turned about right by pitch (right is perpendicular to it and to world up).
    axes.forward = normalize(forward0 * std::cos(pitch) + cross(axes.right, forward0) * std::sin(pitch));
    axes.up = normalize(cross(axes.right, axes.forward));
    return axes;
}

Mat4 desktop_camera_projection(float fovDeg, int32_t width, int32_t height) {
    // The angle is horizontal. A state may hold up to 360 degrees, but the tangent of the half
    // angle has no use from 180 on, so the matrix is built with 179 at most.
    const float fov = std::clamp(finite_or(fovDeg, 100.0f), kMinSavedFov, kMaxProjectionFov);
    const float f = 1.0f / std::tan(fov * 3.14159265f / 360.0f);
    Mat4 p{};
    p[0] = f;
    // At 90 degrees and 1600x800, f is 1 and this is 2, which makes the vertical angle about 53
    // degrees. Sizes below 1 count as 1, so the quotient never divides by zero.
    p[5] = f * static_cast<float>(std::max(width, 1)) / static_cast<float>(std::max(height, 1));
    // w becomes the distance in front of the eye and z the constant near distance, so the depth is
    // 0.001 / distance: 1 at the near plane, 0.001 at one metre, tending to 0 far away.
    p[11] = -1.0f;
    p[14] = kNearPlane;
    return p;
}

struct CameraFps::Impl {
    struct TrackedTouch {
        int32_t id = 0;
        Vec2 pos;
        // The time and the start position belong to the current tracking period, which begins
        // again when a long touch is dropped and picked up anew.
        double firstSeen = 0;
        Vec2 start;
    };
    struct View {
        std::vector<TrackedTouch> touches;
        // The last fast movement, kept so that the view glides on and slows down after the fingers
        // lift.
        Vec2 velocity;
        float yaw = 0, pitch = 0, fov = 100;
    };

    Engine* engine = nullptr;
    CameraFps* camera = nullptr;
    Config::CameraState state;
    int32_t mode = 0;
    // The cursor of the previous update; the difference to the current one drives looking and
    // panning.
    Vec2 lastCursor;
    bool meshesMade = false;
    Mesh fineGrid, coarseGrid, focusMesh;
    Shader gridShader, focusShader;
    bool mouseLook = false;
    bool pan = false;
    std::vector<View> views{1};
    Uuid lastScene;
    // The last state per scene, kept in memory and used only while per_scene_camera_states is on.
    std::unordered_map<Uuid, Config::CameraState> sceneStates;
    // Borrowed, null when there is none. It is read during update, so it must outlive the camera
    // or be reset through setCadPuck.
    const CadPuckMotionSource* cadPuck = nullptr;

    Config::ProjectSettings* project() const { return engine != nullptr ? &engine->projectSettings() : nullptr; }
    const Window* window() const {
        return engine != nullptr && engine->window().valid() ? &engine->window() : nullptr;
    }
    Uuid activeScene() const {
        return engine != nullptr && engine->sceneManager() ? engine->sceneManager().getActiveSceneUuid() : Uuid();
    }

    // Writes the three axis columns and keeps the position. Column 2 is the back axis, hence the
    // negated forward.
    void setAxes(const CameraAxes& a) {
        Mat4 t = camera->getTransform();
        t[0] = a.right.x, t[1] = a.right.y, t[2] = a.right.z, t[3] = 0;
        t[4] = a.up.x, t[5] = a.up.y, t[6] = a.up.z, t[7] = 0;
        t[8] = -a.forward.x, t[9] = -a.forward.y, t[10] = -a.forward.z, t[11] = 0;
        camera->setTransform(t);
    }
    void setTranslation(Vec3 p) {
        Mat4 t = camera->getTransform();
        t[12] = p.x, t[13] = p.y, t[14] = p.z;
        camera->setTransform(t);
    }
    float modeFov() const { return mode == 0 ? state.fov : mode == 1 ? state.orbit_fov : 0.0f; }
    void setProjection(const CameraUpdateArgs& args) {
        camera->setProjection(desktop_camera_projection(modeFov(), args.width, args.height));
    }

    void sceneChange();
    void resetView(Vec2 cursor);
    std::vector<std::vector<TouchPoint>> touchesPerView();
    void touchNavigation(double dt, Vec2& U, float& M, bool& touched);
    void makeMeshes();
};

void CameraFps::Impl::sceneChange() {
    const Uuid active = activeScene();
    if (active == lastScene) return;
    Config::ProjectSettings* p = project();
    if (p != nullptr) {
        // The old scene's state must be stored before the lines below overwrite it. On the first
        // call lastScene is nil and there is nothing to store.
        if (!lastScene.isNil() && p->per_scene_camera_states) sceneStates[lastScene] = state;
        // A saved state bound to the new scene beats the remembered one. With neither, the current
        // view carries over into the new scene.
        if (const Config::SavedCameraState* saved = saved_override(*p, active)) {
            copy_saved(*saved, state);
        } else if (p->per_scene_camera_states) {
            auto it = sceneStates.find(active);
            if (it != sceneStates.end()) state = it->second;
        }
    }
    lastScene = active;
}

void CameraFps::Impl::resetView(Vec2 cursor) {
    if (Config::ProjectSettings* p = project()) {
        // A state bound to the scene wins over the project default and leaves the mode as it is;
        // only the default also brings its startup mode.
        if (const Config::SavedCameraState* saved = saved_override(*p, activeScene())) {
            copy_saved(*saved, state);
        } else {
            state = sanitized(p->default_camera_state.state);
            if (p->default_camera_state.startupCamera == Config::StartupCameraType::fps) mode = 0;
            if (p->default_camera_state.startupCamera == Config::StartupCameraType::orbit) mode = 1;
        }
    }
    // Makes the cursor difference zero for this update, so a reset during a drag is not turned
    // away at once.
    lastCursor = cursor;
    camera->setTransform(mat4_identity());
}

// The touch points of this frame per view: one view, or one per monitor (or per cell of the
// configured grid) with individual separate projections.
std::vector<std::vector<TouchPoint>> CameraFps::Impl::touchesPerView() {
    const Window* w = window();
    std::vector<TouchPoint> points;
    if (w != nullptr) {
        for (const TouchEvent& e : w->touchEvents()) points.push_back({e.touch_id, e.phase, Vec2{e.x, e.y}});
    }
    const Config::MirnSettingsWindow* ws = engine != nullptr ? &engine->settings().window : nullptr;
    if (ws == nullptr || w == nullptr || !separate_projections(*ws) ||
        ws->per_monitor_projection_layout != Config::SeparateProjectionLayout::individual) {
        // Resizing to one keeps the first view's touches and angles, so tracking goes on when the
        // layout changes.
        views.resize(1);
        return {points};
    }
    const std::vector<Viewport> rects = separate_projection_viewports(*w, *ws);
    views.resize(rects.size());
    std::vector<std::vector<TouchPoint>> lists(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
        const Viewport& r = rects[i];
        for (const TouchPoint& p : points) {
            // Edges count as inside on both sides: a touch at x = 1920 goes to both of two views
            // that meet there.
            if (p.pos.x >= static_cast<float>(r.x) && p.pos.x <= static_cast<float>(r.x + r.width) &&
                p.pos.y >= static_cast<float>(r.y) && p.pos.y <= static_cast<float>(r.y + r.height)) {
                lists[i].push_back(p);
            }
        }
    }
    return lists;
}

void CameraFps::Impl::touchNavigation(double dt, Vec2& U, float& M, bool& touched) {
    std::vector<std::vector<TouchPoint>> lists = touchesPerView();
    MIRN_ASSERT(!views.empty() && views.size() == lists.size());
    const double t = time_now_s();
    const float step = static_cast<float>(dt);
    for (size_t vi = 0; vi < views.size(); ++vi) {
        View& v = views[vi];
        // Copied before this frame's positions are merged in, since the gesture is the difference
        // between the two lists.
        const std::vector<TrackedTouch> prev = v.touches;
        for (const TouchPoint& p : lists[vi]) {
            bool known = false;
            for (TrackedTouch& k : v.touches) {
                if (k.id == p.id) {
                    k.pos = p.pos;
                    known = true;
                }
            }
            if (!known) v.touches.push_back({p.id, p.pos, t, p.pos});
        }
        bool tap = false;
        std::vector<TrackedTouch> kept;
        for (const TrackedTouch& k : v.touches) {
            const TouchPoint* ended = nullptr;
            for (const TouchPoint& p : lists[vi]) {
                if (p.id == k.id && p.phase == 2) ended = &p;
            }
            if (ended != nullptr) {
                // The duration and the distance must both stay under their limits, so a short drag
                // of 40 pixels is no tap.
                if (t - k.firstSeen < kTapSeconds && length(ended->pos - k.start) < kTapPixels) tap = true;
                continue;
            }
            // A touch whose end is never reported would otherwise stay in the list and spoil the
            // finger count for good. A finger still down is added again when it is next reported,
            // and the stored velocity bridges the gap.
            if (t - k.firstSeen > kTouchRenewSeconds) continue;
            kept.push_back(k);
        }
        v.touches = kept;
        // The click waits until no finger is left in the view, so lifting one of two fingers does
        // not click.
        if (v.touches.empty() && tap && engine != nullptr) engine->window().injectMouseClick(0);

        // Narrow views move less per pixel. At 90 degrees sigma is 0.5, and a 10 pixel drag gives
        // 10 * 0.5 * 0.03 = 0.15. With several views each uses its own angle.
        const float sigma = views.size() == 1 ? (mode == 0 ? state.fov / 180.0f : 1.0f) : v.fov / 180.0f;
        bool gesture = false;
        Vec2 u;
        float m = 0;
        const std::vector<TrackedTouch>& cur = v.touches;
        if (prev.size() == 1 && cur.size() == 1 && prev[0].id == cur[0].id) {
            gesture = true;
            u = (prev[0].pos - cur[0].pos) * (sigma * 0.03f);
        } else if (prev.size() == 2 && cur.size() == 2 && prev[0].id == cur[0].id && prev[1].id == cur[1].id) {
            gesture = true;
            const Vec2 midPrev = (prev[0].pos + prev[1].pos) * 0.5f, midCur = (cur[0].pos + cur[1].pos) * 0.5f;
            u = (midPrev - midCur) * (sigma * 0.03f);
            // Spreading two fingers from 100 to 200 pixels apart gives 3, which narrows the field
            // of view by 4.5 degrees below.
            m = (length(cur[0].pos - cur[1].pos) - length(prev[0].pos - prev[1].pos)) * 0.03f;
        }
        bool apply = false;
        // sigma is also a factor of u, so the threshold is the same at any zoom: a little over 3
        // pixels per frame. Faster movement refreshes the stored velocity.
        if (gesture && length(u) > 0.1f * sigma) {
            v.velocity = u;
            apply = true;
        } else if (length(v.velocity) > 0.1f * sigma) {
            // Loses a fraction of 4 times the frame time, about 7 percent per frame at 60 Hz,
            // until it falls under the threshold. A slow gesture still in progress keeps its own u
            // instead of the glide.
            v.velocity = v.velocity * (1.0f - 4.0f * step);
            if (!gesture) u = v.velocity;
            apply = true;
        } else {
            apply = gesture;
        }
        if (!apply) continue;
        v.fov = std::clamp(v.fov - 1.5f * m, kMinFov, kMaxFov);
        // Wide views turn less for the same input: the divisor is about 1.02 at 5 degrees and 1.82
        // at 150.
        const float e = std::exp(v.fov / 250.0f);
        v.pitch = clamp_camera_pitch(v.pitch - 0.07f * u.y / e);
        v.yaw = wrap_camera_yaw(v.yaw - 0.07f * u.x / e);
        // Replaces the scroll input the caller passed in. When several views move in one frame,
        // the last of them decides.
        U = u;
        M = m;
        touched = true;
    }
}

void CameraFps::Impl::makeMeshes() {
    if (meshesMade || engine == nullptr) return;
    // Set before the factory calls, so the meshes and shaders are requested once, on the first
    // overlay that needs them. drawOverlays checks each shader before using it.
    meshesMade = true;
    fineGrid = engine->meshFactory().instanceGenerated(MeshGeneratorDesc::grid(0.1f, 50, 10));
    coarseGrid = engine->meshFactory().instanceGenerated(MeshGeneratorDesc::grid(1.0f, 5, 0));
    focusMesh = engine->meshFactory().instanceGenerated(MeshGeneratorDesc::focusIndicator());
    gridShader = engine->shaderFactory().instanceVertFrag("grid");
    focusShader = engine->shaderFactory().instanceVertFrag("focus_indicator");
}

CameraFps::CameraFps(Engine* engine) : Camera(engine), impl_(std::make_unique<Impl>()) {
    impl_->engine = engine;
    impl_->camera = this;
    // Only the state is taken from the project here. The startup mode is applied by resetView, so
    // a new camera begins in mode 0.
    if (engine != nullptr) impl_->state = sanitized(engine->projectSettings().default_camera_state.state);
}

CameraFps::~CameraFps() = default;

void CameraFps::update(const CameraUpdateArgs& args) {
    Impl& m = *impl_;
    Config::CameraState& s = m.state;
    // Comes first so that a reset and this frame's input act on the new scene's state, not on the
    // one being left.
    m.sceneChange();
    const Window* window = m.window();
    const Vec2i ci = window != nullptr ? window->cursorPosition() : Vec2i{};
    const Vec2 c{static_cast<float>(ci.x), static_cast<float>(ci.y)};
    if (args.events != nullptr && args.events->has(kSceneEventResetViewId)) m.resetView(c);
    if (window == nullptr || (args.events != nullptr && args.events->has(kSceneEventNavigationSuppressed))) {
        // The cursor is still followed, so navigation resumes without a jump, and the projection
        // still adapts to a resized area.
        m.lastCursor = c;
        m.setProjection(args);
        return;
    }
    const float dt = static_cast<float>(args.deltaTime);
    const ScrollState scroll = window->scrollState();
    Vec2 U = scroll.pan;
    float M = scroll.scroll;
    bool touched = false;
    m.touchNavigation(args.deltaTime, U, M, touched);

    Config::MirnSettingsWindow& ws = m.engine->settings().window;
    // A touch gesture counts wherever the pointer is; scrolling counts only over the scene.
    if (touched || args.pointerOverScene) {
        if (m.mode == 0) {
            const bool separate = separate_projections(ws);
            const auto layout = ws.per_monitor_projection_layout;
            if (separate && layout == Config::SeparateProjectionLayout::horizontal) {
                ws.separate_projection_horizontal_fov_deg =
                    std::clamp(ws.separate_projection_horizontal_fov_deg - 1.5f * M, kMinFov, kMaxSeparateFov);
            } else if (separate && layout == Config::SeparateProjectionLayout::vertical) {
                ws.separate_projection_vertical_fov_deg =
                    std::clamp(ws.separate_projection_vertical_fov_deg - 1.5f * M, kMinFov, kMaxSeparateFov);
            } else {
                // Horizontal and vertical are handled above, so this leaves the other separate
                // layouts except identical, whose angle belongs to one screen and keeps the
                // narrower limit.
                const bool wide = separate && layout != Config::SeparateProjectionLayout::identical;
                s.fov = std::clamp(s.fov - 1.5f * M, kMinFov, wide ? kMaxSeparateFov : kMaxFov);
            }
            const float e = std::exp(s.fov / 250.0f);
            s.yaw = wrap_camera_yaw(s.yaw - 0.07f * U.x / e);
            s.pitch = clamp_camera_pitch(s.pitch - 0.07f * U.y / e);
        } else if (m.mode == 1) {
            const float z = window->scrollState().scroll;
            // The step is proportional to the distance, so zooming feels alike near and far: at r
            // = 10 one scroll unit moves to 9.7.
            s.r = std::clamp(s.r - 0.03f * s.r * z, kMinDistance, kMaxDistance);
            s.theta = wrap_camera_yaw(s.theta - 0.1f * U.x);
            s.phi = clamp_camera_pitch(s.phi - 0.1f * U.y);
        }
    }

    // A drag has to begin over the scene but then lasts until the button is released, even if the
    // pointer leaves it.
    if (args.pointerOverScene && window->isMouseButtonPressed(0)) m.mouseLook = true;
    if (!window->isMouseButtonDown(0)) m.mouseLook = false;

    const Vec2 d = m.lastCursor - c;
    // Updated on every frame, dragging or not, so the first frame of a drag starts from a small
    // difference.
    m.lastCursor = c;
    if (m.mouseLook) {
        const float k = ws.mouse_inverted ? -1.0f : 1.0f;
        float& a = m.mode == 0 ? s.yaw : s.theta;
        float& b = m.mode == 0 ? s.pitch : s.phi;
        if (m.mode == 0 || m.mode == 1) {
            // d is previous minus current, and a smaller yaw turns right, so dragging right looks
            // right unless mouse_inverted is set. 100 pixels turn 0.1 radians, about 5.7 degrees.
            a = wrap_camera_yaw(a + 0.001f * k * d.x);
            b = clamp_camera_pitch(b + 0.001f * k * d.y);
        }
    }

    // Taken after the angle changes above, so that the movement below follows the new direction of
    // view.
    const CameraAxes axes = m.mode == 1 ? camera_axes(s.theta, s.phi) : camera_axes(s.yaw, s.pitch);
    if (m.mode == 1) {
        if (args.pointerOverScene && (window->isMouseButtonPressed(1) || window->isMouseButtonPressed(2))) m.pan = true;
        if (!window->isMouseButtonDown(1) && !window->isMouseButtonDown(2)) m.pan = false;
        if (m.pan) {
            // Both directions come from theta alone and so stay level, which makes panning
            // independent of the tilt. At theta 0, dragging 100 pixels to the right moves the
            // focus point by 0.1 along x. focus_point.y holds the world z.
            const Vec3 h = rotate_about_up(Vec3{0, 0, -1}, s.theta);
            const Vec3 q = rotate_about_up(Vec3{1, 0, 0}, s.theta);
            s.focus_point.x += -0.001f * d.x * q.x + 0.001f * d.y * h.x;
            s.focus_point.y += -0.001f * d.x * q.z + 0.001f * d.y * h.z;
        }
    }
    if (m.mode == 0 || m.mode == 1) m.setAxes(axes);
    else m.setAxes(CameraAxes{});

    if (m.mode == 0 && m.mouseLook) {
        const auto held = [&](Key key) { return window->keyState(static_cast<int32_t>(key)).down; };
        const bool shift = held(Key::key_left_shift), ctrl = held(Key::key_left_control), alt = held(Key::key_left_alt);
        float speed = s.camera_speed;
        // With a speed of 2, shift gives 20, shift and alt 200, and control 0.2. Shift and control
        // together cancel out, and alt alone does nothing.
        if (shift) speed *= alt ? 100.0f : 10.0f;
        if (ctrl) speed /= alt ? 100.0f : 10.0f;
        const struct {
            Key key;
            Vec3 direction;
        } moves[] = {{Key::key_a, -axes.right}, {Key::key_d, axes.right},  {Key::key_w, axes.forward},
                     {Key::key_s, -axes.forward}, {Key::key_e, axes.up}, {Key::key_q, -axes.up}};
        for (const auto& move : moves) {
            // The directions add up: opposite keys cancel, and two at right angles move about 1.41
            // times as fast.
            if (held(move.key)) s.position += move.direction * (dt * speed);
        }
    }
    if (m.mode == 0 && m.cadPuck != nullptr) {
        // Starts at zero, so a source that writes nothing causes no movement.
        float a[6] = {0, 0, 0, 0, 0, 0};
        m.cadPuck->getMotion(a);
        const Config::CadPuckSettings& puck = ws.cad_puck_settings;
        float k = 0.01f * puck.sensitivity, rho = 0.005f;
        if (puck.invert) k = -k, rho = -rho;
        // Elements 0, 1 and 2 move right, up and forward. The sensitivity scales just this
        // movement, not the turning below, while invert reverses both.
        s.position += axes.right * (dt * k * a[0]) + axes.forward * (dt * k * a[2]) + axes.up * (dt * k * a[1]);
        // The axes are already set for this frame, so turning by the puck shows from the next
        // update on.
        s.pitch = clamp_camera_pitch(s.pitch + dt * rho * a[3]);
        s.yaw = wrap_camera_yaw(s.yaw + dt * rho * a[4]);
    }

    // Written last, after all movement. In orbit mode the eye sits r behind the focus point, which
    // lies at height 0: focus (1, 2), r = 5 and both angles 0 put it at (1, 0, 7).
    if (m.mode == 0) m.setTranslation(s.position);
    else if (m.mode == 1) m.setTranslation(Vec3{s.focus_point.x, 0, s.focus_point.y} - axes.forward * s.r);
    m.setProjection(args);
}

void CameraFps::drawBackground(ImDrawContext&, Scene&, const DrawContext& context, const Mat4& viewProjection) {
    Impl& m = *impl_;
    if (m.engine == nullptr || !shows(m.engine->projectSettings().background_behaviour, m.mode)) return;
    CubemapBackground& background = m.engine->cubemapBackground();
    if (!background.valid() || !background.cubeMap().valid()) return;
    // The view may be drawn through another camera than this one, and the cube has to be centred
    // on the eye that is really used.
    const Camera* eye = context.camera != nullptr ? context.camera : this;
    const Mat4& t = eye->getTransform();
    // A cube around the eye, every line of sight meeting it once: no edge inside the view.
    SampleUniformDraws uniform;
    draw_cubemap_background(background, mat4_mul(viewProjection, mat4_translation(Vec3{t[12], t[13], t[14]})));
}

void CameraFps::drawOverlays(ImDrawContext&, Scene&, const DrawContext&, const Mat4& viewProjection) {
    Impl& m = *impl_;
    if (m.engine == nullptr) return;
    const Config::ProjectSettings& project = m.engine->projectSettings();
    const bool grid = shows(project.grid_behaviour, m.mode);
    // Orbit mode goes on without a grid, because the focus marker is still to be drawn.
    if (!grid && m.mode != 1) return;
    m.makeMeshes();
    // Blending for premultiplied alpha. It is switched off again at the end so that later draws,
    // such as the gizmo, do not inherit it.
    set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    if (grid && m.gridShader.valid()) {
        m.gridShader.setMat4("mvp", viewProjection);
        m.gridShader.setFloat("y_offset", project.grid_y);
        m.gridShader.setVec3("camera_pos", m.state.position);
        m.gridShader.setVec4("line_color", Vec4{0.02f, 0.02f, 0.02f, 0});
        m.fineGrid.draw(m.gridShader);
        m.gridShader.setVec4("line_color", Vec4{0.07f, 0.07f, 0.07f, 0});
        m.coarseGrid.draw(m.gridShader);
    }
    if (m.mode == 1 && m.focusShader.valid()) {
        const Mat4& t = getTransform();
        const Vec3 p{t[12], t[13], t[14]};
        const Vec3 g{m.state.focus_point.x, project.grid_y, m.state.focus_point.y};
        // Lifts the marker off the grid plane towards the eye, so the two do not flicker at equal
        // depth. The gap grows with distance, 0.015 at 10 metres, because depth gets coarser
        // there.
        const float e = 0.0015f * length(p - g);
        const Vec3 focus{g.x, project.grid_y > p.y ? project.grid_y - e : project.grid_y + e, g.z};
        m.focusShader.setMat4("mvp", viewProjection);
        m.focusShader.setVec4("line_color", Vec4{1, 1, 1, 0.5f});
        m.focusShader.setVec3("focus_pos", focus);
        m.focusMesh.draw(m.focusShader);
    }
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
}

int32_t CameraFps::getMode() const { return impl_->mode; }

void CameraFps::setMode(int32_t mode) {
    // Other values are ignored. Each mode keeps its own angles and field of view, so switching
    // back restores them; the matrices follow at the next update.
    if (mode == 0 || mode == 1) impl_->mode = mode;
}

Vec2 CameraFps::getModeAngles() const {
    const Config::CameraState& s = impl_->state;
    if (impl_->mode == 0) return {s.yaw, s.pitch};
    if (impl_->mode == 1) return {s.theta, s.phi};
    return {};
}

void CameraFps::setRotation(float yaw, float pitch) {
    Impl& m = *impl_;
    if (!std::isfinite(yaw) || !std::isfinite(pitch)) return;
    yaw = wrap_camera_yaw(yaw);
    pitch = clamp_camera_pitch(pitch);
    // The axes are written at once, so getTransform is right before the next update. In orbit mode
    // the eye moves to its new place around the focus point only then.
    if (m.mode == 0 || m.mode == 1) m.setAxes(camera_axes(yaw, pitch));
    else m.setAxes(CameraAxes{});
    if (m.mode == 0) m.state.yaw = yaw, m.state.pitch = pitch;
    if (m.mode == 1) m.state.theta = yaw, m.state.phi = pitch;
}

float CameraFps::getFov() const { return impl_->modeFov(); }

void CameraFps::setFov(float degrees) {
    if (!std::isfinite(degrees)) return;
    // Changes the state only; the projection is rebuilt by the next update.
    degrees = std::clamp(degrees, kMinSavedFov, kMaxSeparateFov);
    if (impl_->mode == 0) impl_->state.fov = degrees;
    if (impl_->mode == 1) impl_->state.orbit_fov = degrees;
}

Vec3 CameraFps::getPosition() const {
    const Config::CameraState& s = impl_->state;
    if (impl_->mode == 0) return s.position;
    // In orbit mode the position is the focus point, not the eye, to match what setPosition takes.
    if (impl_->mode == 1) return {s.focus_point.x, 0, s.focus_point.y};
    return {};
}

void CameraFps::setPosition(Vec3 position) {
    if (!is_finite(position)) return;
    impl_->setTranslation(position);
    if (impl_->mode == 0) impl_->state.position = position;
    // The height is dropped: setting (1, 5, 2) reads back as (1, 0, 2). The translation written
    // above holds only until the next update puts the eye back at its distance.
    if (impl_->mode == 1) impl_->state.focus_point = Vec2{position.x, position.z};
}

Config::CameraState CameraFps::getCameraState() const { return impl_->state; }

// The mode stays as it is, and the matrices change at the next update.
void CameraFps::setCameraState(const Config::CameraState& state) { impl_->state = sanitized(state); }

void CameraFps::storeCameraState() {
    Config::ProjectSettings* p = impl_->project();
    if (p == nullptr) return;
    // Changes the project settings in memory, together with the mode below. resetView reads both
    // back.
    p->default_camera_state.state = impl_->state;
    if (impl_->mode == 0) p->default_camera_state.startupCamera = Config::StartupCameraType::fps;
    if (impl_->mode == 1) p->default_camera_state.startupCamera = Config::StartupCameraType::orbit;
}

void CameraFps::applyView(int32_t index) {
    Impl& m = *impl_;
    // The number of views follows the touch layout of the last update, so an index from an earlier
    // layout may be out of range; it is then ignored.
    if (index < 0 || static_cast<size_t>(index) >= m.views.size()) return;
    const Impl::View& v = m.views[static_cast<size_t>(index)];
    m.state.yaw = v.yaw;
    m.state.pitch = v.pitch;
    m.state.fov = v.fov;
    m.setAxes(camera_axes(v.yaw, v.pitch));
    // The view's angles go into state too, but the stored position is kept: only the transform is
    // moved to the origin, until the next update.
    m.setTranslation(Vec3{});
}

void CameraFps::setCadPuck(const CadPuckMotionSource* cadPuck) { impl_->cadPuck = cadPuck; }

void CameraFps::drawGui() {
    Impl& m = *impl_;
    if (m.engine == nullptr) return;
    Config::CameraState& s = m.state;
    Config::MirnSettingsWindow& ws = m.engine->settings().window;
    Config::ProjectSettings& project = m.engine->projectSettings();
    const bool separate = separate_projections(ws);
    // Points at the same value that scrolling changes in update, so the panel and the wheel never
    // edit different angles in mode 0.
    float* fov = m.mode == 0 ? &s.fov : &s.orbit_fov;
    if (separate && ws.per_monitor_projection_layout == Config::SeparateProjectionLayout::horizontal) {
        fov = &ws.separate_projection_horizontal_fov_deg;
    } else if (separate && ws.per_monitor_projection_layout == Config::SeparateProjectionLayout::vertical) {
        fov = &ws.separate_projection_vertical_fov_deg;
    }
    MirnDragFloat("Field of View", fov, 0.01f, kMinFov, separate ? kMaxSeparateFov : kMaxFov, "%.1f °");
    if (m.mode == 0) {
        MirnDragVec3("Position", &s.position, 0.001f, 0.0f, 0.0f, "%.2f m");
        tooltip_if_last_item_hovered("With left mouse button pressed down, use W,A,S,D,Q,E to navigate in the scene");
    } else {
        MirnDragVec2("Orbit Point", &s.focus_point, 0.001f, 0.0f, 0.0f, "%.2f m");
        MirnDragFloat("Distance", &s.r, 0.01f, kMinDistance, kMaxDistance, "%.1f m");
    }
    float& a = m.mode == 0 ? s.yaw : s.theta;
    float& b = m.mode == 0 ? s.pitch : s.phi;
    float degrees[2] = {rad_to_deg(a), rad_to_deg(b)};
    // Written back only after an edit, so converting to degrees and back does not slowly shift the
    // angles.
    if (MirnDragFloat2("Rotation", degrees, 0.01f, 0.0f, 0.0f, "%.1f°")) {
        a = wrap_camera_yaw(deg_to_rad(degrees[0]));
        b = clamp_camera_pitch(deg_to_rad(degrees[1]));
    }
    if (m.mode == 0) MirnDragFloat("Camera Speed", &s.camera_speed, 0.01f, 0.1f, 1000.0f, "%.1f ");
    checkbox("Per Scene Views", &project.per_scene_camera_states);

    const std::string reset =
        "Reset View To Project Default (" + shortcut_to_text(m.engine->settings().shortcut_settings.reset_view) + ")";
    // Raises the event that update looks for instead of resetting here, so the reset happens at
    // its proper place before the input is handled.
    if (ImGui::Button(reset.c_str())) m.engine->raiseSceneEvent(kSceneEventResetViewId);
    if (ImGui::Button("Set View As Project Default")) storeCameraState();
    // A closed node must not be popped, hence the return before the TreePop at the end.
    if (!ImGui::TreeNode("Saved FPS Camera States")) return;
    if (ImGui::Button("Save Current State")) {
        Config::SavedCameraState saved;
        saved.position = s.position;
        saved.yaw = s.yaw;
        saved.pitch = s.pitch;
        saved.fov = s.fov;
        saved.camera_speed = s.camera_speed;
        saved.override_for_scene = Uuid();
        project.saved_camera_states.push_back(saved);
    }
    auto& list = project.saved_camera_states;
    for (size_t i = 0; i < list.size(); ++i) {
        Config::SavedCameraState& saved = list[i];
        const int number = static_cast<int>(i) + 1;
        char label[128];
        // ImGui takes the identity from the part starting at ###, so a node stays open while its
        // displayed position changes.
        std::snprintf(label, sizeof label, "%i: [%.1f, %.1f, %.1f]###_saved_camera_state_%i", number,
                      static_cast<double>(saved.position.x), static_cast<double>(saved.position.y),
                      static_cast<double>(saved.position.z), number);
        if (!ImGui::TreeNode(label)) continue;
        if (ImGui::Button("Delete")) {
            // Erasing invalidates the reference saved and shifts the later entries, so the node is
            // popped and the loop left. The rest of the list is drawn again next frame.
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            ImGui::TreePop();
            break;
        }
        ImGui::SameLine();
        if (ImGui::Button("Restore")) copy_saved(saved, s);
        MirnDragVec3("Position", &saved.position, 0.0001f, 0.0f, 0.0f, "%.4f m");
        float yawPitch[2] = {rad_to_deg(saved.yaw), rad_to_deg(saved.pitch)};
        if (MirnDragFloat2("Yaw / Pitch", yawPitch, 0.01f, 0.0f, 0.0f, "%.1f°")) {
            // Stored as entered, without wrapping or clamping; copy_saved does both when the state
            // is used.
            saved.yaw = deg_to_rad(yawPitch[0]);
            saved.pitch = deg_to_rad(yawPitch[1]);
        }
        MirnDragFloat("Field of View", &saved.fov, 0.01f, kMinSavedFov, kMaxSeparateFov, "%.01f°");
        MirnDragFloat("Speed", &saved.camera_speed, 0.01f, kMinSpeed, kMaxSpeed, "%.01f");
        Uuid chosen = saved.override_for_scene;
        if (m.engine->entityRegister().drawSceneCombo("Override For Scene", chosen) &&
            chosen != saved.override_for_scene) {
            // At most one saved state overrides a scene.
            if (!chosen.isNil()) {
                for (Config::SavedCameraState& other : list) {
                    if (other.override_for_scene == chosen) other.override_for_scene = Uuid();
                }
            }
            // Assigned after the loop, which would otherwise clear this entry as well.
            saved.override_for_scene = chosen;
        }
        tooltip_if_last_item_hovered("Use this saved camera state as the default camera state for the selected scene");
        ImGui::TreePop();
    }
    ImGui::TreePop();
}

}  // namespace Mirn
