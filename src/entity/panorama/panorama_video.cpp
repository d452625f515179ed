/*
 * Builds, updates and draws an entity's live video from its settings. build() drops unsupported
 * streams, then makes the renderer, the captures and the link between them, in that order;
 * reload() throws all that away and repeats it. In each update new frames are uploaded and given
 * to the renderer before the captures themselves are updated, and drawing collects the pictures
 * afresh. The working state sits in Impl, where a request counter links getDownloadedImage(),
 * which raises it, with doUpdate(), which reads frames back while it lasts.
 */
#include "entity/panorama/panorama_video.h"
#include "entity/panorama/panorama_video_impl.h"

#include <algorithm>

#include "common/display_names.h"
#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/panorama/equirectangular_video.h"
#include "entity/panorama/frame_extraction.h"
#include "entity/panorama/stream_picture.h"
#include "entity/panorama/video_cube.h"
#include "entity/panorama/video_renderer.h"
#include "entity/panorama/virtual_screen.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/texture_downloader/texture_downloader.h"
#include "math/color.h"
#include "modules/video_capture/clone_calibration.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_factory.h"
#include "scene/entity_register.h"
#include "sync/image_transfer_api.h"
#include "sync/transfer_services.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// The capture factory, unless a test put its own creator in.
std::unique_ptr<VideoCaptureBase> create_from_factory(Engine* engine, int32_t streamId, Entity* owner,
                                                      Config::PanoramaVideoSettings* settings) {
    if (settings == nullptr) return nullptr;
    // Sources upload their frames through GL buffers made at once: an engine without graphics
    // (no mesh or shader factory, so no GL context) gets no captures, as it gets no renderer.
    if (!engine_has_graphics(engine)) return nullptr;
    CaptureOwner captureOwner;
    captureOwner.entity = owner;
    // Sources that replace their transfer while running hand the renderer's frame cache to
    // every capture of the entity again.
    if (auto* video = dynamic_cast<PanoramaVideoApi*>(owner)) {
        // The callback keeps a plain pointer to the entity, which holds because the entity owns
        // its captures through impl_. An owner without PanoramaVideoApi leaves the callback empty.
        captureOwner.attachFrameCacheManagers = [video] { video->attachFrameCacheManagers(); };
    }
    return instance_video_capture(*engine, streamId, captureOwner, *settings);
}

VideoCaptureCreator& creator_slot() {
    static VideoCaptureCreator creator = create_from_factory;
    return creator;
}

using CaptureType = Config::PanoramaVideoStreamCaptureVideoType;

}  // namespace

void set_panorama_video_capture_creator(VideoCaptureCreator creator) {
    // The slot never holds an empty function. The creator is looked up for each capture, so a
    // change reaches captures made later and leaves existing ones as they are.
    creator_slot() = creator ? std::move(creator) : VideoCaptureCreator(create_from_factory);
}

const VideoCaptureCreator& panorama_video_capture_creator() { return creator_slot(); }

std::unique_ptr<Entity> PanoramaVideo::create(Engine* engine, Config::EntitySettings* settings) {
    auto video = std::make_unique<PanoramaVideo>(engine, settings);
    return video;
}

PanoramaVideo::PanoramaVideo(Engine* engine, Config::EntitySettings* settings) : Entity(engine, settings) { build(); }

// unique_ptr::reset() nulls impl_ before it deletes the old Impl, so a capture calling back into
// attachFrameCacheManagers() during the teardown finds no Impl and returns. The Entity base is
// still alive at that point.
PanoramaVideo::~PanoramaVideo() { impl_.reset(); }

void PanoramaVideo::reload() {
    // The old captures and renderer are gone before the new ones are made, so pointers obtained
    // earlier from getVideoCaptures(), getVideoRenderer() or getRawRecorder() dangle after a
    // reload.
    impl_.reset();
    build();
}

int32_t PanoramaVideo::captureCreationRequests() const { return creationRequests_; }

