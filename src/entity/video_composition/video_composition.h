#pragma once
// Mirn::VideoComposition: several video captures composed into one picture that is a video
// capture of its own (entity type 13). Every update the output texture (the settings' size, the
// project's render pixel format, mipmapped) is cleared to the background colour and each source
// with a picture is drawn into its own pixel rectangle (origin at the lower left), in list order,
// so later sources cover earlier ones; the result is handed to the entity's capture, registered
// under the settings' `capture_uuid` as stream 0. It draws nothing in the 3D scene.
//
// A size from a file or a plug-in beyond what GL can allocate is clamped to the largest texture
// side (and at least 1) with a warning. Sources whose capture is unknown or has no picture are
// skipped silently, and so is the composition's own capture. The capture id is fixed when the
// entity is made.
//
// Render thread only. Without graphics services (no GL context) the entity has no capture and
// composes nothing.

#include <memory>
#include <vector>

#include "entity/entity.h"
#include "entity/entity_mixins.h"

namespace Mirn {

class Texture;
class VideoCaptureVideoComposition;

// Whether the rectangles (x, y, width, height; widths and heights at least 1) together cover every
// pixel of a picture of `size`. False for none, and for more than 64 (not worth asking).
bool composition_rects_cover(const std::vector<Vec4i>& rects, Vec2i size);

class VideoComposition final : public Entity, public HasVideoCaptures {
public:
    struct Impl;

    // The entity factory's function for entity type 13.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    VideoComposition(Engine* engine, Config::EntitySettings* settings);
    ~VideoComposition() override;

    const char* getTypeName() const override { return "Video Composition"; }
    const char* getIcon() const override { return "\xEF\x80\x89"; }  // U+F009
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // ---- HasVideoCaptures: the one composition capture, stream id 0 (none without graphics).
    std::vector<VideoCaptureBase*> getVideoCaptures() override;
    VideoCaptureBase* getVideoCaptureByStreamId(int32_t streamId) override;
    std::string getEntityName() override { return getName(); }
    Uuid getEntityUuid() override { return getUuid(); }
    std::vector<Config::PanoramaVideoStream*> getStreams() override;
    bool hasVideoCaptures() override;
    std::vector<VideoCaptureInfo> describeVideoCaptures() override;

    // The composed picture of the last update (empty before the first); its mipmap levels are
    // those of the capture's last hand-out (capture()->picture() brings them up to date).
    const Texture& outputTexture() const;
    // Null without graphics services.
    VideoCaptureVideoComposition* capture();

private:
    void compose();

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
