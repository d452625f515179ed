/*
 * Captures from an IDS camera on a thread of its own and hands the images to an image transfer.
 * Impl starts that thread in its constructor and joins it in its destructor, so replacing Impl is
 * how the camera is restarted. The render thread and the capture thread meet in a few shared
 * values: the parameter block, the requested format change and the image counter. update runs on
 * the render thread, follows a master camera if one is set and mirrors the parameters into the
 * settings. The thread must have ended before its transfer is replaced.
 */
#include "modules/video_capture/video_capture_ids.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/engine.h"
#include "entity/entity_mixins.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/ids_records.h"
#include "modules/video_capture/video_capture_ids_impl.h"
#include "scene/entity_register.h"
#include "services/sources/ids_interface.h"
#include "services/sources/library_manager.h"
#include "sync/image_transfer_api.h"
#include "sync/transfer_services.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

constexpr int32_t kTimeoutResult = 122;  // the SDK's time-out of an image wait
// The score must exceed this. A time-out adds 250, so four reach 1000 and the fifth triggers the
// reconnect, after about 2.5 s of waits of 500 ms; the other counted result adds 1 and needs 1001.
constexpr int32_t kErrorScoreReconnect = 1000;
constexpr uint32_t kImageWaitMs = 500;
constexpr double kRampSeconds = 10.0;
constexpr uint32_t kTemperatureCommand = 0x2010001;
constexpr uint32_t kStatusCommand = 2;

// Has to agree with bytes_per_pixel below: raw is one byte per pixel, rgb three. A mismatch would
// make the copied size wrong for the transfer's format.
VideoCaptureFormat ids_format(const Config::PanoramaVideoStream& stream) {
    return stream.typeData.video.capture.implData.ids().raw ? VideoCaptureFormat::raw : VideoCaptureFormat::rgb;
}

int32_t bytes_per_pixel(const Config::PanoramaVideoStream& stream) {
    return stream.typeData.video.capture.implData.ids().raw ? 1 : 3;
}

}  // namespace

VideoCaptureIds::Impl::Impl(VideoCaptureIds* capture, const IdsInterface* table,
                            const Config::PanoramaVideoStream& stream)
    : ids(table), owner(capture), camera(table), sequence(table) {
    // Started in the body, when the members are already constructed. std::thread copies the
    // stream, so the thread never reads the render thread's settings.
    thread = std::thread(&Impl::capture, this, stream);
}

VideoCaptureIds::Impl::~Impl() {
    running = false;
    {
        // The mutex is taken for the notification so that it cannot fall between a waiter's look
        // at `running` and its going to sleep, which would leave the join below hanging.
        std::lock_guard lock(openWaitMutex);
        openWait.notify_all();
    }
    if (thread.joinable()) thread.join();
    sequence = IdsImageSequence();  // while the camera is still open
    camera = IdsCamera();
}

