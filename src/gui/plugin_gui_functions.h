#pragma once
// MirnPluginGuiFunctions: the block of 30 function pointers through which a plug-in draws its
// property panel with the program's own widgets, so plug-in panels look like the program's. The
// block is part of the plug-in binary interface: it sits inside the gui phase record and the
// plug-in video source's GUI record, and its layout (slot order, C types, 8-byte pointers) is
// fixed by the static_asserts below. fill_plugin_gui_functions writes the host's entries.
//
// The entries call Dear ImGui: render thread only, inside a plug-in's GUI callback while the
// program's GUI frame is open. They test their pointer arguments and do nothing (false) on a
// null one; no exception crosses them. The count of tree nodes that plug-ins opened is one
// process-wide atomic, so a crashed GUI callback can be balanced by close_open_plugin_tree_nodes.

#include <cstddef>
#include <cstdint>

extern "C" {

// A plug-in's combo item: sets *text (preset to null) and returns true when item `index` exists.
typedef bool (*MirnPluginComboItemGetter)(void* user, int32_t index, const char** text);

struct MirnPluginGuiFunctions {
    void (*label)(const char* format, ...);
    bool (*button)(const char* label);
    bool (*inactive_button)(const char* label);
    bool (*combo)(const char* label, int32_t* current, MirnPluginComboItemGetter getter, void* user, int32_t count);
    void (*inactive_combo)(const char* label);
    bool (*slider_int)(const char* label, int32_t* value, int32_t min, int32_t max, const char* format);
    bool (*slider_float)(const char* label, float* value, float min, float max, const char* format);
    bool (*slider_float_default_format)(const char* label, float* value, float min, float max);
    bool (*checkbox)(const char* label, bool* value);
    bool (*tree_node)(const char* label);
    void (*tree_pop)();
    bool (*drag_int)(const char* label, int32_t* value, float speed, int32_t min, int32_t max, const char* format);
    bool (*drag_int2)(const char* label, int32_t value[2], float speed, int32_t min, int32_t max, const char* format);
    // power != 1 asks for a logarithmic drag (which needs min < max).
    bool (*drag_float)(const char* label, float* value, float speed, float min, float max, const char* format,
                       float power);
    bool (*drag_float2)(const char* label, float value[2], float speed, float min, float max, const char* format);
    bool (*drag_float3)(const char* label, float value[3], float speed, float min, float max, const char* format);
    bool (*drag_float4)(const char* label, float value[4], float speed, float min, float max, const char* format);
    bool (*drag_float5)(const char* label, float value[5], float speed, float min, float max, const char* format);
    void (*same_line)();
    bool (*input_text)(const char* label, char* buffer, int32_t buffer_size);
    void (*text_colored)(const float color[4], const char* format, ...);
    bool (*drag_int3)(const char* label, int32_t value[3], float speed, int32_t min, int32_t max, const char* format);
    bool (*drag_int4)(const char* label, int32_t value[4], float speed, int32_t min, int32_t max, const char* format);
    bool (*drag_int5)(const char* label, int32_t value[5], float speed, int32_t min, int32_t max, const char* format);
    void (*tooltip_if_last_item_hovered)(const char* format, ...);
    void (*graph)(const char* label, const float* values, int32_t count, float min, float max);
    void (*indent)(float width);
    void (*unindent)(float width);
    bool (*color_edit3)(const char* label, float color[3]);
    bool (*color_edit4)(const char* label, float color[4]);
};

}  // extern "C"

static_assert(sizeof(void*) == 8, "the plug-in interface is 64-bit");
static_assert(sizeof(MirnPluginGuiFunctions) == 240);
static_assert(offsetof(MirnPluginGuiFunctions, combo) == 24);
static_assert(offsetof(MirnPluginGuiFunctions, tree_node) == 72);
static_assert(offsetof(MirnPluginGuiFunctions, drag_float) == 104);
static_assert(offsetof(MirnPluginGuiFunctions, same_line) == 144);
static_assert(offsetof(MirnPluginGuiFunctions, text_colored) == 160);
static_assert(offsetof(MirnPluginGuiFunctions, tooltip_if_last_item_hovered) == 192);
static_assert(offsetof(MirnPluginGuiFunctions, graph) == 200);
static_assert(offsetof(MirnPluginGuiFunctions, color_edit4) == 232);

namespace Mirn {

// Writes the host's 30 entries into a block (the gui phase record's, a video source's).
void fill_plugin_gui_functions(MirnPluginGuiFunctions& block);
// Tree nodes that plug-ins opened and have not popped yet.
int32_t open_plugin_tree_nodes();
// Pops every tree node that plug-ins left open (after a GUI callback ended by a crash).
void close_open_plugin_tree_nodes();

}  // namespace Mirn
