// How a uEye source opens and configures its camera when its capture thread starts, and how it
// sends changed parameters to the camera while it runs (capture thread).
#include <algorithm>
#include <chrono>
#include <cstring>

#include "modules/video_capture/ids_records.h"
#include "modules/video_capture/video_capture_ids_impl.h"
#include "services/sources/ids_error_name.h"
#include "services/sources/ids_interface.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// Compared with the time since init's first attempt to open the camera. Retries come every 500 ms,
// so the panel's message appears after about six of them.
constexpr double kInUseReportSeconds = 3.0;

// is_SetAutoParameter parameters.
constexpr int32_t kAutoGain = 0x8800;
constexpr int32_t kAutoExposure = 0x8802;
constexpr int32_t kAutoWhiteBalance = 0x8804;
constexpr int32_t kAutoReference = 0x8000;
constexpr int32_t kAutoSpeed = 0x8006;
constexpr int32_t kAutoHysteresis = 0x8012;
// applyTriggerMode asks for capture on each rate or trigger change, so this result is normal there
// and not logged.
constexpr uint32_t kCaptureVideoAlreadyRunning = 140;

// Handed to is_AOI by address and size, so field order and widths are a binary layout and must not
// change; the assertion below catches a change of size but not a swap of fields.
struct Rect {
    int32_t x, y, width, height;
};
static_assert(sizeof(Rect) == 16);
// Passed to is_IO as raw bytes under the same layout rule.
struct PwmParameters {
    double frequency;
    double dutyCycle;
};
static_assert(sizeof(PwmParameters) == 16);
// Filled by is_PixelClock as raw bytes; init uses only the maximum.
struct PixelClockRange {
    uint32_t minimum, maximum, increment;
};
static_assert(sizeof(PixelClockRange) == 12);

}  // namespace

