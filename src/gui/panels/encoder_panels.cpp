/*
 * Derives a video encoder's target bitrate, draws editors for the bitrate and error-correction
 * settings, and appends the encoder's extra data to a packet. The bitrate editor and the bitrate
 * rule turn on the same question: while the per-megapixel value is empty the fixed bitrate counts,
 * otherwise the rate follows from output size and frame rate. The editors keep no state between
 * frames; they write straight into the record they are given and report an edit through their
 * result.
 */
#include "gui/panels/encoder_panels.h"

#include <algorithm>
#include <cmath>

#include "generated_settings/bandwidth_control_settings.h"
#include "gui/imgui_user.h"
#include "gui/panels/property_widgets.h"
#include "math/color.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

// Floor for the derived bitrate only; a fixed bitrate is returned as stored, even when it is
// lower.
constexpr int64_t kMinimumBitrate = 100000;  // bit/s
constexpr double kMegapixel = 1000000.0;
constexpr const char* kFecTooltip =
    "FEC (Forward Error Correction) adds extra packets.\nThe amount of extra packets is the largest value of \"FEC "
    "Amount\" and \"Min extra packets\"";

// Each side is widened before the product, because 65536 x 32768 would already overflow int32_t.
double megapixels(int32_t width, int32_t height) {
    return static_cast<double>(width) * static_cast<double>(height) / kMegapixel;
}

}  // namespace

Config::VideoEncoderSettings default_video_encoder_settings() {
    Config::VideoEncoderSettings settings;
    settings.width = 1920;
    settings.height = 1088;
    settings.frame_rate = Config::FrameRate::f_r_30;
    // Not above 0, so frame_rate_with_skip falls back to the preset chosen above.
    settings.fps = -1.0f;
    settings.bitrate = 4000000;
    return settings;
}

// Example for 1920 x 1088 (2088960 pixels) at 2 Mbps/MP: 4177920 bit/s at 30 fps and twice that at
// 60. At 15 fps the linear share is 2088960, which the low-rate factor of about 1.244 raises to
// roughly 2.6 Mbit/s.
int64_t VideoEncoderSettings::targetBitrate(const Config::VideoEncoderSettings& settings, int32_t width,
                                            int32_t height) {
    if (!settings.bitrate_per_pixel.hasValue()) return settings.bitrate;
    const double fps = frame_rate_with_skip(settings.frame_rate, settings.fps, 0);
    // Mbit/s per megapixel is the same number as bit/s per pixel, so the value multiplies the
    // pixel count without a unit factor.
    double bitrate = static_cast<double>(width) * static_cast<double>(height) *
                     static_cast<double>(settings.bitrate_per_pixel.value) * fps / 30.0;
    // Fewer frames carry more of the picture each: the bitrate falls slower than the frame rate.
    if (fps < 30.0) bitrate *= 1.471 - 0.01438 * fps - 0.0000514 * fps * fps;
    // The floor is applied before the cap, so a lower cap wins: a cap of 0.05 gives 50000 bit/s.
    bitrate = std::max(bitrate, static_cast<double>(kMinimumBitrate));
    if (settings.bitrate_per_pixel_cap.hasValue()) {
        bitrate = std::min(bitrate, static_cast<double>(settings.bitrate_per_pixel_cap.value) * kMegapixel);
    }
    return static_cast<int64_t>(bitrate);
}

double VideoEncoderSettings::targetBitrateMbps(const Config::VideoEncoderSettings& settings, int32_t width,
                                               int32_t height) {
    return static_cast<double>(targetBitrate(settings, width, height)) / kMegapixel;
}

