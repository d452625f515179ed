// Rotation editors: Euler angles in degrees with an optional order switch, and a quaternion
// shown as Euler angles.

#include <imgui.h>

#include "gui/detail/value_fields.h"
#include "gui/detail/widget_row.h"
#include "gui/imgui_user.h"
#include "math/quat.h"
#include "math/r32.h"

namespace {

using Mirn::gui_scaled;
using Mirn::Rotation;
using Mirn::RotationKind;

// The editor works on degrees: any other kind is turned into degrees in place. A record without
// a valid kind (cleared, or a number no kind has) starts from zero angles instead of ending the
// program in the conversion.
void make_degrees(Rotation& rotation) {
    switch (rotation.kind) {
        case RotationKind::EulerDeg: return;
        case RotationKind::EulerRad:
        case RotationKind::Quat: rotation = Rotation::fromEulerDegrees(rotation.toEulerDeg()); return;
        default: rotation = Rotation::fromEulerDegrees(Mirn::Vec3{}); return;
    }
}

}  // namespace

bool MirnEulerRotationEdit(const char* label, Rotation& rotation, int* order) {
    make_degrees(rotation);
    float* angles = rotation.values;
    if (!order) return MirnDragFloat3(label, angles, 0.1f, 0.0f, 0.0f, "%.1f°", ImGuiSliderFlags_AlwaysClamp);

    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::BeginGroup();
    ImGui::PushID(&rotation);
    MirnWidgetLabel(label, Mirn::im_color(Mirn::color_white()));
    MirnSameLineColumn(Mirn::detail::value_column_x());
    ImGui::PushItemWidth(Mirn::detail::value_width() - style.ItemInnerSpacing.x - gui_scaled(35));
    const bool changed = Mirn::detail::finite_edit<3>(angles, [&] {
        const float unlimited = 0.0f;
        return Mirn::detail::drag_scalars("", ImGuiDataType_Float, angles, 3, 0.1f, &unlimited, &unlimited, "%.1f°",
                                          ImGuiSliderFlags_AlwaysClamp);
    });
    ImGui::PopItemWidth();
    ImGui::SameLine(0, style.ItemInnerSpacing.x);
    if (*order == 0) {
        if (ImGui::Button("XYZ")) *order = 1;
    } else if (*order == 1) {
        if (ImGui::Button("ZYX")) *order = 0;
    }
    tooltip_if_last_item_hovered("Euler Rotation Order");
    ImGui::PopID();
    ImGui::EndGroup();
    return changed;
}

bool MirnEulerRotationEdit(const char* label, Rotation& rotation, Mirn::RotationOrder* order) {
    if (!order) return MirnEulerRotationEdit(label, rotation, static_cast<int*>(nullptr));
    int value = static_cast<int>(*order);
    const bool changed = MirnEulerRotationEdit(label, rotation, &value);
    *order = static_cast<Mirn::RotationOrder>(value);
    return changed;
}

bool MirnRotationEdit(const char* label, Mirn::Quat& q) {
    const Mirn::Vec3 radians = Mirn::euler_z_y_x_from_quat(q);
    float degrees[3] = {Mirn::rad_to_deg(radians.x), Mirn::rad_to_deg(radians.y), Mirn::rad_to_deg(radians.z)};
    if (!MirnDragFloat3(label, degrees, 0.1f, 0.0f, 0.0f, "%.01f°", ImGuiSliderFlags_AlwaysClamp)) return false;
    // qX * qY * qZ: exactly the composition the angles above were taken from.
    q = Rotation::fromEulerDegrees({degrees[0], degrees[1], degrees[2]}).toQuaternion(Mirn::RotationOrder::z_y_x);
    return true;
}
