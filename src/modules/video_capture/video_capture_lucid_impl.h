#pragma once
// The state of one Lucid source, shared by its source file and its panel file; see
// video_capture_lucid.h for the threads.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/video_capture/lucid_devices.h"
#include "modules/video_capture/video_capture.h"
#include "utils/mutex.h"
#include "utils/timer.h"

namespace Mirn {

struct LucidInterface;

// A size the capture thread learnt from the camera, for the render thread to apply.
struct LucidFormatChange {
    bool requested = false;
    int32_t width = 0;
    int32_t height = 0;
    VideoCaptureFormat format = VideoCaptureFormat::raw;
};

struct VideoCaptureLucid::Impl {
    Engine* engine = nullptr;
    std::function<void()> attachFrameCacheManagers;
    ImageTransferMaker makeTransfer;
    const LucidInterface* ac = nullptr;  // null without Arena
    void* system = nullptr;

    std::atomic<bool> running{false};
    std::atomic<bool> acquiring{false};
    std::thread captureThread;

    // Render thread.
    std::vector<LucidDeviceInfo> devices;
    int32_t deviceIndex = -1;
    std::string statusMessage;
    bool startRequested = false;
    Timer tick;

    std::atomic<bool> autoStart{false};
    Mutex<LucidFormatChange> formatChange{"VideoCaptureLucid::formatChangeRequest"};

    std::atomic<bool> enumerationRunning{false};
    std::atomic<bool> rescanRequested{false};
    std::atomic<int32_t> enumerationFormat{static_cast<int32_t>(VideoCaptureFormat::raw)};
    // The enumeration thread's hand-over ("VideoCaptureLucid::enumerateResult"); the render thread
    // only tries the lock, so it never waits for an enumeration.
    std::mutex enumerationMutex;
    std::vector<LucidDeviceInfo> enumerationResult;
    std::thread enumerationThread;
};

}  // namespace Mirn
