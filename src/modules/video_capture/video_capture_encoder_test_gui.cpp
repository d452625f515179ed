// The encoder test source's controls in the stream's property panel. Render thread, GUI pass.

#include <algorithm>

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/video_capture_encoder_test.h"
#include "utils/window_utils.h"

namespace Mirn {
namespace {
// Draws the encoder test source's controls directly on the stream's stored settings: the widgets
// get pointers into the record, so an edit is stored as soon as the widget returns. The generator
// chosen in the first combo decides which group of controls follows, while size and sync come
// after whichever group was drawn. Two edits go beyond storing a value: a changed warehouse speed
// reloads the generator, and a shader is loaded only by its button, not by typing an ID.
constexpr const char* kShadertoyHome = "https://www.shadertoy.com/";

}  // namespace

void VideoCaptureEncoderTest::drawStreamGui(Config::PanoramaVideoStream& stream) {
    auto& s = stream.typeData.video.capture.implData.encoder_test();
    static const char* const kGenerators[] = {"Plasma", "Warehouse", "Shadertoy"};
    int generator = static_cast<int>(s.generator_type);
    // The combo index is cast straight to the enum, so the labels must stand in the order of the
    // enum's values. A new generator needs its label, the count 3 and the upper bound 2 changed
    // together.
    if (MirnComboCStrings("Generator", &generator, kGenerators, 3)) {
        s.generator_type = static_cast<Config::GeneratorType>(std::clamp(generator, 0, 2));
    }
    switch (s.generator_type) {
        case Config::GeneratorType::plasma: {
            // ImGui hides the text after "##" but makes it part of the widget's ID, which keeps a
            // common label such as "Noise" apart from a plain "Noise" in the same ID scope.
            MirnDragFloat("Noise##_encoder_test", &s.noise, 0.1f, 0.0f, 100.0f, "%.1f %%", ImGuiSliderFlags_AlwaysClamp);
            MirnDragFloat("Noise Frequency", &s.noise_frequency, 0.1f, 0.0f, 1000.0f, "%.1f Hz", ImGuiSliderFlags_AlwaysClamp);
            MirnDragFloat("Speed##_encoder_test", &s.speed, 0.1f, 0.0f, 100.0f, "%.1f %%", ImGuiSliderFlags_AlwaysClamp);
            // The scale is stored as a factor and edited as a percentage: 1.5 shows as 150.0 %,
            // and dragging to 200 stores 2.0. Writing back only on a change keeps the rounding of
            // this round trip out of an untouched setting.
            float percent = s.plasma_scale * 100.0f;
            if (MirnDragFloat("Scale##_encoder_test", &percent, 0.1f, 0.1f, 1000.0f, "%.1f %%")) {
                s.plasma_scale = percent * 0.01f;
            }
            break;
        }
        case Config::GeneratorType::warehouse: {
            if (MirnDragFloat("Speed##_encoder_test", &s.warehouse_speed, 0.01f, 0.0f, 10.0f, "%.01f", ImGuiSliderFlags_AlwaysClamp)) {
                reloadGenerator(stream);
            }
            // Equal bounds of 0 mean no limit to an ImGui drag, so yaw can be turned on past a
            // full circle and is wrapped afterwards. Pitch is bounded instead and stops 2° short
            // of straight up and down.
            if (MirnDragFloat("View: Yaw", &s.warehouse_yaw_pitch_deg.x, 0.05f, 0.0f, 0.0f, "%.01f°")) {
                s.warehouse_yaw_pitch_deg.x = wrap_yaw_degrees(s.warehouse_yaw_pitch_deg.x);
            }
            MirnDragFloat("View: Pitch", &s.warehouse_yaw_pitch_deg.y, 0.05f, -88.0f, 88.0f, "%.01f°", ImGuiSliderFlags_AlwaysClamp);
            MirnDragFloat("FoV Factor##_encoder_test", &s.warehouse_fov_factor, 0.01f, 0.0f, 1.0f, "%.02f", ImGuiSliderFlags_AlwaysClamp);
            MirnDragFloat("Noise##_encoder_test", &s.warehouse_noise, 0.01f, 0.0f, 1.0f, "%.02f", ImGuiSliderFlags_AlwaysClamp);
            MirnDragVec3("Position##_encoder_test", &s.warehouse_position, 0.01f, 0.0f, 0.0f, "%.3f");
            checkbox("Frame Numbers", &s.warehouse_show_frame_number);
            break;
        }
        case Config::GeneratorType::shadertoy: {
            ImGui::TextUnformatted("Requires internet connection");
            ImGui::TextUnformatted("Only some shaders work");
            if (ImGui::Button("Open Shadertoy Website")) shell_open(kShadertoyHome);
            tooltip_if_last_item_hovered("Opens in default web browser (external application)");
            MirnInputText("Shadertoy ID", s.shadertoy_id);
            if (s.shadertoy_id.empty()) {
                MirnInactiveButton("Load Shadertoy Shader");
            } else if (ImGui::Button("Load Shadertoy Shader")) {
                loadShadertoyShader(stream);
            }
            tooltip_if_last_item_hovered("Downloads the shader and runs it on this machine from now on");
            if (awaitingConfirmation()) ImGui::TextUnformatted("Not loaded: press Load to download and run it");
            if (downloadPending()) ImGui::TextUnformatted("Downloading...");
            break;
        }
    }
    // The widget gets the address of the first component and edits two ints from there, so x and y
    // of size_px must lie next to each other.
    MirnDragInt2("Size##_encoder_test", &s.size_px.x, 0.1f, 1, 16000, "%d px", ImGuiSliderFlags_AlwaysClamp);
    checkbox("Enable Sync", &s.enable_sync);
    // Switching sync off hides the rate but keeps its value for the next time. The lower bound
    // keeps a dragged rate above zero.
    if (s.enable_sync) MirnDragFloat("Sync Framerate", &s.sync_framerate, 0.01f, 0.001f, 16000.0f, "%.0f fps", ImGuiSliderFlags_AlwaysClamp);
}

}  // namespace Mirn
