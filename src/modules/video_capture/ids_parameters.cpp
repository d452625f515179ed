#include "modules/video_capture/ids_parameters.h"

#include <cmath>
#include <limits>

#include "generated_settings/panorama_video_settings.h"
#include "utils/log.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Mirn {

namespace {

void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

bool apart(double a, double b) { return !(std::fabs(a - b) < 0.001); }

const IdsTriggerMode kTriggerModes[kIdsTriggerModeCount] = {
    {"Normal", 0, 0x1008},
    {"Master", 0x8000, 0x1002},
    {"Slave", 0, 0x1002},
};

const IdsWhiteBalanceMode kWhiteBalanceModes[kIdsWhiteBalanceModeCount] = {
    {"Auto (Kelvin)", true, 2, 0, false},  {"Auto (Grayworld)", true, 1, 0, false},
    {"sRGB D50", false, -1, 1, true},      {"sRGB D65", false, -1, 2, true},
    {"CIE RGB E", false, -1, 4, true},     {"ECI RGB D50", false, -1, 8, true},
    {"AdobeRGB D65", false, -1, 0x10, true},
};

// A setting below 1 takes the image's own value.
int32_t or_image(int32_t value, int32_t image) { return value < 1 ? image : value; }

}  // namespace

const IdsStatusCounter kIdsStatusCounters[kIdsStatusCounterCount] = {
    {0xA2, "api_no_dest_mem"},    {0xA3, "api_conversion_failed"}, {0xA5, "api_image_locked"},
    {0xB2, "drv_out_of_buffers"}, {0xB4, "drv_device_not_ready"},  {0xC7, "usb_transfer_failed"},
    {0xE5, "dev_missed_images"},  {0xD6, "dev_timeout"},           {0xD9, "dev_frame_capture_failed"},
    {0xE4, "eth_buffer_overrun"}, {0xE5, "eth missed_images"},
};

IdsParameterChanges IdsParameterChanges::all() {
    return {true, true, true, true, true, true, true, true, true, true, true, true, true};
}

IdsParameterChanges IdsParameters::changesFrom(const IdsParameters& old) const {
    IdsParameterChanges c;
    c.autoExposure = autoExposure != old.autoExposure;
    c.exposure = apart(exposure, old.exposure);
    c.autoGain = autoGain != old.autoGain;
    c.gain = gain != old.gain;
    c.brightnessReference = brightnessReference != old.brightnessReference;
    c.autoSpeed = autoSpeed != old.autoSpeed;
    c.autoHysteresis = autoHysteresis != old.autoHysteresis;
    c.gamma = gamma != old.gamma;
    c.wbMode = wbMode != old.wbMode;
    c.wbTemp = wbTemp != old.wbTemp;
    c.captureRate = apart(captureRate, old.captureRate);
    c.triggerMode = triggerMode != old.triggerMode;
    c.region = regionWidth != old.regionWidth || regionHeight != old.regionHeight || regionX != old.regionX ||
               regionY != old.regionY;
    return c;
}

void IdsParameterBlock::lock() const {
    int32_t pauses = 1;
    while (lock_.exchange(1, std::memory_order_acquire) != 0) {
        for (int32_t i = 0; i < pauses; ++i) cpu_pause();
        if (pauses < 64) pauses *= 2;
    }
}

IdsParameters IdsParameterBlock::load() const {
    lock();
    const IdsParameters copy = value_;
    unlock();
    return copy;
}

void IdsParameterBlock::store(const IdsParameters& value) {
    lock();
    value_ = value;
    unlock();
}

bool IdsParameterBlock::storeIfUnchanged(const IdsParameters& seen, const IdsParameters& value) {
    lock();
    const bool same = value_ == seen;
    if (same) value_ = value;
    unlock();
    return same;
}

const IdsTriggerMode& ids_trigger_mode(int32_t mode) {
    return (mode >= 0 && mode < kIdsTriggerModeCount) ? kTriggerModes[mode] : kTriggerModes[0];
}

const IdsWhiteBalanceMode& ids_white_balance_mode(int32_t mode) {
    return (mode >= 0 && mode < kIdsWhiteBalanceModeCount) ? kWhiteBalanceModes[mode] : kWhiteBalanceModes[0];
}

int32_t ids_gamma_value(float gamma) {
    // In single precision, as the value was set: 1.8 gives 180, not 179.99999.
    const double scaled = static_cast<double>(gamma * 100.0f);
    if (std::isnan(scaled)) {
        MIRN_LOG_WARN("Gamma is not a number, using 1.0");
        return 100;
    }
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    if (scaled < kLow || scaled > kHigh) {
        MIRN_LOG_WARN("Gamma %f is out of range, clamped", static_cast<double>(gamma));
        return scaled < kLow ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(scaled);
}

uint32_t ids_trigger_timeout(float captureRate) {
    if (!(captureRate > 0.0f)) return 0;
    const double timeout = 600.0 / static_cast<double>(captureRate);
    constexpr double kHigh = std::numeric_limits<uint32_t>::max();
    if (timeout > kHigh) {
        MIRN_LOG_WARN("Trigger time-out of capture rate %g is out of range, clamped", static_cast<double>(captureRate));
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(timeout);
}

float ids_temperature(uint16_t word) {
    const float sign = (word & 0x8000u) != 0 ? -1.0f : 1.0f;
    return sign * static_cast<float>((word >> 4) & 0x7Fu) + static_cast<float>(word & 0xFu) * 0.0625f;
}

IdsParameters ids_parameters_from_settings(const Config::PanoramaVideoStream& stream) {
    const auto& video = stream.typeData.video;
    const auto& s = video.capture.implData.ids();
    IdsParameters p;
    p.autoExposure = s.use_auto_exposure;
    p.exposure = s.exposure_time;
    p.autoGain = s.use_auto_gain;
    p.gain = s.gain;
    p.brightnessReference = s.brightness_reference;
    p.autoSpeed = s.auto_speed;
    p.autoHysteresis = s.auto_hysteresis;
    p.gamma = ids_gamma_value(video.image_transfer.gamma);
    p.wbMode = s.wb_mode;
    if (p.wbMode < 0 || p.wbMode >= kIdsWhiteBalanceModeCount) {
        MIRN_LOG_WARN("White balance mode out of range reseting to 0");
        p.wbMode = 0;
    }
    p.wbTemp = s.wb_temp;
    p.captureRate = s.capture_rate;
    p.triggerMode = s.trigger_mode;
    p.regionWidth = or_image(s.aoi_width, video.width);
    p.regionHeight = or_image(s.aoi_height, video.height);
    p.regionX = or_image(s.aoi_offset_x, s.offset_x);
    p.regionY = or_image(s.aoi_offset_y, s.offset_y);
    return p;
}

}  // namespace Mirn
