#pragma once
// Mirn::PanoramaVideo: the entity kind that shows live video in a scene (entity type 1). Its
// settings list the video inputs (streams) and choose the presentation: a stitched panorama
// (VideoCube), an equirectangular video or a flat "2D Video" (VirtualScreen). The entity owns one
// capture per enabled stream and the renderer; every frame it finds each capture's stream
// again by id (editing may reallocate the settings), updates renderer and captures, and draws
// through the renderer.
//
// Captures come from a creation seam (panorama_video_capture_creator), the capture factory
// unless a test replaces it; a stream whose capture cannot be made stays in
// the settings without one, and is asked for once, not every frame.
//
// Render thread only. Capture threads reach only their capture, its transfer and the frame
// cache handed to them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entity/entity.h"
#include "entity/panorama_video_api.h"

namespace Mirn {

class VideoCaptureBase;
namespace Config {
struct PanoramaVideoSettings;
struct PanoramaVideoStream;
}  // namespace Config

// Makes the capture of one stream (looked up among the enabled streams by id); null when it
// cannot. The owner is the entity the capture belongs to.
using VideoCaptureCreator = std::function<std::unique_ptr<VideoCaptureBase>(
    Engine* engine, int32_t streamId, Entity* owner, Config::PanoramaVideoSettings* settings)>;

// The creator new and rebuilt panorama videos use: the capture factory
// (instance_video_capture) unless another was set; setting an empty one restores the factory.
// A stream whose capture is not made is reported once with "Failed to instantiate stream: %d".
void set_panorama_video_capture_creator(VideoCaptureCreator creator);
const VideoCaptureCreator& panorama_video_capture_creator();

class PanoramaVideo final : public Entity, public PanoramaVideoApi, public HasRawRecorder, public HasDownloader {
public:
    // The entity factory's function for entity type 1; never fails (a missing renderer or
    // capture only leaves that part empty).
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    PanoramaVideo(Engine* engine, Config::EntitySettings* settings);
    ~PanoramaVideo() override;

    // Throws the captures and renderer away and builds them again from the current settings.
    void reload();

    // ---- Entity ----
    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;
    bool usesPostRotation() const override;

    // ---- HasVideoCaptures ----
    std::vector<VideoCaptureBase*> getVideoCaptures() override;
    VideoCaptureBase* getVideoCaptureByStreamId(int32_t streamId) override;
    std::string getEntityName() override;
    Uuid getEntityUuid() override;
    std::vector<Config::PanoramaVideoStream*> getStreams() override;
    bool hasVideoCaptures() override;
    std::vector<VideoCaptureInfo> describeVideoCaptures() override;

    // ---- PanoramaVideoApi ----
    Config::PanoramaVideoSettings* getPanoramaVideoSettings() override;
    VideoRenderer* getVideoRenderer() override;
    void recreateVideoRenderer(NewViewLayout layout) override;
    void attachFrameCacheManagers() override;

    // ---- HasRawRecorder ----
    RawRecorder* getRawRecorder() override;

    // ---- HasDownloader ----
    Texture getDownloadTexture(DownloadTextureKind kind) override;
    DownloadedPicture getDownloadedImage() override;
    DownloadedImageRay getRayForDownloadedImageCoord(Vec2 coord) override;

    // ---- Inputs (the property editor's operations, panorama_video_gui.cpp) ----
    // One choice of an input's "Type" combo.
    struct InputTypeEntry {
        int32_t captureType = 0;  // a Config::PanoramaVideoStreamCaptureVideoType value
        int32_t subKind = 0;      // the GStreamer or FFmpeg source kind; 0 for other types
        std::string name;
        std::string id;  // a plug-in video source's type id; empty for the built-in kinds
    };
    // A video source kind registered by a plug-in.
    struct PluginVideoCaptureType {
        std::string name;
        std::string id;
    };
    struct InputTypeList {
        std::vector<InputTypeEntry> entries;
        int32_t index = 0;  // the stream's entry
    };
    // The built-in kinds, then one entry per plug-in kind; a stream matching none gets an
    // appended fallback entry ("GStreamer", "FFmpeg", "TRAW" or "Custom").
    static InputTypeList inputTypeList(const std::vector<PluginVideoCaptureType>& pluginTypes,
                                       const Config::PanoramaVideoStream& stream);
    // The entry's name (a negative index is a programming error).
    static const char* inputTypeName(const std::vector<InputTypeEntry>& entries, int32_t index);
    // "<type>, <w>x<h>, <rate> fps" once the input shows a picture, else the type's name.
    static std::string inputStatusText(VideoCaptureBase* capture, const Config::PanoramaVideoStream& stream,
                                       int32_t index, const std::vector<InputTypeEntry>& entries);
    // The header of a stitched video's input list: active inputs, captures and frame rates.
    static std::string inputsHeaderText(const std::vector<VideoCaptureBase*>& captures,
                                        Config::PanoramaVideoSettings& settings);
    // The editor of one input; false when its type was changed (the caller then stops drawing
    // inputs for this frame: the capture is gone).
    bool drawInputGui(Config::PanoramaVideoSettings* settings, VideoCaptureBase* capture,
                      Config::PanoramaVideoStream& stream, int32_t index, const std::vector<InputTypeEntry>& entries);

    // Appends a clone input with the next free stream id and a random colour, rebuilds the
    // renderer and makes the input's capture.
    void addInput();
    // Removes the stream and its capture; rebuilds the renderer.
    void deleteInput(int32_t streamId);
    // Resets the stream's capture record to the defaults of the entry's kind and makes its
    // capture anew; the stream keeps its id, name, colour and crop.
    void changeInputType(int32_t streamId, const InputTypeEntry& entry);

    // Number of capture creations asked of the creator since the entity was made.
    int32_t captureCreationRequests() const;

private:
    struct Impl;
    void build();
    void createVideoCaptureFor(Config::PanoramaVideoSettings* settings, const Config::PanoramaVideoStream& stream);
    void createVideoCaptures(Config::PanoramaVideoSettings* settings);

    std::unique_ptr<Impl> impl_;
    int32_t creationRequests_ = 0;
};

}  // namespace Mirn
