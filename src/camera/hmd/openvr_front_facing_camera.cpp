/*
 * Runs the camera stream as a state machine whose state is the stream handle, zero meaning off.
 * Requests only change a counter in the shared Impl; the next update() compares it with the handle
 * and starts, stops or advances the stream. Each advance returns the texture on loan before it
 * fetches another, so at most one is held at a time. Consumers read the fields the last advance
 * wrote, and a failure leaves a text that the GUI shows while the stream is off.
 */
#include "camera/hmd/openvr_front_facing_camera.h"

#include <cstdio>

#include <imgui.h>

#include "engine/engine.h"
#include "math/mat4.h"
#include "scene/camera_requests.h"
#include "scene/open_vr_front_camera.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"
#include "utils/timer.h"

namespace Mirn {

static_assert(sizeof(OpenVrCameraFrameHeader) == 112, "the runtime's frame header");

// Must be owned by a shared_ptr, as create() arranges, because createRequest() calls
// shared_from_this() to give each request a weak reference.
struct OpenVrFrontFacingCamera::Impl final : OpenVrFrontFacingCameraRequestApi,
                                             OpenVrFrontFacingCameraInternalApi,
                                             std::enable_shared_from_this<OpenVrFrontFacingCamera::Impl> {
    Engine* engine = nullptr;
    OpenVrTrackedCameraApi* api = nullptr;
    double retrySeconds = 2.0;
    uint64_t stream = 0;
    uint32_t frameTexture = 0;
    int32_t width = 0, height = 0;
    Mat4 pose;
    Timer retryTimer;
    int32_t requestCount = 0;
    std::string errorText;
    // Set once update() has passed this object to the engine; the destructor then knows there may
    // be a raw pointer to withdraw.
    bool registered = false;

    std::unique_ptr<OpenVrFrontFacingCameraRequest> createRequest() override {
        return std::make_unique<OpenVrFrontFacingCameraRequest>(
            std::weak_ptr<OpenVrFrontFacingCameraInternalApi>(shared_from_this()));
    }
    OpenVrCameraPose getPose() override {
        if (stream == 0) return OpenVrCameraPose{};
        return OpenVrCameraPose{0, pose};
    }
    // Nothing starts or stops here: a request added and removed between two updates never touches
    // the runtime.
    void addRequest() override { ++requestCount; }
    void removeRequest() override { --requestCount; }
    OpenVrCameraFrame getFrame() override {
        if (stream == 0) return OpenVrCameraFrame{};
        return OpenVrCameraFrame{0, frameTexture, width, height, pose};
    }

    void acquireStream();
    void stopStream();
    void nextFrame(const Mat4& navigation);
};

// Every failure stores its reason and returns with `stream` still zero, which is what makes
// update() try again later. The handle is stored only after all checks pass.
void OpenVrFrontFacingCamera::Impl::acquireStream() {
    if (api == nullptr) {
        errorText = "OpenVR camera API not available - SteamVR version too old?";
        return;
    }
    bool has = false;
    if (api->hasCamera(&has) != 0) {
        errorText = "Error getting camera availability from OpenVR";
        return;
    }
    if (!has) {
        errorText = "No OpenVR camera available";
        return;
    }
    uint32_t w = 0, h = 0, bytes = 0;
    if (const int32_t e = api->frameSize(&w, &h, &bytes); e != 0) {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "Failed to get OpenVR camera image size (error %d). Is the camera enabled in the SteamVR "
                      "settings menu?",
                      e);
        errorText = text;
        return;
    }
    if (w == 0 || h == 0 || bytes == 0) {
        errorText = "OpenVR camera image error: illegal parameters returned (width: " + std::to_string(w) +
                    ", height: " + std::to_string(h) + ", bufferSize: " + std::to_string(bytes);
        return;
    }
    uint64_t handle = 0;
    if (const int32_t e = api->acquireStreamingService(&handle); e != 0) {
        errorText = "Failed to acquire OpenVR camera image streaming service (" + std::to_string(e) + ")";
        return;
    }
    // Zero marks "off" throughout this class, so a zero handle reported as success has to become
    // an error.
    if (handle == 0) {
        errorText = "Failed to acquire OpenVR camera image streaming service (got illegal handle)";
        return;
    }
    stream = handle;
}

void OpenVrFrontFacingCamera::Impl::stopStream() {
    // The texture goes back first because its release still needs the live stream handle; the
    // handle is cleared last for the same reason.
    if (api != nullptr && frameTexture != 0) api->releaseStreamTextureGl(stream, frameTexture);
    frameTexture = 0;
    if (api != nullptr) api->releaseStreamingService(stream);
    stream = 0;
}

