#pragma once
// Mirn::VirtualScreen: the renderer of the "2D Video": one stream as a flat or cylindrically
// curved screen in the scene, or, in "View Fixed" mode, as a rectangle fixed in pixels of the
// view (the entity draws that through drawViewFixed). Stereo half selection, fisheye dewarping,
// a border and edge smoothing inside the picture, and the shared colour stages.
//
// Render thread only; the frame cache is the one member shared with capture threads.

#include <cstdint>
#include <memory>
#include <vector>

#include "entity/panorama/video_color.h"
#include "entity/panorama/stream_picture.h"
#include "entity/panorama/video_renderer.h"

namespace Mirn {

class Engine;
class Entity;
class RawRecorderThreadedApi;
enum class StereoEye : int32_t;
namespace Config {
struct PanoramaVideoStream;
struct PanoramaVideoFlatVideoConfig;
struct ViewFixedData;
}  // namespace Config

// Positions (x, y, z) and texture coordinates of a curved screen of `subdivisions` strips; the
// centre line stays at z = 0, a positive curvature bends the sides towards +z. Empty for fewer
// than one strip. (A curvature below 0.0001 in magnitude is the flat "quad" mesh instead.)
struct ScreenMeshData {
    std::vector<float> positions;
    std::vector<float> texCoords;
};
ScreenMeshData curved_screen_mesh(float curvature, int32_t subdivisions);

// The texture-coordinate scale and offset that show one eye's half of a stereo frame.
struct StereoHalf {
    Vec2 offset{0, 0};
    Vec2 scale{1, 1};
};
StereoHalf screen_stereo_half(const Config::PanoramaVideoFlatVideoConfig& config, StereoEye eye);

// Pixel rectangle of the view-fixed video in a view of `viewport` pixels.
struct ViewFixedRect {
    Vec2i topLeft;
    Vec2i size;
};
ViewFixedRect view_fixed_rect(const Config::ViewFixedData& data, Vec2i textureSize, Vec2i viewport);

class VirtualScreen final : public VideoRenderer {
public:
    static VirtualScreen create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                Config::PanoramaVideoSettings* settings, Entity* owner,
                                RawRecorderThreadedApi* recorder);
    VirtualScreen();
    ~VirtualScreen() override;
    VirtualScreen(VirtualScreen&&) noexcept;
    VirtualScreen& operator=(VirtualScreen&&) noexcept;

    std::shared_ptr<FrameCacheManager> getFrameCacheManager() override;
    void drawRendererGui(GuiParameters* parameters, Config::PanoramaVideoSettings* settings,
                         const StreamPictures& pictures) override;
    void update(UpdateContext* context, const Mat4& world, Config::EntitySettings* entitySettings,
                Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) override;
    void draw(DrawContext* context, const Mat4& world, const Mat4& viewProjection,
              Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) override;
    Config::PanoramaVideoType getRendererType() const override;
    bool usesPostRotation() const override { return true; }
    bool isValid() const override { return impl_ != nullptr; }

    // The view-fixed rectangle, into the current viewport.
    void drawViewFixed(Config::PanoramaVideoSettings* settings, const StreamPictures& pictures);
    static void drawInactiveGui();
    // The colour editor's state owned by this renderer (all null while invalid).
    VideoColorSlots colorSlots();
    Engine* engine() const;
    int32_t programBuilds() const;
    int32_t meshBuilds() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
