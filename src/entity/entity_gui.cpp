// The property panel's reset popup (Dear ImGui; the rest of the entity panel lives with the user
// interface).

#include <imgui.h>

#include "entity/entity.h"
#include "math/color.h"
#include "utils/thread.h"

namespace Mirn {

void Entity::drawPropertyResetPopup(std::string label, std::function<void()> reset, std::function<void()> resetAll) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(label.c_str());
    const Vec4 background = color_darker_grey();
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(background.x, background.y, background.z, background.w));
    if (ImGui::BeginPopup(label.c_str())) {
        if (ImGui::Selectable(label.c_str()) && reset) reset();
        // U+E14A, the reset glyph of the icon font.
        if (ImGui::Selectable("\xEE\x85\x8A Reset color, position, scale and rotation") && resetAll) resetAll();
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor();
}

}  // namespace Mirn
