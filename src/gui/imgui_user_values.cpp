// The labelled value widgets: combos, sliders, drags, the percentage and uniform drags, the
// checkbox and the read-only drags.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "gui/detail/value_fields.h"
#include "gui/detail/widget_row.h"
#include "gui/imgui_user.h"

namespace {

using Mirn::gui_scaled;
using Mirn::im_color;
using Mirn::detail::drag_scalars;
using Mirn::detail::finite_edit;
using Mirn::detail::slider_scalars;
using Mirn::detail::labelled_row;

// ImGui's item callback receives a single void*, so the getter and its user data travel together
// in this struct. MirnCombo keeps one on its own stack, which is enough because the callback runs
// only while ImGui::Combo is executing.
struct ComboSource {
    Mirn::ComboItemGetter getter;
    void* userData;
};

// ImGui 1.86 asks for item texts through an out-parameter.
bool combo_item_text(void* data, int index, const char** out) {
    // Undoes the conversion to void* made in MirnCombo; the pointer must be the address of a
    // ComboSource, never the caller's own userData.
    const auto* source = static_cast<const ComboSource*>(data);
    *out = source->getter ? source->getter(source->userData, index) : nullptr;
    // A missing getter or a null text reports false, which makes ImGui list the row as an unknown
    // item instead of reading a null string.
    return *out != nullptr;
}

// N is the number of components drawn in the row, so v must point at N consecutive ints. Integers
// cannot become NaN or infinite, which is why this path does without the finite_edit step of the
// float versions.
template <int N>
bool drag_ints(const char* label, const char* id, int* v, float speed, int min, int max, const char* format,
               ImGuiSliderFlags flags) {
    // The lambda captures by reference, min and max included, so it may only run while this
    // function is active and must not be stored.
    return labelled_row(label, [&] {
        return drag_scalars(id, ImGuiDataType_S32, v, N, speed, &min, &max, format, flags);
    });
}

template <int N>
bool drag_floats(const char* label, const char* id, float* v, float speed, float min, float max, const char* format,
                 ImGuiSliderFlags flags) {
    // The nesting matters: the label row is outermost, finite_edit wraps only the widget that
    // writes to v, and the widget's result travels back out through both.
    return labelled_row(label, [&] {
        return finite_edit<N>(v, [&] {
            return drag_scalars(id, ImGuiDataType_Float, v, N, speed, &min, &max, format, flags);
        });
    });
}

template <int N>
bool slider_floats(const char* label, const char* id, float* v, float min, float max, const char* format,
                   ImGuiSliderFlags flags) {
    // Same nesting as drag_floats, but a slider maps its whole width onto min to max, so there is
    // no speed and the range must be a real one.
    return labelled_row(label, [&] {
        return finite_edit<N>(v, [&] {
            return slider_scalars(id, ImGuiDataType_Float, v, N, &min, &max, format, flags);
        });
    });
}

// The double vectors are edited as floats; a component is written back only when the user
// changed it, so the others keep every digit.
template <int N>
bool drag_double_vector(const char* label, const char* id, double* v, float speed, float min, float max,
                        const char* format) {
    // With v[0] = 0.1 the float shown is about 0.10000000149. If the user drags only v[1] from 5
    // to 5.5, v[1] becomes 5.5 and v[0] stays the exact double 0.1.
    float shown[N];
    for (int i = 0; i < N; ++i) shown[i] = static_cast<float>(v[i]);
    // The comparison needs this float copy. Comparing shown with v itself would find 0.1f
    // different from 0.1 and write back components that nobody touched.
    float before[N];
    std::copy(shown, shown + N, before);
    const bool changed = drag_floats<N>(label, id, shown, speed, min, max, format, ImGuiSliderFlags_AlwaysClamp);
    if (!changed) return false;
    for (int i = 0; i < N; ++i) {
        if (shown[i] != before[i]) v[i] = static_cast<double>(shown[i]);
    }
    return true;
}

}  // namespace

bool MirnCombo(const char* label, int* current, Mirn::ComboItemGetter getter, void* userData, int count) {
    // The popup is drawn inside the combo call, so its background colour has to be pushed before
    // the row and popped after it, on every path.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, im_color(Mirn::color_darker_grey()));
    ComboSource source{getter, userData};
    const bool changed = labelled_row(label, [&] { return ImGui::Combo("##combo", current, combo_item_text, &source, count); });
    ImGui::PopStyleColor();
    return changed;
}

