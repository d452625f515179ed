/*
 * Presents textures that the program renders itself as if they were captured. One source asks a
 * HasDownloader for its texture at each request; the other keeps the last texture given to
 * setTexture. Both pass no transfer to the base class and return their own Impl from
 * imageTransfer. The first needs setTextureSource before a texture is requested and stamps its
 * times in update, while the second stamps them when a new picture arrives.
 */
#include "modules/video_capture/video_capture_virtual_camera.h"

#include "engine/engine.h"
#include "entity/entity_mixins.h"
#include "graphics/texture/texture.h"
#include "modules/video_capture/rendered_transfer.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"
#include "utils/timer.h"

namespace Mirn {

struct VideoCaptureVirtualCamera::Impl final : RenderedTransfer {
    Impl(Engine* e, bool persistence)
        : RenderedTransfer("VideoCaptureVirtualCamera::Impl::frameTimeHistory",
                           persistence ? "Persistence Map" : "Virtual Camera"),
          engine(e) {}

    Texture texture(const ImageTransferSettings&, int32_t kind) override {
        MIRN_ASSERT(source != nullptr);  // the entity sets it when it creates the capture
        // Consumers ask by number; numbers no kind names give an empty texture.
        return source->getDownloadTexture(static_cast<DownloadTextureKind>(kind));
    }
    Vec2i currentSize() const override {
        // Unlike the texture, the size may be asked for before a source is set; it is then 0 x 0.
        return source != nullptr ? texture_size(source->getDownloadTexture(DownloadTextureKind::picture)) : Vec2i{0, 0};
    }

    Engine* engine = nullptr;
    // Borrowed, not owned: it has to stay alive for as long as textures or sizes are requested
    // through it.
    HasDownloader* source = nullptr;
};

VideoCaptureVirtualCamera::VideoCaptureVirtualCamera(Engine* engine, const Uuid& captureId, bool persistenceMap)
    : VideoCaptureBase(0, captureId, &engine->entityRegister(), nullptr),
      impl_(std::make_unique<Impl>(engine, persistenceMap)) {}

VideoCaptureVirtualCamera::~VideoCaptureVirtualCamera() = default;

void VideoCaptureVirtualCamera::setTextureSource(HasDownloader* source) { impl_->source = source; }

ImageTransferApi* VideoCaptureVirtualCamera::imageTransfer(const Config::PanoramaVideoStream&) { return impl_.get(); }

void VideoCaptureVirtualCamera::update(const UpdateContext&, Config::PanoramaVideoStream&) {
    const double now = time_now_s();
    // The times move on with every update, whether or not the source has drawn something new.
    impl_->setTimes(now, now);
}

struct VideoCaptureVideoComposition::Impl final : RenderedTransfer {
    explicit Impl(Engine* e)
        : RenderedTransfer("VideoCaptureVideoComposition::Impl::frameTimeHistory", "Virtual Camera"), engine(e) {
        // Gives consumers a valid texture before the first setTexture; hasUploaded stays false
        // until then.
        current = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Mipmap,
                                  TextureWrap::ClampToEdge);
    }

    Texture texture(const ImageTransferSettings&, int32_t kind) override { return kind == 0 ? picture() : Texture(); }
    Vec2i currentSize() const override { return texture_size(current); }
    bool hasUploaded() const override { return uploaded; }

    // A consumer takes the picture: its levels are rebuilt once per new picture, not per frame
    // (a 4K chain costs more than composing it).
    Texture picture() {
        if (levelsStale && current.valid() && current.filter() == TextureFilter::Mipmap) current.generateMipmaps();
        // Cleared even when nothing was rebuilt, as a texture with another filter needs no levels.
        // The next setTexture sets it again.
        levelsStale = false;
        return current;
    }

    Engine* engine = nullptr;
    Texture current;
    bool uploaded = false;
    bool levelsStale = false;  // level 0 changed since the mipmap levels were built
    Timer lap;
    float estimate = 0.0f;
};

VideoCaptureVideoComposition::VideoCaptureVideoComposition(Engine* engine, const Uuid& captureId)
    : VideoCaptureBase(0, captureId, &engine->entityRegister(), nullptr), impl_(std::make_unique<Impl>(engine)) {}

VideoCaptureVideoComposition::~VideoCaptureVideoComposition() = default;

// Takes over the handle and only marks the mipmap levels stale; the first consumer to ask for the
// picture pays for building them. A picture replaced before anyone asks costs no rebuild.
void VideoCaptureVideoComposition::setTexture(Texture texture) {
    Impl& impl = *impl_;
    impl.current = std::move(texture);
    impl.levelsStale = true;
    const double now = time_now_s();
    impl.pushHistory(now);
    impl.setTimes(now, now);
    impl.uploaded = true;
    const double lap = impl.lap.lap();
    // Averages the newest lap with the previous estimate, half each, to smooth out uneven frames.
    // From 0, steady laps of 0.04 give 0.02, 0.03, then 0.035.
    impl.estimate = 0.5f * MIRN_CAST(float, lap) + 0.5f * impl.estimate;
    impl.setInterval(impl.estimate);
}

// Goes through the Impl so that callers of this method also get up-to-date levels.
Texture VideoCaptureVideoComposition::picture() { return impl_->picture(); }

ImageTransferApi* VideoCaptureVideoComposition::imageTransfer(const Config::PanoramaVideoStream&) {
    return impl_.get();
}

}  // namespace Mirn
