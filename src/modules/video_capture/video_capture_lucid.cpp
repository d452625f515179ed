/*
 * Captures raw frames from Lucid cameras through the Arena C interface and copies them into the
 * stream's image transfer. One thread lists the cameras on request, and another opens the chosen
 * camera, configures it and streams until it is told to stop or an error ends the run. The render
 * thread's update ties them together: it takes over new device lists, resizes the transfer when
 * the camera delivers another size, and starts or retries the capture. The threads talk back
 * through atomics and two locked hand-overs, one for the device list and one for the format
 * change. The capture thread must be joined before its transfer is replaced or destroyed.
 */
#include "modules/video_capture/video_capture_lucid.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/video_capture_lucid_impl.h"
#include "scene/entity_register.h"
#include "services/sources/library_manager.h"
#include "services/sources/lucid_interface.h"
#include "sync/image_transfer_api.h"
#include "sync/transfer_services.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

// Spacing of both retries in update: the new device scan and the restart of an ended capture.
constexpr double kStatusTickSeconds = 5.0;
constexpr uint64_t kUpdateDevicesTimeoutMs = 1000;
// Also bounds how long stop can wait on a camera that sends nothing, since the running flag is
// tested only between two waits.
constexpr uint64_t kBufferTimeoutMs = 2000;
constexpr size_t kTextBytes = 256;

// A device text of the Arena system: the returned length counts the NUL.
using DeviceTextCall = int32_t (*)(LucidSystem, size_t, char*, size_t*);
bool device_text(DeviceTextCall call, void* system, size_t index, std::string& out) {
    char text[kTextBytes] = {};
    size_t length = kTextBytes;
    if (call(system, index, text, &length) != 0) return false;
    // A three-letter text comes back with length 4 and gives 3 characters. A length of 0 gives an
    // empty text, and anything longer than the array is cut to 255 characters.
    out.assign(text, length > 0 ? std::min(length - 1, kTextBytes - 1) : 0);
    return true;
}