void OpenVrFrontFacingCamera::Impl::nextFrame(const Mat4& navigation) {
    // On the first frame after an acquisition there is no texture to return and the call is
    // skipped. `api` needs no null check, since a nonzero stream can only have come through it. If
    // the release fails the stream is given up, and update() acquires a new one while requests
    // remain.
    if (frameTexture != 0 && api->releaseStreamTextureGl(stream, frameTexture) != 0) {
        errorText = "Failed to release OpenVR front facing camera texture";
        api->releaseStreamingService(stream);
        stream = 0;
        frameTexture = 0;
        return;
    }
    frameTexture = 0;
    OpenVrCameraFrameHeader header;
    if (api->getStreamTextureGl(stream, &frameTexture, &header) != 0) {
        errorText = "Failed to get OpenVR front facing camera texture";
        stream = 0;
        frameTexture = 0;
        return;
    }
    // The right factor applies first: device to tracking space, then tracking space to world
    // through the inverse of navigation. If navigation shifts x by +1 and the device is at
    // tracking x = 3, the frame's pose is at world x = 2.
    pose = mat4_mul(mat4_inverse(navigation), openvr_matrix(header.trackedDevicePose.deviceToAbsoluteTracking));
    width = MIRN_CAST(int32_t, header.width);
    height = MIRN_CAST(int32_t, header.height);
}

std::unique_ptr<OpenVrFrontFacingCamera> OpenVrFrontFacingCamera::create(Engine* engine, OpenVrTrackedCameraApi* api,
                                                                         double retrySeconds) {
    auto impl = std::make_shared<Impl>();
    impl->engine = engine;
    impl->api = api;
    impl->retrySeconds = retrySeconds;
    // std::make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<OpenVrFrontFacingCamera>(new OpenVrFrontFacingCamera(std::move(impl)));
}

OpenVrFrontFacingCamera::OpenVrFrontFacingCamera(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

OpenVrFrontFacingCamera::~OpenVrFrontFacingCamera() {
    Impl& m = *impl_;
    // Clears the engine's pointer only if it still refers to this object; a camera created since
    // may have registered itself, and that registration must survive.
    if (m.registered && m.engine != nullptr && m.engine->cameraRequests() &&
        m.engine->cameraRequests().getHmdDevice() == &m) {
        m.engine->cameraRequests().setHmdDevice(nullptr);
    }
    if (m.stream != 0) m.stopStream();
    // Requests still held now see an expired camera.
    impl_.reset();
}

void OpenVrFrontFacingCamera::update(const Mat4& navigation) {
    Impl& m = *impl_;
    // A negative count would mean a request was removed more often than it was added.
    MIRN_ASSERT(m.requestCount >= 0);
    if (m.engine != nullptr && m.engine->cameraRequests()) {
        m.engine->cameraRequests().setHmdDevice(&m);
        m.registered = true;
    }
    // The timer measures from the last attempt, successful or not. With 2.0 seconds, a failure is
    // followed by another attempt in the first update after more than 2 seconds, while a stream
    // that ran for 10 seconds and was stopped can restart at once.
    if (m.requestCount >= 1 && m.stream == 0 && m.retryTimer.elapsed() > m.retrySeconds) {
        m.retryTimer.reset();
        m.acquireStream();
    }
    // Stopping comes before the frame step so that no texture is fetched for nobody; a stream
    // acquired just above gets its first frame in this same update.
    if (m.requestCount == 0 && m.stream != 0) m.stopStream();
    if (m.stream != 0) m.nextFrame(navigation);
}

// Draws nothing while the stream is off and unrequested. Before the first attempt the error
// message is still empty.
void OpenVrFrontFacingCamera::drawGui() {
    const Impl& m = *impl_;
    if (m.stream != 0) {
        ImGui::TextColored(ImVec4(0.078f, 0.745f, 0.078f, 1.0f), "Front-facing camera on");
    } else if (m.requestCount >= 1) {
        const ImVec4 red(1.0f, 0.196f, 0.196f, 1.0f);
        ImGui::TextColored(red, "Front-facing camera off");
        ImGui::TextColored(red, "Error message: %s", m.errorText.c_str());
        ImGui::TextUnformatted("Is the camera enabled in SteamVR?");
    }
}

int32_t OpenVrFrontFacingCamera::requestCount() const { return impl_->requestCount; }
bool OpenVrFrontFacingCamera::streaming() const { return impl_->stream != 0; }
const std::string& OpenVrFrontFacingCamera::errorText() const { return impl_->errorText; }

}  // namespace Mirn
