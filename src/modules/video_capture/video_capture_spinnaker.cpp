/*
 * Runs a Spinnaker camera as a video source with one capture thread. update looks for the
 * configured serial number about once a second, and on a match replaces the image transfer and
 * starts the thread, which configures the camera and copies picture after picture into the
 * transfer. After each picture the thread also exchanges exposure and gain with the camera. The
 * two sides share Impl: flags for running and starting, the Bayer change behind its own lock, and
 * transferLock, which guards the transfer. The thread must have ended before Impl or its exposure
 * algorithm goes away.
 */
#include "modules/video_capture/video_capture_spinnaker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/video_capture_spinnaker_impl.h"
#include "scene/entity_register.h"
#include "services/sources/device_discover.h"
#include "services/sources/library_manager.h"
#include "sync/image_transfer_api.h"
#include "sync/transfer_services.h"
#include "types/frame/frame.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace {
constexpr double kStatsTickSeconds = 1.0;
constexpr int32_t kErrorTextBytes = 512;
constexpr size_t kMaxSerialLength = 47;

// Settings are signed in the configuration and unsigned in the wrapper: -5 becomes 0 here, where a
// plain cast would give 4294967291.
uint32_t non_negative(int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0u; }

// The buffer starts zeroed and its last byte is set to zero again after the call, so the text ends
// within 512 bytes whether the wrapper writes nothing or fills the buffer completely.
std::string last_error(const SpinnakerInterface& w, SpinnakerCameraHandle camera) {
    char text[kErrorTextBytes] = {};
    w.spinnaker_wrapper_get_last_error_description(camera, text, kErrorTextBytes);
    text[kErrorTextBytes - 1] = '\0';
    return text;
}

// The pattern of a reported Bayer code, or -1 to keep the previous one.
int32_t bayer_pattern_of_code(int32_t code) {
    // Code 1 has no case and gives -1 like any other unlisted value; capture then leaves the
    // stored pattern alone.
    switch (code) {
        case 0: return static_cast<int32_t>(Config::BayerPattern::type1);
        case 2: return static_cast<int32_t>(Config::BayerPattern::type2);
        case 3: return static_cast<int32_t>(Config::BayerPattern::type3);
        default: return -1;
    }
}
}  // namespace

// Maps to the wrapper's own codes, which do not follow the order of the cases here. -1 marks a
// format the camera path does not support, and capture tests for it before it opens the camera.
int32_t spinnaker_pixel_format_code(VideoCaptureFormat format) {
    switch (format) {
        case VideoCaptureFormat::raw: return 0;
        case VideoCaptureFormat::mono8: return 4;
        case VideoCaptureFormat::raw10: return 1;
        case VideoCaptureFormat::uyvy: return 5;
        case VideoCaptureFormat::rgb: return 7;
        case VideoCaptureFormat::bgr: return 8;
        default: return -1;
    }
}

SpinnakerCameraSettings spinnaker_settings_create(const Config::PanoramaVideoStreamVideo& video) {
    const Config::PanoramaVideoStreamCaptureVideoSpinnaker& s = video.capture.implData.spinnaker();
    SpinnakerCameraSettings c{};
    c.width = non_negative(video.width);
    c.height = non_negative(video.height);
    c.centerImage = s.center_image;
    c.offsetX = non_negative(s.offset_x);
    c.offsetY = non_negative(s.offset_y);
    c.binningX = non_negative(s.binning_x);
    c.binningY = non_negative(s.binning_y);
    // An unsupported format turns from -1 into 0 here, which is the code for raw. That never
    // reaches a camera through capture, which tests the format itself and skips the configuration.
    c.pixelFormat = static_cast<uint32_t>(std::max(spinnaker_pixel_format_code(s.pixel_format), 0));
    c.useAutoFrameRate = s.use_auto_frame_rate;
    c.frameRate = video.fps;
    c.useAutoExposure = s.use_auto_exposure;
    c.exposureTime = s.exposure_time;
    c.gain = s.gain;
    c.useAutoWhiteBalance = s.use_auto_white_balance;
    c.redBalance = s.red_balance;
    c.blueBalance = s.blue_balance;
    c.spare = 0;
    c.bufferCount = non_negative(s.buffer_count);
    c.setAutoExposureTimeLimits = s.set_auto_exposure_time_limits;
    c.autoExposureLowerLimit = s.auto_exposure_time_lower_limit;
    c.autoExposureUpperLimit = s.auto_exposure_time_upper_limit;
    return c;
}

