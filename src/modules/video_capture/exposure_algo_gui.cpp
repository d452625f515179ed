// The auto exposure's settings panel: state, mode, manual or controller values, regions and the
// statistics history. Render thread; the estimator's state is read and the edited settings are
// handed over under its mutex.

#include <cmath>
#include <cstdio>
#include <limits>

#include "config/panorama_video_settings_helpers.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/exposure_algo.h"
#include "modules/video_capture/exposure_algo_impl.h"

namespace Mirn {

namespace {
// Matches the three modes estimate() handles: disabled, manual and average. A new mode needs this
// raised to appear in the combo.
constexpr int kModeCount = 3;

// The controller's gains, with its target, as dragged values.
void draw_pid_settings(Config::PidSettings& pid) {
    // The controller's input is (mean - 128) / 128, so a target of 0.25 corresponds to a mean
    // brightness of 160. Equal limits of 0 follow ImGui's convention for an unbounded drag.
    MirnDragFloat("Target", &pid.target, 0.001f, 0.0f, 0.0f, "%.3f");
    MirnDragFloat("P", &pid.pid_p, 0.0001f, 0.0f, 0.0f, "%.4f");
    MirnDragFloat("I", &pid.pid_i, 0.0001f, 0.0f, 0.0f, "%.4f");
    MirnDragFloat("D", &pid.pid_d, 0.0001f, 0.0f, 0.0f, "%.4f");
    MirnDragFloat("State Clamp Low", &pid.pid_state_clamp_low, 0.01f, 0.0f, 0.0f, "%.2f");
    MirnDragFloat("State Clamp High", &pid.pid_state_clamp_high, 0.01f, 0.0f, 0.0f, "%.2f");
}

// The rings are shared with the estimator's state, so the caller must hold the lock.
void draw_pid_history(const PidHistory& history) {
    MirnGraph("Target", history.target);
    MirnGraph("Error", history.error);
    MirnGraph("Input", history.input);
    MirnGraph("Output", history.output);
    MirnGraph("State", history.state);
}

// One region's geometry; true when "Remove region" was pressed.
bool draw_region(Config::ExposureAlgoRegion& region, bool removable) {
    MirnDragVec2("Top, Bottom", &region.y, 0.0001f, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    // Each widget edits one component of both edges, which live in separate vectors, so the pair
    // is gathered here and written back on a change. Offset is the edge position at the image
    // bottom, slope its shift towards the top.
    float offset[2] = {region.left.y, region.right.y};
    if (MirnDragFloat2("Offset", offset, 0.0001f, -5.0f, 5.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp)) {
        region.left.y = offset[0];
        region.right.y = offset[1];
    }
    float slope[2] = {region.left.x, region.right.x};
    if (MirnDragFloat2("Slope", slope, 0.0001f, -5.0f, 5.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp)) {
        region.left.x = slope[0];
        region.right.x = slope[1];
    }
    // The short circuit leaves the button undrawn when the region may not be removed.
    return removable && ImGui::Button("Remove region");
}
}  // namespace

void ExposureAlgo::drawGui(Config::ExposureAlgoSettings& settings) {
    if (!impl_ || !ImGui::TreeNode("Exposure")) return;
    Impl& m = *impl_;
    {
        // The lock is taken in separate blocks and released between them, so an estimate can run
        // in the middle of a panel draw, and values shown further down may be newer than these.
        auto data = m.threadAccessedData.lock();
        ImGui::Text("State:");
        ImGui::Text("    Exposure %0.2f ms", data->exposure);
        ImGui::Text("    Gain %0.2f", data->gain);
        ImGui::Text("    Skip Rows %d", data->skipRows);
    }
    MirnComboEnum("Mode", &settings.mode, &exposure_algo_mode_display_name, kModeCount);
    if (settings.mode == Config::ExposureAlgoMode::manual) {
        MirnDragFloat("Manual Exposure", &settings.manual_exposure_ms, 0.01f, 0.01f, 1000.0f, "%0.2f ms", ImGuiSliderFlags_AlwaysClamp);
        MirnDragFloat("Manual Gain", &settings.manual_gain, 0.01f, 0.0f, 50.0f, "%0.2f", ImGuiSliderFlags_AlwaysClamp);
    }
    if (settings.mode == Config::ExposureAlgoMode::average) {
        MirnDragFloat("Max Exposure", &settings.max_exposure_ms, 0.01f, 0.01f, 1000.0f, "%0.2f ms", ImGuiSliderFlags_AlwaysClamp);
        MirnDragFloat("Max Gain", &settings.max_gain, 0.01f, 0.0f, 50.0f, "%0.2f", ImGuiSliderFlags_AlwaysClamp);
        if (ImGui::TreeNode("PID Settings##exposure")) {
            draw_pid_settings(settings.pid_settings);
            {
                auto data = m.threadAccessedData.lock();
                // The rings take f32: a controller driven out of that range by its gains is not
                // recorded (the estimator skips such steps too).
                if (fits_f32(data->pid.output()) && fits_f32(data->pid.state()) &&
                    fits_f32(data->pid.previousError())) {
                    // Recorded once per panel draw while this node is open, not once per estimate:
                    // the graphs advance with the panel's frame rate and can repeat or miss
                    // controller steps.
                    data->pid.recordHistory(&data->pidHistory);
                }
                draw_pid_history(data->pidHistory);
            }
            ImGui::TreePop();
        }
    }
    if (ImGui::TreeNode("Regions##exposure")) {
        {
            auto data = m.threadAccessedData.lock();
            // The checkbox writes straight into the shared state, so it needs the lock; this flag
            // is not part of the settings copied at the end.
            ImGui::Checkbox(settings.regions.size() > 1 ? "Draw Regions" : "Draw Region", &data->drawRegions);
        }
        // Removal is offered only with two or more regions, so it cannot empty the list.
        const bool removable = settings.regions.size() > 1;
        int remove = -1;
        for (size_t i = 0; i < settings.regions.size(); ++i) {
            char label[32];
            std::snprintf(label, sizeof(label), "Region %d", static_cast<int>(i) + 1);
            if (!ImGui::TreeNode(label)) continue;
            // Only the index is noted here; erasing inside the loop would shift the regions still
            // to be drawn.
            if (draw_region(settings.regions[i], removable)) remove = static_cast<int>(i);
            ImGui::TreePop();
        }
        if (remove >= 0) settings.regions.erase(settings.regions.begin() + remove);
        if (ImGui::Button("Add region")) settings.regions.push_back(Config::ExposureAlgoRegion{});
        ImGui::TreePop();
    }
    if (settings.mode == Config::ExposureAlgoMode::average && ImGui::TreeNode("History##exposure")) {
        {
            auto data = m.threadAccessedData.lock();
            // Indices follow the order in which estimate() pushes its values: dark, bright,
            // median, exposure, gain.
            MirnGraph("Exposure", data->history[3]);
            MirnGraph("Gain", data->history[4]);
            MirnGraph("N Dark", data->history[0]);
            MirnGraph("N Bright", data->history[1]);
            MirnGraph("Median", data->history[2]);
        }
        ImGui::TreePop();
    }
    {
        // Runs on each draw with the node open, edited or not. Only the fields named here reach
        // the estimator, so a new setting needs its own line or the estimator keeps the value from
        // its construction.
        auto data = m.threadAccessedData.lock();
        Config::ExposureAlgoSettings& w = data->settings;
        w.mode = settings.mode;
        w.manual_exposure_ms = settings.manual_exposure_ms;
        w.manual_gain = settings.manual_gain;
        w.max_exposure_ms = settings.max_exposure_ms;
        w.max_gain = settings.max_gain;
        w.pid_settings = settings.pid_settings;
        // estimate() and drawRegions() walk this list under the same lock, so it cannot be
        // replaced while they use it.
        w.regions = settings.regions;
    }
    ImGui::TreePop();
}

}  // namespace Mirn
