#pragma once
// Mirn::FeatureDetector: SIFT features of one rig camera's live picture, found on the GPU without
// ever blocking the render thread. Each detection takes the capture's current texture, turns it
// into a half-size grey image (rows top-down, 0 .. 1020), runs the GPU SIFT on the detector's
// own lowest-priority stream and learns completion by polling an event on later frames. The
// number of points found steers the next detection's threshold (sift_threshold.h) when the
// settings ask for an automatic threshold.
//
// States: idle (a new frame starts a detection), running (polled), features ready (kept until
// requestDetection). Never more than one detection in flight, so the features, images and the
// page-locked count word are never written by two at once.
//
// Threads: render thread only (it owns the GL context the texture registration maps, and the
// CUDA context). Empty handle when the grey conversion kernel cannot be loaded (no CUDA).

#include <cstdint>
#include <memory>

#include "generated_settings/panorama_video_settings.h"

namespace Mirn {

class CudaSift;
class Engine;
class SiftDeviceFeatures;
class Texture;
class VideoCaptureBase;

class FeatureDetector {
public:
    static constexpr int32_t kCapacity = 1024;
    static constexpr int32_t kOctaves = 5;

    // Empty, with the warning "Failed to init rgb to gray cuda kernel", without the kernel.
    static FeatureDetector create(Engine& engine);

    FeatureDetector();
    ~FeatureDetector();
    FeatureDetector(FeatureDetector&&) noexcept;
    FeatureDetector& operator=(FeatureDetector&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // Once per frame: finishes a running detection when its event has completed (count clamped
    // to the 1024 slots, controller stepped), or starts one on `picture`, a camera's newest image;
    // `frameKey` tells its frames apart (a key equal to the last detection's starts none).
    void update(CudaSift& sift, const Config::AutoCalibrationSettings& settings, const Texture& picture,
                uint64_t frameKey);
    // The frame key of a capture's newest frame: the bits of its image transfer's last frame time;
    // 0 without a transfer or before the first frame.
    static uint64_t frame_key(Engine& engine, const VideoCaptureBase& capture);
    bool hasFeatures() const;
    // The features are used up: the next new frame starts a detection.
    void requestDetection();
    // Valid for matching while hasFeatures().
    SiftDeviceFeatures& features();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