// Supplies the engine's own transfer maker and leaves the rest to the other overload. engine is
// already dereferenced here, before that overload's assertion, so it must not be null.
std::unique_ptr<VideoCaptureBase> VideoCaptureSpinnaker::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                                std::function<void()> attachFrameCacheManagers) {
    return create(engine, stream, std::move(attachFrameCacheManagers),
                  engine_image_transfer_maker(engine->transferServices()));
}

std::unique_ptr<VideoCaptureSpinnaker> VideoCaptureSpinnaker::create(Engine* engine,
                                                                     const Config::PanoramaVideoStream& stream,
                                                                     std::function<void()> attachFrameCacheManagers,
                                                                     ImageTransferMaker makeTransfer) {
    MIRN_ASSERT(engine != nullptr && makeTransfer);
    const Config::PanoramaVideoStreamVideo& video = stream.typeData.video;
    const auto& s = video.capture.implData.spinnaker();
    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    impl->attachFrameCacheManagers = std::move(attachFrameCacheManagers);
    impl->makeTransfer = std::move(makeTransfer);
    // Without a library manager or an interface the source is still created, with its transfer,
    // but update does not search and start returns at once.
    impl->interface = engine->libraryManager() ? engine->libraryManager().getSpinnakerInterface() : nullptr;
    impl->tickStart = time_now_s();
    impl->resetOnStart = s.reset_camera_on_startup;
    impl->exposureAlgo = ExposureAlgo::New::create(video.exposure_algo);
    // With a mismatched version no wrapper function is called, neither here nor in start; start
    // tests the same flag.
    if (SpinnakerInterface* w = impl->interface; w != nullptr && !w->versionMismatch) {
        // The Spinnaker system is set up once per process, by the first source.
        if (!w->libraryInitialised) {
            w->spinnaker_wrapper_init_library();
            w->libraryInitialised = true;
        }
        if (engine->deviceDiscover()) engine->deviceDiscover().updateInterest(DeviceDiscover::Interest::Spinnaker);
    }
    // Made while impl is still owned here, since the constructor call below moves it away. This
    // first transfer has the configured format and size and is replaced at the first start.
    std::unique_ptr<ImageTransferApi> transfer = impl->makeTransfer(s.pixel_format, video.width, video.height);
    return std::unique_ptr<VideoCaptureSpinnaker>(
        new VideoCaptureSpinnaker(stream, &engine->entityRegister(), std::move(transfer), std::move(impl)));
}

VideoCaptureSpinnaker::VideoCaptureSpinnaker(const Config::PanoramaVideoStream& stream, EntityRegister* entityRegister,
                                             std::unique_ptr<ImageTransferApi> transfer, std::unique_ptr<Impl> impl)
    : VideoCaptureBase(stream.id, stream.uuid, entityRegister, std::move(transfer)), impl_(std::move(impl)) {}

// stop joins the capture thread first, because that thread keeps a pointer into exposureAlgo and
// uses Impl until it returns.
VideoCaptureSpinnaker::~VideoCaptureSpinnaker() {
    stop();
    impl_->exposureAlgo = ExposureAlgo();
}

bool VideoCaptureSpinnaker::running() const { return impl_->running.load(); }
bool VideoCaptureSpinnaker::acquiring() const { return impl_->acquiring.load(); }
bool VideoCaptureSpinnaker::hasSelection() const { return impl_->selection.has_value(); }
int64_t VideoCaptureSpinnaker::throughput() const { return impl_->throughput.load(); }
ExposureAlgo& VideoCaptureSpinnaker::exposureAlgo() { return impl_->exposureAlgo; }

