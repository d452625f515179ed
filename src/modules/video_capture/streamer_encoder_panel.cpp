/*
 * Draws the encoder controls of a realtime streamer; the widgets take pointers into the settings
 * and change them in place. The sync checkbox decides which of two timing editors appears, and the
 * panel adds the bitrate and error-correction editors below.
 */
#include "modules/video_capture/streamer_encoder_panel.h"

#include <climits>

#include "generated_settings/stream_settings.h"
#include "gui/imgui_user.h"
#include "gui/panels/encoder_panels.h"
#include "gui/panels/property_widgets.h"
#include "modules/video_capture/stream_selector.h"

namespace Mirn {

bool draw_encoder_sync_gui(Config::RealtimeStreamerSettings* settings,
                           const std::vector<std::unique_ptr<Scene>>& scenes) {
    bool changed = checkbox("Sync to Video", &settings->sync_to_video_source);
    // Read after the checkbox was drawn, so a click switches the editor in the same frame.
    if (settings->sync_to_video_source) {
        if (ImGui::TreeNode("Sync")) {
            // Virtual cameras and clones are not offered as sync sources. The |= also matters:
            // unlike ||, it still draws each widget after an earlier one has changed.
            changed |= StreamSelector::draw(&scenes, &settings->sync_video_source_id, false, false);
            // The current minimum is the lower end of this range, so with Min Fps at 30 the drag
            // runs from 30 to 10000.
            changed |= MirnDragFloat("Max Fps", &settings->streamer_max_fps, 0.01f, settings->streamer_min_fps,
                                     10000.0f, "%.3f");
            changed |= MirnDragFloat("Min Fps", &settings->streamer_min_fps, 0.01f, 0.1f, 9999.0f, "%.3f");
            changed |= MirnDragInt("Delay", &settings->sync_delay_us, 1.0f, 0, INT_MAX, "%d us");
            tooltip_if_last_item_hovered("Time in microseconds to wait after a successful sync.");
            // Belongs inside the branch: TreePop may only follow a TreeNode that returned true.
            ImGui::TreePop();
        }
    } else if (ImGui::TreeNode("Frame Rate")) {
        changed |= draw_frame_rate_gui(&settings->encoder_settings.frame_rate, &settings->encoder_settings.fps);
        ImGui::TreePop();
    }
    return changed;
}

void draw_streamer_encoder_panel(Config::StreamSettings* settings, const std::vector<std::unique_ptr<Scene>>& scenes,
                                 int32_t width, int32_t height) {
    Config::RealtimeStreamerSettings& streamer = settings->typeData.realtime_nvenc_gstreamer;
    // The result is not needed here, since edits are already in the settings.
    draw_encoder_sync_gui(&streamer, scenes);
    draw_encoder_bitrate_gui(&streamer.encoder_settings, width, height);
    draw_fec_gui(&settings->bandwidth_control);
}

}  // namespace Mirn