// Applies parameters and waits for images in turn until `running` is cleared. The settings are a
// copy from the time Impl was made: later edits reach this loop only through `parameters`, so a
// change to the ramp, the update interval or the reconnect option needs a new Impl.
void VideoCaptureIds::Impl::capture(Config::PanoramaVideoStream settings) {
    set_thread_info("IDS Capture", kThreadWorker);
    // Without the SDK's function table, or when init fails, the thread simply ends; the source
    // stays but delivers no image.
    if (ids == nullptr) return;
    const auto& s = settings.typeData.video.capture.implData.ids();
    IdsParameters lastApplied;
    if (!init(settings, lastApplied)) return;
    const uint32_t handle = camera.handle();
    Timer ramp;
    bool rampActive = s.ramp_capture_rate;
    int32_t errorScore = 0;
    while (running.load()) {
        if (errorScore > kErrorScoreReconnect) {
            MIRN_LOG_WARN("Lost connection to camera, trying to reconnect ...");
            // Writes trigger mode 2, then 0, then the configured one, half a second apart.
            // Checking `running` in each pass keeps destruction from waiting for all three.
            for (int32_t pass = 0; pass < 3 && running.load(); ++pass) {
                IdsParameters block = parameters.load();
                if (pass == 0) block.triggerMode = 2;
                if (pass == 1) block.triggerMode = 0;
                IdsParameterChanges changes = block.changesFrom(lastApplied);
                // Forced, because a mode equal to the last applied one would otherwise not be
                // written at all.
                changes.triggerMode = true;
                updateParameters(changes, block, settings, 1.0f);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            errorScore = 0;
        }
        const bool ramping = s.ramp_capture_rate && ramp.elapsed() < kRampSeconds;
        // During the ramp, or with an interval of 0, parameters are applied on each pass;
        // otherwise only when the interval has elapsed.
        if (ramping || s.settings_update_time_ms == 0 || applyTimer.elapsedMs() > s.settings_update_time_ms) {
            float factor = 1.0f;
            bool forceRate = false;
            if (s.ramp_capture_rate) {
                // Rises from half to full over kRampSeconds: 0.5 at 0 s, 0.75 at 5 s, 1.0 from 10
                // s on.
                factor = static_cast<float>(std::clamp(ramp.elapsed() / 20.0 + 0.5, 0.0, 1.0));
                if (factor < 1.0f) {
                    // The ramp alters the factor, not the parameter block, so comparing blocks
                    // would miss it and the rate must be forced.
                    forceRate = true;
                } else if (rampActive) {
                    // One last forced write brings the rate to its full value; after that only
                    // real changes are written.
                    forceRate = true;
                    rampActive = false;
                }
            }
            applyTimer.reset();
            const IdsParameters block = parameters.load();
            IdsParameterChanges changes = block.changesFrom(lastApplied);
            changes.captureRate = changes.captureRate || forceRate;
            updateParameters(changes, block, settings, factor);
            // Remembered so that the next comparison yields only what changed since.
            lastApplied = block;
        }
        char* memory = nullptr;
        int32_t imageId = 0;
        // Blocks for at most kImageWaitMs, which also limits how long a stop request goes
        // unnoticed here.
        const int32_t waited = ids->is_WaitForNextImage(handle, kImageWaitMs, &memory, &imageId);
        if (waited == kTimeoutResult) {
            if (s.attempt_reconnect_on_receive_error) errorScore += 250;
        } else if (waited == 3) {
            if (s.attempt_reconnect_on_receive_error) errorScore += 1;
        } else if (waited == 0 && memory == nullptr) {
            // Success without a pointer leaves nothing to copy, but the sequence buffer is still
            // unlocked.
            ids->is_UnlockSeqBuf(handle, -1, nullptr);
        } else if (waited == 0) {
            // Counted before the hand-over, so the frame rate covers images that are dropped there
            // for want of a buffer.
            receivedImages.fetch_add(1);
            handOver(settings, memory);
        }
    }
}

// Copies one camera image into the transfer's next buffer and offers it to the frame cache. Each
// way out unlocks the camera's buffer, since a buffer left locked is lost to the sequence.
void VideoCaptureIds::Impl::handOver(const Config::PanoramaVideoStream& settings, char* memory) {
    const uint32_t handle = camera.handle();
    ImageTransferThreadedApi* transfer = owner->imageTransferThreadedApi();
    Frame* target = transfer != nullptr ? transfer->nextBuffer() : nullptr;
    // With no free transfer buffer the image is dropped, for the frame cache as well.
    if (target == nullptr) {
        ids->is_UnlockSeqBuf(handle, -1, memory);
        return;
    }
    const auto& video = settings.typeData.video;
    const VideoCaptureFormat format = ids_format(settings);
    // The camera's buffers hold the stream's size; a transfer buffer of another size gets what
    // both hold.
    const int64_t cameraBytes =
        static_cast<int64_t>(video.width) * video.height * bytes_per_pixel(settings);
    // 1600 x 1200 raw is 1,920,000 bytes, in rgb 5,760,000; a plane of 1,000,000 bytes would limit
    // the copy to that. The inner max keeps the upper bound from falling below 0, which std::clamp
    // does not allow.
    const int32_t bytes = static_cast<int32_t>(std::clamp<int64_t>(cameraBytes, 0, std::max(target->planeSizes[0], 0)));
    // The shared pointer keeps the manager alive for the push, even if the capture is given
    // another one meanwhile. The frame points into the camera's memory, so this has to happen
    // before the unlock.
    if (std::shared_ptr<FrameCacheManager> cache = owner->frameCacheManager(); cache && cache->isValid()) {
        const int32_t sizes[3] = {bytes, 0, 0};
        const int32_t strides[3] = {video.width * bytes_per_pixel(settings), 0, 0};
        uint8_t* const planes[3] = {reinterpret_cast<uint8_t*>(memory), nullptr, nullptr};
        Frame frame = frame_new_from_external_data(format, video.width, video.height, sizes, strides, planes);
        FrameMetadataOption metadata;
        cache->pushFrame(frame, owner->streamId(), metadata);
    }
    std::memcpy(target->planes[0], memory, static_cast<size_t>(std::max(bytes, 0)));
    transfer->submitFrame(FrameMetadataOption{});
    // Comes last: once unlocked, the camera may write the next image into this memory.
    ids->is_UnlockSeqBuf(handle, -1, memory);
}

std::unique_ptr<VideoCaptureBase> VideoCaptureIds::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                          HasVideoCaptures* owner,
                                                          std::function<void()> attachFrameCacheManagers) {
    // Takes the function table, device list and transfer maker from the engine; the overload below
    // accepts them from its caller.
    return create(engine, stream, owner, std::move(attachFrameCacheManagers),
                  engine->libraryManager().getIdsInterface(), &engine->idsDeviceList(),
                  engine_image_transfer_maker(engine->transferServices()));
}

