#pragma once
// Pieces shared by the widget set's source files (not for use outside src/gui/).

#include <imgui.h>

#include <cmath>
#include <cstddef>

#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "math/color.h"

namespace Mirn::detail {

inline float value_column_x() { return gui_scaled(140.0f); }
inline float value_width() { return gui_scaled(235.0f); }

// The common row of the labelled widgets: one group with the label in the label column and the
// value widget in the value column, in the ID scope of the whole label, value width.
template <class Widget>
bool labelled_row(const char* label, Widget&& widget) {
    ImGui::BeginGroup();
    MirnWidgetLabel(label, im_color(color_white()));
    MirnSameLineColumn(value_column_x());
    ImGui::PushID(label);
    ImGui::PushItemWidth(value_width());
    const bool changed = widget();
    ImGui::PopItemWidth();
    ImGui::PopID();
    ImGui::EndGroup();
    return changed;
}

// Runs a widget on v[0..N) and gives every component that the edit left non-finite (typed
// "nan", "inf" or a number beyond the type's range) its previous value back: settings never take
// such a value from the GUI. The edit counts only when some component still differs.
template <size_t N, class T, class Widget>
bool finite_edit(T* v, Widget&& widget) {
    T before[N];
    for (size_t i = 0; i < N; ++i) before[i] = v[i];
    if (!widget()) return false;
    bool changed = false;
    for (size_t i = 0; i < N; ++i) {
        if (!std::isfinite(v[i])) v[i] = before[i];
        const bool same = v[i] == before[i] || (std::isnan(v[i]) && std::isnan(before[i]));
        changed = changed || !same;
    }
    return changed;
}

}  // namespace Mirn::detail
