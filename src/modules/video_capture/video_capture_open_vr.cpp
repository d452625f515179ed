#include "modules/video_capture/video_capture_open_vr.h"

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/open_vr_camera_api.h"
#include "modules/video_capture/rendered_transfer.h"
#include "scene/camera_requests.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

Texture blank_texture() {
    return Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                           TextureWrap::ClampToEdge);
}

}  // namespace

struct VideoCaptureOpenVr::Impl final : RenderedTransfer {
    explicit Impl(Engine* e) : RenderedTransfer("VideoCaptureOpenVr::Impl::frameTimeHistory", "OpenVR"), engine(e) {
        current = blank_texture();
        // A fixed nominal rate: the headset layer does not say how often its camera delivers.
        setInterval(0.016f);
    }

    Texture texture(const ImageTransferSettings&, int32_t kind) override { return kind == 0 ? current : Texture(); }
    Vec2i currentSize() const override { return texture_size(current); }
    bool hasUploaded() const override { return current.valid(); }
    double lastFrameTime() const override { return const_cast<Impl*>(this)->newestHistoryTime(); }

    Engine* engine = nullptr;
    OpenVrFrontFacingCameraInternalApi* camera = nullptr;  // the request, null without a camera
    bool cameraFound = false;
    Texture current;
};

std::unique_ptr<VideoCaptureBase> VideoCaptureOpenVr::create(Engine* engine, const Config::PanoramaVideoStream& stream) {
    MIRN_ASSERT(engine != nullptr);
    auto impl = std::make_unique<Impl>(engine);
    if (OpenVrFrontFacingCameraRequestApi* device = engine->cameraRequests().getHmdDevice()) {
        impl->camera = device->requestCamera();
        impl->cameraFound = impl->camera != nullptr;
    }
    if (!impl->cameraFound) MIRN_LOG_WARN("No OpenVR camera found: stream %d shows nothing", stream.id);
    return std::unique_ptr<VideoCaptureBase>(new VideoCaptureOpenVr(stream, engine, std::move(impl)));
}

VideoCaptureOpenVr::VideoCaptureOpenVr(const Config::PanoramaVideoStream& stream, Engine* engine,
                                       std::unique_ptr<Impl> impl)
    : VideoCaptureBase(stream.id, stream.uuid, &engine->entityRegister(), nullptr), impl_(std::move(impl)) {}

VideoCaptureOpenVr::~VideoCaptureOpenVr() {
    // The headset layer may be gone (headset switched off): then there is no count to lower.
    if (impl_->camera != nullptr && impl_->engine->cameraRequests().getHmdDevice() != nullptr) {
        impl_->camera->releaseRequest();
    }
    impl_->camera = nullptr;
}

ImageTransferApi* VideoCaptureOpenVr::imageTransfer(const Config::PanoramaVideoStream&) { return impl_.get(); }

void VideoCaptureOpenVr::update(const UpdateContext&, Config::PanoramaVideoStream& stream) {
    Impl& impl = *impl_;
    // A camera request outlives a headset layer that went away; its frames then stop.
    const bool layerPresent = impl.engine->cameraRequests().getHmdDevice() != nullptr;
    const OpenVrCameraFrame frame =
        impl.camera != nullptr && layerPresent ? impl.camera->latestFrame() : OpenVrCameraFrame{};
    if (frame.status != 0 || frame.glTexture == 0 || frame.width < 1 || frame.height < 1) {
        impl.current = blank_texture();
        return;
    }
    // A handle around the camera's own GL name: dropping it never deletes the camera's texture.
    impl.current = Texture::fromExisting({frame.width, frame.height}, frame.glTexture, TextureType::Tex2d,
                                         TextureFormat::RGBA, TextureFilter::Linear);
    const bool mono = stream.typeData.video.capture.implData.open_vr.monochrome;
    const Swizzle colour[3] = {mono ? Swizzle::Alpha : Swizzle::Red, mono ? Swizzle::Alpha : Swizzle::Green,
                               mono ? Swizzle::Alpha : Swizzle::Blue};
    impl.current.setSwizzle(colour[0], colour[1], colour[2], Swizzle::One);
    const double now = time_now_s();
    impl.setTimes(impl.lastFrameTime(), now);
}

void VideoCaptureOpenVr::drawStreamGui(Config::PanoramaVideoStream& stream) {
    if (!impl_->cameraFound) ImGui::TextColored(ImVec4(1.0f, 0.0f, 0.0f, 1.0f), "No OpenVR camera found!");
    checkbox("Monochrome", &stream.typeData.video.capture.implData.open_vr.monochrome);
}

bool VideoCaptureOpenVr::cameraFound() const { return impl_->cameraFound; }

}  // namespace Mirn
