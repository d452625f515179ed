#pragma once
// Mirn::EquirectangularVideo: the renderer of one stream that already holds a whole panorama,
// as an equirectangular image (360 or 180 degrees) inside a sphere 20 times the generated size
// around the entity, or as a cube map in a 3 x 2 grid of faces on a cube. Stereo frames show
// one half per eye; the stream's crop and the shared colour stages apply.
//
// Render thread only; the frame cache is the one member shared with capture threads.

#include <cstdint>
#include <memory>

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
struct PanoramaVideoEquirectangularVideoConfig;
}  // namespace Config

// The crop (left, right, up, down) that selects one eye's half of a stereo frame: the left half
// for a left eye, or for no eye with `mono_use_eye` left; the right half likewise.
Vec4 equirectangular_stereo_crop(const Config::PanoramaVideoEquirectangularVideoConfig& config, StereoEye eye);

class EquirectangularVideo final : public VideoRenderer {
public:
    static EquirectangularVideo create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                       Config::PanoramaVideoSettings* settings, Entity* owner,
                                       RawRecorderThreadedApi* recorder);
    EquirectangularVideo();
    ~EquirectangularVideo() override;
    EquirectangularVideo(EquirectangularVideo&&) noexcept;
    EquirectangularVideo& operator=(EquirectangularVideo&&) noexcept;

    std::shared_ptr<FrameCacheManager> getFrameCacheManager() override;
    void drawRendererGui(GuiParameters* parameters, Config::PanoramaVideoSettings* settings,
                         const StreamPictures& pictures) override;
    void update(UpdateContext* context, const Mat4& world, Config::EntitySettings* entitySettings,
                Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) override;
    void draw(DrawContext* context, const Mat4& world, const Mat4& viewProjection,
              Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) override;
    Config::PanoramaVideoType getRendererType() const override;
    bool isValid() const override { return impl_ != nullptr; }

    static void drawInactiveGui();
    // The colour editor's state owned by this renderer (all null while invalid).
    VideoColorSlots colorSlots();
    Engine* engine() const;
    int32_t programBuilds() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
