// The "Chroma Key" section of the renderer editors. Render thread, inside a Dear ImGui frame.

#include <algorithm>

#include "entity/entity.h"
#include "entity/panorama/video_color.h"
#include "entity/panorama_video_api.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "scene/entity_register.h"

namespace Mirn {

namespace {

// The smallest gap kept between two neighbouring thresholds while one of them is dragged.
constexpr float kThresholdGap = 0.001f;

}  // namespace

// The result is true only when "Color Correction" changed in this frame. Edits of the other fields
// go straight into the settings and still return false, so it cannot serve as a general change
// flag.
bool draw_chroma_key_gui(Config::PanoramaVideoSettings* settings, EntityRegister* entityRegister) {
    if (settings == nullptr) return false;
    // Dear ImGui takes the id from the part after ###, so the section stays open when the visible
    // label changes with the checkbox.
    const char* header = settings->use_chroma_key ? "Chroma Key (Active)###_chroma_key" : "Chroma Key###_chroma_key";
    if (!ImGui::CollapsingHeader(header)) return false;
    checkbox("Enable", &settings->use_chroma_key);
    if (!settings->use_chroma_key) return false;
    if (entityRegister != nullptr) {
        entityRegister->drawEntityCombo("Clone Chroma Key Parameters From", settings->chroma_key_master,
                                        [](Entity* e) { return dynamic_cast<PanoramaVideoApi*>(e) != nullptr; });
    }
    Config::ChromaKeyData& key = settings->chroma_key;
    MirnColorEdit3("Color", &key.color.x);
    MirnSliderFloat3("Sensitivity (HSV)", &key.hsv_sensitivity.x, 0.0f, 1.0f, "%.3f");
    float& cut = key.threshold_cut;
    float& blend = key.threshold_blend;
    float& color = key.threshold_color_subtract;
    // Cut can be dragged up to blend, and then pushes it ahead: with blend at 0.3 and cut dragged
    // to 0.2995 the gap is 0.0005, so blend moves to 0.301.
    if (MirnDragFloat("Threshold: Cut", &cut, 0.0001f, 0.0f, blend, "%.3f", ImGuiSliderFlags_AlwaysClamp) && blend - cut < kThresholdGap) {
        blend += kThresholdGap;
    }
    if (MirnDragFloat("Threshold: Blend", &blend, 0.0001f, cut, color, "%.3f", ImGuiSliderFlags_AlwaysClamp)) {
        // Blend pushes both neighbours away: cut moves down, stopping at 0, and color moves up.
        if (blend - cut < kThresholdGap) cut = std::max(0.0f, cut - kThresholdGap);
        if (color - blend < kThresholdGap) color += kThresholdGap;
    }
    MirnDragFloat("Threshold: Color", &color, 0.0001f, cut, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    return MirnDragFloat("Color Correction", &key.color_subtraction, 0.0001f, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
}

}  // namespace Mirn