// Gives 0 when the node cannot be read, which the capture takes as an unknown size. Values beyond
// 32 bits are clamped, not wrapped.
int32_t read_integer(const LucidInterface* ac, LucidNodeMap nodeMap, const char* node) {
    int64_t value = 0;
    if (ac->acNodeMapGetIntegerValue(nodeMap, node, &value) != 0) return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The call's result is not looked at: a getter that writes nothing leaves 0, and the frame loop
// rejects a zero size, width, height or bit depth.
size_t read_size(int32_t (*call)(LucidBuffer, size_t*), LucidBuffer buffer) {
    size_t value = 0;
    call(buffer, &value);
    return value;
}

// What one capture run needs. The settings are a copy, so edits on the render thread cannot change
// a run under way; the pointers lead into the source and its Impl, which outlive the thread
// because the destructor joins it.
struct CaptureArgs {
    const LucidInterface* ac;
    void* system;
    VideoCaptureBase* capture;
    Config::PanoramaVideoStreamVideo video;
    std::atomic<bool>* acquiring;
    std::atomic<bool>* autoStart;
    Mutex<LucidFormatChange>* formatChange;
    std::atomic<bool>* running;
};

// Writes all four fields under one lock so that update never reads a width from one request with a
// height from another. A request still waiting is replaced.
void request_format_change(Mutex<LucidFormatChange>& formatChange, int32_t width, int32_t height,
                           VideoCaptureFormat format) {
    auto change = formatChange.lock();
    change->requested = true;
    change->width = width;
    change->height = height;
    change->format = format;
}

// Streams until running is cleared, the camera goes or its frames change size; false when the
// loop ended on a size change (the stream is then resized by the render thread).
void stream_frames(const CaptureArgs& a, LucidDevice device) {
    const LucidInterface* ac = a.ac;
    const auto& s = a.video.capture.implData.lucid();
    const VideoCaptureFormat format = s.pixel_format;
    while (a.running->load()) {
        LucidBuffer buffer = nullptr;
        const int32_t got = ac->acDeviceGetBuffer(device, kBufferTimeoutMs, &buffer);
        // A failed wait ends the run only if the camera is gone; a time-out on a connected camera
        // just waits again. The flag starts false, so a query that does not write it counts as
        // disconnected.
        if (got != 0) {
            bool connected = false;
            ac->acDeviceIsConnected(device, &connected);
            if (!connected) {
                MIRN_LOG_ERROR("Lucid: Device disconnected");
                return;
            }
            MIRN_LOG_WARN("Lucid: Failed to get buffer (%d)", got);
            continue;
        }
        bool hasData = false;
        ac->acBufferHasImageData(buffer, &hasData);
        if (!hasData) {
            MIRN_LOG_WARN("Lucid: Buffer has no image data, skipping frame");
            // From here on each way out of the loop body gives the buffer back first. A path that
            // forgets to would take one buffer out of the camera's pool each time.
            ac->acDeviceRequeueBuffer(device, buffer);
            continue;
        }
        const size_t width = read_size(ac->acImageGetWidth, buffer);
        const size_t height = read_size(ac->acImageGetHeight, buffer);
        uint8_t* data = nullptr;
        ac->acImageGetData(buffer, &data);
        const size_t size = read_size(ac->acBufferGetSizeFilled, buffer);
        const size_t bits = read_size(ac->acImageGetBitsPerPixel, buffer);
        const size_t padding = read_size(ac->acImageGetPaddingX, buffer);
        if (width == 0 || height == 0 || size == 0 || data == nullptr || bits == 0) {
            MIRN_LOG_WARN("Lucid: Invalid buffer (w=%zu h=%zu size=%zu bpp=%zu)", width, height, size, bits);
            ac->acDeviceRequeueBuffer(device, buffer);
            continue;
        }
        // The transfer was made for the configured size, so a frame of another size is never
        // copied. The run ends here, and update resizes the transfer on the render thread.
        if (width != static_cast<size_t>(a.video.width) || height != static_cast<size_t>(a.video.height)) {
            {
                auto change = a.formatChange->lock();
                // A request that update has not taken yet is kept.
                if (!change->requested) {
                    MIRN_LOG_WARN("Lucid: Buffer %dx%d differs from ImageTransfer %dx%d, requesting resize",
                                  static_cast<int32_t>(width), static_cast<int32_t>(height), a.video.width,
                                  a.video.height);
                    *change = {true, static_cast<int32_t>(width), static_cast<int32_t>(height), format};
                }
            }
            ac->acDeviceRequeueBuffer(device, buffer);
            return;
        }
        // Bytes from one row to the next: 1920 pixels at 12 bits with 4 bytes of padding give 4 +
        // 2880 = 2884, and 1080 such rows make a plane of 3114720 bytes.
        const size_t stride = padding + width * bits / 8;
        const size_t planeSize = height * stride;
        // Asked for anew with each frame; replacing the transfer joins this thread first, so the
        // pointer holds for the whole loop body.
        ImageTransferThreadedApi* transfer = a.capture->imageTransferThreadedApi();
        if (transfer == nullptr) {
            MIRN_LOG_ERROR("Lucid: Transfer is null");
            ac->acDeviceRequeueBuffer(device, buffer);
            return;
        }
        Frame* target = transfer->nextBuffer();
        if (target == nullptr) {
            MIRN_LOG_ERROR("Lucid: Failed to get a mapped frame");
            ac->acDeviceRequeueBuffer(device, buffer);
            return;
        }
        // The filled size bounds what the frame may read of the camera's buffer.
        const int32_t sizes[3] = {static_cast<int32_t>(std::min(planeSize, size)), 0, 0};
        const int32_t strides[3] = {static_cast<int32_t>(stride), 0, 0};
        uint8_t* const planes[3] = {data, nullptr, nullptr};
        // The planes point into the camera's buffer, so the buffer may be requeued only after the
        // recording, the analysis and the copy have used the frame.
        Frame frame = frame_new_from_external_data(format, a.video.width, a.video.height, sizes, strides, planes);
        if (std::shared_ptr<FrameCacheManager> cache = a.capture->frameCacheManager(); cache && cache->isValid()) {
            FrameMetadataOption metadata;
            cache->pushFrame(frame, a.capture->streamId(), metadata);
        }
        transfer->analyzeFrame(frame);
        if (!frame_copy(frame, *target)) {
            MIRN_LOG_ERROR("Lucid: frame_copy_image_data failed: src(%dx%d fmt=%d stride=%d size=%d) dst(%dx%d fmt=%d "
                           "stride=%d size=%d)",
                           frame.width, frame.height, static_cast<int32_t>(frame.format), frame.strides[0],
                           frame.planeSizes[0], target->width, target->height, static_cast<int32_t>(target->format),
                           target->strides[0], target->planeSizes[0]);
            ac->acDeviceRequeueBuffer(device, buffer);
            // The frame is dropped without being submitted, and the stream goes on with the next
            // one.
            continue;
        }
        transfer->submitFrame(FrameMetadataOption{});
        ac->acDeviceRequeueBuffer(device, buffer);
    }
}

// Returns with the stream stopped, but leaves the device open for the caller to destroy. Failing
// to get a node map or to set the pixel format ends the run, while the stream options only log a
// warning.
void configure_and_stream(const CaptureArgs& a, LucidDevice device) {
    const LucidInterface* ac = a.ac;
    const auto& s = a.video.capture.implData.lucid();
    LucidNodeMap nodes = nullptr;
    LucidNodeMap streamNodes = nullptr;
    if (!lucid_check(ac, ac->acDeviceGetNodeMap(device, &nodes), "acDeviceGetNodeMap")) return;
    if (!lucid_check(ac, ac->acDeviceGetTLStreamNodeMap(device, &streamNodes), "acDeviceGetTLStreamNodeMap")) return;

    // Favours low delay: when the reader falls behind, older waiting frames are discarded in
    // favour of the newest.
    if (int32_t r = ac->acNodeMapSetEnumerationValue(streamNodes, "StreamBufferHandlingMode", "NewestOnly"); r != 0) {
        MIRN_LOG_WARN("Lucid: Failed to set StreamBufferHandlingMode to NewestOnly (%d)", r);
    }
    if (int32_t r = ac->acNodeMapSetBooleanValue(streamNodes, "StreamAutoNegotiatePacketSize", true); r != 0) {
        MIRN_LOG_WARN("Lucid: Failed to set StreamAutoNegotiatePacketSize (%d)", r);
    }
    if (int32_t r = ac->acNodeMapSetBooleanValue(streamNodes, "StreamPacketResendEnable", true); r != 0) {
        MIRN_LOG_WARN("Lucid: Failed to set StreamPacketResendEnable (%d)", r);
    }

    // Must succeed, because the frames are later labelled with this format without asking the
    // camera again.
    if (!lucid_check(ac, ac->acNodeMapSetEnumerationValue(nodes, "PixelFormat", lucid_pixel_format_name(s.pixel_format)),
                     "set PixelFormat")) {
        return;
    }
    // The camera keeps what it can of these; the size is read back below.
    if (a.video.width > 0) ac->acNodeMapSetIntegerValue(nodes, "Width", a.video.width);
    if (a.video.height > 0) ac->acNodeMapSetIntegerValue(nodes, "Height", a.video.height);
    // Set after the width and height, since the room for an offset is what the image size leaves:
    // a sensor 2448 pixels wide with a width of 1920 allows at most 528.
    if (s.offset_x > 0) ac->acNodeMapSetIntegerValue(nodes, "OffsetX", s.offset_x);
    if (s.offset_y > 0) ac->acNodeMapSetIntegerValue(nodes, "OffsetY", s.offset_y);
    ac->acNodeMapSetEnumerationValue(nodes, "AcquisitionMode", "Continuous");
    if (!s.use_auto_frame_rate && s.frame_rate > 0.0f) {
        // Enabled first, because the camera takes a rate only while manual rate control is on.
        ac->acNodeMapSetBooleanValue(nodes, "AcquisitionFrameRateEnable", true);
        ac->acNodeMapSetFloatValue(nodes, "AcquisitionFrameRate", s.frame_rate);
    } else {
        ac->acNodeMapSetBooleanValue(nodes, "AcquisitionFrameRateEnable", false);
    }
    if (s.use_auto_exposure) {
        ac->acNodeMapSetEnumerationValue(nodes, "ExposureAuto", "Continuous");
        ac->acNodeMapSetEnumerationValue(nodes, "GainAuto", "Continuous");
    } else {
        // The automatic modes go off before the fixed values are written; while they run, the
        // camera controls exposure and gain itself.
        ac->acNodeMapSetEnumerationValue(nodes, "ExposureAuto", "Off");
        ac->acNodeMapSetFloatValue(nodes, "ExposureTime", s.exposure_time);
        ac->acNodeMapSetEnumerationValue(nodes, "GainAuto", "Off");
        ac->acNodeMapSetFloatValue(nodes, "Gain", s.gain);
    }
    ac->acNodeMapSetEnumerationValue(nodes, "BalanceWhiteAuto", s.use_auto_white_balance ? "Continuous" : "Off");

    const int32_t width = read_integer(ac, nodes, "Width");
    const int32_t height = read_integer(ac, nodes, "Height");
    // Compared before streaming so that no frame arrives in a size the transfer cannot take. If
    // 5000x3000 was asked for and the camera kept 2448x2048, the run ends with a request for
    // 2448x2048, and the next run finds both equal. A size that could not be read is not compared.
    if (width > 0 && height > 0 && (width != a.video.width || height != a.video.height)) {
        MIRN_LOG_WARN("Lucid: Camera clamped resolution from %dx%d to %dx%d, requesting ImageTransfer resize",
                      a.video.width, a.video.height, width, height);
        request_format_change(*a.formatChange, width, height, s.pixel_format);
        return;
    }
    if (!lucid_check(ac, ac->acDeviceStartStream(device), "acDeviceStartStream")) return;
    // True only once the stream has started; lucid_capture clears it after the device is released.
    a.acquiring->store(true);
    stream_frames(a, device);
    if (ac->acDeviceStopStream(device) != 0) MIRN_LOG_WARN("Lucid: Failed to stop stream");
}

// Body of the capture thread. It scans the devices itself before opening one, so the index it uses
// comes from a fresh list and not from the one update holds.
void lucid_capture(CaptureArgs a) {
    set_thread_info("Lucid Capture", kThreadWorker);
    if (!a.running->load()) return;
    const auto& s = a.video.capture.implData.lucid();
    const std::vector<LucidDeviceInfo> devices = lucid_enumerate_devices(a.ac, a.system, s.pixel_format);
    std::string message;
    const int32_t index = lucid_find_device(devices, s.serial, s.ip, message);
    LucidDevice device = nullptr;
    if (index == -1) {
        MIRN_LOG_ERROR("Lucid: Device not found (serial='%s', ip='%s')", s.serial.c_str(), s.ip.c_str());
    } else if (!message.empty()) {
        MIRN_LOG_WARN("%s", message.c_str());
    }
    // A message refuses the device even when an index was found. Storing auto_connect decides
    // whether update tries again at a later tick.
    if (index == -1 || !message.empty() ||
        !lucid_check(a.ac, a.ac->acSystemCreateDevice(a.system, static_cast<size_t>(index), &device),
                     "acSystemCreateDevice")) {
        a.autoStart->store(s.auto_connect);
        a.running->store(false);
        return;
    }
    configure_and_stream(a, device);
    if (a.ac->acSystemDestroyDevice(a.system, device) != 0) MIRN_LOG_WARN("Lucid: Failed to destroy device");
    a.acquiring->store(false);
    // Cleared last, so when a run ends by itself the enumeration thread does not begin opening
    // cameras before this one is released.
    a.running->store(false);
}

}  // namespace

