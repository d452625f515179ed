#pragma once
// The clone's state, shared by its source file and its panel. Render thread only.

#include "graphics/gl/fbo.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/texture/image_filter.h"
#include "modules/video_capture/clone_calibration.h"
#include "modules/video_capture/stream_reference.h"
#include "modules/video_capture/video_capture_clone.h"
#include "sync/image_transfer_api.h"

namespace Mirn {

// The clone's own transfer (with "Copy To Texture"): its output texture, and the source's state
// as mirrored at the last render.
struct VideoCaptureClone::Impl final : ImageTransferApi {
    Impl(Engine* engine, Entity* entity);
    ~Impl() override;

    bool update(const ImageTransferSettings& settings, double now) override;
    Texture texture(const ImageTransferSettings& settings, int32_t kind) override;
    int32_t width() const override { return texture_size(output).x; }
    int32_t height() const override { return texture_size(output).y; }
    uint64_t packedSize() const override { return pack_frame_size(width(), height()); }
    ImageTransferStatus status() override { return mirroredStatus; }
    float frameInterval(double) const override { return interval; }
    double lastFrameTime() const override { return lastFrame; }
    double lastUploadTime() const override { return lastUpload; }
    FrameMetadataOption lastUploadedMetadata() override { return metadata; }
    NewFrameNotifier* newFrameNotifier() override { return notifier; }
    int32_t takeNewFrameFlag() override;
    GpuDropDetector* gpuDropDetector() override;
    const char* displayName() const override { return "(Cloned)"; }

    StreamReference findSource(const Config::PanoramaVideoStream& stream);
    void render(Config::PanoramaVideoStream& stream);
    void drawCrop(Shader& shader, const Texture& from, const Vec4& fractions, const Texture& to);
    static void runJob(void* argument);

    Engine* engine = nullptr;
    Entity* entity = nullptr;
    const VideoCaptureClone* self = nullptr;
    Texture output;
    Mesh quad;
    Shader crop;
    Fbo fbo;
    Texture outputUint;
    Shader cropUint;
    ImageTransferApi* source = nullptr;  // of the last render; not owned

    FrameTimeHistory history;  // shown until the source's own history is known
    ImageTransferStatus mirroredStatus;
    float interval = 0.0f;
    double lastFrame = 0.0;
    double lastUpload = 0.0;
    NewFrameNotifier* notifier = nullptr;
    FrameMetadataOption metadata;

    Vec2i sourceSize;
    bool showPixels = false;
    bool migrateRequested = false;
    bool gaveResult = false;
    ImageFilter filter;
    CloneCalibrationMemory calibration;  // synchronised while a stitched owner follows a packed video
    Config::PanoramaVideoStream* jobStream = nullptr;  // the record of the queued render job
};

}  // namespace Mirn
