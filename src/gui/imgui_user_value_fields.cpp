// The widget set's drag and slider fields: ImGui's own, with the value text made here in frames
// in which the field cannot be edited (see detail/value_fields.h for why).

#include <imgui.h>
#include <imgui_internal.h>
#include <langinfo.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gui/detail/value_fields.h"

namespace Mirn::detail {

namespace {

constexpr int kMaxDecimals = 20;

// printf takes its decimal point from the locale; to_chars always writes '.'.
bool c_decimal_point() {
    const char* point = nl_langinfo(RADIXCHAR);
    return point && point[0] == '.' && point[1] == '\0';
}

// A format of literal text, one conversion and literal text, none of the literal text holding
// a '%'.
struct Conversion {
    const char* start = nullptr;  // the '%'
    const char* end = nullptr;    // one past the conversion character
    char kind = 0;                // 'd' or 'f'
    int decimals = 6;
};

bool parse_conversion(const char* format, Conversion& c) {
    const char* percent = std::strchr(format, '%');
    if (!percent) return false;
    const char* p = percent + 1;
    if (*p == '.') {
        ++p;
        int decimals = 0;
        const char* digits = p;
        while (*p >= '0' && *p <= '9' && p - digits < 2) decimals = decimals * 10 + (*p++ - '0');
        if (p == digits || decimals > kMaxDecimals) return false;
        c.decimals = decimals;
        c.kind = 'f';
        if (*p != 'f') return false;
    } else if (*p == 'd' || *p == 'f') {
        c.kind = *p;
    } else {
        return false;
    }
    c.start = percent;
    c.end = p + 1;
    return std::strchr(c.end, '%') == nullptr;
}

// prefix + number + suffix into out; -1 when it does not fit with its zero.
int assemble(char* out, size_t size, const char* format, const Conversion& c, const char* number, size_t numberLength) {
    const size_t prefix = static_cast<size_t>(c.start - format);
    const size_t suffix = std::strlen(c.end);
    const size_t length = prefix + numberLength + suffix;
    if (length + 1 > size) return -1;
    std::memcpy(out, format, prefix);
    std::memcpy(out + prefix, number, numberLength);
    std::memcpy(out + prefix + numberLength, c.end, suffix + 1);
    return static_cast<int>(length);
}

// Whether a field may take input or change in this frame: it is active or focused, or a click or
// a keyboard or programmatic activation may start an edit. Only then does ImGui use the format
// for more than the text it shows.
bool may_edit(ImGuiID id) {
    const ImGuiContext& g = *GImGui;
    return g.ActiveId == id || g.NavId == id || g.NavActivateId != 0 || g.NavActivateInputId != 0 ||
           g.NavNextActivateId != 0 || g.IO.MouseClicked[0] || g.IO.MouseDoubleClicked[0];
}

size_t type_size(ImGuiDataType type) { return ImGui::DataTypeGetInfo(type)->Size; }

// The format ImGui is to draw field `id` with: the caller's, or in a frame without editing the
// value's own text (in `buffer`).
const char* field_format(const char* id, ImGuiDataType type, const void* value, const char* format,
                         ImGuiSliderFlags flags, char (&buffer)[64]) {
    // A logarithmic slider places its grab with the format's precision.
    if (!format || (flags & ImGuiSliderFlags_Logarithmic) != 0) return format;
    if (may_edit(ImGui::GetID(id))) return format;
    return format_value_text(buffer, sizeof buffer, format, type, value) >= 0 ? buffer : format;
}

// ImGui's multi-component layout (as ImGui::DragScalarN and SliderScalarN lay it out), with
// `field` (id, component, format) drawing one component.
template <class Field>
bool components_row(const char* id, ImGuiDataType type, void* v, int components, const char* format,
                    ImGuiSliderFlags flags, Field&& field) {
    if (ImGui::GetCurrentWindow()->SkipItems) return false;
    char buffer[64];
    if (components == 1) return field(id, v, field_format(id, type, v, format, flags, buffer));
    const ImGuiStyle& style = ImGui::GetStyle();
    bool changed = false;
    ImGui::BeginGroup();
    ImGui::PushID(id);
    ImGui::PushMultiItemsWidths(components, ImGui::CalcItemWidth());
    auto* component = static_cast<char*>(v);
    for (int i = 0; i < components; ++i) {
        ImGui::PushID(i);
        if (i > 0) ImGui::SameLine(0, style.ItemInnerSpacing.x);
        changed |= field("", component, field_format("", type, component, format, flags, buffer));
        ImGui::PopID();
        ImGui::PopItemWidth();
        component += type_size(type);
    }
    ImGui::PopID();
    const char* labelEnd = ImGui::FindRenderedTextEnd(id);
    if (labelEnd != id) {
        ImGui::SameLine(0, style.ItemInnerSpacing.x);
        ImGui::TextEx(id, labelEnd);
    }
    ImGui::EndGroup();
    return changed;
}

// "%.*f" of a float with up to 9 decimals in integer arithmetic, the common case of the fields
// (a float is m x 2^e with a 24-bit m, so m x 10^decimals fits 64 bits): the exact value scaled
// by 10^decimals, rounded to nearest with ties to even as printf rounds. -1 for the floats whose
// scaled integer part would not fit (beyond 2^39), which go to to_chars.
int fixed_of_float(char* out, size_t size, float value, int decimals) {
    constexpr uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    if (decimals < 0 || decimals > 9) return -1;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    const uint64_t mantissa = biased == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
    const int exponent = biased == 0 ? -149 : biased - 150;
    const uint64_t scale = kPowers[decimals];
    uint64_t scaled = 0;  // round(|value| x 10^decimals)
    if (exponent >= 0) {
        if (exponent > 39) return -1;
        scaled = (mantissa << exponent) * scale;
        if (scale != 0 && scaled / scale != (mantissa << exponent)) return -1;
    } else {
        const uint64_t n = mantissa * scale;  // below 2^54
        const int shift = -exponent;
        if (shift < 64) {
            const uint64_t remainder = n & ((uint64_t{1} << shift) - 1);
            const uint64_t half = uint64_t{1} << (shift - 1);
            scaled = n >> shift;
            if (remainder > half || (remainder == half && (scaled & 1) != 0)) ++scaled;
        }  // else below half of one unit: 0
    }
    char text[48];
    char* p = text;
    if (negative) *p++ = '-';  // printf keeps the sign of a value that rounds to 0
    p = std::to_chars(p, text + sizeof text, scaled / scale).ptr;
    if (decimals > 0) {
        *p++ = '.';
        uint64_t fraction = scaled % scale;
        for (int d = decimals - 1; d >= 0; --d) {
            p[d] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        p += decimals;
    }
    const size_t length = static_cast<size_t>(p - text);
    if (length + 1 > size) return -1;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return static_cast<int>(length);
}

}  // namespace

int format_fixed(char* out, size_t size, double value, int decimals) {
    if (!std::isfinite(value) || decimals < 0 || decimals > kMaxDecimals || !c_decimal_point()) return -1;
    // Room for the widest double in fixed notation (309 digits) with its sign and decimals.
    char number[360];
    const std::to_chars_result r = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return -1;
    const size_t length = static_cast<size_t>(r.ptr - number);
    if (length + 1 > size) return -1;
    std::memcpy(out, number, length);
    out[length] = '\0';
    return static_cast<int>(length);
}

int format_value_text(char* out, size_t size, const char* format, ImGuiDataType type, const void* value) {
    Conversion c;
    if (!format || !parse_conversion(format, c)) return -1;
    char number[360];
    int length = -1;
    if (type == ImGuiDataType_S32 && c.kind == 'd') {
        const std::to_chars_result r = std::to_chars(number, number + sizeof number, *static_cast<const int32_t*>(value));
        length = static_cast<int>(r.ptr - number);
    } else if ((type == ImGuiDataType_Float || type == ImGuiDataType_Double) && c.kind == 'f') {
        // printf receives a float promoted to double, which holds it exactly.
        if (type == ImGuiDataType_Float) {
            const float v = *static_cast<const float*>(value);
            if (std::isfinite(v) && c_decimal_point()) length = fixed_of_float(number, sizeof number, v, c.decimals);
            if (length < 0) length = format_fixed(number, sizeof number, static_cast<double>(v), c.decimals);
        } else {
            length = format_fixed(number, sizeof number, *static_cast<const double*>(value), c.decimals);
        }
    }
    if (length < 0) return -1;
    return assemble(out, size, format, c, number, static_cast<size_t>(length));
}

bool drag_scalars(const char* id, ImGuiDataType type, void* v, int components, float speed, const void* min,
                  const void* max, const char* format, ImGuiSliderFlags flags) {
    return components_row(id, type, v, components, format, flags, [&](const char* fieldId, void* value, const char* shown) {
        return ImGui::DragScalar(fieldId, type, value, speed, min, max, shown, flags);
    });
}

bool slider_scalars(const char* id, ImGuiDataType type, void* v, int components, const void* min, const void* max,
                    const char* format, ImGuiSliderFlags flags) {
    return components_row(id, type, v, components, format, flags, [&](const char* fieldId, void* value, const char* shown) {
        return ImGui::SliderScalar(fieldId, type, value, min, max, shown, flags);
    });
}

}  // namespace Mirn::detail