// Result 0 means success. For anything else it logs the library's last error text with the
// operation's name; the reported length counts the NUL, as in device_text.
bool lucid_check(const LucidInterface* ac, int32_t result, const char* operation) {
    if (result == 0) return true;
    char text[512] = {};
    size_t length = sizeof(text);
    ac->acGetLastErrorMessage(text, &length);
    const std::string message(text, length > 0 ? std::min(length - 1, sizeof(text) - 1) : 0);
    MIRN_LOG_ERROR("Lucid %s failed (%d): %s", operation, result, message.c_str());
    return false;
}

// Opens each camera for a moment to read its sizes, and sets the pixel format on it while doing
// so. It therefore has a side effect on the cameras and should not run beside a capture. A failed
// scan gives an empty list.
std::vector<LucidDeviceInfo> lucid_enumerate_devices(const LucidInterface* ac, void* system, VideoCaptureFormat format) {
    std::vector<LucidDeviceInfo> devices;
    size_t count = 0;
    if (!lucid_check(ac, ac->acSystemUpdateDevices(system, kUpdateDevicesTimeoutMs), "acSystemUpdateDevices") ||
        !lucid_check(ac, ac->acSystemGetNumDevices(system, &count), "acSystemGetNumDevices")) {
        return devices;
    }
    for (size_t i = 0; i < count; ++i) {
        LucidDeviceInfo info;
        // The serial is the one text a device cannot be listed without; a missing model or address
        // is left empty.
        if (!device_text(ac->acSystemGetDeviceSerial, system, i, info.serial)) {
            MIRN_LOG_WARN("Lucid: Failed to get serial for device %zu, skipping", i);
            continue;
        }
        if (!device_text(ac->acSystemGetDeviceModel, system, i, info.model)) {
            MIRN_LOG_WARN("Lucid: Failed to get model for device %zu", i);
            info.model.clear();
        }
        if (!device_text(ac->acSystemGetDeviceIpAddressStr, system, i, info.ip)) {
            MIRN_LOG_WARN("Lucid: Failed to get IP for device %zu", i);
            info.ip.clear();
        }
        LucidDevice device = nullptr;
        // A camera that cannot be opened, for example because another program holds it, is still
        // listed, just without sizes read from it.
        if (ac->acSystemCreateDevice(system, i, &device) == 0) {
            LucidNodeMap nodes = nullptr;
            if (ac->acDeviceGetNodeMap(device, &nodes) == 0 && nodes != nullptr) {
                ac->acNodeMapSetEnumerationValue(nodes, "PixelFormat", lucid_pixel_format_name(format));
                info.width = read_integer(ac, nodes, "Width");
                info.height = read_integer(ac, nodes, "Height");
                info.maxWidth = read_integer(ac, nodes, "WidthMax");
                info.maxHeight = read_integer(ac, nodes, "HeightMax");
            }
            ac->acSystemDestroyDevice(system, device);
        }
        devices.push_back(std::move(info));
    }
    return devices;
}

