#pragma once
// Mirn::VideoRenderer: how a panorama video entity shows its streams. One implementation per
// panorama type: VideoCube (0, stitched cameras), EquirectangularVideo (1) and VirtualScreen (2,
// the flat or curved "2D Video"); the entity keeps exactly one and discards it when isValid is
// false. Every implementation keeps its state in one implementation object behind a unique
// pointer: a moved-from renderer is invalid. A renderer never talks to the captures: the entity
// pumps the transfers and hands it the stream pictures of the frame (stream_picture.h).
//
// Render thread only. The frame cache manager is the one member shared with capture threads,
// through its shared handle (it guards its own state).

#include <cstdint>
#include <memory>
#include <vector>

#include "math/vec.h"

namespace Mirn {

class FrameCacheManager;
class VideoCaptureBase;
struct DrawContext;
struct GuiParameters;
struct UpdateContext;
namespace Config {
struct EntitySettings;
struct PanoramaVideoSettings;
enum class PanoramaVideoType : int32_t;
}  // namespace Config

class Engine;
struct StreamPicture;

using VideoCaptureList = std::vector<VideoCaptureBase*>;
using StreamPictures = std::vector<StreamPicture>;

// Renderers draw with the engine's mesh and shader factories: without them (an engine without
// graphics) no renderer is made.
bool engine_has_graphics(Engine* engine);

class VideoRenderer {
public:
    virtual ~VideoRenderer() = default;
    // The renderer's frame sink, handed to the captures by the entity; empty when none.
    virtual std::shared_ptr<FrameCacheManager> getFrameCacheManager() { return nullptr; }
    // The renderer's part of the entity's property panel (inside a Dear ImGui frame).
    virtual void drawRendererGui(GuiParameters* /*parameters*/, Config::PanoramaVideoSettings* /*settings*/,
                                 const StreamPictures& /*pictures*/) {}
    // Once per frame, at the start of the entity's update, after the transfers took their new frames.
    virtual void update(UpdateContext* context, const Mat4& world, Config::EntitySettings* entitySettings,
                        Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) = 0;
    // Once per view (eye, output, off-screen pass).
    virtual void draw(DrawContext* context, const Mat4& world, const Mat4& viewProjection,
                      Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) = 0;
    // The panorama type this renderer draws.
    virtual Config::PanoramaVideoType getRendererType() const = 0;
    virtual bool usesPostRotation() const { return false; }
    virtual bool isValid() const = 0;
};

}  // namespace Mirn
