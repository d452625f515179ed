#pragma once
// Mirn::PersistenceMap (entity type 26): the scene, or a chosen list of entities, drawn every
// frame from straight above (orthographic) into one texture whose colour is never cleared, so
// whatever moves leaves a trail: a map of everywhere things have been. The map covers "size_x" x
// "size_z" world units centred on the world origin (x to the right, +z towards the texture's
// last row); heights from -0.5 to 49.5 are drawn and the highest surface of a frame wins. A new
// or resized texture starts cleared to transparent black.
//
// The texture is the picture of the entity's capture ("Persistence Map") and reads back as RGB
// (first row = the +z edge); rays are never available. It is not drawn in the scene.
//
// Render thread only; the texture leaves as a shared handle.

#include <memory>

#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "entity/scene_camera/scene_camera_common.h"

namespace Mirn {

namespace Config {
struct PersistenceMapSettings;
}

class PersistenceMap final : public Entity, public HasDownloader, public PictureCaptureOwner {
public:
    struct Impl;

    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);
    PersistenceMap(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl);
    ~PersistenceMap() override;

    const char* getTypeName() const override { return "Persistence Map"; }
    const char* getIcon() const override { return "\xEE\xA2\x8C"; }  // U+E88C
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext*, const Mat4&, const Mat4&) override {}
    void doDrawGuiProperties(GuiParameters* parameters) override;

    Texture getDownloadTexture(DownloadTextureKind kind) override;
    DownloadedPicture getDownloadedImage() override;
    DownloadedImageRay getRayForDownloadedImageCoord(Vec2) override { return {}; }

    // The deferred render of one frame (normally queued by doUpdate).
    static void render(void* entity);
    // World point to clip space: (2x / size_x, 2z / size_z, 0.02 y + 0.01, 1), the product of:
    // the view, a rotation that looks straight down from the origin (view x = world x, view y =
    // -world z, view z = world y: what a camera above the origin sees, so that drawing which
    // needs the view alone, lighting or sizes, gets what a desktop view gives), and the
    // projection, orthographic over size_x by size_z metres with the picture's y turned (+z up
    // the picture: a mirror of the camera's view) and depth rising with the height.
    static Mat4 viewProjectionOf(const Config::PersistenceMapSettings& s);
    static Mat4 viewOf();
    static Mat4 projectionOf(const Config::PersistenceMapSettings& s);

private:
    Config::PersistenceMapSettings* mapSettings() const;
    void renderNow();

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
