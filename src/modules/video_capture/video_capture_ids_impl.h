#pragma once
// The implementation object of one uEye source (see video_capture_ids.h): the opened camera, its
// image memory, the shared parameter block and the capture thread, with the set-up operations
// that run on that thread (video_capture_ids_setup.cpp).

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/ids_camera.h"
#include "modules/video_capture/ids_image_sequence.h"
#include "modules/video_capture/ids_parameters.h"
#include "modules/video_capture/ids_records.h"
#include "modules/video_capture/video_capture_ids.h"
#include "utils/mutex.h"
#include "utils/timer.h"

namespace Mirn {

inline constexpr int32_t kIdsFrameRateHistory = 100;

struct IdsFormatChange {
    bool requested = false;
    int32_t width = 0;
    int32_t height = 0;
};

struct VideoCaptureIds::Impl {
    Impl(VideoCaptureIds* capture, const IdsInterface* ids, const Config::PanoramaVideoStream& stream);
    ~Impl();  // stops the capture thread, then frees the image memory before it closes the camera
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Capture thread.
    void capture(Config::PanoramaVideoStream settings);
    bool init(Config::PanoramaVideoStream& settings, IdsParameters& lastApplied);
    void updateParameters(IdsParameterChanges changes, const IdsParameters& block,
                          const Config::PanoramaVideoStream& settings, float factor);
    void applyWbMode(const IdsParameterChanges& changes, IdsParameters block,
                     const Config::PanoramaVideoStream& settings);
    void applyTriggerMode(IdsParameters block, const Config::PanoramaVideoStream& settings, float factor);
    void handOver(const Config::PanoramaVideoStream& settings, char* memory);

    const IdsInterface* ids = nullptr;
    VideoCaptureIds* owner = nullptr;

    std::atomic<bool> capturing{false};
    std::atomic<bool> running{true};
    std::thread thread;

    IdsCamera camera;
    IdsImageSequence sequence;
    IdsParameterBlock parameters;
    std::atomic<int32_t> colorTemperatureMin{2000};
    std::atomic<int32_t> colorTemperatureMax{10000};

    std::atomic<int32_t> receivedImages{0};
    Timer frameRateTimer;
    std::atomic<double> frameRate{0.0};
    std::array<float, kIdsFrameRateHistory> frameRateHistory{};  // newest first

    float temperature = 0.0f;  // render thread
    IdsCaptureStatus status{};  // the last one read (render thread)
    Timer applyTimer;
    Mutex<IdsFormatChange> formatChange{"VideoCaptureIds::formatChangeRequest"};
    double minFrameTime = 0.0;  // seconds; written by init before capturing is set
    double maxFrameTime = 0.0;
    std::atomic<bool> cameraInUse{false};
    std::mutex openWaitMutex;
    std::condition_variable openWait;
    Timer openRetryTimer;
};

}  // namespace Mirn