namespace {

// Polls for scan requests every 50 ms, so several requests within one pass lead to a single scan.
void lucid_enumerate_thread(VideoCaptureLucid::Impl* m) {
    set_thread_info("Lucid Enumerate", kThreadWorker);
    while (m->enumerationRunning.load()) {
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        // The exchange takes the request even while a capture runs, so a request made then is
        // dropped and not postponed.
        if (m->rescanRequested.exchange(false) && !m->running.load()) {
            std::vector<LucidDeviceInfo> found = lucid_enumerate_devices(
                m->ac, m->system, static_cast<VideoCaptureFormat>(m->enumerationFormat.load()));
            // Locked only for the hand-over and not for the slow scan, which lets update look for
            // a result at almost any time.
            std::lock_guard lock(m->enumerationMutex);
            m->enumerationResult = std::move(found);
        }
        std::this_thread::sleep_until(next);
    }
}

}  // namespace

std::unique_ptr<VideoCaptureBase> VideoCaptureLucid::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                            std::function<void()> attachFrameCacheManagers) {
    LibraryManager& libraries = engine->libraryManager();
    const LucidInterface* ac = libraries.getLucidInterface();
    // The system is asked for only when the library interface is there. Without either, the source
    // is still created, but it neither scans nor starts.
    return create(engine, stream, std::move(attachFrameCacheManagers), ac, ac ? libraries.lucidSystem() : nullptr,
                  engine_image_transfer_maker(engine->transferServices()));
}