// Builds the new transfer before taking the lock, so a running capture thread waits only for the
// exchange. The thread holds the same lock from fetching the transfer until it submits the frame,
// so the exchange falls between two frames.
void VideoCaptureSpinnaker::replaceTransfer(const Config::PanoramaVideoStream& stream) {
    const Config::PanoramaVideoStreamVideo& video = stream.typeData.video;
    std::unique_ptr<ImageTransferApi> transfer =
        impl_->makeTransfer(video.capture.implData.spinnaker().pixel_format, video.width, video.height);
    std::lock_guard lock(impl_->transferLock);
    setImageTransfer(std::move(transfer));
}

void VideoCaptureSpinnaker::update(const UpdateContext& /*context*/, Config::PanoramaVideoStream& stream) {
    Impl& m = *impl_;
    Config::PanoramaVideoStreamVideo& video = stream.typeData.video;
    const auto& s = video.capture.implData.spinnaker();

    bool bayerChanged = false;
    // The request waits while another format is selected. For raw it is taken once: the pattern
    // goes into the configuration first, because replaceTransfer receives the stream, and the flag
    // is cleared so that the transfer is not rebuilt on every update.
    if (s.pixel_format == VideoCaptureFormat::raw) {
        auto change = m.bayerChange.lock();
        if (change->requested) {
            change->requested = false;
            video.image_transfer.bayer_pattern = static_cast<Config::BayerPattern>(change->pattern);
            bayerChanged = true;
        }
    }
    if (bayerChanged) replaceTransfer(stream);

    const double now = time_now_s();
    // Searching and automatic starts happen only on a tick, which limits failed attempts to about
    // one a second. The first tick comes more than a second after creation.
    const bool tick = now - m.tickStart > kStatsTickSeconds;
    if (tick) m.tickStart = now;

    const bool sized = video.width != 0 && video.height != 0;
    // Searches only while nothing is selected. The interest is renewed on every search, and the
    // last camera with a matching serial number wins, since the loop does not stop at the first.
    if (m.interface != nullptr && !s.uuid.empty() && sized && !m.selection && tick && m.engine->deviceDiscover()) {
        DeviceDiscover& discover = m.engine->deviceDiscover();
        discover.updateInterest(DeviceDiscover::Interest::Spinnaker);
        m.cameras = discover.spinnakerCameraList();
        for (const SpinnakerCameraInfo& camera : m.cameras) {
            if (s.uuid == camera.serialNumber) {
                m.selection = camera;
                m.autoStart = true;  // a camera found is started once even without auto_connect
            }
        }
    }

    // A camera found above is started in this same update, since the tick still holds. Later it
    // needs autoStart, so after a run has ended it starts again by itself only with auto_connect.
    if (!m.running.load() && m.selection && m.autoStart.load() && sized && tick) m.startRequested = true;

    if (m.startRequested) {
        m.startRequested = false;
        // Uses up the single start granted by the search. It must come before start, because the
        // new thread may change autoStart when the camera fails.
        m.autoStart = s.auto_connect;
        stop();  // the previous thread ends before its transfer goes
        replaceTransfer(stream);
        // Runs after the exchange and before the new thread exists, so the first frame already
        // meets whatever the callback attached.
        if (m.attachFrameCacheManagers) m.attachFrameCacheManagers();
        start(video);
    }
}

// The loop looks at running once per frame, so the join waits until the current wrapper call
// returns. Calling this twice is harmless, as the second call finds nothing to join; it must not
// be called from the capture thread itself.
void VideoCaptureSpinnaker::stop() {
    impl_->running = false;
    if (impl_->captureThread.joinable()) impl_->captureThread.join();
}

// Forgets the selection even when the reset fails, which makes update search again. Without a
// selection the wrapper is not called.
void VideoCaptureSpinnaker::resetCamera() {
    Impl& m = *impl_;
    if (m.selection && m.interface != nullptr && m.interface->spinnaker_reset_camera(&*m.selection) != 0) {
        MIRN_LOG_WARN("Failed to reset camera");
    }
    m.selection.reset();
}