void PanoramaVideo::build() {
    impl_ = std::make_unique<Impl>();
    impl_->engine = getEngine();
    impl_->owner = this;
    // Made before the renderer, which is given the recorder's threaded interface, and before the
    // settings test, so an entity without settings still has an Impl and a recorder.
    impl_->rawRecorder = RawRecorder::create(getEngine(), RawRecorderTarget{});
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    if (pv == nullptr) return;

    // Standalone LLTP inputs are gone: remote streamer entities receive LLTP now.
    auto lltp = [](const Config::PanoramaVideoStream& s) {
        return s.type == Config::PanoramaVideoStreamType::video && s.typeData.video.capture.impl == CaptureType::lltp;
    };
    const auto removed = std::count_if(pv->streams.begin(), pv->streams.end(), lltp);
    for (int64_t i = 0; i < removed; ++i) {
        MIRN_LOG_ERROR("Standalone LLTP inputs are no longer supported. Please use the Remote Streamer entity instead.");
    }
    // The streams leave the settings themselves, so a later rebuild does not report them again.
    pv->streams.erase(std::remove_if(pv->streams.begin(), pv->streams.end(), lltp), pv->streams.end());

    // Runs after the removal, so an equirectangular or 2D video whose only input was dropped also
    // gets the default clone. The list is empty here, which makes id 1 free. A stitched video may
    // stay without inputs.
    if (pv->type != Config::PanoramaVideoType::panorama_video_config && pv->streams.empty()) {
        Config::PanoramaVideoStream stream;
        stream.id = 1;
        stream.uuid = Uuid::generate();
        stream.color = color_accent();
        stream.type = Config::PanoramaVideoStreamType::video;
        Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
        capture.impl = CaptureType::clone;
        capture.implData.clone().sync_calibration = true;
        capture.implData.clone().sync_crop_and_vignetting = true;
        capture.implData.clone().sync_stream_name_from_streamer = true;
        pv->streams.push_back(std::move(stream));
    }

    // Attaching comes last because it needs both sides: it walks the captures and hands each one
    // the new renderer's frame cache.
    recreateVideoRenderer(NewViewLayout::arrangeRing);
    createVideoCaptures(pv);
    attachFrameCacheManagers();
}

void PanoramaVideo::createVideoCaptureFor(Config::PanoramaVideoSettings* settings,
                                          const Config::PanoramaVideoStream& stream) {
    // Counted before the attempt, so failed creations count too; the total runs on across reload()
    // because it lives outside Impl.
    ++creationRequests_;
    std::unique_ptr<VideoCaptureBase> capture;
    if (const VideoCaptureCreator& creator = panorama_video_capture_creator()) {
        capture = creator(getEngine(), stream.id, this, settings);
    }
    // A failure skips only this stream, so there can be fewer captures than enabled streams and
    // positions in the two lists need not match; hence the lookups by stream id.
    if (!capture) {
        MIRN_LOG_WARN("Failed to instantiate stream: %d", stream.id);
        return;
    }
    impl_->captures.push_back(std::move(capture));
}

void PanoramaVideo::createVideoCaptures(Config::PanoramaVideoSettings* settings) {
    for (Config::PanoramaVideoStream* stream : get_enabled_streams(settings)) createVideoCaptureFor(settings, *stream);
}