// Returns true only once the camera is configured and capture has been requested. Steps the stream
// cannot do without return false and leave `capturing` unset; the others log and go on. The order
// matters: the reset precedes all camera settings, and the image size and pixel clock precede the
// frame time query that depends on them.
bool VideoCaptureIds::Impl::init(Config::PanoramaVideoStream& settings, IdsParameters& lastApplied) {
    auto& video = settings.typeData.video;
    auto& s = video.capture.implData.ids();
    cameraInUse = false;
    // Both options belong to the library and take no camera handle, so they are set before a
    // camera is opened. A failure is logged but does not stop the set-up.
    if (!s.raw) {
        uint32_t enable = 1;
        if (ids->is_Configuration(7, &enable, 4) != 0) MIRN_LOG_ERROR("Failed to enable openmp");
    }
    uint32_t lowPower = 3;
    if (ids->is_Configuration(4, &lowPower, 4) != 0) MIRN_LOG_ERROR("Failed to disable low power state");
    if (s.serial.empty()) return false;

    camera = IdsCamera::fromSerial(ids, s.serial);
    openRetryTimer.reset();
    // Only a camera held elsewhere is worth retrying; with any other failure inUse() is false, the
    // loop ends and the check below reports it.
    while (running.load() && camera.inUse()) {
        {
            std::unique_lock lock(openWaitMutex);
            // A condition variable instead of a sleep lets a stop request cut the half second
            // short. The predicate tests `running` again, so a spurious wake-up does not shorten
            // the wait.
            openWait.wait_for(lock, std::chrono::milliseconds(500), [this] { return !running.load(); });
        }
        if (!running.load()) break;
        camera = IdsCamera::fromSerial(ids, s.serial);
        // Takes the result of the latest attempt, so the flag drops back to false once the camera
        // opens.
        if (openRetryTimer.elapsed() > kInUseReportSeconds) cameraInUse = camera.inUse();
    }
    // Reached after an open failure, and also when the thread was told to stop while the camera
    // was still held; inUse() tells that case apart in the log.
    if (!camera.valid()) {
        MIRN_LOG_ERROR("Unable to open camera with serial %s", s.serial.c_str());
        if (camera.inUse()) {
            MIRN_LOG_ERROR("Camera with serial no: %s is already in use, mabye another application is using the camera",
                           s.serial.c_str());
        }
        return false;
    }
    const uint32_t handle = camera.handle();
    const char* serial = s.serial.c_str();
    // Clears what an earlier user left in the camera. Any setting made before this call would be
    // lost.
    if (int32_t r = ids->is_ResetToDefault(handle); r != 0) {
        MIRN_LOG_ERROR("Failed to reset to default parameters of camera with serial %s: %s", serial,
                       ids_error_name(r).c_str());
        return false;
    }
    if (int32_t r = ids->is_SetDisplayMode(handle, 1); r != 0) {
        MIRN_LOG_ERROR("Failed to set display mode of camera with serial %s: %s", serial, ids_error_name(r).c_str());
        return false;
    }
    // The raw or colour choice here has to agree with the 1 or 3 passed to the image memory
    // allocation below; change both together.
    if (int32_t r = ids->is_SetColorMode(handle, s.raw ? 11 : 129); r != 0) {
        MIRN_LOG_ERROR("Failed to set color mode of camera with serial %s: %s", serial, ids_error_name(r).c_str());
        return false;
    }
    IdsSensorInfo sensor{};
    // If the query fails the size check is skipped, and is_AOI below decides whether the requested
    // size is accepted.
    if (ids->is_GetSensorInfo(handle, &sensor) == 0) {
        const uint32_t maxWidth = sensor.maxWidth;
        const uint32_t maxHeight = sensor.maxHeight;
        // Negative sizes count as 0, because converted to unsigned they would look enormous. One
        // side too large is enough: a 90000x90000 request on a 1920x1200 sensor posts 1920x1200
        // and ends this set-up. The render thread then replaces this object, and at the new size
        // the check passes.
        if (maxWidth < static_cast<uint32_t>(std::max(video.width, 0)) ||
            maxHeight < static_cast<uint32_t>(std::max(video.height, 0))) {
            MIRN_LOG_INFO("Camera resolution set to %dx%d", static_cast<int32_t>(maxWidth), static_cast<int32_t>(maxHeight));
            *formatChange.lock() = {true, static_cast<int32_t>(maxWidth), static_cast<int32_t>(maxHeight)};
            return false;
        }
    }
    Rect area{s.offset_x, s.offset_y, video.width, video.height};
    if (int32_t r = ids->is_AOI(handle, 1, &area, sizeof(area)); r != 0) {
        MIRN_LOG_ERROR("Failed to set camera size parameter of camera with serial %s: %s", serial,
                       ids_error_name(r).c_str());
        return false;
    }
    PixelClockRange range{};
    if (int32_t r = ids->is_PixelClock(handle, 3, &range, sizeof(range)); r != 0) {
        MIRN_LOG_ERROR("Failed to get pixel clock range of camera with serial %s: %s", serial, ids_error_name(r).c_str());
        return false;
    }
    // The camera runs at its highest clock, which allows the shortest frame times. This has to
    // happen before the frame time range is read.
    uint32_t clock = range.maximum;
    if (int32_t r = ids->is_PixelClock(handle, 6, &clock, sizeof(clock)); r != 0) {
        MIRN_LOG_ERROR("Failed to set pixel clock to %u of camera with serial %s: %s", range.maximum, serial,
                       ids_error_name(r).c_str());
        return false;
    }
    // The memory is laid out for the stream's size, so it is allocated only after the camera has
    // accepted that size.
    sequence = IdsImageSequence::allocate(ids, handle, video.width, video.height, s.raw ? 1 : 3, s.buffer_count);
    if (!sequence.valid()) return false;

    // Zero leaves the camera's own value alone, and a negative setting is sent as 0. The packet
    // interval below follows the same rule.
    if (s.imagedelay_us != 0) {
        uint32_t delay = static_cast<uint32_t>(std::max(s.imagedelay_us, 0));
        if (ids->is_Transfer(handle, 1000, &delay, 4) != 0) MIRN_LOG_WARN("Failed to set imagedelay");
    }
    if (s.packetinterval_us != 0) {
        uint32_t interval = static_cast<uint32_t>(std::max(s.packetinterval_us, 0));
        if (ids->is_Transfer(handle, 1005, &interval, 4) != 0) MIRN_LOG_WARN("Failed to set packetinterval");
    }
    double minimum = 0.0, maximum = 0.0, interval = 0.0;
    // On failure both limits stay 0, which is why their users test for a positive value before
    // dividing.
    if (ids->is_GetFrameTimeRange(handle, &minimum, &maximum, &interval) != 0) {
        MIRN_LOG_WARN("Failed to get framerate");
    } else {
        minFrameTime = minimum;
        maxFrameTime = maximum;
    }
    // A rate of 0 asks for a default with some margin below the fastest: a shortest frame time of
    // 0.02 s allows 50 frames per second and gives 1 / 0.024, about 41.7. It must be filled in
    // before the block is derived from the settings on the next line.
    if (s.capture_rate == 0.0f && minFrameTime > 0.0) {
        s.capture_rate = static_cast<float>(1.0 / (minFrameTime * 1.2));
    }
    const IdsParameters block = ids_parameters_from_settings(settings);
    // Nothing has been sent to this camera yet, so every parameter is marked as changed. With
    // ramping on, capture starts at half the rate, for example 20 instead of 40.
    updateParameters(IdsParameterChanges::all(), block, settings, s.ramp_capture_rate ? 0.5f : 1.0f);
    parameters.store(block);
    lastApplied = block;
    // Set after all other results, because the render thread reads the frame time limits without a
    // lock as soon as it sees this flag.
    capturing = true;
    return true;
}