std::unique_ptr<VideoCaptureIds> VideoCaptureIds::create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                         HasVideoCaptures* owner,
                                                         std::function<void()> attachFrameCacheManagers,
                                                         const IdsInterface* ids, IdsDeviceList* deviceList,
                                                         ImageTransferMaker makeTransfer) {
    MIRN_ASSERT(engine != nullptr && makeTransfer);
    const auto& video = stream.typeData.video;
    std::unique_ptr<VideoCaptureIds> capture(new VideoCaptureIds(
        stream, &engine->entityRegister(), makeTransfer(ids_format(stream), video.width, video.height)));
    capture->engine_ = engine;
    capture->owner_ = owner;
    capture->attachFrameCacheManagers_ = std::move(attachFrameCacheManagers);
    capture->ids_ = ids;
    capture->deviceList_ = deviceList;
    capture->makeTransfer_ = std::move(makeTransfer);
    // Made last, because its constructor starts the thread, which reaches back into the capture
    // through `owner`.
    capture->impl_ = std::make_unique<Impl>(capture.get(), ids, stream);
    return capture;
}

VideoCaptureIds::VideoCaptureIds(const Config::PanoramaVideoStream& stream, EntityRegister* entityRegister,
                                 std::unique_ptr<ImageTransferApi> transfer)
    : VideoCaptureBase(stream.id, stream.uuid, entityRegister, std::move(transfer)) {}

// Joins the capture thread while the transfer and frame cache it uses still exist.
VideoCaptureIds::~VideoCaptureIds() { impl_.reset(); }

bool VideoCaptureIds::capturing() const { return impl_->capturing.load(); }
bool VideoCaptureIds::cameraInUse() const { return impl_->cameraInUse.load(); }
IdsParameters VideoCaptureIds::parameters() const { return impl_->parameters.load(); }
float VideoCaptureIds::temperature() const { return impl_->temperature; }
double VideoCaptureIds::frameRate() const { return impl_->frameRate.load(); }

// Changes one field under the block's lock. The capture thread writes it to the camera at its next
// apply, and update copies it into the settings.
void VideoCaptureIds::setCaptureParameter(int32_t value) {
    impl_->parameters.update([value](IdsParameters& p) { p.brightnessReference = value; });
}

// For a new size or format: the transfer is replaced too. The frame cache managers are attached
// again, since they belonged to the old transfer, and only then does a new thread start.
void VideoCaptureIds::restart(const Config::PanoramaVideoStream& stream, int32_t width, int32_t height) {
    impl_.reset();  // joins the capture thread before its transfer goes
    setImageTransfer(makeTransfer_(ids_format(stream), width, height));
    if (attachFrameCacheManagers_) attachFrameCacheManagers_();
    impl_ = std::make_unique<Impl>(this, ids_, stream);
}

void VideoCaptureIds::reinit(const Config::PanoramaVideoStream& stream) {
    // Reset first rather than just assigned: an assignment would build the new Impl, and start
    // opening the camera, while the old one still held it.
    impl_.reset();
    impl_ = std::make_unique<Impl>(this, ids_, stream);
}

RenderFrameResult VideoCaptureIds::renderFrame(const Config::PanoramaVideoStream& stream) {
    ImageTransferApi* transfer = ownedImageTransfer();
    if (transfer == nullptr) return RenderFrameResult{};
    RenderFrameResult result = VideoCaptureBase::renderFrame(stream);
    // Without a rendered frame the result stays empty, and rate and temperature are not reported
    // either.
    if (result.status != 0 || transfer->gpuDropDetector() == nullptr) return RenderFrameResult{};
    result.frameRate = static_cast<float>(impl_->frameRate.load());
    result.temperature = impl_->temperature;
    return result;
}

