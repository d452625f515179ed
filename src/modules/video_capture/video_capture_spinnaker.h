#pragma once
// Mirn::VideoCaptureSpinnaker: the capture source of a Teledyne FLIR camera, driven through the
// Spinnaker wrapper library (loaded by the library manager). It finds its camera by serial among
// the cameras the device discovery lists, starts it by itself once listed (checked once a
// second), configures and streams it on its own capture thread ("Spinnaker Capture"), lets the
// software auto exposure set exposure and gain after every frame, and hands each frame to the
// stream's image transfer (and to the raw recorder's frame cache when one is attached).
//
// Threads: create, update, drawStreamGui and destruction on the render thread; the capture
// thread works on its own copy of the stream's video settings, so panel edits apply at the next
// start. Shared with it: the running/acquiring/auto-start flags and the throughput (atomics),
// the Bayer layout the camera reported (a mutex), the auto exposure (its own mutex).
// The trap: the render thread replaces the image transfer (start, Bayer change) while a capture
// thread may still run; both take the transfer lock, the capture thread once per frame for its
// whole hand-over, so no transfer is freed under it.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

struct SpinnakerCameraInfo;
struct SpinnakerCameraSettings;
struct SpinnakerInterface;
class ExposureAlgo;
class ExposureAlgoThreadedApi;
using SpinnakerCameraHandle = void*;
namespace Config {
struct PanoramaVideoStreamVideo;
}

class VideoCaptureSpinnaker final : public VideoCaptureBase {
public:
    // Called by the capture factory for streams of kind `spinnaker`.
    static std::unique_ptr<VideoCaptureBase> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                    std::function<void()> attachFrameCacheManagers);
    // The same with the transfers a test hands frames to.
    static std::unique_ptr<VideoCaptureSpinnaker> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                         std::function<void()> attachFrameCacheManagers,
                                                         ImageTransferMaker makeTransfer);
    ~VideoCaptureSpinnaker() override;

    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "FLIR (Spinnaker)"; }

    // State for the panel's tests and the statistics.
    bool running() const;
    bool acquiring() const;
    bool hasSelection() const;
    int64_t throughput() const;
    ExposureAlgo& exposureAlgo();

    struct Impl;

private:
    VideoCaptureSpinnaker(const Config::PanoramaVideoStream& stream, EntityRegister* entityRegister,
                          std::unique_ptr<ImageTransferApi> transfer, std::unique_ptr<Impl> impl);
    void start(const Config::PanoramaVideoStreamVideo& video);
    void stop();
    void resetCamera();
    void replaceTransfer(const Config::PanoramaVideoStream& stream);
    static void capture(VideoCaptureSpinnaker* source, Config::PanoramaVideoStreamVideo video);
    // The capture thread's frame loop, while running and the camera delivers.
    void streamFrames(const SpinnakerInterface& w, SpinnakerCameraHandle camera,
                      const Config::PanoramaVideoStreamVideo& video, std::vector<uint8_t>& buffer,
                      ExposureAlgoThreadedApi* exposure);

    std::unique_ptr<Impl> impl_;
};

// The link speed (Mbit/s) the wrapper reports for a USB 3 SuperSpeed camera.
inline constexpr int64_t kSuperSpeedMbps = 5000;

// The wrapper's pixel format code of a capture format: 0 raw, 4 mono8, 1 raw10, 5 uyvy, 7 rgb,
// 8 bgr; -1 for a format the wrapper does not deliver.
int32_t spinnaker_pixel_format_code(VideoCaptureFormat format);
// The configuration the wrapper applies at a start, from the stream's video settings. Negative
// sizes, offsets, binnings and buffer counts from a settings file become 0.
SpinnakerCameraSettings spinnaker_settings_create(const Config::PanoramaVideoStreamVideo& video);

}  // namespace Mirn