void VideoCaptureSpinnaker::start(const Config::PanoramaVideoStreamVideo& video) {
    Impl& m = *impl_;
    stop();
    // Returns without a message: update tries again while its own conditions hold.
    if (m.interface == nullptr || m.interface->versionMismatch || !m.selection || video.width == 0) return;
    // Done once per source. The search that follows sets autoStart again, so the camera comes back
    // after the reset even without auto_connect.
    if (m.resetOnStart) {
        // The camera re-enumerates; the search selects it again and the next tick starts it.
        resetCamera();
        if (m.engine->deviceDiscover()) m.engine->deviceDiscover().updateInterest(DeviceDiscover::Interest::Spinnaker);
        m.resetOnStart = false;
        return;
    }
    const SpinnakerCameraInfo& camera = *m.selection;
    // Only reported; the capture starts at the lower speed all the same.
    if (camera.linkSpeedMbps != kSuperSpeedMbps) {
        MIRN_LOG_ERROR("%s - %s (%s) is probably not running at SuperSpeed. Does the USB port support USB3? Have you "
                       "tried another port?",
                       camera.vendorName, camera.modelName, camera.serialNumber);
    }
    // Set before the thread exists: the thread returns at once if it finds false, and setting it
    // afterwards could undo the end of a short run. The thread receives its own copy of video, so
    // later edits take effect at the next start.
    m.running = true;
    m.captureThread = std::thread(&VideoCaptureSpinnaker::capture, this, video);
}

void VideoCaptureSpinnaker::capture(VideoCaptureSpinnaker* source, Config::PanoramaVideoStreamVideo video) {
    set_thread_info("Spinnaker Capture", kThreadWorker);
    Impl& m = *source->impl_;
    const SpinnakerInterface& w = *m.interface;
    const auto& s = video.capture.implData.spinnaker();
    ExposureAlgoThreadedApi* exposure = m.exposureAlgo.threadedApi();
    if (!m.running.load()) return;

    SpinnakerCameraInfo serial{};
    std::strncpy(serial.serialNumber, s.uuid.c_str(), kMaxSerialLength);
    // A negative size is raised to 0 and gives an empty buffer instead of a huge allocation.
    const int64_t bufferBytes = std::max<int64_t>(frame_byte_size(s.pixel_format, video.width, video.height), 0);
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes));
    const SpinnakerCameraSettings settings = spinnaker_settings_create(video);
    SpinnakerCameraHandle camera = nullptr;

    if (spinnaker_pixel_format_code(s.pixel_format) < 0) {
        MIRN_LOG_WARN("Selected pixel format is not supported.");
    } else if (w.spinnaker_wrapper_init_camera(&camera, &serial) != 0) {
        MIRN_LOG_ERROR("Could not initialize the chosen Spinnaker device");
        if (camera != nullptr) MIRN_LOG_ERROR("Last error from Spinnaker: %s", last_error(w, camera).c_str());
        // Another attempt on a later tick depends on auto_connect, whereas a failed configuration
        // below turns automatic starts off, since the same settings would be sent again.
        m.autoStart = s.auto_connect;
        w.spinnaker_wrapper_deinit_camera(camera);
    } else {
        int32_t bayerCode = 0;
        const int32_t configured = w.spinnaker_wrapper_configure_camera(camera, &settings, &bayerCode);
        {
            // The block releases the lock before the camera starts. update picks the request up on
            // its own thread, as the transfer is not replaced from here; an unknown code still
            // raises the request but keeps the earlier pattern.
            auto change = m.bayerChange.lock();
            change->requested = true;
            if (const int32_t pattern = bayer_pattern_of_code(bayerCode); pattern >= 0) change->pattern = pattern;
        }
        if (configured != 0) {
            MIRN_LOG_ERROR("Could not configure camera with the chosen settings: %s", last_error(w, camera).c_str());
            m.autoStart = false;
        } else if (w.spinnaker_wrapper_begin_acquisition(camera) != 0) {
            MIRN_LOG_ERROR("Could not begin image acquisition: %s", last_error(w, camera).c_str());
        } else {
            int64_t throughput = 0;
            w.spinnaker_wrapper_get_throughput(camera, &throughput);
            // Stored before acquiring is set, so whoever sees acquiring as true finds the
            // throughput of this run.
            m.throughput = throughput;
            m.acquiring = true;
            source->streamFrames(w, camera, video, buffer, exposure);
            if (w.spinnaker_wrapper_end_acquisition(camera) != 0) MIRN_LOG_WARN("Failed to end acquisition");
        }
        w.spinnaker_wrapper_deinit_camera(camera);
    }
    buffer.clear();
    m.acquiring = false;
    // Cleared last, when the camera has been released, because update may begin a new start as
    // soon as it reads false. That start first joins this thread.
    m.running = false;
}

