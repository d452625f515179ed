/*
 * Lets the user edit how many frames a video input holds back and shows what its transfer is doing
 * with that delay. The edit goes into the caller's delayFrames, while the progress, the seconds
 * and the memory warning come from the transfer's own status, so they follow an edit only once
 * that status reports it.
 */
#include "entity/panorama/input_delay_gui.h"

#include "gui/imgui_user.h"
#include "math/color.h"
#include "sync/image_transfer_api.h"
#include "utils/chrono.h"

namespace Mirn {

namespace {

// The memory warning's colour by the delay the transfer holds: the longer, the louder.
Vec4 delay_warning_color(int32_t targetFrames) {
    if (targetFrames < 61) return color_grey();
    if (targetFrames <= 180) return color_white();
    if (targetFrames <= 720) return color_orange();
    return color_red();
}

}  // namespace

void draw_input_delay_gui(int32_t& delayFrames, ImageTransferApi* transfer) {
    if (transfer == nullptr) {
        MirnInactiveText("Delay");
        return;
    }
    if (!ImGui::TreeNode("Delay")) return;
    MirnDragInt("Delay", &delayFrames, 0.1f, 0, 20000, "%d frames", ImGuiSliderFlags_AlwaysClamp);
    const ImageTransferStatus status = transfer->status();
    const int32_t target = status.bufferCount;
    if (target != 0) {
        // The zero test above protects this division. With 30 of 120 frames held, the line reads
        // "Buffering: 25 % (30/120)".
        if (status.bufferedFrames != target) {
            ImGui::TextColored(im_color(color_orange()), "Buffering: %.0f %% (%d/%d)",
                               status.bufferedFrames * 100.0 / target, status.bufferedFrames, target);
        }
        const float interval = transfer->frameInterval(time_now_s());
        ImGui::Text("Delay: %.2f s (measuring %.3f s/frame)", target * interval, interval);
    }
    // Targets of 16 to 60 frames warn in grey, 61 to 180 in white, 181 to 720 in orange and longer
    // ones in red.
    if (target > 15) ImGui::TextColored(im_color(delay_warning_color(target)), "A long delay will use a lot of memory");
    ImGui::TreePop();
}

}  // namespace Mirn