std::unique_ptr<VideoCaptureLucid> VideoCaptureLucid::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                             std::function<void()> attachFrameCacheManagers,
                                                             const LucidInterface* ac, void* system,
                                                             ImageTransferMaker makeTransfer) {
    MIRN_ASSERT(engine != nullptr && makeTransfer);
    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    impl->attachFrameCacheManagers = std::move(attachFrameCacheManagers);
    impl->makeTransfer = std::move(makeTransfer);
    impl->ac = ac;
    impl->system = system;
    const auto& video = stream.typeData.video;
    const auto& s = video.capture.implData.lucid();
    if (ac != nullptr && system != nullptr) {
        // Set before the thread begins, or its loop could end at the first test.
        impl->enumerationRunning = true;
        impl->enumerationThread = std::thread(lucid_enumerate_thread, impl.get());
        // Stored before the request flag, because the thread reads the format after it has taken
        // the flag.
        impl->enumerationFormat = static_cast<int32_t>(s.pixel_format);
        impl->rescanRequested = true;
    }
    std::unique_ptr<ImageTransferApi> transfer = impl->makeTransfer(s.pixel_format, video.width, video.height);
    return std::unique_ptr<VideoCaptureLucid>(
        new VideoCaptureLucid(stream, &engine->entityRegister(), std::move(transfer), std::move(impl)));
}

