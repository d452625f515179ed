#pragma once
// Mirn::VideoCaptureEncoderTest: moving test pictures generated on the GPU, for trying encoders,
// streaming and displays without a camera. Each render frame one picture of `size_px` is drawn
// by one of three generators: an animated plasma, a ray-marched "warehouse" with an optional
// frame number, or a fragment program fetched from the Shadertoy site by its id. With
// `enable_sync` a pacing thread announces new frames on the transfer's notifier at
// `sync_framerate`, whatever the render rate.
//
// Shadertoy code comes from outside, so nothing of it runs without the user's word and a check:
//  - a shader is downloaded only for an id the user confirmed on this machine (the "Load
//    Shadertoy Shader" button confirms; the list is the user's, see shadertoy_consent.h). A
//    project that names an unconfirmed id shows the button and waits;
//  - it is fetched on a thread of its own with a time-out (the render thread never waits for the
//    network), from the site the application settings name;
//  - the code is compiled as a fragment stage only, between our header and footer, never through
//    our shader preprocessor (a `#include` refuses it), and first drawn by the shader_probe
//    program at the picture's size within 5 s of CPU time for each core (shader_probe.h, slow
//    on a busy machine but not refused for it): llvmpipe cannot stop a shader
//    that never finishes, so only code that the probe drew reaches the render thread;
//  - there it is compiled without the shader factory, so code that does not build leaves the
//    generator without a program instead of ending the process.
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

// A download and its probe still running this long after they started are given up; the
// download's own limit for its whole exchange is the same, so none outlives it.
inline constexpr double kShadertoyGiveUpS = 60.0;

class VideoCaptureEncoderTest final : public VideoCaptureBase {
public:
    struct Impl;
    struct Options {
        // Empty: the Shadertoy site's download, with the application settings' host, key and CA.
        ShadertoyDownload download;
        double downloadTimeoutS = kShadertoyGiveUpS;
        std::string consentFile;  // empty: the per-user list (default_shadertoy_consent_file())
        std::string probePath;    // empty: the shader_probe beside the program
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

    // Loads the generator of the stream again (an unconfirmed Shadertoy id still waits).
    void reloadGenerator(const Config::PanoramaVideoStream& stream);
    // The "Load Shadertoy Shader" button: confirms the stream's id on this machine, then
    // downloads, checks and loads its shader.
    void loadShadertoyShader(const Config::PanoramaVideoStream& stream);
    // State for the panel and tests.
    bool generatorReady() const;        // a program is loaded
    bool downloadPending() const;       // a Shadertoy download (or its probe) runs
    bool awaitingConfirmation() const;  // the Shadertoy id waits for the button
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