void PanoramaVideo::recreateVideoRenderer(NewViewLayout layout) {
    if (!impl_) return;
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    if (pv == nullptr) return;
    const std::vector<Config::PanoramaVideoStream*> enabled = get_enabled_streams(pv);
    // The old renderer goes first, so the two do not exist at once. The captures are not given the
    // new frame cache here; attachFrameCacheManagers() has to follow, as it does in build().
    impl_->renderer.reset();
    RawRecorderThreadedApi* recorder = impl_->rawRecorder.threadedApi();
    std::unique_ptr<VideoRenderer> renderer;
    switch (pv->type) {
        case Config::PanoramaVideoType::panorama_video_config:
            if (!enabled.empty()) {
                renderer = std::make_unique<VideoCube>(VideoCube::create(getEngine(), pv, this, recorder, layout != NewViewLayout::keepPlace));
            }
            break;
        case Config::PanoramaVideoType::equirectangular_video_config:
            // Exactly one enabled stream is needed, here and for the 2D video. With two enabled,
            // no renderer is made and doDraw() returns at once, though both streams are still
            // asked for captures.
            if (enabled.size() == 1) {
                renderer = std::make_unique<EquirectangularVideo>(
                    EquirectangularVideo::create(getEngine(), *enabled.front(), pv, this, recorder));
            }
            break;
        case Config::PanoramaVideoType::flat_video_config:
            if (enabled.size() == 1) {
                renderer = std::make_unique<VirtualScreen>(
                    VirtualScreen::create(getEngine(), *enabled.front(), pv, this, recorder));
            }
            break;
    }
    if (renderer && renderer->isValid()) impl_->renderer = std::move(renderer);
}

void PanoramaVideo::attachFrameCacheManagers() {
    if (!impl_ || !impl_->renderer) return;
    for (const auto& capture : impl_->captures) capture->setFrameCacheManager(impl_->renderer->getFrameCacheManager());
}

// ---- Entity ---------------------------------------------------------------------------------

const char* PanoramaVideo::getTypeName() const {
    // The order must follow PanoramaVideoType, as with the icons below; without settings the zero
    // value is looked up.
    static const char* const kNames[] = {"Stitched Video", "Equirectangular Video", "2D Video"};
    const Config::EntitySettings* s = getSettings();
    return enum_display_name(s != nullptr ? s->typeData.panorama_video().pv.type : Config::PanoramaVideoType{}, kNames);
}

const char* PanoramaVideo::getIcon() const {
    // The icon font's code points U+E40E, U+E877 and U+F152 in UTF-8.
    static const char* const kIcons[] = {"\xEE\x90\x8E", "\xEE\xA1\xB7", "\xEF\x85\x92"};
    const Config::EntitySettings* s = getSettings();
    return enum_display_name(s != nullptr ? s->typeData.panorama_video().pv.type : Config::PanoramaVideoType{}, kIcons);
}

void PanoramaVideo::doUpdate(UpdateContext* context, Mat4* world) {
    if (!impl_) return;
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    if (pv == nullptr) return;
    const VideoCaptureList captures = impl_->captureList();
    if (impl_->renderer) {
        // Each stream's new frame is uploaded here, once per frame, and only while a renderer
        // shows it; the renderer gets the pictures.
        pump_stream_transfers(captures, pv, context != nullptr ? context->time : 0.0);
        // Called after the upload above, so the pictures collected for the renderer include this
        // update's frames. `world` must not be null when there is a renderer.
        impl_->renderer->update(context, *world, getSettings(), pv, impl_->pictures(captures, pv));
    }

    for (VideoCaptureBase* capture : captures) {
        Config::PanoramaVideoStream* stream = find_stream(pv->streams, capture->streamId());
        if (stream == nullptr) continue;  // deleted from the settings; removed with the next rebuild
        if (context != nullptr) capture->update(*context, *stream);
        // A clone's stream follows its source's name, calibration and crop as its flags ask.
        if (getEngine() != nullptr) clone_follow_source(*getEngine(), this, *pv, *capture, *stream);

        // Read-back for other entities and plug-ins (2D videos only).
        if (pv->type == Config::PanoramaVideoType::flat_video_config && impl_->downloadRequests > 0) {
            if (ImageTransferApi* transfer = capture->imageTransfer(*stream)) {
                Texture texture = transfer->texture(stream_transfer_settings(*stream), 0);
                // A new picture size drops the downloader and its old image. Going from 1920x1080
                // to 1280x720, for example, sets the requests to 0; a new downloader is made below
                // and updated once, then read-back rests until getDownloadedImage() asks again.
                if (impl_->downloadTexture.valid() && texture.valid() &&
                    (impl_->downloadTexture.width() != texture.width() ||
                     impl_->downloadTexture.height() != texture.height())) {
                    impl_->downloadRequests = 0;
                    impl_->downloader.reset();
                    impl_->downloadTexture = Texture();
                }
                impl_->downloadTexture = texture;
            }
            if (!impl_->downloader) {
                Engine& engine = *getEngine();
                impl_->downloader = std::make_unique<TextureDownloader>(
                    TextureDownloader::create(engine.window(), engine.shaderFactory(), engine.meshFactory()));
            }
            if (impl_->downloadTexture.valid()) {
                impl_->downloader->update(impl_->downloadTexture, DownloadFormat::rgb, ColorFormat::y_cb_cr_hd_reduced);
            }
            // Each capture handled takes one request off, so with a single input the 4 set by
            // getDownloadedImage() last four updates: 4, 3, 2, 1, then idle.
            impl_->downloadRequests = std::max(0, impl_->downloadRequests - 1);
        }
    }

    impl_->rawRecorder.update();

    extract_frames_if_requested(getEngine(), context, getUuid(), pv, captures);

    // The texture is released on the step that reaches 0: from 2 the count goes to 1 and keeps it,
    // from 1 to 0 and drops it. At 0 the first test stops the count from going negative.
    if (impl_->previewFramesLeft > 0 && --impl_->previewFramesLeft == 0) impl_->previewTexture = Texture();

    // The chroma key of a master video.
    if (!pv->chroma_key_master.isNil() && getEngine() != nullptr) {
        // Copied in every update, so edits to this entity's own key are overwritten while the
        // master exists. If the master is missing or has no PanoramaVideoApi, the last key stays.
        if (auto* master = dynamic_cast<PanoramaVideoApi*>(getEngine()->entityRegister().findEntity(pv->chroma_key_master))) {
            if (Config::PanoramaVideoSettings* source = master->getPanoramaVideoSettings()) pv->chroma_key = source->chroma_key;
        }
    }
}

