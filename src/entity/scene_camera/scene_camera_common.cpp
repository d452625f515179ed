/*
 * Supplies the shared machinery of entities that render their own picture. A consumer's request
 * raises a counter in PictureReadBack, and run, called once per rendered frame, counts it down
 * while it feeds the downloader, so an unread picture costs no read-back. PictureCaptureOwner
 * creates its capture and stream record together in makeCapture, and its other methods answer from
 * that pair or return empty results without it. The free functions choose the entities to draw,
 * add the scene's extras and limit picture sizes.
 */
#include "entity/scene_camera/scene_camera_common.h"

#include <glad/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_context.h"
#include "entity/panorama/only_render_list.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/global.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "modules/video_capture/video_capture_virtual_camera.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "platform/spout_sender.h"
#include "scene/scene_manager.h"
#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

// A request keeps the read-back running for this many frames.
constexpr int32_t kRequestFrames = 4;

// Multiplied onto the left of a projection, it turns a clip position (x, y, z, w) into (x, -y, z,
// w).
Mat4 mat4_flip_y() {
    Mat4 f = mat4_identity();
    f[5] = -1.0f;
    return f;
}

Mat4 mat4_rotate_axis(float angle, Vec3 axis) { return mat4_from_quat(quat_from_angle_axis(angle, normalize(axis))); }

// ---- PictureReadBack --------------------------------------------------------------------------

PictureReadBack::PictureReadBack() = default;
PictureReadBack::~PictureReadBack() = default;

// Dropping the downloader also drops its images of the old size. The next run that has a request
// pending makes a new one.
void PictureReadBack::reset() {
    requests_ = 0;
    downloader_.reset();
}

// The first call finds no downloader and returns nothing, but sets the counter to 4 so that run
// starts working. A caller that asks every frame keeps raising it from 3 back to 4; one that stops
// lets it reach 0 after four runs.
DownloadedPicture PictureReadBack::request(Vec2i size) {
    // A counter at 0 means the read-back has stopped, so the stored image is stale and must not be
    // handed out as current.
    if (requests_ == 0 && downloader_) downloader_->releaseImage();
    requests_ = std::max(requests_, kRequestFrames);
    if (!downloader_) return {};
    const DownloadedImage image = downloader_->latestImage();
    // Three bytes per pixel: 1920 x 1080 needs 6220800 bytes. The product is taken in 64 bits
    // because 30000 x 30000 x 3 would overflow 32. An image with another byte count is withheld.
    const int64_t expected = int64_t{size.x} * size.y * 3;
    if (image.data == nullptr || image.size <= 0 || image.size != expected) return {};
    return DownloadedPicture{image.data, size.x, size.y};
}

// Unlike request, this leaves the stored image alone even when the counter was at 0, so latest may
// still return an older one.
void PictureReadBack::keepAlive() { requests_ = std::max(requests_, kRequestFrames); }

DownloadedImage PictureReadBack::latest() const { return downloader_ ? downloader_->latestImage() : DownloadedImage{}; }

// An invalid texture returns before the countdown, so it uses up no request.
bool PictureReadBack::run(Engine& engine, const Texture& texture, DownloadFormat format) {
    if (requests_ <= 0 || !texture.valid()) return false;
    // Made on first need, since many pictures may never be read back.
    if (!downloader_) {
        downloader_ = std::make_unique<TextureDownloader>(
            TextureDownloader::create(engine.window(), engine.shaderFactory(), engine.meshFactory()));
    }
    --requests_;
    return downloader_->update(texture, format, ColorFormat::y_cb_cr_hd_reduced);
}

// ---- PictureCaptureOwner ----------------------------------------------------------------------

PictureCaptureOwner::PictureCaptureOwner() = default;
// Defined here because destroying the unique_ptr members needs the complete types, which the
// header only forward-declares.
PictureCaptureOwner::~PictureCaptureOwner() = default;