// Sends only what `changes` marks. The flags are taken by value because switching an auto function
// marks further parameters that must follow it. Values the camera picks itself go into the shared
// `parameters`, not into `block`. A failed call is logged and the remaining parameters are still
// sent.
void VideoCaptureIds::Impl::updateParameters(IdsParameterChanges changes, const IdsParameters& block,
                                             const Config::PanoramaVideoStream& settings, float factor) {
    const uint32_t handle = camera.handle();
    const auto& s = settings.typeData.video.capture.implData.ids();
    if (changes.autoExposure) {
        double value = block.autoExposure ? 1.0 : 0.0;
        if (ids->is_SetAutoParameter(handle, kAutoExposure, &value, nullptr) != 0) {
            MIRN_LOG_WARN("Failed to set auto exposure");
        }
        // Switching auto exposure on sends its reference, speed and hysteresis again, since
        // changes made while no auto function ran were not sent. Switching it off sends the manual
        // exposure, so the camera does not stay at the value the auto function reached.
        if (block.autoExposure) {
            changes.brightnessReference = changes.autoSpeed = changes.autoHysteresis = true;
        } else {
            changes.exposure = true;
        }
    }
    if (!block.autoExposure) {
        if (changes.exposure) {
            double exposure = block.exposure;
            if (int32_t r = ids->is_Exposure(handle, 12, &exposure, 8); r != 0) {
                MIRN_LOG_WARN("Failed to set exposure %s", ids_error_name(r).c_str());
            }
        }
    } else {
        // Runs on each call while auto exposure is on, whatever has changed, so the panel shows
        // the exposure the camera chose.
        double exposure = 0.0;
        if (int32_t r = ids->is_Exposure(handle, 7, &exposure, 8); r != 0) {
            MIRN_LOG_WARN("Failed to get exposure %s", ids_error_name(r).c_str());
        } else {
            parameters.update([exposure](IdsParameters& p) { p.exposure = static_cast<float>(exposure); });
        }
    }
    if (changes.autoGain) {
        double value = block.autoGain ? 1.0 : 0.0;
        if (ids->is_SetAutoParameter(handle, kAutoGain, &value, nullptr) != 0) MIRN_LOG_WARN("Failed to set auto gain");
        // The same rule as for exposure: on brings the three shared values along, off brings the
        // manual gain back.
        if (block.autoGain) {
            changes.brightnessReference = changes.autoSpeed = changes.autoHysteresis = true;
        } else {
            changes.gain = true;
        }
    }
    if (!block.autoGain) {
        if (changes.gain && ids->is_SetHardwareGain(handle, block.gain, -1, -1, -1) != 0) {
            MIRN_LOG_WARN("Failed to set gain");
        }
    } else {
        // Here the return value is taken as the gain itself and not as a status, so it is stored
        // without an error check.
        const int32_t gain = ids->is_SetHardwareGain(handle, 0x8000, -1, -1, -1);
        parameters.update([gain](IdsParameters& p) { p.gain = gain; });
    }
    // One set of values serves both auto functions, so either of them is enough to send it.
    if (block.autoExposure || block.autoGain) {
        if (changes.brightnessReference) {
            double value = block.brightnessReference;
            if (ids->is_SetAutoParameter(handle, kAutoReference, &value, nullptr) != 0) {
                MIRN_LOG_WARN("Failed to set auto reference");
            }
        }
        if (changes.autoSpeed) {
            double value = block.autoSpeed;
            if (ids->is_SetAutoParameter(handle, kAutoSpeed, &value, nullptr) != 0) MIRN_LOG_WARN("Failed to set auto speed");
        }
        if (changes.autoHysteresis) {
            double value = block.autoHysteresis;
            if (ids->is_SetAutoParameter(handle, kAutoHysteresis, &value, nullptr) != 0) {
                MIRN_LOG_WARN("Failed to set auto hysteresis");
            }
        }
    }
    if (changes.gamma && !s.raw) {
        int32_t gamma = block.gamma;
        if (ids->is_Gamma(handle, 1, &gamma, 4) != 0) MIRN_LOG_WARN("Failed to set gamma");
    }
    applyWbMode(changes, block, settings);
    // Rate and trigger mode are applied together because the trigger mode decides which frame rate
    // is sent.
    if (changes.captureRate || changes.triggerMode) applyTriggerMode(block, settings, factor);
    // The same rectangle is set for auto brightness and for auto white balance; a failure of the
    // first does not skip the second.
    if (changes.region) {
        Rect region{block.regionX, block.regionY, block.regionWidth, block.regionHeight};
        if (int32_t r = ids->is_AOI(handle, 48, &region, sizeof(region)); r != 0) {
            MIRN_LOG_WARN("Failed to set camera auto brightness region: %s", ids_error_name(r).c_str());
        }
        if (int32_t r = ids->is_AOI(handle, 50, &region, sizeof(region)); r != 0) {
            MIRN_LOG_WARN("Failed to set camera auto whitebalance region: %s", ids_error_name(r).c_str());
        }
    }
}