void PanoramaVideo::doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) {
    if (!impl_ || !impl_->renderer) return;
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    // Collected again, not kept from the update: a source may have replaced its transfer since.
    const StreamPictures pictures = impl_->pictures(impl_->captureList(), pv);
    impl_->renderer->draw(context, model, viewProjection, pv, pictures);
    // Offscreen views end here, so the view-fixed picture is left out of them. A null context
    // counts as on screen.
    if (context != nullptr && context->offscreenView) return;
    if (auto* screen = dynamic_cast<VirtualScreen*>(impl_->renderer.get())) {
        if (!isDisabled()) screen->drawViewFixed(pv, pictures);
    }
}

bool PanoramaVideo::usesPostRotation() const {
    return impl_ && impl_->renderer ? impl_->renderer->usesPostRotation() : false;
}

// ---- HasVideoCaptures -------------------------------------------------------------------------

StreamPictures PanoramaVideo::Impl::pictures(const VideoCaptureList& list, Config::PanoramaVideoSettings* settings) {
    StreamPictures out = collect_stream_pictures(list, settings);
    if (settings == nullptr) return out;
    VideoCaptureList shown;
    for (VideoCaptureBase* capture : list) {
        // Only captures whose stream is still in the settings go to the status cards; one whose
        // input was deleted gets none.
        if (capture != nullptr && find_stream(settings->streams, capture->streamId()) != nullptr) shown.push_back(capture);
    }
    ImDrawContext* context = nullptr;
    if (engine != nullptr && engine->transferServices().dropDetector.overlayContext) {
        context = engine->transferServices().dropDetector.overlayContext();
    }
    statusCards.apply(context, shown, out);
    return out;
}

std::vector<CoherenceMasterChoice> PanoramaVideo::Impl::coherenceMasters() const {
    std::vector<CoherenceMasterChoice> out;
    if (engine == nullptr) return out;
    const EntityRegister& entities = engine->entityRegister();
    for (VideoCaptureBase* capture : entities.getVideoCaptures()) {
        if (capture == nullptr) continue;
        out.push_back({entities.getCaptureDisplayName(capture->captureId()), capture->captureId()});
    }
    return out;
}

