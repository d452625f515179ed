#pragma once
// The number fields of the widget set (drags and sliders of one to five components) and the
// number texts they show, made cheaply.
//
// Every frame ImGui prints the value of each drag and slider with the caller's printf format.
// That printf is costly in this program: a library it loads (libquadmath, through FFmpeg's device
// and filter libraries) registers printf extensions, and from then on glibc runs every format
// with a conversion through its slow positional path. So in a frame in which a field cannot be
// edited (not active, not focused, no click and no keyboard activation anywhere), the field's text
// is made here with std::to_chars and handed to ImGui as a format without conversions, which
// glibc copies at once. The text is byte for byte what printf would make; formats other than
// plain "%d", "%f" and "%.Nf" with literal text around them, non-finite values and a decimal
// point other than '.' keep ImGui's own printing. In a frame that may edit the field ImGui gets
// the caller's format, which also steers its rounding and its text input.
//
// Render thread only, inside the GUI frame (not for use outside src/gui/).

#include <imgui.h>

#include <cstddef>

namespace Mirn::detail {

// The text printf(format, value) makes, for a format of literal text without '%', one "%d"
// (ImGuiDataType_S32) or one "%f" / "%.Nf" (N up to 20; ImGuiDataType_Float or _Double), and
// literal text without '%'. Returns its length, or -1 (nothing written) when the format is not
// of that form, the value is not finite, the locale's decimal point is not '.', or the text and
// its terminating zero do not fit `size`.
int format_value_text(char* out, size_t size, const char* format, ImGuiDataType type, const void* value);
// printf's "%.*f" of value with `decimals` (0 .. 20) decimals, as format_value_text.
int format_fixed(char* out, size_t size, double value, int decimals);

// ImGui::DragScalarN (DragScalar for one component) with the same layout, IDs and behaviour.
bool drag_scalars(const char* id, ImGuiDataType type, void* v, int components, float speed, const void* min,
                  const void* max, const char* format, ImGuiSliderFlags flags);
// ImGui::SliderScalarN (SliderScalar for one component), likewise.
bool slider_scalars(const char* id, ImGuiDataType type, void* v, int components, const void* min, const void* max,
                    const char* format, ImGuiSliderFlags flags);

}  // namespace Mirn::detail
