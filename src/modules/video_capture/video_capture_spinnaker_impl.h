#pragma once
// The Spinnaker source's state (video_capture_spinnaker.cpp and its panel). Include only from
// those two.

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "modules/video_capture/exposure_algo.h"
#include "modules/video_capture/video_capture_spinnaker.h"
#include "services/sources/spinnaker_interface.h"
#include "utils/mutex.h"

namespace Mirn {

// The Bayer layout the capture thread learned, for the render thread to apply.
struct SpinnakerBayerChange {
    bool requested = false;
    int32_t pattern = 0;  // Config::BayerPattern: 0 type1, 1 type2, 2 type3
};

struct VideoCaptureSpinnaker::Impl {
    Engine* engine = nullptr;
    std::function<void()> attachFrameCacheManagers;
    ImageTransferMaker makeTransfer;
    SpinnakerInterface* interface = nullptr;  // null when the wrapper is not usable
    std::atomic<bool> running{false};
    std::atomic<bool> acquiring{false};
    std::thread captureThread;
    Mutex<SpinnakerBayerChange> bayerChange{"VideoCaptureSpinnaker::bayerFormatChange"};
    std::atomic<int64_t> throughput{0};
    std::vector<SpinnakerCameraInfo> cameras;  // render thread
    std::optional<SpinnakerCameraInfo> selection;
    bool startRequested = false;
    std::atomic<bool> autoStart{false};
    double tickStart = 0.0;  // s: the one-second search and auto-start cadence
    bool resetOnStart = false;
    ExposureAlgo exposureAlgo;
    // Taken by the capture thread for each frame's hand-over and by the render thread to
    // replace the transfer.
    std::mutex transferLock;
};

}  // namespace Mirn
