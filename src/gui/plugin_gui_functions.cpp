// The host's entries of the plug-in GUI block: thin wrappers over Dear ImGui and the widget set.

#include "gui/plugin_gui_functions.h"

#include <imgui.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <string>

#include "gui/imgui_user.h"
#include "utils/log.h"
#include "utils/str.h"

namespace {

// Tree nodes that plug-ins opened, over every plug-in and both records.
std::atomic<int32_t> g_openTreeNodes{0};

// Plug-ins may give "%.0f"-style formats to integer widgets.
std::string int_format(const char* format) { return Mirn::float_format_to_int_format(format ? format : "%d"); }
// Null falls back to three decimals; any other pointer goes on unchanged, since float widgets need
// no conversion of the format.
const char* float_format(const char* format) { return format ? format : "%.3f"; }

// The text is fully formatted first and then handed to label as the argument of "%s", so a percent
// sign in the result is not read as a conversion. "Gain %d##3" with 5 becomes "Gain %d", then
// "Gain 5".
void plugin_label(const char* format, ...) {
    if (!format) return;
    // What follows "##" in the format is cut before formatting, so it is neither formatted nor shown.
    const std::string visible(format, Mirn::gui_label_visible_end(format));
    va_list args;
    va_start(args, format);
    const std::string text = Mirn::vformat_string(visible.c_str(), args);
    va_end(args);
    label("%s", text.c_str());
}

bool plugin_button(const char* text) { return text && ImGui::Button(text); }
bool plugin_inactive_button(const char* text) { return text && MirnInactiveButton(text); }

// Carries the plug-in's getter and its user pointer through the single data pointer that the
// widget's item callback offers.
struct PluginCombo {
    MirnPluginComboItemGetter getter;
    void* user;
};

// Turns the plug-in's convention (a bool result, the text through an out pointer) into the
// widget's (the text itself, null for none). A getter that returns false gives null even if it
// wrote a pointer.
const char* plugin_combo_item(void* data, int index) {
    const auto* combo = static_cast<const PluginCombo*>(data);
    const char* text = nullptr;
    return combo->getter(combo->user, index, &text) ? text : nullptr;
}

// The record lives on this stack frame, which is enough because the widget is given it for this
// call only. A count of 0 is let through; only a negative one is refused.
bool plugin_combo(const char* text, int32_t* current, MirnPluginComboItemGetter getter, void* user, int32_t count) {
    if (!text || !current || !getter || count < 0) return false;
    PluginCombo combo{getter, user};
    return MirnCombo(text, current, plugin_combo_item, &combo, count);
}

void plugin_inactive_combo(const char* text) {
    if (text) MirnInactiveCombo(text, nullptr);
}

// AlwaysClamp also holds values typed into the slider to min and max. The string from int_format
// is a temporary that lives until the end of the full expression, so its c_str() stays valid
// during the widget call.
bool plugin_slider_int(const char* text, int32_t* value, int32_t min, int32_t max, const char* format) {
    return text && value && MirnSliderInt(text, value, min, max, int_format(format).c_str(), ImGuiSliderFlags_AlwaysClamp);
}

bool plugin_slider_float(const char* text, float* value, float min, float max, const char* format) {
    return text && value && MirnSliderFloat(text, value, min, max, float_format(format), ImGuiSliderFlags_AlwaysClamp);
}

bool plugin_slider_float_default_format(const char* text, float* value, float min, float max) {
    return plugin_slider_float(text, value, min, max, "%.3f");
}

bool plugin_checkbox(const char* text, bool* value) { return text && value && checkbox(text, value); }

// Dear ImGui pushes a tree level only when TreeNode returns true, so only then is the node
// counted. A plug-in calls tree_pop for exactly those nodes; a closed node needs none.
bool plugin_tree_node(const char* text) {
    if (!text || !ImGui::TreeNode(text)) return false;
    g_openTreeNodes.fetch_add(1);
    return true;
}

// Precondition: a matching plugin_tree_node returned true. The count and Dear ImGui's own tree
// stack then go down together.
void plugin_tree_pop() {
    g_openTreeNodes.fetch_sub(1);
    ImGui::TreePop();
}

// The widget is a template argument, not a parameter, so each instantiation is a plain function
// with the signature the block expects. `value` must point to as many integers as the chosen
// widget edits; only the pointer itself can be tested here.
template <bool (*Widget)(const char*, int*, float, int, int, const char*, ImGuiSliderFlags)>
bool plugin_drag_int(const char* text, int32_t* value, float speed, int32_t min, int32_t max, const char* format) {
    return text && value && Widget(text, value, speed, min, max, int_format(format).c_str(), ImGuiSliderFlags_AlwaysClamp);
}

// The same scheme for two to five floats. The single float has its own function because its entry
// takes a power as well.
template <bool (*Widget)(const char*, float*, float, float, float, const char*, ImGuiSliderFlags)>
bool plugin_drag_floats(const char* text, float* value, float speed, float min, float max, const char* format) {
    return text && value && Widget(text, value, speed, min, max, float_format(format), ImGuiSliderFlags_AlwaysClamp);
}

// Only whether power equals 1 matters, not its size: 2 and 3 both select logarithmic input. With
// power 2, a range of 0 to 10 is logarithmic, while 0 to 0 logs the warning and stays linear.
bool plugin_drag_float(const char* text, float* value, float speed, float min, float max, const char* format,
                       float power) {
    if (!text || !value) return false;
    ImGuiSliderFlags flags = ImGuiSliderFlags_AlwaysClamp;
    if (!(power == 1.0f)) {  // a NaN power counts as "not 1" too
        if (max <= min) {
            MIRN_LOG_WARN(
                "plugin dragFloat: power != 1.0f which signals logarithmic input, but max_value <= min_value and "
                "logarithmic input requires a known range. Falling back to linear input behaviour.");
        } else {
            flags |= ImGuiSliderFlags_Logarithmic;
        }
    }
    return MirnDragFloat(text, value, speed, min, max, float_format(format), flags);
}

// Offset 0 and spacing -1 are Dear ImGui's defaults: directly after the previous item, with the
// style's normal spacing.
void plugin_same_line() { ImGui::SameLine(0, -1); }

// The size is tested before the cast, as a negative one would turn into a huge size_t.
bool plugin_input_text(const char* text, char* buffer, int32_t size) {
    return text && buffer && size > 0 && MirnInputTextBuffer(text, buffer, static_cast<size_t>(size), 0);
}

void plugin_text_colored(const float color[4], const char* format, ...) {
    if (!color || !format) return;
    const ImVec4 colour(color[0], color[1], color[2], color[3]);  // copied before use
    va_list args;
    va_start(args, format);
    // Dear ImGui formats straight from the argument list here, so "##" in the format is shown,
    // unlike in plugin_label.
    ImGui::TextColoredV(colour, format, args);
    va_end(args);
}

// Refers to the item drawn just before it, so it must directly follow that item. The hover test
// comes first to spare the formatting for items not under the mouse; the flag lets disabled items
// show their tooltip too.
void plugin_tooltip(const char* format, ...) {
    if (!format || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    va_list args;
    va_start(args, format);
    const std::string text = Mirn::vformat_string(format, args);
    va_end(args);
    tooltip_if_last_item_hovered("%s", text.c_str());
}

void plugin_graph(const char* text, const float* values, int32_t count, float min, float max) {
    if (!text || !values || count <= 0) return;
    // A read-only view of the plug-in's samples as a full history (never freed: it owns nothing).
    PodRingbuf<float> view;
    view.count = view.capacity = count;
    // The ring's data pointer is not const, hence the cast. The array must hold `count` floats for
    // the length of this call.
    view.data = const_cast<float*>(values);
    MirnGraph(text, view, min, max, false);
}

// A width of 0 means the style's indent step. Dear ImGui keeps a running offset, so each indent
// needs an unindent of the same width.
void plugin_indent(float width) { ImGui::Indent(width); }
void plugin_unindent(float width) { ImGui::Unindent(width); }

bool plugin_color_edit3(const char* text, float color[3]) { return text && color && MirnColorEdit3(text, color, 0); }

bool plugin_color_edit4(const char* text, float color[4]) {
    return text && color &&
           MirnColorEdit4(text, color, ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf);
}

}  // namespace

namespace Mirn {

// Assigning a whole new block clears whatever it held before. Designated initialisers must follow
// the declaration order of the members, which is why drag_int3 to drag_int5 stand apart from
// drag_int2.
void fill_plugin_gui_functions(MirnPluginGuiFunctions& block) {
    block = MirnPluginGuiFunctions{
        .label = plugin_label,
        .button = plugin_button,
        .inactive_button = plugin_inactive_button,
        .combo = plugin_combo,
        .inactive_combo = plugin_inactive_combo,
        .slider_int = plugin_slider_int,
        .slider_float = plugin_slider_float,
        .slider_float_default_format = plugin_slider_float_default_format,
        .checkbox = plugin_checkbox,
        .tree_node = plugin_tree_node,
        .tree_pop = plugin_tree_pop,
        .drag_int = plugin_drag_int<MirnDragInt>,
        .drag_int2 = plugin_drag_int<MirnDragInt2>,
        .drag_float = plugin_drag_float,
        .drag_float2 = plugin_drag_floats<MirnDragFloat2>,
        .drag_float3 = plugin_drag_floats<MirnDragFloat3>,
        .drag_float4 = plugin_drag_floats<MirnDragFloat4>,
        .drag_float5 = plugin_drag_floats<MirnDragFloat5>,
        .same_line = plugin_same_line,
        .input_text = plugin_input_text,
        .text_colored = plugin_text_colored,
        .drag_int3 = plugin_drag_int<MirnDragInt3>,
        .drag_int4 = plugin_drag_int<MirnDragInt4>,
        .drag_int5 = plugin_drag_int<MirnDragInt5>,
        .tooltip_if_last_item_hovered = plugin_tooltip,
        .graph = plugin_graph,
        .indent = plugin_indent,
        .unindent = plugin_unindent,
        .color_edit3 = plugin_color_edit3,
        .color_edit4 = plugin_color_edit4,
    };
}

void fill_plugin_gui_table(MirnPluginGuiParams& params) { fill_plugin_gui_functions(params.gui); }

int32_t open_plugin_tree_nodes() { return g_openTreeNodes.load(); }

// The exchange reads and clears the count in one step, and the loop runs on its local copy: 3
// nodes left open give three pops, 0 gives none. Dear ImGui keeps the tree stack per window, so
// this must run while the window that holds the nodes is still current.
void close_open_plugin_tree_nodes() {
    for (int32_t open = g_openTreeNodes.exchange(0); open > 0; --open) ImGui::TreePop();
}

}  // namespace Mirn
