// The image transfers' part of a stream's settings panel: the format's own fields first, then
// the image filter, the drop detector and the frame group coherence.

#include "gui/panels/image_transfer_panel.h"

#include <string>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "gui/panels/drop_detector_panel.h"
#include "gui/panels/image_filter_panel.h"
#include "sync/image_transfer_formats.h"
#include "sync/image_transfer_raw10.h"
#include "sync/raw10.h"

namespace Mirn {

namespace {

// The four label functions here have no default case and end in nullptr for a value outside their
// enum. The item count given to each combo has to agree with the cases listed.
const char* color_format_label(ColorFormat format) {
    switch (format) {
        case ColorFormat::y_cb_cr_sd_reduced: return "YCbCr SD Reduced (BT.601)";
        case ColorFormat::y_cb_cr_sd_full: return "YCbCr SD Full (BT.601)";
        case ColorFormat::y_cb_cr_hd_reduced: return "YCbCr HD Reduced (BT.709)";
        case ColorFormat::y_cb_cr_hd_full: return "YCbCr HD Full (BT.709)";
    }
    return nullptr;
}

const char* mono8_mode_label(Mono8ColorMode mode) {
    switch (mode) {
        case Mono8ColorMode::gray: return "Gray";
        case Mono8ColorMode::heat: return "Heat";
    }
    return nullptr;
}

const char* bayer_pattern_label(BayerPattern pattern) {
    switch (pattern) {
        case BayerPattern::type1: return "Type 1";
        case BayerPattern::type2: return "Type 2";
        case BayerPattern::type3: return "Type 3";
    }
    return nullptr;
}

const char* raw10_mode_label(Raw10ColorMode mode) {
    switch (mode) {
        case Raw10ColorMode::curve: return "Curve";
        case Raw10ColorMode::reinhart: return "Extended Reinhart";
        case Raw10ColorMode::range_repeat: return "Range Repeat";
        case Raw10ColorMode::histogram: return "Histogram";
    }
    return nullptr;
}

void color_format_combo(ImageTransferSettings& s) { MirnComboEnum("Color Format", &s.color_format, color_format_label, 4); }

// Gamma, pattern and demosaicing of the Bayer members.
void bayer_fields(ImageTransferSettings& s) {
    MirnSliderFloat("Gamma", &s.gamma, 1.0f, 2.5f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    MirnComboEnum("Bayer Pattern", &s.bayer_pattern, bayer_pattern_label, 3);
    checkbox("HQ Debayering", &s.high_quality_debayering);
}

// 128 points of eight bins each.
void histogram_graph(const char* label, const std::vector<int32_t>& bins) {
    // Bin k adds to point k * 128 / n. With 1024 bins, bins 0 to 7 land in point 0 and bin 1023 in
    // point 127; as k stays below n, the index stays below 128. With no bins the loop never runs,
    // so nothing is divided by zero and the graph is flat.
    constexpr int32_t kPoints = 128;
    PodRingbuf<float> points(kPoints);
    std::vector<float> sums(kPoints, 0.0f);
    const size_t n = bins.size();
    for (size_t k = 0; k < n; ++k) sums[k * kPoints / n] += static_cast<float>(bins[k]);
    for (float v : sums) points.push_back(v);
    MirnGraph(label, points, 0.0f, 0.0f, true);
    // Has to stay after MirnGraph, which is handed these points.
    points.free();
}

// The format member's own fields, by the format it converts.
void draw_format_member_fields(VideoCaptureFormat format, ImageTransferSettings& s) {
    // Formats that share a conversion share a case; a format without a case simply gets no fields
    // of its own.
    switch (format) {
        case VideoCaptureFormat::yuv:
        case VideoCaptureFormat::nv12:
        case VideoCaptureFormat::yuyv:
        case VideoCaptureFormat::uyyvyy:
        case VideoCaptureFormat::v210: color_format_combo(s); break;
        case VideoCaptureFormat::uyvy:
            color_format_combo(s);
            checkbox("Deinterlace", &s.deinterlace);
            break;
        case VideoCaptureFormat::mono8: MirnComboEnum("Color Mode", &s.mono8_color_mode, mono8_mode_label, 2); break;
        case VideoCaptureFormat::mono16: {
            // Each bound keeps the other in reach: an edit that crosses it moves onto it.
            if (MirnDragFloat("Low Cut", &s.low_cut, 0.001f, 0.0f, s.high_cut, "%.3f", ImGuiSliderFlags_AlwaysClamp) && s.low_cut > s.high_cut) {
                s.low_cut = s.high_cut;
            }
            // The lower bound is the low cut as just edited above, so both rows work with the same
            // pair within one frame.
            if (MirnDragFloat("High Cut", &s.high_cut, 0.001f, s.low_cut, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp) && s.low_cut > s.high_cut) {
                s.high_cut = s.low_cut;
            }
            break;
        }
        case VideoCaptureFormat::raw: bayer_fields(s); break;
        case VideoCaptureFormat::raw16:
            bayer_fields(s);
            // Equal bounds mean no limits in Dear ImGui, so this drag is open in both directions.
            // The part after "##" belongs to the widget's identity and is not shown.
            MirnDragFloat("Scale##raw16", &s.scale, 0.01f, 0.0f, 0.0f, "%.3f");
            break;
        default: break;
    }
}

// Tone mode and demosaicing, the mode's own controls, and a copy of the histogram.
void draw_raw10_fields(ImageTransferRaw10& transfer, ImageTransferSettings& s) {
    MirnComboEnum("Shader Type", &s.raw10_color_mode, raw10_mode_label, 4);
    checkbox("HQ Debayering", &s.high_quality_debayering);
    // Switches on the mode after the combo has run, so a newly chosen mode shows its controls in
    // the same frame.
    switch (s.raw10_color_mode) {
        case Raw10ColorMode::curve: {
            // The curve editor works on an array, while the settings hold four separate points.
            // They are copied out in order and go back in the same order, only after an edit.
            Vec2 points[4] = {s.raw10_curve.p1, s.raw10_curve.p2, s.raw10_curve.p3, s.raw10_curve.p4};
            if (MirnCurveEdit("Curve", points)) {
                s.raw10_curve.p1 = points[0];
                s.raw10_curve.p2 = points[1];
                s.raw10_curve.p3 = points[2];
                s.raw10_curve.p4 = points[3];
            }
            MirnSliderFloat("Gamma", &s.gamma, 1.0f, 2.5f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
            break;
        }
        case Raw10ColorMode::reinhart:
            MirnDragFloat("Max White Luminance", &s.raw10_einhart_max_l, 0.001f, 0.0f, 100.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
            break;
        case Raw10ColorMode::range_repeat:
            MirnDragInt("Range", &s.raw10_range_repeat, 16.0f, 256, 16384, "%d", ImGuiSliderFlags_AlwaysClamp);
            break;
        case Raw10ColorMode::histogram: {
            checkbox("RGB Histogram", &s.raw10_rgb_histogram);
            // Leaving here while the header is closed avoids fetching the histogram for graphs
            // nobody sees.
            if (!ImGui::CollapsingHeader("Show histogram")) break;
            // One copy serves the flag and the bins, so both come from the same call.
            const Raw10Histogram histogram = transfer.histogram();
            // Goes by what the histogram holds, not by the "RGB Histogram" box, so the graphs fit
            // the data even if the box was ticked a moment ago. bins[0] is red in one case and the
            // single combined histogram in the other.
            if (histogram.perChannelFilled) {
                histogram_graph("Histogram Red", histogram.bins[0]);
                histogram_graph("Histogram Green", histogram.bins[1]);
                histogram_graph("Histogram Blue", histogram.bins[2]);
            } else {
                histogram_graph("Histogram", histogram.bins[0]);
            }
            break;
        }
    }
}

}  // namespace

// The transfer's class and parts decide which sections appear, while the values come from
// `settings`. A transfer that is neither raw10 nor a format member has no format fields but can
// still show the filter, drop detector and coherence sections.
void draw_image_transfer_panel(ImageTransferApi& api, ImageTransferSettings& settings,
                               const CoherenceMasterChoices& masters) {
    auto* transfer = dynamic_cast<ImageTransfer*>(&api);
    if (transfer == nullptr) return;
    if (auto* raw10 = dynamic_cast<ImageTransferRaw10*>(transfer)) {
        draw_raw10_fields(*raw10, settings);
    } else if (dynamic_cast<ImageTransferFormatMember*>(transfer) != nullptr) {
        draw_format_member_fields(transfer->format(), settings);
    }
    if (transfer->hasImageFilter()) draw_image_filter_panel(settings);
    // The detector is only tested for presence; its panel works on the settings alone.
    if (transfer->gpuDropDetector() != nullptr) draw_drop_detector_panel(settings);
    const char* label = settings.frame_group_coherence_active
                            ? "Frame Group Coherence (ACTIVE)###_frame_group_coherence"
                            : "Frame Group Coherence###_frame_group_coherence";
    // A closed node returns without TreePop, which Dear ImGui expects only after TreeNode returned
    // true.
    if (!ImGui::TreeNode(label)) return;
    checkbox("Enable", &settings.frame_group_coherence_active);
    tooltip_if_last_item_hovered(
        "This function can be used to synchronize the reception of multiple inputs that are externally "
        "synchronized");
    if (settings.frame_group_coherence_active) {
        // `names` and `ids` run in parallel, and entry 0 pairs "this camera is master" with a
        // default Uuid. Anything added to one list must be added to the other at the same
        // position.
        std::vector<std::string> names{"(This camera is master)"};
        std::vector<Uuid> ids{Uuid()};
        // The callback may be empty, as it is by default; the list then holds entry 0 alone.
        if (masters) {
            for (CoherenceMasterChoice& choice : masters()) {
                names.push_back(std::move(choice.name));
                ids.push_back(choice.id);
            }
        }
        // A stored master that is not among the choices is displayed as entry 0, but its id stays
        // in the settings until the user picks another entry. The search starts at 1 because entry
        // 0 is already the fallback.
        int index = 0;
        for (size_t i = 1; i < ids.size(); ++i) {
            if (ids[i] == settings.frame_group_coherence_master_uuid) index = static_cast<int>(i);
        }
        // The index is checked before it is used on `ids`, so an out-of-range result leaves the
        // stored master unchanged.
        if (MirnComboStrings("Master##_frame_group_coherence", &index, names) && index >= 0 &&
            static_cast<size_t>(index) < ids.size()) {
            settings.frame_group_coherence_master_uuid = ids[static_cast<size_t>(index)];
        }
        // Stored in seconds, edited in milliseconds.
        float marginMs = settings.frame_group_coherence_margin_s * 1000.0f;
        if (MirnDragFloat("Margin", &marginMs, 0.1f, 0.0f, 100.0f, "%.01f ms", ImGuiSliderFlags_AlwaysClamp)) {
            // 5 ms is stored as 0.005, and the drag's limit of 100 ms as 0.1.
            settings.frame_group_coherence_margin_s = marginMs / 1000.0f;
        }
    }
    ImGui::TreePop();
}

}  // namespace Mirn
