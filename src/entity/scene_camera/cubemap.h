#pragma once
// Mirn::Cubemap (entity type 18, "Virtual Cubemap Camera"): the scene, or a chosen list of
// entities, rendered every frame into the six faces of a cube around one point and flattened
// into one picture: the faces in a 3 x 2 grid ("Cubemap"), an equirectangular panorama
// ("Equirect") or a cylindrical one of a chosen extent ("Cylindrical"). The picture is the
// entity's capture (capture id = "capture_uuid"), reads back as RGB with a world ray per pixel
// (not for the grid), and "Save Image" writes it once as a PNG file. The cube or the picture can
// be shown in the scene.
//
// Orientation: row 0 of the picture (and of a read-back image, and the first row of a saved PNG)
// is the top of the view; the centre of a panorama looks along the camera's forward axis (-Z),
// its left and right edges backwards. In the grid the cell +X shows the camera's +X side, +Z its
// back (+Z) side.
//
// Everything renders in doUpdate. Spout (Windows) does not exist here: a share switched on turns
// itself off with "Failed to init Spout". Render thread only; the picture leaves as a shared handle.

#include <memory>
#include <string>

#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "entity/scene_camera/scene_camera_common.h"

namespace Mirn {

namespace Config {
struct CubemapSettings;
}

class Cubemap final : public Entity, public HasDownloader, public PictureCaptureOwner {
public:
    struct Impl;

    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);
    Cubemap(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl);
    ~Cubemap() override;

    const char* getTypeName() const override { return "Virtual Cubemap Camera"; }
    const char* getIcon() const override { return "\xEE\xA0\xBC"; }  // U+E83C
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    Texture getDownloadTexture(DownloadTextureKind kind) override;
    DownloadedPicture getDownloadedImage() override;
    // x, y in pixels of the read-back image, row 0 at the top; none for the grid (logged).
    DownloadedImageRay getRayForDownloadedImageCoord(Vec2 coord) override;

    // Whether the settings' own pose places the cube (a view is shown or a pose is set).
    static bool usesCameraPose(const Config::CubemapSettings& s);

    // "Save Image": `path` (".png" appended unless it ends so) receives the next read-back image;
    // when none comes within 60 updates the save is dropped with an error.
    void saveImage(const std::string& path);
    // The cube and picture are made anew at the next update (a changed size or projection).
    void requestRebuild();

    // ---- State for tests and tools.
    Vec2i outputSize() const;
    Texture cubeTexture() const;
    bool savePending() const;

private:
    Config::CubemapSettings* cubemapSettings() const;
    void rebuild();
    // One update of a pending save: written when `published`, else dropped with an error after
    // its last update.
    void advanceSave(bool published);
    void writePendingImage();

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
