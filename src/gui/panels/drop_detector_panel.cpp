// The drop detector's section of a stream's settings panel.

#include "gui/panels/drop_detector_panel.h"

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"

namespace Mirn {

namespace {
constexpr float kDefaultTimeoutMs = 200.0f;
constexpr float kOff = -1.0f;  // any negative time-out switches the detector off
}  // namespace

void draw_drop_detector_panel(Config::ImageTransferSettings& settings) {
    float& timeout = settings.black_frame_timeout_ms;
    // The part after "###" is the node's identity, so it stays open when the label changes.
    const char* label = timeout >= 0.0f ? "Drop Detector (ACTIVE)###_drop_detector" : "Drop Detector###_drop_detector";
    if (!ImGui::TreeNode(label)) return;
    bool enabled = timeout >= 0.0f;
    if (checkbox("Enable", &enabled)) timeout = enabled ? kDefaultTimeoutMs : kOff;
    if (enabled) MirnDragFloat("Timeout", &timeout, 0.1f, 0.0f, 1000.0f, "%.0f ms", ImGuiSliderFlags_AlwaysClamp);
    ImGui::TreePop();
}

}  // namespace Mirn