VideoCaptureLucid::VideoCaptureLucid(const Config::PanoramaVideoStream& stream, EntityRegister* entityRegister,
                                     std::unique_ptr<ImageTransferApi> transfer, std::unique_ptr<Impl> impl)
    : VideoCaptureBase(stream.id, stream.uuid, entityRegister, std::move(transfer)), impl_(std::move(impl)) {}

// Both threads use Impl through raw pointers, so both are joined before it goes. A scan under way
// is waited for.
VideoCaptureLucid::~VideoCaptureLucid() {
    impl_->enumerationRunning = false;
    if (impl_->enumerationThread.joinable()) impl_->enumerationThread.join();
    stop();
}

bool VideoCaptureLucid::running() const { return impl_->running.load(); }
bool VideoCaptureLucid::acquiring() const { return impl_->acquiring.load(); }
int32_t VideoCaptureLucid::deviceIndex() const { return impl_->deviceIndex; }
const std::string& VideoCaptureLucid::statusMessage() const { return impl_->statusMessage; }
const std::vector<LucidDeviceInfo>& VideoCaptureLucid::devices() const { return impl_->devices; }

void VideoCaptureLucid::requestRescan(VideoCaptureFormat format) {
    impl_->enumerationFormat = static_cast<int32_t>(format);
    impl_->rescanRequested = true;
}

// Safe to repeat: without a joinable thread it only clears the flag. It waits for the capture
// thread to release the camera.
void VideoCaptureLucid::stop() {
    impl_->running = false;
    if (impl_->captureThread.joinable()) impl_->captureThread.join();
}

