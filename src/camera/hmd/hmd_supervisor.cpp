/*
 * Owns at most one camera and remembers the expected runtime separately from it. open() fixes that
 * kind, and update() reads it to rebuild a camera that is gone, so the kind has to outlive the
 * camera. While there is no camera, the request, pointer and draw methods return without effect.
 * The retry timer is shared by the OpenVR and OpenXR rules, and Oculus does not consult it.
 */
#include "camera/hmd/hmd_supervisor.h"

#include "camera/camera.h"
#include "camera/hmd/camera_oculus.h"
#include "camera/hmd/camera_openvr.h"
#include "camera/hmd/camera_openxr.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "scene/camera_requests.h"
#include "scene/scene_manager.h"
#include "services/fault_handler.h"
#include "utils/log.h"

namespace Mirn {

namespace {

const char* runtime_name(HmdKind kind) {
    switch (kind) {
        case HmdKind::oculus: return "Oculus";
        case HmdKind::openVr: return "OpenVR";
        case HmdKind::openXr: return "OpenXR";
        default: return "no";
    }
}

void raise_fault(Engine& engine, int32_t id) {
    if (engine.faultHandler()) engine.faultHandler().raise(id);
}

}  // namespace

HmdSupervisor::Factories HmdSupervisor::runtimeFactories() {
    return Factories{[](Engine* e) { return CameraOculus::create(e); }, [](Engine* e) { return CameraOpenVr::create(e); },
                     [](Engine* e) { return CameraOpenXr::create(e); }};
}

HmdSupervisor::HmdSupervisor(Engine& engine, Factories factories, double retrySeconds)
    : engine_(engine), factories_(std::move(factories)), retrySeconds_(retrySeconds) {}

HmdSupervisor::~HmdSupervisor() = default;

// Null means there is no camera at all, since create() turns away cameras without the CameraHmd
// face.
CameraHmd* HmdSupervisor::hmd() const { return dynamic_cast<CameraHmd*>(camera_.get()); }

std::unique_ptr<Camera> HmdSupervisor::create(HmdKind kind) {
    const Factory* factory = nullptr;
    switch (kind) {
        case HmdKind::oculus: factory = &factories_.oculus; break;
        case HmdKind::openVr: factory = &factories_.openVr; break;
        case HmdKind::openXr: factory = &factories_.openXr; break;
        default: return nullptr;
    }
    // Calling an empty std::function throws, so a kind without a factory counts as one that failed
    // to open.
    if (!*factory) return nullptr;
    std::unique_ptr<Camera> camera = (*factory)(&engine_);
    // Every HMD camera carries both faces; anything else is no headset.
    if (camera && dynamic_cast<CameraHmd*>(camera.get()) == nullptr) return nullptr;
    return camera;
}

void HmdSupervisor::open() {
    // Restarted even if nothing opens below, so the first retry of a failed start comes a full
    // interval later.
    retryTimer_.reset();
    const Config::MirnSettingsWindow& ws = engine_.settings().window;
    // The kind stays none on this path, so update() will not try to create a headset later.
    if (ws.use_3d) return;
    const Config::HmdSelection selection = ws.hmd_selection;
    const struct {
        Config::HmdSelection selection;
        HmdKind kind;
    } order[] = {{Config::HmdSelection::oculus, HmdKind::oculus},
                 {Config::HmdSelection::open_vr, HmdKind::openVr},
                 {Config::HmdSelection::open_xr, HmdKind::openXr}};
    for (const auto& entry : order) {
        if (camera_) break;
        // With "any", the first success ends the search: if Oculus fails and OpenVR opens, the
        // kind is openVr and OpenXR is not tried. If all three fail, nothing is logged and the
        // kind stays none, whatever force_hmd_active says.
        if (selection != Config::HmdSelection::any && selection != entry.selection) continue;
        camera_ = create(entry.kind);
        if (camera_) {
            kind_ = entry.kind;
        } else if (selection == entry.selection) {
            MIRN_LOG_ERROR("Could not open %s HMD", runtime_name(entry.kind));
            if (ws.force_hmd_active) kind_ = entry.kind;
        }
    }
}

void HmdSupervisor::update(const CameraUpdateArgs& args) {
    // Runs before the health checks so that they judge the state this update leaves behind.
    if (camera_) camera_->update(args);
    switch (kind_) {
        case HmdKind::oculus: {
            CameraHmd* h = hmd();
            if (h == nullptr || h->isLost()) {
                // Assigning alone would build the new camera while the old one still exists; the
                // reset makes sure the old one is destroyed first.
                camera_.reset();
                camera_ = create(HmdKind::oculus);
            }
            break;
        }
        case HmdKind::openVr: {
            if (CameraHmd* h = hmd(); h != nullptr && h->isExitRequested()) {
                // The lookups below then find no camera and a timer near zero, so this same frame
                // raises the fault but does not reopen the headset.
                camera_.reset();
                retryTimer_.reset();
            }
            // Looked up again because the pointer tested above dangles once the camera has been
            // reset.
            CameraHmd* h = hmd();
            // This flag and degraded are copied out before the block below can delete the camera
            // that h and vr point to.
            const bool absent = h == nullptr;
            const CameraOpenVr* vr = dynamic_cast<const CameraOpenVr*>(camera_.get());
            const bool degraded = vr != nullptr && vr->isDegraded();
            // The timer runs from the last attempt, exit request or open(), not from the moment of
            // loss. With a 10 s interval, a camera lost after 60 s is replaced in that frame, and
            // one lost after 3 s waits about 7 s more.
            if ((absent || h->isLost()) && retryTimer_.elapsed() > retrySeconds_) {
                camera_.reset();
                camera_ = create(HmdKind::openVr);
                // Restarted whether or not the attempt succeeded, which keeps failing attempts an
                // interval apart.
                retryTimer_.reset();
            }
            // Decided on what the check found, also when the camera was replaced just now.
            if (absent || degraded) raise_fault(engine_, kFaultHmdMissing);
            break;
        }
        case HmdKind::openXr: {
            if (CameraHmd* h = hmd(); h != nullptr && h->isExitRequested()) {
                MIRN_LOG_INFO("OpenXR runtime asked to leave: headset closed");
                camera_.reset();
                retryTimer_.reset();
            }
            CameraHmd* h = hmd();
            if (h == nullptr || h->isLost()) {
                // Raised before the retry, so a frame whose retry succeeds still reports the
                // fault.
                raise_fault(engine_, kFaultHmdMissing);
                if (retryTimer_.elapsed() > retrySeconds_) {
                    camera_.reset();
                    camera_ = create(HmdKind::openXr);
                    retryTimer_.reset();
                }
            }
            break;
        }
        default: break;
    }
}

void HmdSupervisor::applyRequestsAndWait() {
    if (!camera_) return;
    if (CameraRequests& requests = engine_.cameraRequests()) requests.apply(hmd());
    if (auto* xr = dynamic_cast<CameraOpenXr*>(camera_.get())) xr->waitFrame();
}

void HmdSupervisor::overridePointer(PointerButtons& buttons, Ray& ray) {
    if (!camera_) return;
    const PointerButtons own = camera_->getPointerButtons();
    if (own.b[0] == 0 && own.b[1] == 0) return;
    // The headset's buttons replace the desktop's as a whole, with no merging; when both flags are
    // zero the caller's values stay untouched.
    buttons = own;
    ray = camera_->getForwardRay();
}

void HmdSupervisor::draw(Scene* scene, Vec4 clearColour) {
    if (!camera_) return;
    if (scene == nullptr || !engine_.sceneManager()) {
        if (auto* xr = dynamic_cast<CameraOpenXr*>(camera_.get())) xr->submitEmptyFrame();
        return;
    }
    camera_->drawToScreen(engine_.sceneManager().getImDrawContext(), *scene, clearColour);
}

// The kind is kept, so update() must not be called after this: with Oculus expected, it would open
// a new camera at once.
void HmdSupervisor::close() { camera_.reset(); }

}  // namespace Mirn