std::vector<VideoCaptureBase*> PanoramaVideo::getVideoCaptures() { return impl_ ? impl_->captureList() : VideoCaptureList{}; }

VideoCaptureBase* PanoramaVideo::getVideoCaptureByStreamId(int32_t streamId) {
    if (!impl_) return nullptr;
    for (const auto& capture : impl_->captures) {
        // Null is an ordinary answer here: a stream that was disabled when the captures were
        // built, or whose capture could not be made, has no entry.
        if (capture->streamId() == streamId) return capture.get();
    }
    return nullptr;
}

std::string PanoramaVideo::getEntityName() { return getName(); }

Uuid PanoramaVideo::getEntityUuid() { return getUuid(); }

std::vector<Config::PanoramaVideoStream*> PanoramaVideo::getStreams() {
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    return pv != nullptr ? collect_stream_pointers(pv->streams) : std::vector<Config::PanoramaVideoStream*>{};
}

// True once Impl is built, even when the list of captures is empty.
bool PanoramaVideo::hasVideoCaptures() { return impl_ != nullptr; }

std::vector<VideoCaptureInfo> PanoramaVideo::describeVideoCaptures() {
    std::vector<VideoCaptureInfo> out;
    Config::PanoramaVideoSettings* pv = getPanoramaVideoSettings();
    if (!impl_ || pv == nullptr) return out;
    for (const auto& capture : impl_->captures) {
        VideoCaptureInfo info;
        info.capture = capture.get();
        info.captureId = capture->captureId();
        info.streamId = capture->streamId();
        Config::PanoramaVideoStream* stream = find_stream(pv->streams, capture->streamId());
        // A capture whose stream has left the settings is still described, with a null transfer.
        info.imageTransfer = stream != nullptr ? capture->imageTransfer(*stream) : nullptr;
        info.backendName = capture->name();
        out.push_back(info);
    }
    return out;
}

// ---- PanoramaVideoApi -------------------------------------------------------------------------

Config::PanoramaVideoSettings* PanoramaVideo::getPanoramaVideoSettings() {
    Config::EntitySettings* s = getSettings();
    return s != nullptr ? &s->typeData.panorama_video().pv : nullptr;
}

VideoRenderer* PanoramaVideo::getVideoRenderer() { return impl_ ? impl_->renderer.get() : nullptr; }

RawRecorder* PanoramaVideo::getRawRecorder() { return impl_ ? &impl_->rawRecorder : nullptr; }

// ---- HasDownloader ----------------------------------------------------------------------------

Texture PanoramaVideo::getDownloadTexture(DownloadTextureKind kind) {
    if (kind != DownloadTextureKind::picture || !impl_) return Texture();
    return impl_->downloadTexture;
}

DownloadedPicture PanoramaVideo::getDownloadedImage() {
    if (!impl_) return {};
    // Must come before the counter is raised: at 0, read-back has paused and the stored image
    // dates from before the pause, so it is released rather than returned as current.
    if (impl_->downloadRequests == 0 && impl_->downloader) impl_->downloader->releaseImage();
    // A first call returns nothing, since no downloader exists yet; it only starts the read-back,
    // and a caller that polls within four updates keeps it going.
    impl_->downloadRequests = std::max(impl_->downloadRequests, 4);
    if (!impl_->downloader || !impl_->downloadTexture.valid()) return {};
    const DownloadedImage image = impl_->downloader->latestImage();
    const int32_t width = impl_->downloadTexture.width(), height = impl_->downloadTexture.height();
    // RGB takes three bytes per pixel, so 1920x1080 needs 6,220,800 bytes; another size means the
    // image does not match the current texture. The product is taken in 64 bits to avoid overflow.
    if (image.data == nullptr || static_cast<int64_t>(image.size) != int64_t{width} * height * 3) return {};
    return DownloadedPicture{image.data, width, height};
}

DownloadedImageRay PanoramaVideo::getRayForDownloadedImageCoord(Vec2 /*coord*/) { return DownloadedImageRay{}; }

}  // namespace Mirn