void VideoCaptureSpinnaker::streamFrames(const SpinnakerInterface& w, SpinnakerCameraHandle camera,
                                         const Config::PanoramaVideoStreamVideo& video, std::vector<uint8_t>& buffer,
                                         ExposureAlgoThreadedApi* exposure) {
    Impl& m = *impl_;
    const VideoCaptureFormat format = video.capture.implData.spinnaker().pixel_format;
    const uint32_t bufferSize = static_cast<uint32_t>(std::min<size_t>(buffer.size(), UINT32_MAX));
    while (m.running.load()) {
        SpinnakerFrame request{video.width, video.height, 0, buffer.data(), bufferSize};
        // A failed fetch ends the loop and not just this frame; capture then ends the acquisition,
        // and update can start the camera again if autoStart is set.
        if (w.spinnaker_wrapper_get_next_frame(camera, &request) != 0) {
            MIRN_LOG_ERROR("Error getting frame (%s)", last_error(w, camera).c_str());
            break;
        }
        const int32_t sizes[3] = {static_cast<int32_t>(std::min<uint32_t>(bufferSize, INT32_MAX)), 0, 0};
        // The stride is limited before the cast to a signed type: 5000000000 becomes 2147483647
        // and not a wrapped number.
        const int32_t strides[3] = {static_cast<int32_t>(std::min<uint64_t>(request.stride, INT32_MAX)), 0, 0};
        uint8_t* const planes[3] = {buffer.data(), nullptr, nullptr};
        const Frame frame = frame_new_from_external_data(format, video.width, video.height, sizes, strides, planes);
        {
            // Held from the lookup to submitFrame, so replaceTransfer cannot take the transfer
            // away while target is being filled. Leaving by break releases it too.
            std::lock_guard lock(m.transferLock);
            ImageTransferThreadedApi* transfer = imageTransferThreadedApi();
            if (transfer == nullptr) {
                MIRN_LOG_ERROR("Transfer is null");
                break;
            }
            Frame* target = transfer->nextBuffer();
            if (target == nullptr) {
                MIRN_LOG_ERROR("Failed to get a mapped frame");
                break;
            }
            if (std::shared_ptr<FrameCacheManager> cache = frameCacheManager(); cache && cache->isValid()) {
                FrameMetadataOption metadata;
                cache->pushFrame(frame, streamId(), metadata);
            }
            transfer->analyzeFrame(frame);
            if (!frame_copy(frame, *target)) MIRN_LOG_ERROR("Failed to transfer frame.");
            // Drawn into the copy only, after the cache and the analysis have had the frame, so
            // the marks do not enter the exposure estimate below.
            exposure->drawRegions(*target);
            transfer->submitFrame(FrameMetadataOption{});
        }
        const ExposureEstimate estimate = exposure->estimate(frame);
        // The estimator works in milliseconds, the wrapper in microseconds.
        double exposureUs = estimate.valid ? static_cast<double>(estimate.exposure) * 1000.0 : -1.0;
        double gain = estimate.valid ? static_cast<double>(estimate.gain) : -1.0;
        // Both values go by address and are read afterwards as what the camera reports. An
        // estimate of 8 ms is sent as 8000; if 7990 comes back, 7.99 ms is handed to the
        // estimator.
        if (w.spinnaker_wrapper_set_exposure_gain(camera, &exposureUs, &gain) != 0) {
            MIRN_LOG_ERROR("Error setting exposure, gain (%f, %f): %s", exposureUs, gain, last_error(w, camera).c_str());
        }
        // What the camera reports is outside input: a value beyond f32 is not passed on.
        const double exposureMs = exposureUs * 0.001;
        if (fits_f32(exposureMs) && fits_f32(gain)) {
            exposure->setExposure(static_cast<float>(exposureMs));
            exposure->setGain(static_cast<float>(gain));
        } else {
            MIRN_LOG_WARN("Camera reported exposure %g ms, gain %g out of range: not taken", exposureMs, gain);
        }
    }
}

}  // namespace Mirn