// The entity pointer is stored before the engine test, so the name and id answers work even when
// no capture is made. The capture and the stream are set together, which lets other methods test
// capture_ alone before they use stream_.
void PictureCaptureOwner::makeCapture(Entity& self, const Uuid& captureId, bool persistenceMap, HasDownloader* source) {
    self_ = &self;
    Engine* engine = self.getEngine();
    if (engine == nullptr || !*engine) return;
    capture_ = std::make_unique<VideoCaptureVirtualCamera>(engine, captureId, persistenceMap);
    capture_->setTextureSource(source);
    stream_ = std::make_unique<Config::PanoramaVideoStream>();
    stream_->id = 0;
    // The stream's uuid is new at each construction; the lasting identity is the capture id passed
    // in by the entity.
    stream_->uuid = Uuid::generate();
    stream_->output_alignment_id = 0;
    stream_->color = color_accent();
}

void PictureCaptureOwner::updateCapture(const UpdateContext* context) {
    if (!capture_) return;
    // Stands in for a missing context, because update takes a reference.
    const UpdateContext none;
    capture_->update(context != nullptr ? *context : none, *stream_);
}

std::vector<VideoCaptureBase*> PictureCaptureOwner::getVideoCaptures() {
    if (!capture_) return {};
    return {capture_.get()};
}

VideoCaptureBase* PictureCaptureOwner::getVideoCaptureByStreamId(int32_t streamId) {
    // Stream 0 is the only one, and its answer is still null when makeCapture found no working
    // engine.
    return streamId == 0 ? capture_.get() : nullptr;
}

std::string PictureCaptureOwner::getEntityName() {
    return self_ != nullptr && self_->getSettings() != nullptr ? self_->getSettings()->id : std::string();
}

Uuid PictureCaptureOwner::getEntityUuid() { return self_ != nullptr ? self_->getUuid() : Uuid(); }

std::vector<Config::PanoramaVideoStream*> PictureCaptureOwner::getStreams() {
    if (!stream_) return {};
    // Callers receive a pointer they can write through, so the type and the capture kind are set
    // again on each call.
    stream_->type = Config::PanoramaVideoStreamType::video;
    stream_->typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::virtual_camera;
    return {stream_.get()};
}

std::vector<VideoCaptureInfo> PictureCaptureOwner::describeVideoCaptures() {
    if (!capture_) return {};
    VideoCaptureInfo info;
    info.capture = capture_.get();
    info.captureId = capture_->captureId();
    info.streamId = 0;
    info.imageTransfer = capture_->imageTransfer(*stream_);
    info.backendName = capture_->name();
    return {info};
}

// ---- PictureShare ---------------------------------------------------------------------------

PictureShare::PictureShare() : sender_(SpoutSender::open()) {
    // Without the library every camera would say so when made, while nobody asked to share: the
    // fact is worth one line per run; a share switched on says its failure itself (send).
    static std::once_flag told;
    if (!sender_) std::call_once(told, [] { MIRN_LOG_INFO("Spout sharing is not available on this platform"); });
}

PictureShare::~PictureShare() {
    if (sender_) sender_->releaseSender(0);
}

// The switch is a reference to the caller's setting. Turning it off on failure limits the error to
// one log line instead of one per frame.
void PictureShare::send(bool& shareSwitch, const std::string& name, const Texture& texture) {
    if (!shareSwitch || !texture.valid()) return;
    if (!sender_) {
        shareSwitch = false;
        MIRN_LOG_ERROR("Failed to init Spout");
        return;
    }
    const uint32_t width = MIRN_CAST(uint32_t, texture.width()), height = MIRN_CAST(uint32_t, texture.height());
    if (!sender_->isInitialized()) {
        sender_->releaseSender(0);
        // The name is used only here, so a new name has no effect while a sender is running. The
        // size, in contrast, is passed with every texture sent.
        if (!sender_->createSender(name, width, height, 0)) {
            shareSwitch = false;
            MIRN_LOG_ERROR("Spout CreateSender failed");
            return;
        }
    }
    if (sender_->isInitialized()) {
        sender_->sendTexture(MIRN_CAST(uint32_t, texture.id()), GL_TEXTURE_2D, width, height, true, 0);
    }
}

