/*
 * Shows a headset camera by wrapping the GL texture of its latest frame, with no pixel copy.
 * create asks for the camera once and keeps the request in Impl, which is also the image transfer
 * that the base class goes without. Each update swaps the current texture for a new wrapper or for
 * a blank one, and readers get it through the transfer's methods.
 */
#include "modules/video_capture/video_capture_open_vr.h"

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/rendered_transfer.h"
#include "scene/camera_requests.h"
#include "scene/open_vr_front_camera.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

// Stands in whenever there is no camera picture, so the transfer has a 1 x 1 texture to hand out
// instead of an empty handle.
Texture blank_texture() {
    return Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                           TextureWrap::ClampToEdge);
}

}  // namespace

// Camera request and transfer in one object, so what update stores in current is what the
// transfer's readers see next.
struct VideoCaptureOpenVr::Impl final : RenderedTransfer {
    explicit Impl(Engine* e) : RenderedTransfer("VideoCaptureOpenVr::Impl::frameTimeHistory", "OpenVR"), engine(e) {
        current = blank_texture();
        // A fixed nominal rate: the headset layer does not say how often its camera delivers.
        setInterval(0.016f);
    }

    // There is a single RGBA picture, so kinds other than 0 get an empty texture.
    Texture texture(const ImageTransferSettings&, int32_t kind) override { return kind == 0 ? current : Texture(); }
    Vec2i currentSize() const override { return texture_size(current); }
    bool hasUploaded() const override { return current.valid(); }
    double lastFrameTime() const override { return const_cast<Impl*>(this)->newestHistoryTime(); }

    Engine* engine = nullptr;
    std::unique_ptr<OpenVrFrontFacingCameraRequest> request;  // null without a camera
    // Decided once in create and not changed by update: it stays true when the camera is lost
    // later.
    bool cameraFound = false;
    Texture current;
};

std::unique_ptr<VideoCaptureBase> VideoCaptureOpenVr::create(Engine* engine, const Config::PanoramaVideoStream& stream) {
    MIRN_ASSERT(engine != nullptr);
    auto impl = std::make_unique<Impl>(engine);
    // Both a missing device and a refused request leave cameraFound false; the capture is still
    // created and shows the blank texture.
    if (OpenVrFrontFacingCameraRequestApi* device = engine->cameraRequests().getHmdDevice()) {
        impl->request = device->createRequest();
        impl->cameraFound = impl->request != nullptr;
    }
    if (!impl->cameraFound) MIRN_LOG_WARN("No OpenVR camera found: stream %d shows nothing", stream.id);
    return std::unique_ptr<VideoCaptureBase>(new VideoCaptureOpenVr(stream, engine, std::move(impl)));
}

VideoCaptureOpenVr::VideoCaptureOpenVr(const Config::PanoramaVideoStream& stream, Engine* engine,
                                       std::unique_ptr<Impl> impl)
    : VideoCaptureBase(stream.id, stream.uuid, &engine->entityRegister(), nullptr), impl_(std::move(impl)) {}

// The request lowers the camera's count, or does nothing when the camera is gone (headset lost
// or switched off).
VideoCaptureOpenVr::~VideoCaptureOpenVr() { impl_->request.reset(); }

// Must be overridden because the base class was given a null transfer. The pointer is valid as
// long as this capture.
ImageTransferApi* VideoCaptureOpenVr::imageTransfer(const Config::PanoramaVideoStream&) { return impl_.get(); }

void VideoCaptureOpenVr::update(const UpdateContext&, Config::PanoramaVideoStream& stream) {
    Impl& impl = *impl_;
    // A request that outlived its camera gets no frames (status 1).
    const OpenVrCameraFrame frame = impl.request ? impl.request->getFrame() : OpenVrCameraFrame{};
    // One unusable value is enough to fall back to blank, so an old camera picture does not
    // linger. The return also skips setTimes, and no frame time is recorded.
    if (frame.status != 0 || frame.glTexture == 0 || frame.width < 1 || frame.height < 1) {
        impl.current = blank_texture();
        return;
    }
    // A handle around the camera's own GL name: dropping it never deletes the camera's texture.
    impl.current = Texture::fromExisting({frame.width, frame.height}, frame.glTexture, TextureType::Tex2d,
                                         TextureFormat::RGBA, TextureFilter::Linear);
    const bool mono = stream.typeData.video.capture.implData.open_vr().monochrome;
    // Monochrome reads alpha into all three colours: a texel of (200, 100, 50, 180) shows as (200,
    // 100, 50) in colour and as (180, 180, 180) in monochrome. The output alpha is fixed at one,
    // so the alpha channel never makes the picture transparent. Set on each new wrapper, so a
    // changed setting shows at the next update that has a frame.
    const Swizzle colour[3] = {mono ? Swizzle::Alpha : Swizzle::Red, mono ? Swizzle::Alpha : Swizzle::Green,
                               mono ? Swizzle::Alpha : Swizzle::Blue};
    impl.current.setSwizzle(colour[0], colour[1], colour[2], Swizzle::One);
    const double now = time_now_s();
    // Runs for each update that gets a usable frame, without checking whether the camera's picture
    // is a new one.
    impl.setTimes(impl.lastFrameTime(), now);
}

// The checkbox writes straight to the stream's settings and is offered without a camera too.
void VideoCaptureOpenVr::drawStreamGui(Config::PanoramaVideoStream& stream) {
    if (!impl_->cameraFound) ImGui::TextColored(ImVec4(1.0f, 0.0f, 0.0f, 1.0f), "No OpenVR camera found!");
    checkbox("Monochrome", &stream.typeData.video.capture.implData.open_vr().monochrome);
}

bool VideoCaptureOpenVr::cameraFound() const { return impl_->cameraFound; }

}  // namespace Mirn