void VideoCaptureIds::update(const UpdateContext& /*context*/, Config::PanoramaVideoStream& stream) {
    auto& video = stream.typeData.video;
    auto& s = video.capture.implData.ids();
    // The request is taken and cleared in one locked step, so it is served once. The lock must be
    // gone before restart, which destroys the Impl that owns it and joins the capture thread.
    IdsFormatChange change;
    {
        auto pending = impl_->formatChange.lock();
        change = *pending;
        *pending = IdsFormatChange{};
    }
    if (change.requested) {
        video.width = change.width;
        video.height = change.height;
        restart(stream, change.width, change.height);
        // The new Impl has only just begun to open its camera, so there is nothing to query yet.
        return;
    }
    Impl& m = *impl_;
    // Everything below needs an open camera; until then the settings keep their values.
    if (!m.capturing.load()) return;
    const uint32_t handle = m.camera.handle();

    if (m.frameRateTimer.elapsed() > 1.0) {
        const double seconds = m.frameRateTimer.lap();
        // Read and zeroed in one atomic step, so no image is lost between two measurements. 61
        // images in 1.02 s give about 59.8.
        const int32_t images = m.receivedImages.exchange(0);
        const double rate = images / seconds;
        m.frameRate = rate;
        // Shifts the history by one place and drops the oldest, leaving index 0 for the newest. It
        // has to copy from the back because the ranges overlap.
        std::move_backward(m.frameRateHistory.begin(), m.frameRateHistory.end() - 1, m.frameRateHistory.end());
        m.frameRateHistory[0] = static_cast<float>(rate);
    }

    IdsDeviceInfo info{};
    // If the query fails, the last temperature stays.
    if (ids_->is_DeviceInfo(handle, kTemperatureCommand, &info, sizeof(info)) == 0) {
        m.temperature = ids_temperature(info.temperature);
    }

    if (s.log_ids_error_counters) {
        IdsCaptureStatus status{};
        if (ids_->is_CaptureStatus(handle, kStatusCommand, &status, sizeof(status)) == 0) {
            for (const IdsStatusCounter& c : kIdsStatusCounters) {
                const uint32_t now = status.counters[c.code];
                // Logs a counter only when it differs from the last reading, which is replaced as
                // a whole after the loop.
                if (now != m.status.counters[c.code]) {
                    MIRN_LOG_INFO("Camera (%d) got %s: %u", stream.id, c.name, now);
                }
            }
            m.status = status;
        }
    }

    // The master is looked up by stream id on each update, so no pointer to it outlives its
    // capture. Captures of other kinds fail the cast and are passed over.
    VideoCaptureIds* master = nullptr;
    if (s.slave_to != -1 && owner_ != nullptr) {
        for (VideoCaptureBase* c : owner_->getVideoCaptures()) {
            auto* candidate = dynamic_cast<VideoCaptureIds*>(c);
            if (candidate != nullptr && candidate->streamId() == s.slave_to) {
                master = candidate;
                break;
            }
        }
    }
    if (master != nullptr) {
        // While the master is not capturing, the slave keeps the parameters it has.
        if (master->impl_->capturing.load()) {
            const IdsParameters own = m.parameters.load();
            IdsParameters follow = master->impl_->parameters.load();
            // The automatics are switched off so that they do not work against the exposure and
            // gain taken over. Trigger mode and image region stay the slave's own.
            follow.autoExposure = false;
            follow.autoGain = false;
            follow.triggerMode = own.triggerMode;
            follow.regionWidth = own.regionWidth;
            follow.regionHeight = own.regionHeight;
            follow.regionX = own.regionX;
            follow.regionY = own.regionY;
            m.parameters.store(follow);
            // The block holds gamma in hundredths: 160 becomes 1.6. Here it flows from the master
            // into this stream's settings; without a master it flows from the settings into the
            // block.
            video.image_transfer.gamma = static_cast<float>(follow.gamma) / 100.0f;
        }
    } else {
        const int32_t gamma = ids_gamma_value(video.image_transfer.gamma);
        m.parameters.update([gamma](IdsParameters& p) { p.gamma = gamma; });
    }

    // The block is the authority while the camera runs: an edit made only in the settings fields
    // below would be overwritten here, so changes must go through `parameters`.
    const IdsParameters p = m.parameters.load();
    s.use_auto_exposure = p.autoExposure;
    s.exposure_time = p.exposure;
    s.use_auto_gain = p.autoGain;
    s.gain = p.gain;
    s.brightness_reference = p.brightnessReference;
    s.auto_speed = p.autoSpeed;
    s.auto_hysteresis = p.autoHysteresis;
    s.wb_mode = p.wbMode;
    s.wb_temp = p.wbTemp;
    s.capture_rate = static_cast<float>(p.captureRate);
    s.trigger_mode = p.triggerMode;
}

}  // namespace Mirn
