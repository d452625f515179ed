#pragma once
// Mirn::VirtualCamera (entity type 12): the scene, or a chosen list of entities, rendered every
// frame from the entity's own viewpoint into an off-screen texture of its own resolution. The
// texture is shown as a screen in the scene (optional, with a circular crop and a border), is the
// picture of the entity's capture (capture id = "capture_uuid", so panorama videos, streaming
// and recording use it like a camera), and reads back as RGB with a world ray per pixel.
//
// The render runs as a deferred call after every scene was updated. Its view-projection flips y,
// so row 0 of the texture (and of a read-back image) is the top of the view. Stereo projects
// render a left-eye texture A and a right-eye texture B. Perspective projections are infinite
// with reversed depth and a horizontal field of view; orthographic ones map the near plane to
// depth 1 and the far plane to 0.
//
// Spout (Windows) does not exist here: a share switched on turns itself off with "Failed to init Spout".
//
// Render thread only. The textures leave as shared handles.

#include <memory>

#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "entity/steerable_entities.h"
#include "entity/scene_camera/scene_camera_common.h"

namespace Mirn {

class Camera;
namespace Config {
struct VirtualCameraSettings;
}

class VirtualCamera final : public Entity, public HasDownloader, public PictureCaptureOwner, public SteerableCamera {
public:
    struct Impl;

    // The entity factory's function for entity type 12; `settings` may be null.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);
    VirtualCamera(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl);
    ~VirtualCamera() override;

    const char* getTypeName() const override { return "Virtual Camera"; }
    const char* getIcon() const override { return "\xEE\xA3\xAC"; }  // U+E8EC
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // HasDownloader: picture = texture A, rightEye = texture B.
    Texture getDownloadTexture(DownloadTextureKind kind) override;
    DownloadedPicture getDownloadedImage() override;
    // x, y in pixels of the read-back image, row 0 at the top.
    DownloadedImageRay getRayForDownloadedImageCoord(Vec2 coord) override;


    // SteerableCamera (the plug-in setters); nothing without settings.
    void setPosition(Config::EntitySettings& record, Vec3 position) override;
    void setRotation(Config::EntitySettings& record, Vec3 eulerRadians) override;
    void setFieldOfView(Config::EntitySettings& record, float degrees) override;
    void setResolution(Config::EntitySettings& record, int32_t width, int32_t height) override;
    void setCircularCrop(Config::EntitySettings& record, float crop) override;

    // The deferred render of one frame (normally queued by doUpdate).
    static void render(void* entity);

    // Whether the settings' own pose places the camera (a pose is set and the crop is not 1).
    static bool usesCameraPose(const Config::VirtualCameraSettings& s);
    // The projection that settings give (column-major, reversed depth).
    static Mat4 projectionOf(const Config::VirtualCameraSettings& s);

    // ---- State for tests and tools.
    Vec2i targetSize() const;
    const Mat4& cameraTransform() const;
    int32_t readBackRequests() const;
    // The projection the camera renders with (identity without graphics).
    Mat4 cameraProjection() const;

private:
    Config::VirtualCameraSettings* cameraSettings() const;
    void renderNow();

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
