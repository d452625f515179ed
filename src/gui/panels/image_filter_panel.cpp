// The image filter's section of a stream's settings panel.

#include "gui/panels/image_filter_panel.h"

#include "config/panorama_video_settings_helpers.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/texture/image_filter.h"
#include "gui/imgui_user.h"

namespace Mirn {

namespace {

using Config::BlurKernel;
using Config::FilterType;

// Item counts for the two combos. They do not follow the enums by themselves, so a new filter type
// or kernel needs its count raised here as well.
constexpr int kFilterTypes = 6;
constexpr int kBlurKernels = 10;

}  // namespace

// Edits the settings in place and reports nothing back. The fields stay editable while the filter
// is switched off, since `apply_filter` affects only the label and its own box.
void draw_image_filter_panel(Config::ImageTransferSettings& settings) {
    // The part after "###" is the node's identity, so it stays open when the label changes.
    if (!ImGui::TreeNode(settings.apply_filter ? "Filter (ACTIVE)###_filter" : "Filter###_filter")) return;
    Config::FilterSettings& filter = settings.filter;
    checkbox("Apply Filter", &settings.apply_filter);
    MirnComboEnum("Type", &filter.filter_type, filter_type_display_name, kFilterTypes);
    // The bilateral and median passes have fixed taps.
    if (filter.filter_type != FilterType::bilateral && filter.filter_type != FilterType::mean) {
        MirnComboEnum("Blur Kernel", &filter.blur_kernel, blur_kernel_display_name, kBlurKernels);
    }
    const char* passesLabel = filter.filter_type == FilterType::motion_blur ? "Blur Passes" : "Passes";
    MirnDragInt(passesLabel, &filter.passes, 0.01f, 1, kMaxFilterPasses, "%d", ImGuiSliderFlags_AlwaysClamp);
    // `sharpen_amount` serves three filter types under two labels, so an amount set as
    // "Sharpening" turns up as "Edge Strength" after a change to blur_with_edges. The type is read
    // after the combo, so its rows match a new choice in the same frame.
    switch (filter.filter_type) {
        case FilterType::sharpen:
        case FilterType::motion_blur:
            MirnDragFloat("Sharpening", &filter.sharpen_amount, 0.01f, 0.0f, 10.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
            break;
        case FilterType::blur_with_edges:
            MirnDragFloat("Edge Strength", &filter.sharpen_amount, 0.01f, 0.0f, 10.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
            MirnDragFloat("Cutoff", &filter.edge_cutoff, 0.001f, 0.0f, 0.5f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
            break;
        default: break;
    }
    ImGui::TreePop();
}

}  // namespace Mirn
