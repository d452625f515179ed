#pragma once
// Mirn::VideoCaptureEncoderTest: moving test pictures generated on the GPU, for trying encoders,
// streaming and displays without a camera. Each render frame one picture of `size_px` is drawn
// by one of three generators: an animated plasma, a ray-marched "warehouse" with an optional
// frame number, or a fragment program fetched from the Shadertoy site by its id. With
// `enable_sync` a pacing thread announces new frames on the transfer's notifier at
// `sync_framerate`, whatever the render rate.
//
// Shadertoy code comes from outside: it is fetched on a thread of its own with a time-out (the
// render thread never waits for the network), and it is compiled without the shader factory, so
// code that does not build leaves the generator without a program instead of ending the process.
//
// Threads: render thread; the pacing thread touches only its rate, its run flag and the notifier.

#include <functional>
#include <memory>
#include <string>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

// Writes the code of the first render pass of the Shadertoy shader with that id into `code`;
// false (with the reason logged) when it cannot. Runs on a worker thread.
using ShadertoyDownload = std::function<bool(const std::string& shaderId, std::string& code)>;
// This build has no web client for the Shadertoy site: the download logs why and fails.
ShadertoyDownload default_shadertoy_download();

class VideoCaptureEncoderTest final : public VideoCaptureBase {
public:
    struct Impl;
    struct Options {
        ShadertoyDownload download = default_shadertoy_download();
        double downloadTimeoutS = 15.0;  // a download still running then is given up
    };

    // Render thread: the source with the generator of `generator_type` loaded.
    static std::unique_ptr<VideoCaptureBase> create(Engine* engine, const Config::PanoramaVideoStream& stream);
    static std::unique_ptr<VideoCaptureEncoderTest> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                           Options options);
    ~VideoCaptureEncoderTest() override;

    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    // Draws one picture and writes its size into `video.width` and `video.height`.
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "Encoder Test"; }

    // Loads the generator of the stream again (the "Load Shadertoy Shader" button).
    void reloadGenerator(const Config::PanoramaVideoStream& stream);
    // State for the panel and tests.
    bool generatorReady() const;     // a program is loaded
    bool downloadPending() const;    // a Shadertoy download runs
    int32_t frameCounter() const;
    double generatorTime() const;
    bool pacingThreadRunning() const;

private:
    VideoCaptureEncoderTest(const Config::PanoramaVideoStream& stream, Engine* engine, std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

// Yaw as the panel keeps it: degrees taken modulo 360 into [0, 360).
float wrap_yaw_degrees(float degrees);

}  // namespace Mirn