// Returns true only in the frame in which a different, enabled entry is picked. Both items and
// enabled must hold count elements.
bool MirnComboCStringsSome(const char* label, int* index, const char* const* items, const bool* enabled, int count,
                           const char* unavailableTip) {
    ImGui::PushStyleColor(ImGuiCol_PopupBg, im_color(Mirn::color_darker_grey()));
    const bool changed = labelled_row(label, [&] {
        // An index outside 0 to count - 1 shows an empty preview and is left as it is until the
        // user picks something, so -1 can stand for no selection.
        const char* preview = *index >= 0 && *index < count ? items[*index] : "";
        // ImGui wants EndCombo only after BeginCombo returned true; a closed combo therefore
        // leaves here.
        if (!ImGui::BeginCombo("##combo", preview)) return false;
        bool picked = false;
        for (int i = 0; i < count; ++i) {
            // Without the index in the id, two items with the same text would collide.
            ImGui::PushID(i);  // as ImGui::Combo scopes its items
            const ImGuiSelectableFlags flags = enabled[i] ? 0 : ImGuiSelectableFlags_Disabled;
            // Selectable also returns true for a click on the entry that is already current. The
            // comparison with *index keeps that from being reported as a change.
            if (ImGui::Selectable(items[i], i == *index, flags) && enabled[i] && i != *index) {
                *index = i;
                picked = true;
            }
            // ImGui reports a disabled item as not hovered unless this flag is given, and the tip
            // is meant for just those items.
            if (!enabled[i] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                // The tip goes through "%s" so that a percent sign in it is printed and not read
                // as a format.
                ImGui::SetTooltip("%s", unavailableTip);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
        return picked;
    });
    ImGui::PopStyleColor();
    return changed;
}

// The limits are passed on by address because the scalar widgets take them untyped, alongside the
// data type; both must therefore be ints here.
bool MirnSliderInt(const char* label, int* v, int min, int max, const char* format, ImGuiSliderFlags flags) {
    return labelled_row(label, [&] { return slider_scalars("##slider_int", ImGuiDataType_S32, v, 1, &min, &max, format, flags); });
}

bool MirnSliderFloat(const char* label, float* v, float min, float max, const char* format, ImGuiSliderFlags flags) {
    return slider_floats<1>(label, "##slider_float", v, min, max, format, flags);
}

bool MirnSliderFloat3(const char* label, float v[3], float min, float max, const char* format, ImGuiSliderFlags flags) {
    return slider_floats<3>(label, "##slider_float3", v, min, max, format, flags);
}

bool MirnSliderFloat4(const char* label, float v[4], float min, float max, const char* format, ImGuiSliderFlags flags) {
    return slider_floats<4>(label, "##slider_float4", v, min, max, format, flags);
}

bool MirnDragInt(const char* label, int* v, float speed, int min, int max, const char* format, ImGuiSliderFlags flags) {
    return drag_ints<1>(label, "##drag_int", v, speed, min, max, format, flags);
}

bool MirnDragInt2(const char* label, int v[2], float speed, int min, int max, const char* format, ImGuiSliderFlags flags) {
    return drag_ints<2>(label, "##drag_int2", v, speed, min, max, format, flags);
}

bool MirnDragInt3(const char* label, int v[3], float speed, int min, int max, const char* format, ImGuiSliderFlags flags) {
    return drag_ints<3>(label, "##drag_int3", v, speed, min, max, format, flags);
}

bool MirnDragInt4(const char* label, int v[4], float speed, int min, int max, const char* format, ImGuiSliderFlags flags) {
    return drag_ints<4>(label, "##drag_int4", v, speed, min, max, format, flags);
}

// ImGui's own DragInt functions stop at four components. The component count handed to
// drag_scalars is what makes a row of five possible.
bool MirnDragInt5(const char* label, int v[5], float speed, int min, int max, const char* format, ImGuiSliderFlags flags) {
    return drag_ints<5>(label, "##drag_scalar_n", v, speed, min, max, format, flags);
}

bool MirnDragFloat(const char* label, float* v, float speed, float min, float max, const char* format,
                   ImGuiSliderFlags flags) {
    return drag_floats<1>(label, "##drag_float", v, speed, min, max, format, flags);
}

bool MirnDragFloat2(const char* label, float v[2], float speed, float min, float max, const char* format,
                    ImGuiSliderFlags flags) {
    return drag_floats<2>(label, "##drag_float2", v, speed, min, max, format, flags);
}

// Passes the address of x as a two-element array, which relies on Vec2 storing y directly after x
// as a float. Inserting or reordering members there would break this call.
bool MirnDragVec2(const char* label, Mirn::Vec2* v, float speed, float min, float max, const char* format,
                  ImGuiSliderFlags flags) {
    return MirnDragFloat2(label, &v->x, speed, min, max, format, flags);
}

bool MirnDragFloat3(const char* label, float v[3], float speed, float min, float max, const char* format,
                    ImGuiSliderFlags flags) {
    return drag_floats<3>(label, "##drag_float3", v, speed, min, max, format, flags);
}

// As with Vec2, x, y and z must be consecutive floats, since the row writes through &v->x.
bool MirnDragVec3(const char* label, Mirn::Vec3* v, float speed, float min, float max, const char* format,
                  ImGuiSliderFlags flags) {
    return MirnDragFloat3(label, &v->x, speed, min, max, format, flags);
}

bool MirnDragFloat4(const char* label, float v[4], float speed, float min, float max, const char* format,
                    ImGuiSliderFlags flags) {
    return drag_floats<4>(label, "##drag_float4", v, speed, min, max, format, flags);
}

bool MirnDragFloat5(const char* label, float v[5], float speed, float min, float max, const char* format,
                    ImGuiSliderFlags flags) {
    return drag_floats<5>(label, "##drag_float_5", v, speed, min, max, format, flags);
}

// Edits the double itself, without the detour through float that the DVec3 and DVec4 rows take, so
// the full precision is available while dragging and typing.
bool MirnDragDouble(const char* label, double* v, float speed, double min, double max, const char* format,
                    ImGuiSliderFlags flags) {
    return labelled_row(label, [&] {
        const bool changed = finite_edit<1>(v, [&] {
            return drag_scalars("##drag_double", ImGuiDataType_Double, v, 1, speed, &min, &max, format, flags);
        });
        // Clamps only after an edit, so a stored value outside the range survives being displayed.
        // With the range 0 to 10, typing 12 gives max(12, 0) = 12, then min(12, 10) = 10. A range
        // of 0 to 0 means no limits.
        if (changed && !(min == 0.0 && max == 0.0)) *v = std::min(std::max(*v, min), max);
        return changed;
    });
}

bool MirnDragDVec3(const char* label, double v[3], float speed, float min, float max, const char* format) {
    return drag_double_vector<3>(label, "##drag_float3", v, speed, min, max, format);
}

bool MirnDragDVec4(const char* label, double v[4], float speed, float min, float max, const char* format) {
    return drag_double_vector<4>(label, "##drag_float4", v, speed, min, max, format);
}

// The range is in percent, not in fractions: a limit of one half is passed as 50. A fraction of
// 0.25 is shown as 25, and one drag step of 0.1 changes the stored value by 0.001.
bool MirnDragPercent(const char* label, float* fraction, float min, float max, const char* format) {
    float shown = *fraction * 100.0f;
    // Leaving early when nothing changed keeps the stored fraction exact; otherwise multiplying by
    // 100 and then by 0.01 could shift its last digits in each frame.
    if (!MirnDragFloat(label, &shown, 0.1f, min, max, format, 0)) return false;
    *fraction = shown * 0.01f;
    return true;
}

// Builds its row by hand because the lock button has to fit into the value column next to the
// field. The result reports value edits only; a click on the lock changes *uniform without
// returning true.
bool MirnDragFloat3Uniform(const char* label, Mirn::Vec3* v, bool* uniform, float speed, float min, float max,
                           const char* format, ImGuiSliderFlags flags) {
    constexpr float kSmallest = 1e-7f;  // no component ever becomes 0: scaling could not undo it
    ImGui::BeginGroup();
    ImGui::PushID(uniform);  // the lock flag, not the label: two rows never share a drag state
    MirnWidgetLabel(label, im_color(Mirn::color_white()));
    MirnSameLineColumn(Mirn::detail::value_column_x());
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetFrameHeight();
    // The field gives up the button's width (frame height plus 3 scaled units) and the gap before
    // it, so that field, gap and button together fill the value column.
    ImGui::PushItemWidth(Mirn::detail::value_width() - height - style.ItemInnerSpacing.x - gui_scaled(3));
    bool changed = false;
    if (*uniform) {
        const float mean = ((v->x + v->y) + v->z) / 3.0f;
        // The drag works on a copy of the mean, and *v is replaced in one go once the scaled
        // vector is known.
        float edited = mean;
        changed = finite_edit<1>(&edited, [&] {
            return drag_scalars("##drag_float_average", ImGuiDataType_Float, &edited, 1, speed, &min, &max, format, flags);
        });
        if (changed) {
            // A mean within 1e-6 of zero becomes 1e-7. Scaling by a factor of 0 would flatten all
            // three components and lose their proportions for good.
            const float target = std::fabs(edited) > 1e-6f ? edited : kSmallest;
            // For (1, 2, 3) the mean is 2; dragging it to 3 gives k = 1.5 and the vector (1.5, 3,
            // 4.5), whose mean is 3 with the proportions kept.
            const float k = target / mean;
            const Mirn::Vec3 scaled{v->x * k, v->y * k, v->z * k};
            // For (1, -1, 0) the mean is 0 and k is infinite, so the products are infinite or NaN.
            // The test catches this and, with 0.5 entered, all three components become 0.5.
            if (std::isfinite(scaled.x) && std::isfinite(scaled.y) && std::isfinite(scaled.z)) {
                *v = scaled;
            } else {
                // Components that cancel out (mean 0) have no factor: they all take the new mean.
                v->x = v->y = v->z = target;
            }
        }
    } else {
        changed = finite_edit<3>(&v->x, [&] {
            return drag_scalars("##drag_float3", ImGuiDataType_Float, &v->x, 3, speed, &min, &max, format, flags);
        });
        // Runs in each unlocked frame, not just after an edit, so a component that arrives as 0 is
        // replaced as well.
        for (float* c : {&v->x, &v->y, &v->z}) {
            if (*c == 0.0f) *c = kSmallest;
        }
    }
    ImGui::PopItemWidth();
    ImGui::SameLine(0, style.ItemInnerSpacing.x);
    // U+F023 closed lock, U+F09C open lock.
    if (ImGui::Button(*uniform ? "\xEF\x80\xA3" : "\xEF\x82\x9C", ImVec2(gui_scaled(3) + height, height))) {
        *uniform = !*uniform;
    }
    ImGui::PopID();
    ImGui::EndGroup();
    return changed;
}

// The group turns label and box into one item for ImGui, so a hover test made right after the call
// covers both. When it returns true, *v already holds the new state.
bool checkbox(const char* label, bool* v) {
    ImGui::BeginGroup();
    ImGui::PushID(label);
    MirnWidgetLabel(label, im_color(Mirn::color_white()));
    MirnSameLineColumn(Mirn::detail::value_column_x());
    const bool clicked = ImGui::Checkbox("##checkbox", v);
    ImGui::PopID();
    ImGui::EndGroup();
    return clicked;
}

void MirnInactiveDragInt(const char* label, int value) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(Mirn::color_grey()));
    // The widget needs something it may write to. It gets this copy, and the row's result is
    // dropped, so nothing typed or dragged reaches the caller.
    int copy = value;
    labelled_row(label, [&] {
        // A speed of 0 and limits that both equal the value keep a drag from moving the number.
        return drag_scalars("##drag_int", ImGuiDataType_S32, &copy, 1, 0.0f, &value, &value, "%d", ImGuiSliderFlags_AlwaysClamp);
    });
    ImGui::PopStyleColor();
}

void MirnInactiveDragFloat(const char* label, float value, const char* format) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(Mirn::color_grey()));
    // Same idea as the int version: edits land in a local that is discarded when the function
    // returns.
    float copy = value;
    MirnDragFloat(label, &copy, 0.0f, value, value, format, ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopStyleColor();
}