bool draw_encoder_bitrate_gui(Config::VideoEncoderSettings* settings, int32_t width, int32_t height) {
    // One pixel at least, which keeps the division below finite for an output of size 0.
    const double pixels = std::max(megapixels(width, height), 1e-6);
    // 4000000 bit/s at 1920 x 1088 is 4 / 2.08896, about 1.91 Mbps/MP.
    const double perMegapixel = static_cast<double>(settings->bitrate) / kMegapixel / pixels;
    if (!settings->bitrate_per_pixel.hasValue()) {
        // Switching the per-megapixel rate on starts it at today's rate for this output.
        bool changed = MirnDragFloatOption("Per Megapixel Bitrate", settings->bitrate_per_pixel,
                                           std::clamp(static_cast<float>(perMegapixel), 0.001f, 10.0f), 0.01f, 0.001f,
                                           10.0f, "%.02f Mbps/MP", ImGuiSliderFlags_AlwaysClamp);
        if (changed) return true;
        float mbps = static_cast<float>(static_cast<double>(settings->bitrate) / kMegapixel);
        if (MirnDragFloat("Target Bitrate", &mbps, 0.01f, 0.00001f, 200.0f, "%.03f Mbps",
                          ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic |
                              ImGuiSliderFlags_NoRoundToFormat)) {
            // Rounded, not truncated: 4.1f is slightly below 4.1 and would otherwise be stored as
            // 4099999. Storing only on an edit also keeps the float copy from altering an
            // untouched bitrate.
            settings->bitrate = static_cast<int64_t>(std::llround(static_cast<double>(mbps) * kMegapixel));
            changed = true;
        }
        tooltip_if_last_item_hovered(
            "When auto packing is enabled it is recommended to set bitrate per megapixel of video output.\nThe current "
            "target bitrate and resolution is %.02f Mbps/MP",
            perMegapixel);
        // The frame rate plays no part in this hint: 4 Mbit/s at 1280 x 720 is about 4.34 Mbps/MP
        // and shows it.
        if (perMegapixel > 3.0) {
            ImGui::TextColored(im_color(color_orange()),
                               "Current target bitrate is %.02f Mbps/MP sent video\nAbove 3 Mbps/MP doesn't usually "
                               "improve quality",
                               perMegapixel);
        }
        return changed;
    }
    bool changed = MirnDragFloatOption("Per Megapixel Bitrate", settings->bitrate_per_pixel, 2.0f, 0.01f, 0.001f, 10.0f,
                                       "%.02f Mbps/MP", ImGuiSliderFlags_AlwaysClamp);
    tooltip_if_last_item_hovered(
        "Bitrate per MP is normalized to 30 fps. At higher framerates than 30 fps the effective bitrate will be "
        "higher, and it will be lower at lower fps.");
    // The cap limits the whole bitrate whatever the output size, as targetBitrate multiplies it by
    // one million and not by the megapixels.
    changed |= MirnDragFloatOption("Per MP Bitrate Cap", settings->bitrate_per_pixel_cap, 6.0f, 0.01f, 0.001f, 10.0f,
                                   "%.02f Mbps", ImGuiSliderFlags_AlwaysClamp);
    label("Active Target Bitrate: %.02f Mbps", VideoEncoderSettings::targetBitrateMbps(*settings, width, height));
    return changed;
}

bool draw_fec_gui(Config::StreamerBandwidthControlSettings* settings) {
    bool changed = checkbox("Use FEC", &settings->use_fec);
    // Reads the box after this frame's click, so the rows below appear or vanish at once.
    if (!settings->use_fec) return changed;
    // Stored as a fraction and edited in percent: 0.25 shows as +25.0%, and the upper limit of
    // 1000% is stored as 10.
    float percent = settings->fec_amount * 100.0f;
    if (MirnDragFloat("FEC Amount", &percent, 0.1f, 0.0f, 1000.0f, "+%.01f%%", ImGuiSliderFlags_AlwaysClamp)) {
        settings->fec_amount = percent / 100.0f;
        changed = true;
    }
    tooltip_if_last_item_hovered("%s", kFecTooltip);
    changed |= MirnDragInt("Min extra packets", &settings->fec_min_extra_packets, 0.1f, 0, 65535, "%d",
                           ImGuiSliderFlags_AlwaysClamp);
    tooltip_if_last_item_hovered("%s", kFecTooltip);
    changed |= MirnDragFloat("DFEC Bad Link Fade", &settings->dfec_bad_link_fade, 0.0001f, 0.0f, 1.0f, "%.3f",
                             ImGuiSliderFlags_AlwaysClamp);
    return changed;
}

// Two entries append 36 bytes, then the length as 24 00 and the five fixed bytes, and the result
// is 43. The length counts the entries alone, without the trailer.
int32_t append_encoder_extra_data(std::vector<uint8_t>& packet, const std::vector<EncoderExtraDataEntry>& entries,
                                  bool disabled) {
    if (disabled || entries.empty()) return 0;
    const size_t length = entries.size() * sizeof(EncoderExtraDataEntry::bytes);
    // 3640 entries (65520 bytes) still pass; 3641 (65538) do not.
    MIRN_ASSERT(length < 65535);
    for (const EncoderExtraDataEntry& entry : entries) packet.insert(packet.end(), entry.bytes, entry.bytes + 18);
    packet.push_back(static_cast<uint8_t>(length & 0xFF));
    packet.push_back(static_cast<uint8_t>(length >> 8));
    for (uint8_t b : {uint8_t{0x00}, uint8_t{0x00}, uint8_t{0x00}, uint8_t{0x56}, uint8_t{0x4A}}) packet.push_back(b);
    return MIRN_CAST(int32_t, length + 7);
}

// Only full columns count: 1920 gives 60, and so does 1935.
int32_t macroblock_columns(int32_t size) { return MIRN_CAST(int32_t, MIRN_CAST(uint32_t, size) / 32u); }

}  // namespace Mirn
