/*
 * Resolves frame rates from a preset or a custom value, edits frame rate and crop settings in
 * place, and formats durations and unit names. One rule runs through the frame-rate code: a custom
 * rate above 0 wins, anything else means the preset, so the sign of that float is the mode switch.
 * Preset lookups go through one table that ends the program on an unknown value. The crop editor
 * converts fractions to pixels and back on each call, which is why its rounding matters.
 */
#include "gui/panels/property_widgets.h"

#include <cmath>

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// Sizes the table, bounds the lookup and sets the length of the combo, so the three stay in step.
constexpr int kFrameRateCount = 12;

// `value` is a rounded rate for arithmetic, while the fraction is exact: 24000/1001 is
// 23.97602..., not 23.976.
struct FrameRatePreset {
    const char* name;
    float value;
    int32_t numerator;
    int32_t denominator;
};

// The enum's number is the index, so the rows must keep the enum's order; swapping two of them
// would give presets the wrong name and rate without any error.
const FrameRatePreset& preset(Config::FrameRate rate) {
    static const FrameRatePreset kPresets[kFrameRateCount] = {
        {"23.976", 23.976f, 24000, 1001}, {"29.97", 29.97f, 30000, 1001}, {"59.94", 59.94f, 60000, 1001},
        {"119.88", 119.88f, 120000, 1001}, {"15", 15.0f, 15, 1},           {"24", 24.0f, 24, 1},
        {"25", 25.0f, 25, 1},              {"30", 30.0f, 30, 1},           {"50", 50.0f, 50, 1},
        {"60", 60.0f, 60, 1},              {"100", 100.0f, 100, 1},        {"120", 120.0f, 120, 1},
    };
    const int index = static_cast<int>(rate);
    if (index < 0 || index >= kFrameRateCount) dump_core_and_abort("Invalid enum value");
    return kPresets[index];
}

// A stored fraction such as 100/1920 may come back a hair under 100 pixels. Truncating would then
// lose a pixel, and draw_crop_gui would store the loss on every frame.
int32_t to_pixels(float fraction, int32_t extent) {
    return MIRN_CAST(int32_t, std::round(static_cast<double>(extent) * static_cast<double>(fraction)));
}

}  // namespace

const char* frame_rate_name(Config::FrameRate rate) { return preset(rate).name; }
float frame_rate_value(Config::FrameRate rate) { return preset(rate).value; }

// A custom 12.5 becomes 12500000/1000000; the fraction is not reduced. The numerator must fit
// int32_t, which limits custom rates to about 2147 fps.
FrameRateRational frame_rate_to_rational(Config::FrameRate rate, float custom) {
    if (custom > 0.0f) {
        return FrameRateRational{MIRN_CAST(int32_t, static_cast<double>(custom) * 1000000.0), 1000000};
    }
    const FrameRatePreset& p = preset(rate);
    return FrameRateRational{p.numerator, p.denominator};
}

std::string frame_rate_text(Config::FrameRate rate, float custom) {
    if (custom > 0.0f) return format_string("%.02f", custom);
    return frame_rate_name(rate);
}

// 60 fps with a skip of 1 gives 30. `skip` must be 0 or more, as -1 would make the divisor zero.
float frame_rate_with_skip(Config::FrameRate rate, float custom, int32_t skip) {
    const float fps = custom > 0.0f ? custom : frame_rate_value(rate);
    return fps / static_cast<float>(skip + 1);
}

bool draw_frame_rate_gui(Config::FrameRate* rate, float* custom) {
    if (*custom > 0.0f) {
        // The drag's minimum of 1 keeps the rate above 0, so dragging cannot drop out of custom
        // mode.
        const bool dragged =
            MirnDragFloat("Frame Rate", custom, 0.01f, 1.0f, 1000.0f, "%.02f fps", ImGuiSliderFlags_AlwaysClamp);
        bool ticked = true;
        if (checkbox("Custom Frame Rate", &ticked) && !ticked) {
            *custom = -1.0f;
            return true;
        }
        return dragged;
    }
    int index = static_cast<int>(*rate);
    const ComboItemGetter name = [](void*, int i) -> const char* {
        return frame_rate_name(static_cast<Config::FrameRate>(i));
    };
    bool changed = false;
    // The index is checked before it becomes a FrameRate, because the preset lookup aborts on
    // anything outside the table.
    if (MirnCombo("Frame Rate", &index, name, nullptr, kFrameRateCount) && index >= 0 && index < kFrameRateCount) {
        *rate = static_cast<Config::FrameRate>(index);
        changed = true;
    }
    bool ticked = false;
    if (checkbox("Custom Frame Rate", &ticked) && ticked) {
        *custom = frame_rate_value(*rate);
        // From here on the rate counts as custom: started from 23.976, it is no longer converted
        // as 24000/1001.
        return true;
    }
    return changed;
}