// Works on its own copy of the block, so limiting the temperature here does not alter the shared
// one. On a mode change the colour model is set before the range is read, and the temperature is
// sent last so that it can be limited to the new range.
void VideoCaptureIds::Impl::applyWbMode(const IdsParameterChanges& changes, IdsParameters block,
                                        const Config::PanoramaVideoStream& settings) {
    const uint32_t handle = camera.handle();
    const auto& s = settings.typeData.video.capture.implData.ids();
    const IdsWhiteBalanceMode& mode = ids_white_balance_mode(block.wbMode);
    bool clamped = false;
    if (changes.wbMode) {
        // Raw images keep the camera's automatic white balance off even if the mode asks for it.
        double value = (mode.cameraAuto && !s.raw) ? 1.0 : 0.0;
        if (ids->is_SetAutoParameter(handle, kAutoWhiteBalance, &value, nullptr) != 0) {
            MIRN_LOG_WARN("Failed to set awb mode state");
        }
        // A negative type means the mode has none to select; a colour model of 0 below is skipped
        // in the same way.
        if (mode.autoType >= 0) {
            uint32_t type = static_cast<uint32_t>(mode.autoType);
            if (ids->is_AutoParameter(handle, 3, &type, 4) != 0) MIRN_LOG_WARN("Failed to set awb mode");
        }
        if (mode.colorModel != 0) {
            uint32_t model = mode.colorModel;
            if (ids->is_ColorTemperature(handle, 1, &model, 4) != 0) MIRN_LOG_WARN("Failed to set wb color mode");
            uint32_t minimum = 0, maximum = 0;
            if (ids->is_ColorTemperature(handle, 5, &minimum, 4) != 0) {
                MIRN_LOG_WARN("Failed to get min color temp");
            } else {
                // The camera reports an unsigned value; capping it at INT32_MAX keeps the signed
                // copy from turning negative. If the read fails, the previous limit stays in use.
                colorTemperatureMin = static_cast<int32_t>(std::min<uint32_t>(minimum, INT32_MAX));
            }
            if (ids->is_ColorTemperature(handle, 6, &maximum, 4) != 0) {
                MIRN_LOG_WARN("Failed to get max color temp");
            } else {
                colorTemperatureMax = static_cast<int32_t>(std::min<uint32_t>(maximum, INT32_MAX));
            }
            // std::clamp is undefined when the lower limit exceeds the upper. That can happen if
            // one of the two reads failed, so a range of 3000 to 2500 is treated as 3000 to 3000.
            block.wbTemp = std::clamp(block.wbTemp, colorTemperatureMin.load(),
                                      std::max(colorTemperatureMin.load(), colorTemperatureMax.load()));
            clamped = true;
        }
    }
    if (mode.usesTemperature && changes.wbTemp) {
        // A temperature below 0 (a bad value copied from a master) never reaches the camera.
        if (!clamped && block.wbTemp < 0) {
            MIRN_LOG_WARN("Color temperature %d below 0, clamped into the camera's range", block.wbTemp);
            block.wbTemp = std::max(colorTemperatureMin.load(), 0);
        }
        // The value cannot be negative here: it was clamped or corrected above. Unchecked, -5
        // would turn into 4294967291.
        uint32_t temperature = static_cast<uint32_t>(block.wbTemp);
        if (ids->is_ColorTemperature(handle, 0, &temperature, 4) != 0) {
            MIRN_LOG_WARN("Failed to set wb color temperature");
        }
    }
}

