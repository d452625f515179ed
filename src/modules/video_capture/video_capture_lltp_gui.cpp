// The LLTP source's controls in the stream's property panel. Render thread, GUI pass.

#include <algorithm>

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/video_capture_lltp.h"

namespace Mirn {
namespace {

// Indexed by the numeric value of the codec setting, so the order must follow the enum.
constexpr const char* kCodecs[] = {"H.264", "HEVC (H.265)", "MJPEG"};

}  // namespace

void VideoCaptureLltp::drawStreamGui(Config::PanoramaVideoStream& stream) {
    auto& lltp = stream.typeData.video.capture.implData.lltp();
    auto& codec = stream.typeData.video.image_transfer.nvdec_codec;
    // A running source shows no settings, because start copies them and an edit would have no
    // effect until the next one.
    if (captureState() == CaptureState::running) {
        if (ImGui::Button("Stop")) stop();
        const int index = static_cast<int>(codec);
        ImGui::TextColored(ImVec4(1, 1, 1, 1), "Listening for LLTP (%s)", index >= 0 && index < 3 ? kCodecs[index] : "Unknown");
        return;
    }
    if (ImGui::Button("Start")) start(stream);
    checkbox("Allow Reorder Delay", &lltp.wait_for_reorder);
    if (lltp.wait_for_reorder) MirnDragInt("Max Reorder Delay", &lltp.max_reorder_frames, 0.01f, 1, 1000, "%d");
    MirnDragInt("Max Invalid Packets In A Row", &lltp.max_invalid_packets_in_a_row, 0.1f, 1, 1073741823, "%d");
    // A stored value outside the list is shown as its nearest entry, for example 7 as MJPEG, but
    // the setting itself changes only when the user picks one.
    int index = std::clamp(static_cast<int>(codec), 0, 2);
    if (MirnComboCStrings("Codec", &index, kCodecs, 3)) codec = static_cast<Config::NvdecCodec>(index);
}

}  // namespace Mirn