void draw_crop_gui(Config::CropData* crop, CropResolution resolution) {
    const int32_t width = resolution.width;
    const int32_t height = resolution.height;
    // Without a usable size the fractions stay untouched, and the divisions at the end never see a
    // zero.
    if (width < 1 || height < 1) return;
    int left = to_pixels(crop->left, width);
    int right = to_pixels(crop->right, width);
    int top = to_pixels(crop->up, height);
    int bottom = to_pixels(crop->down, height);
    // The ranges come from the values before this frame's edits.
    const int topMax = height - bottom;
    const int bottomMax = height - top;
    // Opposite edges share the extent: with a width of 1920 and 200 pixels cut on the right, the
    // left edge can go up to 1720.
    const int leftMax = width - right;
    const int rightMax = width - left;
    MirnDragInt("Top", &top, 0.07f, 0, topMax, "%d px", ImGuiSliderFlags_AlwaysClamp);
    MirnDragInt("Bottom", &bottom, 0.07f, 0, bottomMax, "%d px", ImGuiSliderFlags_AlwaysClamp);
    MirnDragInt("Left", &left, 0.07f, 0, leftMax, "%d px", ImGuiSliderFlags_AlwaysClamp);
    MirnDragInt("Right", &right, 0.07f, 0, rightMax, "%d px", ImGuiSliderFlags_AlwaysClamp);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    crop->left = static_cast<float>(left) / w;
    crop->right = static_cast<float>(right) / w;
    crop->up = static_cast<float>(top) / h;
    crop->down = static_cast<float>(bottom) / h;
}

bool draw_crop_and_vignetting_gui(Config::CropData* crop, CropResolution resolution) {
    draw_crop_gui(crop, resolution);
    float percent = crop->circular * 100.0f;
    if (MirnDragFloat("Circular", &percent, 0.01f, 0.0f, 100.0f, "%.2f %%", ImGuiSliderFlags_AlwaysClamp)) crop->circular = percent / 100.0f;
    MirnDragFloat("Vignetting Comp", &crop->vignetting_compensation, 0.001f, 0.0f, 5.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    return MirnDragFloat("Vignetting Curve", &crop->vignetting_linearity, 0.001f, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
}

// 93784005000000 ns splits into 1 day and a rest of 7384.005 s, which gives 02:03:04:005. Anything
// below a millisecond is cut off, not rounded. The input is taken to be 0 or more, since % keeps
// the sign.
std::string format_duration_ns(int64_t nanoseconds) {
    constexpr int64_t kSecond = 1000000000;
    constexpr int64_t kDay = 86400 * kSecond;
    const int64_t days = nanoseconds / kDay;
    int64_t rest = nanoseconds % kDay;
    std::string text;
    if (days > 0) text = format_string("%lld %s", static_cast<long long>(days), days == 1 ? "day, " : "days, ");
    const int64_t hours = rest / (3600 * kSecond);
    rest %= 3600 * kSecond;
    const int64_t minutes = rest / (60 * kSecond);
    rest %= 60 * kSecond;
    const int64_t seconds = rest / kSecond;
    const int64_t millis = (rest % kSecond) / 1000000;
    return text + format_string("%02lld:%02lld:%02lld:%03lld", static_cast<long long>(hours),
                                static_cast<long long>(minutes), static_cast<long long>(seconds),
                                static_cast<long long>(millis));
}

const char* statistics_unit_name(int32_t unit) {
    switch (unit) {
        case 0: return "fps";
        case 1: return "ms/frame";
        default: dump_core_and_abort("Invalid enum value");
    }
}

}  // namespace Mirn