void VideoCaptureLucid::replaceTransfer(VideoCaptureFormat format, int32_t width, int32_t height) {
    stop();  // the capture thread never outlives the transfer it writes into
    setImageTransfer(impl_->makeTransfer(format, width, height));
    // The new transfer needs the recorders attached again. Nothing is restarted here; that is up
    // to the caller.
    if (impl_->attachFrameCacheManagers) impl_->attachFrameCacheManagers();
}

void VideoCaptureLucid::start(const Config::PanoramaVideoStream& stream) {
    Impl& m = *impl_;
    stop();
    const auto& video = stream.typeData.video;
    // Returns silently without a library, a known device or a width; the former run has been
    // stopped by then.
    if (m.ac == nullptr || m.system == nullptr || m.deviceIndex < 0 || video.width == 0) return;
    // Set before the thread is made, because the thread leaves at once when it finds the flag
    // cleared.
    m.running = true;
    CaptureArgs args{m.ac, m.system, this, video, &m.acquiring, &m.autoStart, &m.formatChange, &m.running};
    m.captureThread = std::thread(lucid_capture, std::move(args));
}

void VideoCaptureLucid::update(const UpdateContext& /*context*/, Config::PanoramaVideoStream& stream) {
    Impl& m = *impl_;
    auto& video = stream.typeData.video;
    auto& s = video.capture.implData.lucid();

    // Taken out under the lock and applied after it, so the lock is not held while replaceTransfer
    // joins the capture thread, which may itself be waiting for this lock.
    LucidFormatChange change;
    {
        auto pending = m.formatChange.lock();
        change = *pending;
        pending->requested = false;
    }
    if (change.requested) {
        video.width = change.width;
        video.height = change.height;
        s.pixel_format = change.format;
        replaceTransfer(change.format, change.width, change.height);
    }

    bool tick = false;
    if (m.tick.elapsed() > kStatusTickSeconds) {
        m.tick.reset();
        tick = true;
    }
    const bool hasTarget = !s.serial.empty() || !s.ip.empty();
    // Worked out after a format change was applied, so it reflects the size the camera reported.
    const bool hasSize = video.width != 0 && video.height != 0;

    {
        // Never makes the render thread wait: if the other thread holds the lock, the result is
        // picked up at the next update. An empty scan leaves the former device list in place.
        std::unique_lock lock(m.enumerationMutex, std::try_to_lock);
        if (lock.owns_lock() && !m.enumerationResult.empty()) {
            m.devices = std::move(m.enumerationResult);
            m.enumerationResult.clear();
            lock.unlock();
            // Without a serial or address in the settings, the index chosen before stays.
            if (hasTarget) m.deviceIndex = lucid_find_device(m.devices, s.serial, s.ip, m.statusMessage);
            if (!m.statusMessage.empty()) MIRN_LOG_WARN("%s", m.statusMessage.c_str());
            if (m.deviceIndex >= 0 && m.deviceIndex < static_cast<int32_t>(m.devices.size()) && hasSize) {
                m.startRequested = true;
            }
        }
    }
    // A configured camera that was not found is looked for again at each tick, until a scan gives
    // an index.
    if (hasTarget && hasSize && m.deviceIndex == -1 && tick && m.ac != nullptr && m.system != nullptr) {
        requestRescan(s.pixel_format);
    }
    // Restarts a capture that ended by itself, for instance after a disconnect or a resize,
    // provided auto-connect was on. It waits for a tick, so a camera that keeps failing is not
    // retried at every update.
    if (!m.running.load() && m.deviceIndex >= 0 && m.autoStart.load() && hasSize && tick) m.startRequested = true;
    if (m.startRequested) {
        m.startRequested = false;
        m.autoStart = s.auto_connect;
        // Makes a transfer that matches the current settings before each start, since the capture
        // thread only accepts frames of exactly that size.
        replaceTransfer(s.pixel_format, video.width, video.height);
        start(stream);
    }
    if (m.running.load()) m.statusMessage.clear();
}

}  // namespace Mirn
