/*
 * Gives an entity the orientation of the headset's front camera, or the matrix from CameraRequests
 * when that is switched off or unavailable. On each update doUpdate keeps the camera request in
 * step with the setting and the current device, then writes the world matrix. The request stays in
 * Impl between updates, and followedHmdCamera tells which source the latest one used.
 */
#include "entity/follow_hmd/follow_hmd.h"

#include <cmath>

#include "engine/engine.h"
#include "generated_settings/entity_settings.h"
#include "gui/imgui_user.h"
#include "math/vec_ops.h"
#include "scene/camera_requests.h"
#include "scene/open_vr_front_camera.h"

namespace Mirn {

struct FollowHmd::Impl {
    Engine* engine = nullptr;
    // Held while following the front camera, against the device it was made from.
    std::unique_ptr<OpenVrFrontFacingCameraRequest> request;
    // Not owned; it is only compared with the current device to see whether the request belongs to
    // it.
    OpenVrFrontFacingCameraRequestApi* requestDevice = nullptr;
    bool followedHmd = false;
};

// Extracts a pure orientation: each column is scaled to length 1 and the translation stays zero,
// so a column 0, 0, 2 becomes 0, 0, 1. On failure `out` is not written.
bool pose_orientation(const Mat4& pose, Mat4* out) {
    Mat4 r = mat4_identity();
    for (int c = 0; c < 3; ++c) {
        const Vec3 column{pose.at(0, c), pose.at(1, c), pose.at(2, c)};
        const float len = length(column);
        // A zero column cannot be normalised, and large finite components can still give an
        // infinite length, so the length is tested as well.
        if (!is_finite(column) || !(len > 0.0f) || !std::isfinite(len)) return false;
        for (int row = 0; row < 3; ++row) r.at(row, c) = pose.at(row, c) / len;
    }
    *out = r;
    return true;
}

std::unique_ptr<Entity> FollowHmd::create(Engine* engine, Config::EntitySettings* settings) {
    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    return std::make_unique<FollowHmd>(engine, settings, std::move(impl));
}

FollowHmd::FollowHmd(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl)
    : Entity(engine, settings), impl_(std::move(impl)) {}

FollowHmd::~FollowHmd() = default;

const char* FollowHmd::getTypeName() const { return "Follow HMD"; }
const char* FollowHmd::getIcon() const { return "\xEF\x81\xAE"; }  // U+F06E

void FollowHmd::doUpdate(UpdateContext*, Mat4* world) {
    Impl& m = *impl_;
    // Cleared first so that every early return and the fallback report false.
    m.followedHmd = false;
    if (m.engine == nullptr || !*m.engine) return;
    CameraRequests& requests = m.engine->cameraRequests();
    if (!requests) return;
    const Config::EntitySettings* s = getSettings();
    OpenVrFrontFacingCameraRequestApi* device =
        s != nullptr && s->typeData.follow_hmd().follow_hmd_camera ? requests.getHmdDevice() : nullptr;
    // A camera re-created with its headset may come back at the same address: an expired
    // request is renewed as well.
    if (device != m.requestDevice || (m.request && !m.request->cameraAlive())) {
        // The old request is released before a new one is made. Switching the option off also
        // comes through here, with a null device, and so ends the request.
        m.request.reset();
        m.requestDevice = device;
        if (device != nullptr) m.request = device->createRequest();
    }
    if (device != nullptr) {
        const OpenVrCameraPose pose = device->getPose();
        // A pose with another status or an unusable matrix falls through to the camera matrix
        // below, while the request stays held for the next update.
        if (pose.status == 0 && pose_orientation(pose.pose, world)) {
            m.followedHmd = true;
            return;
        }
    }
    *world = requests.getCameraMatrix();
}

void FollowHmd::doDraw(DrawContext*, const Mat4&, const Mat4&) {}

void FollowHmd::doDrawGuiProperties(GuiParameters*) {
    Config::EntitySettings* s = getSettings();
    if (s == nullptr) return;
    // Writes straight into the settings; the next doUpdate creates or drops the camera request
    // accordingly.
    checkbox("Sync to HMD Camera", &s->typeData.follow_hmd().follow_hmd_camera);
    if (impl_->engine != nullptr && *impl_->engine) {
        MirnHelpMarker(impl_->engine->widgetServices(), "scenes.md#external-scenes-scene-mirrors-and-follow-hmd-groups",
                       "Sync the transform to the front facing HMD camera (SteamVR / Valve Index only)");
    }
}

bool FollowHmd::followedHmdCamera() const { return impl_->followedHmd; }

}  // namespace Mirn
