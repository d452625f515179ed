#pragma once
// Mirn::VideoCaptureImage: one picture file (PNG, JPEG or TGA) shown as a stream: a placeholder,
// a calibration target, a reference picture. The engine's texture factory loads the file in the
// background and shares it between everyone who shows the same path; this source only hands
// that texture out, and only once it holds the decoded picture (never the factory's 1 x 1
// placeholder). A path that cannot be loaded shows nothing.
//
// Threads: render thread; the transfer's times and history may be read from any thread.

#include <memory>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

class VideoCaptureImage final : public VideoCaptureBase {
public:
    struct Impl;

    // Render thread; nothing is loaded until the first update.
    static std::unique_ptr<VideoCaptureImage> create(Engine* engine, const Config::PanoramaVideoStream& stream);
    ~VideoCaptureImage() override;

    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    // Loads `image_path` (relative to the project's folder) when it differs from the path loaded
    // last, then writes the picture's size into `video.width` and `video.height` (0 x 0 before).
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "Image"; }

    // The path text loaded last, as the settings hold it.
    const std::string& loadedPath() const;

private:
    VideoCaptureImage(const Config::PanoramaVideoStream& stream, Engine* engine, std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
