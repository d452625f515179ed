#pragma once
// What the entities that render the scene from their own point of view (virtual camera, cubemap
// camera, persistence map) share: the read-back of their picture on request, the one capture
// they offer as a stream, the list of entities they draw, and the extras of a whole-scene pass
// (the plug-ins' global entities and the scene's immediate-mode list).
//
// Read-back requests (HasDownloader::getDownloadedImage): each request keeps the read-back
// running for four more frames; a request after a longer pause forgets the old image first, so
// it returns nothing and restarts the read-back.
//
// Render thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entity/entity_mixins.h"
#include "graphics/texture/texture.h"
#include "graphics/texture_downloader/texture_downloader.h"
#include "math/vec.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
class SpoutSender;
class Entity;
class VideoCaptureVirtualCamera;
struct DrawContext;
struct UpdateContext;
namespace Config {
struct PanoramaVideoStream;
}

// y of clip space negated: the first row of a picture rendered with it is the top of the view.
Mat4 mat4_flip_y();
// The rotation by `angle` radians about `axis` (normalised first), no translation.
Mat4 mat4_rotate_axis(float angle, Vec3 axis);

class PictureReadBack {
public:
    PictureReadBack();
    ~PictureReadBack();
    // A new picture size: no request pending, downloader dropped.
    void reset();
    // The request rules above; the latest image when it has exactly `size` RGB pixels.
    DownloadedPicture request(Vec2i size);
    // Once per frame after the picture was drawn: while requests are pending, reads `texture`
    // back as RGB in `format`. True when a new image was published this frame.
    bool run(Engine& engine, const Texture& texture, DownloadFormat format);
    int32_t pending() const { return requests_; }
    // Keeps the read-back running (a pending save).
    void keepAlive();
    DownloadedImage latest() const;

private:
    std::unique_ptr<TextureDownloader> downloader_;
    int32_t requests_ = 0;
};

// The capture and its stream record that a picture-rendering entity owns (stream id 0 of capture
// type virtual camera, fed by the entity's HasDownloader face), and the entity's HasVideoCaptures
// answers about it. The entity makes the capture in its constructor.
class PictureCaptureOwner : public HasVideoCaptures {
public:
    PictureCaptureOwner();
    ~PictureCaptureOwner() override;

    std::vector<VideoCaptureBase*> getVideoCaptures() override;
    VideoCaptureBase* getVideoCaptureByStreamId(int32_t streamId) override;
    std::string getEntityName() override;  // the entity's "id"
    Uuid getEntityUuid() override;
    std::vector<Config::PanoramaVideoStream*> getStreams() override;
    bool hasVideoCaptures() override { return true; }
    std::vector<VideoCaptureInfo> describeVideoCaptures() override;

protected:
    // Nothing without a working engine.
    void makeCapture(Entity& self, const Uuid& captureId, bool persistenceMap, HasDownloader* source);
    // Stamps the capture's frame times.
    void updateCapture(const UpdateContext* context);

private:
    Entity* self_ = nullptr;
    std::unique_ptr<VideoCaptureVirtualCamera> capture_;
    std::unique_ptr<Config::PanoramaVideoStream> stream_;
};

// The Spout share of a picture (platform/spout_sender.h): made with the entity, it opens the
// library, which may be absent (always on this platform).
class PictureShare {
public:
    PictureShare();
    ~PictureShare();  // releases the sender
    bool available() const { return sender_ != nullptr; }
    // Once per frame while `shareSwitch` is on: without the library the switch turns off with
    // "Failed to init Spout"; else the sender named `name` is made when none runs (a failure turns
    // the switch off with "Spout CreateSender failed") and the texture is sent, flipped.
    void send(bool& shareSwitch, const std::string& name, const Texture& texture);

private:
    std::unique_ptr<SpoutSender> sender_;
};

// An older single selection by entity name moves into the list once the name is found (no
// duplicates); until then it stays.
void migrate_only_render_entity(Engine& engine, std::string& name, std::vector<Uuid>& list);
// The scene root of `self` when the list is empty; else the listed entities that still exist,
// in list order.
std::vector<Entity*> entities_to_render(Engine& engine, Entity& self, const std::vector<Uuid>& list);
// The plug-ins' global entities (with `globals`) and then the immediate-mode list of the scene
// that holds `self`, drawn with `viewProjection` into the context's viewport.
void draw_scene_extras(Engine& engine, const Uuid& self, const DrawContext& context, const Mat4& viewProjection,
                       bool globals);

// Renders of a mirrored view (a y flip) turn triangles' winding around: while one lives,
// clockwise triangles face the viewer, so face culling keeps the same sides.
class MirroredWinding {
public:
    MirroredWinding();
    ~MirroredWinding();
    MirroredWinding(const MirroredWinding&) = delete;
    MirroredWinding& operator=(const MirroredWinding&) = delete;
};

// The property panel's preview: the thumbnail row, a toggle for the "Texture" window and the
// window itself while `windowOpen`.
void draw_texture_preview(const Texture& texture, bool& windowOpen);

// A picture size from a file or plug-in, clamped to 1 .. the GL's texture limit with a warning.
Vec2i clamp_picture_size(Vec2i size, const char* what);

}  // namespace Mirn
