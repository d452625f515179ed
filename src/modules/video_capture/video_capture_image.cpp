#include "modules/video_capture/video_capture_image.h"

#include <mutex>
#include <shared_mutex>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/texture/texture_factory.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/rendered_transfer.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"

namespace Mirn {

struct VideoCaptureImage::Impl final : RenderedTransfer {
    explicit Impl(Engine* e) : RenderedTransfer("VideoCaptureImage::Impl::frameTimeHistory", "Image"), engine(e) {}

    // The factory answers at once with a 1 x 1 placeholder and later moves the decoded picture
    // into the same handle: the picture is there once the handle holds another GL texture than
    // the one it was handed out with, or when the cache answered with a decoded picture already.
    bool ready() const {
        if (!picture.valid() || picture.type() == TextureType::Invalid) return false;
        return picture.id() != placeholderId || !maybePlaceholder;
    }
    Texture texture(const ImageTransferSettings&, int32_t kind) override {
        std::shared_lock lock(mutex);
        return kind == 0 && ready() ? picture : Texture();
    }
    Vec2i currentSize() const override {
        std::shared_lock lock(mutex);
        return ready() ? picture.size() : Vec2i{0, 0};
    }
    bool hasUploaded() const override {
        std::shared_lock lock(mutex);
        return !loadedPath.empty() && ready();
    }
    float frameInterval(double now) const override { return MIRN_CAST(float, now - lastFrameTime()); }

    void load(const std::string& path) {
        const std::string resolved = path_resolve(path, engine->projectDirectory());
        Texture next = engine->textureFactory().instanceFromPath(resolved, TextureFilter::Mipmap, TextureWrap::ClampToEdge,
                                                                 TextureWrap::ClampToEdge, false);
        {
            std::unique_lock lock(mutex);
            picture = std::move(next);
            placeholderId = picture.valid() ? picture.id() : 0;
            // A cache hit may hand out a picture decoded long ago; only a 1 x 1 RGBA handle can
            // still be the placeholder.
            maybePlaceholder = picture.valid() && picture.width() == 1 && picture.height() == 1 &&
                               picture.format() == TextureFormat::RGBA;
        }
        loadedPath = path;
        const double now = time_now_s();
        setTimes(now, now);
        pushHistory(now);
    }

    Engine* engine = nullptr;
    mutable std::shared_mutex mutex;  // guards the texture against readers on other threads
    Texture picture;
    uint32_t placeholderId = 0;
    bool maybePlaceholder = false;
    std::string loadedPath;
    GuiOpenFile dialog;
    PickedPath picked;
};

std::unique_ptr<VideoCaptureImage> VideoCaptureImage::create(Engine* engine, const Config::PanoramaVideoStream& stream) {
    MIRN_ASSERT(engine != nullptr);
    return std::unique_ptr<VideoCaptureImage>(new VideoCaptureImage(stream, engine, std::make_unique<Impl>(engine)));
}

VideoCaptureImage::VideoCaptureImage(const Config::PanoramaVideoStream& stream, Engine* engine,
                                     std::unique_ptr<Impl> impl)
    : VideoCaptureBase(stream.id, stream.uuid, &engine->entityRegister(), nullptr), impl_(std::move(impl)) {}

VideoCaptureImage::~VideoCaptureImage() = default;

ImageTransferApi* VideoCaptureImage::imageTransfer(const Config::PanoramaVideoStream&) { return impl_.get(); }

void VideoCaptureImage::update(const UpdateContext&, Config::PanoramaVideoStream& stream) {
    const std::string& path = stream.typeData.video.capture.implData.image().image_path;
    // An emptied path keeps the picture shown last.
    if (!path.empty() && path != impl_->loadedPath) impl_->load(path);
    const Vec2i size = impl_->currentSize();
    stream.typeData.video.width = size.x;
    stream.typeData.video.height = size.y;
}

void VideoCaptureImage::drawStreamGui(Config::PanoramaVideoStream& stream) {
    std::string& path = stream.typeData.video.capture.implData.image().image_path;
    if (MirnSelectFile(impl_->engine->widgetServices(), "Open Image File", "png,jpg,jpeg,tga", impl_->dialog, impl_->picked)) {
        path = impl_->picked.relativePath.empty() ? impl_->picked.path : impl_->picked.relativePath;
        impl_->load(path);
    }
    if (!path.empty()) MirnTextWithTooltip("%s", path.c_str());
}

const std::string& VideoCaptureImage::loadedPath() const { return impl_->loadedPath; }

}  // namespace Mirn