// Sets flash output, trigger and frame rate in that order and then asks for capture, so the camera
// starts with the complete configuration. `factor` scales the rate while it is being ramped up.
void VideoCaptureIds::Impl::applyTriggerMode(IdsParameters block, const Config::PanoramaVideoStream& settings,
                                             float factor) {
    const uint32_t handle = camera.handle();
    const auto& s = settings.typeData.video.capture.implData.ids();
    const IdsTriggerMode& mode = ids_trigger_mode(block.triggerMode);
    uint32_t flash = mode.flashMode;
    if (ids->is_IO(handle, 28, &flash, 4) != 0) MIRN_LOG_WARN("Failed to set flash mode");
    if (mode.flashMode == 0x8000) {
        // The flash frequency uses the same factor as the frame rate so that both ramp together: a
        // rate of 60 with factor 0.5 gives 30, at a duty cycle of one half.
        PwmParameters pwm{factor * block.captureRate, 0.5};
        if (ids->is_IO(handle, 26, &pwm, sizeof(pwm)) != 0) MIRN_LOG_WARN("Failed to set pwm parameters");
    }
    if (ids->is_SetExternalTrigger(handle, mode.triggerMode) != 0) MIRN_LOG_WARN("Failed to set trigger mode");
    double newRate = 0.0;
    if (mode.triggerMode == 0x1002) {
        const int32_t delay = ids->is_SetTriggerDelay(handle, 0x8001);
        if (ids->is_SetTriggerDelay(handle, delay) != 0) MIRN_LOG_WARN("Unable to set trigger delay");
        uint32_t debounceMode = 8;
        if (ids->is_TriggerDebounce(handle, 0, &debounceMode, 4) != 0) MIRN_LOG_WARN("Failed to set debounce mode");
        uint32_t debounceDelay = 50;
        if (ids->is_TriggerDebounce(handle, 1, &debounceDelay, 4) != 0) MIRN_LOG_WARN("Failed to set debounce mode");
        // The wait for an image is derived from the configured rate; a rate of 0 gives nothing to
        // derive it from, so the timeout is left as it is.
        if (s.capture_rate > 0.0f) ids->is_SetTimeout(handle, 0, ids_trigger_timeout(s.capture_rate));
        // In this trigger mode the frame rate is set to the camera's limit, not to the configured
        // rate: a shortest frame time of 0.01 s gives 100.
        const double fastest = minFrameTime > 0.0 ? 1.0 / minFrameTime : 0.0;
        if (ids->is_SetFrameRate(handle, fastest, &newRate) != 0) MIRN_LOG_WARN("Failed to set frame rate");
    } else {
        // Otherwise the configured rate itself drives the camera: 50 with factor 0.5 sends 25.
        if (ids->is_SetFrameRate(handle, factor * block.captureRate, &newRate) != 0) {
            MIRN_LOG_WARN("Failed to set frame rate of camera");
        }
    }
    // Called last and repeated on later changes; a capture that already runs counts as success.
    if (int32_t r = ids->is_CaptureVideo(handle, 0); r != 0 && r != static_cast<int32_t>(kCaptureVideoAlreadyRunning)) {
        MIRN_LOG_WARN("Failed to start freerun mode %d, %s", r, ids_error_name(r).c_str());
    }
}

}  // namespace Mirn