// ---- Entity lists and scene extras ------------------------------------------------------------

void migrate_only_render_entity(Engine& engine, std::string& name, std::vector<Uuid>& list) {
    if (name.empty()) return;
    Entity* found = engine.entityRegister().findEntityByName(name);
    // The name is kept while no entity carries it, so a later call can try again, for instance
    // once that entity has been loaded.
    if (found == nullptr) return;
    const Uuid id = found->getUuid();
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    name.clear();
}

// The fallback to the root depends on the list being empty, not on the result: a list whose
// entities have all gone yields an empty vector, and nothing is drawn. An entity listed twice is
// returned twice.
std::vector<Entity*> entities_to_render(Engine& engine, Entity& self, const std::vector<Uuid>& list) {
    std::vector<Entity*> out;
    if (list.empty()) {
        if (Entity* root = get_root_entity(&self)) out.push_back(root);
        return out;
    }
    for (const Uuid& id : list) {
        if (Entity* e = engine.entityRegister().findEntity(id)) out.push_back(e);
    }
    return out;
}

void draw_scene_extras(Engine& engine, const Uuid& self, const DrawContext& context, const Mat4& viewProjection,
                       bool globals) {
    if (!engine.sceneManager()) return;
    SceneManager& manager = engine.sceneManager();
    if (globals) {
        for (Entity* global : manager.globalEntities()) {
            DrawContext globalContext = context;
            global->drawRecursive(&globalContext, mat4_identity(), viewProjection);
        }
    }
    // The scene is looked up by the entity's id; an entity in no scene gets the global entities
    // but no immediate-mode list.
    Scene* scene = engine.entityRegister().findScene(self);
    if (scene == nullptr || !scene->getImDraw().isValid() || !manager.getImDrawContext().valid()) return;
    const Vec4i v = context.viewport;
    scene->getImDraw().draw(manager.getImDrawContext(), viewProjection, ImDrawViewport{0, v.x, v.y, v.z, v.w});
}

MirroredWinding::MirroredWinding() { set_front_face(false); }
// Sets counter-clockwise fronts rather than the state found before, so the end of a nested
// instance would also end the effect of the outer one.
MirroredWinding::~MirroredWinding() { set_front_face(true); }

// ---- GUI and limits ---------------------------------------------------------------------------

void draw_texture_preview(const Texture& texture, bool& windowOpen) {
    // A texture of one pixel in either direction has nothing to preview; its window is not drawn
    // either, whatever windowOpen says.
    if (!texture.valid() || texture.width() <= 1 || texture.height() <= 1) return;
    MirnTextureThumbnail(texture);
    ImGui::SameLine();
    // U+E8CB closes the detached window, U+E869 opens it.
    if (MirnSquareButton(windowOpen ? "\xEE\xA3\x8B" : "\xEE\xA1\xA9")) windowOpen = !windowOpen;
    // The window gets the flag's address so that it can clear it when the user closes it.
    if (windowOpen) draw_texture_window(texture, &windowOpen);
}

Vec2i clamp_picture_size(Vec2i size, const char* what) {
    // The limit is kept at 1 or more because std::clamp requires its lower bound not to exceed the
    // upper one.
    const int32_t limit = std::max<int32_t>(get_max_texture_size(), 1);
    // With a limit of 16384, a size of 20000 x 0 becomes 16384 x 1.
    const Vec2i clamped{std::clamp(size.x, 1, limit), std::clamp(size.y, 1, limit)};
    if (!(clamped == size)) {
        MIRN_LOG_WARN("%s %d x %d clamped to %d x %d (1..%d)", what, size.x, size.y, clamped.x, clamped.y, limit);
    }
    return clamped;
}

}  // namespace Mirn
