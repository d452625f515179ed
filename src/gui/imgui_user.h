#pragma once
// The program's own widget set over Dear ImGui: every property panel, and through the GUI
// function table every plug-in panel, is built from these free functions, so all panels share
// one look. A row has a label column on the left and a value column that starts at
// gui_scaled(140) from the window's left edge; value widgets are gui_scaled(235) wide.
//
// Labels follow ImGui's rule: the text after "##" (or "###") is an identifier that is not shown.
// The whole label, identifier included, is the ID scope of a row, so two rows that show the
// same text but differ after "##" keep separate states.
//
// Value widgets return true exactly in the frame in which they changed the caller's value. A
// float or double field never stores a non-finite number: an edit that would produce NaN or an
// infinity (typed "nan", "inf" or "1e99" into a float) is undone and reports no change.
//
// Render thread only, between GuiContext::newFrame and GuiContext::render.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/option.h"
#include "gui/gui_open_file.h"
#include "gui/gui_scale.h"
#include "gui/widget_services.h"
#include "math/rotation.h"
#include "math/vec.h"
#include "utils/pod_ringbuf.h"

namespace Mirn {

class Texture;
namespace Config {
struct KeyboardShortcut;
struct PanoramaVideoSettings;
}  // namespace Config

// ImGui's colour vector of one of the palette's colours (math/color.h).
inline ImVec4 im_color(const Vec4& c) { return ImVec4(c.x, c.y, c.z, c.w); }
// `text` as it is (no format) in `colour`.
inline void MirnColoredText(const Vec4& colour, const char* text) { ImGui::TextColored(im_color(colour), "%s", text); }

// The end of the visible part of a label or format: the first "###" of a string longer than two
// characters, else the first "##", else the end.
const char* gui_label_visible_end(const char* label);

// The documentation is the program's docs folder of Markdown pages. A page is named as
// "interface.md#statistics": a file of that folder and one of its headings' anchors, shown at
// that heading in the station's own help window (gui/help_window.h).
//
// The file of `page` in the program's documentation folder, without the anchor.
std::string documentation_page_path(const WidgetServices& services, const char* page);
// Whether the program has its documentation folder.
bool documentation_available(const WidgetServices& services);
// Shows the page at its section in the help window; logs which page, or that it is not there.
void open_documentation_page(const WidgetServices& services, const char* page);
// The "?" of a panel: opens its page, or is greyed when the program has no documentation folder;
// its tip names the page either way.
void documentation_button(const WidgetServices& services, const char* page, const char* glyph, const ImVec2& size);

// The vertical range of a line graph: the given one, or (when min and max are equal within
// kNearlyEqualEpsilon, or min > max) the samples' own range with the top at 1.2 x their largest;
// zeroBase puts the bottom at 0. Non-finite samples are left out.
struct GraphRange {
    float min = 0, max = 0;
};
GraphRange graph_range(const PodRingbuf<float>& values, float min, float max, bool zeroBase);

// The widest integer part (text before the '.') and fraction part ('.' and after) of numbers
// printed with "%.*f", in whole pixels of the current font.
struct DecimalParts {
    float integer = 0, fraction = 0;
};
// Widens `widest` by `value` printed with `decimals` decimals.
void measure_decimal_parts(float value, int decimals, DecimalParts& widest);
// The most decimals (1 .. 6) with which every average fits `room` pixels; 1 when none does.
int plot_legend_decimals(const std::vector<float>& averages, float room);

// The keys the shortcut editor offers: GLFW key code and display name, "[Inactive]" (-1) first.
struct ShortcutKeyName {
    int32_t key;
    const char* name;
};
std::span<const ShortcutKeyName> shortcut_key_names();
// The editor's entry of a key code: the last entry with that code, 0 ("[Inactive]") for none.
int shortcut_key_index(int32_t key);
// A chord as menus and buttons show it: the modifiers set ("Ctrl", "Shift", "Alt", "Super" in that
// order) and the key's name joined with "+" ("Ctrl+Q", "PrintScreen"); empty for no key.
std::string shortcut_to_text(const Mirn::Config::KeyboardShortcut& shortcut);

// Text of combo item `index` for the caller's data; null shows no text.
using ComboItemGetter = const char* (*)(void* userData, int index);

}  // namespace Mirn

// ---- Layout and labels ----------------------------------------------------------------------

// The label column of a row, on the baseline of a framed value widget of the same row. A label
// wider than the column is cut 2 pixels before the value column and shown whole as tooltip.
void MirnWidgetLabel(const char* label, const ImVec4& colour);
// Continues the current line at x from the window's left edge (also inside groups).
void MirnSameLineColumn(float x);
// The window's indentation as ImGui keeps it: padding and tree indent, minus horizontal scroll.
float MirnCurrentIndent();
// Moves the cursor of the current line to x plus the item spacing from the window's left edge.
void MirnSetCursorX(float x);
// Puts the cursor back on the previous line at the window's right edge minus `width` when an
// item of that width fits there; false (cursor untouched) when it does not.
bool MirnSameLineRightAligned(float width);

// Formatted text in the interface's white; what follows "##" in the format is not shown.
void label(const char* format, ...) IM_FMTARGS(1);
// Formatted text that shows itself as its tooltip (for text that may be cut by the window).
void MirnTextWithTooltip(const char* format, ...) IM_FMTARGS(1);
// The program's tooltip style for the last item, while it is hovered (also when disabled).
void tooltip_if_last_item_hovered(const char* format, ...) IM_FMTARGS(1);
// Help for the last item. With a documentation page (relative path with an optional anchor)
// the tooltip offers "(Alt + Left click for documentation)" and a left click with the left Alt
// key held opens the page.
void MirnHelpMarker(const Mirn::WidgetServices& services, const char* doc_page, const char* format, ...) IM_FMTARGS(3);

// ---- Inactive (grey, no visible interaction) ---------------------------------------------

bool MirnInactiveButton(const char* label, const ImVec2& size = ImVec2(0, 0));  // still reports clicks
void MirnInactiveCombo(const char* label, const char* text);                     // one item, or none
inline void MirnComboGetter(const char* label, const char* text) { MirnInactiveCombo(label, text); }
void MirnInactiveCheckbox(const char* label, bool value = false);  // a click changes nothing
void MirnInactiveTreeNode(const char* label);                       // nothing to pop
inline void MirnInactiveText(const char* text) { MirnInactiveTreeNode(text); }
void MirnInactiveHeader(const char* label, int flags = 0);  // a header bar a single click does not open
void MirnInactiveMenuItem(const char* label, const char* shortcut = nullptr);

// ---- Section headers ------------------------------------------------------------------------

// A collapsing header whose content can move into a floating settings window (the caller owns
// `settingsWindowOpen`, which may be null for a header without that button). True when the
// caller is to draw the content now; then MirnEndCollapsingHeader must follow exactly once,
// with no other section header begun in between (a programming error otherwise).
bool MirnCollapsingHeader(const char* label, bool* settingsWindowOpen, const char* docPage = nullptr,
                          const Mirn::WidgetServices* services = nullptr);
void MirnEndCollapsingHeader();
// A collapsing header with an enable switch at its right end; true when expanded. No end call.
bool MirnToggleHeader(const char* label, bool* enabled);

// ---- Labelled value widgets -------------------------------------------------------------
// Ranges, speeds, formats and ImGuiSliderFlags go to ImGui unchanged: a drag clamps only when
// min < max; ImGuiSliderFlags_AlwaysClamp (16) clamps typed values too.

bool MirnCombo(const char* label, int* current, Mirn::ComboItemGetter getter, void* userData, int count);
// A combo over the values 0 .. count - 1 of an enumeration, each shown by `name`. A stored value
// outside that range shows no text (and never reaches `name`) until the user picks one.
template <class Enum>
bool MirnComboEnum(const char* label, Enum* value, const char* (*name)(Enum), int count) {
    int current = static_cast<int>(*value);
    const Mirn::ComboItemGetter getter = [](void* data, int i) -> const char* {
        return (*static_cast<const char* (**)(Enum)>(data))(static_cast<Enum>(i));
    };
    if (!MirnCombo(label, &current, getter, &name, count)) return false;
    *value = static_cast<Enum>(current);
    return true;
}
bool MirnSliderInt(const char* label, int* v, int min, int max, const char* format = "%d", ImGuiSliderFlags flags = 0);
bool MirnSliderFloat(const char* label, float* v, float min, float max, const char* format = "%.3f",
                     ImGuiSliderFlags flags = 0);
bool MirnSliderFloat3(const char* label, float v[3], float min, float max, const char* format = "%.3f",
                      ImGuiSliderFlags flags = 0);
bool MirnSliderFloat4(const char* label, float v[4], float min, float max, const char* format = "%.3f",
                      ImGuiSliderFlags flags = 0);
bool MirnDragInt(const char* label, int* v, float speed = 1.0f, int min = 0, int max = 0, const char* format = "%d",
                 ImGuiSliderFlags flags = 0);
bool MirnDragInt2(const char* label, int v[2], float speed = 1.0f, int min = 0, int max = 0, const char* format = "%d",
                  ImGuiSliderFlags flags = 0);
bool MirnDragInt3(const char* label, int v[3], float speed = 1.0f, int min = 0, int max = 0, const char* format = "%d",
                  ImGuiSliderFlags flags = 0);
bool MirnDragInt4(const char* label, int v[4], float speed = 1.0f, int min = 0, int max = 0, const char* format = "%d",
                  ImGuiSliderFlags flags = 0);
bool MirnDragInt5(const char* label, int v[5], float speed = 1.0f, int min = 0, int max = 0, const char* format = "%d",
                  ImGuiSliderFlags flags = 0);
bool MirnDragFloat(const char* label, float* v, float speed = 1.0f, float min = 0.0f, float max = 0.0f,
                   const char* format = "%.3f", ImGuiSliderFlags flags = 0);
bool MirnDragFloat2(const char* label, float v[2], float speed = 1.0f, float min = 0.0f, float max = 0.0f,
                    const char* format = "%.3f", ImGuiSliderFlags flags = 0);
bool MirnDragVec2(const char* label, Mirn::Vec2* v, float speed = 1.0f, float min = 0.0f, float max = 0.0f,
                  const char* format = "%.3f", ImGuiSliderFlags flags = 0);
bool MirnDragFloat3(const char* label, float v[3], float speed = 1.0f, float min = 0.0f, float max = 0.0f,
                    const char* format = "%.3f", ImGuiSliderFlags flags = 0);
bool MirnDragVec3(const char* label, Mirn::Vec3* v, float speed = 1.0f, float min = 0.0f, float max = 0.0f,
                  const char* format = "%.3f", ImGuiSliderFlags flags = 0);
bool MirnDragFloat4(const char* label, float v[4], float speed = 1.0f, float min = 0.0f, float max = 0.0f,
                    const char* format = "%.3f", ImGuiSliderFlags flags = 0);
bool MirnDragFloat5(const char* label, float v[5], float speed = 1.0f, float min = 0.0f, float max = 0.0f,
                    const char* format = "%.3f", ImGuiSliderFlags flags = 0);
// After a change, unless min and max are both 0: min first, then max.
bool MirnDragDouble(const char* label, double* v, float speed = 1.0f, double min = 0.0, double max = 0.0,
                    const char* format = "%.3f", ImGuiSliderFlags flags = 0);
// Edited as floats (always clamped). Only the components the user changed are written back, so
// the others keep every digit a float cannot hold.
bool MirnDragDVec3(const char* label, double v[3], float speed = 1.0f, float min = 0.0f, float max = 0.0f,
                   const char* format = "%.3f");
bool MirnDragDVec4(const char* label, double v[4], float speed = 1.0f, float min = 0.0f, float max = 0.0f,
                   const char* format = "%.3f");
// A fraction shown and edited in percent (the range and format are in percent).
bool MirnDragPercent(const char* label, float* fraction, float min, float max, const char* format = "%.1f");
// Three components edited one by one, or while `uniform` is set scaled together by one drag of
// their mean; the lock button beside it toggles `uniform`. No component is ever left at 0
// (1e-7 instead), so the proportions survive.
bool MirnDragFloat3Uniform(const char* label, Mirn::Vec3* v, bool* uniform, float speed = 1.0f, float min = 0.0f,
                           float max = 0.0f, const char* format = "%.3f", ImGuiSliderFlags flags = 0);
bool checkbox(const char* label, bool* v);  // true when clicked
void MirnInactiveDragInt(const char* label, int value);
void MirnInactiveDragFloat(const char* label, float value, const char* format = "%.3f");

// ---- Rotation ------------------------------------------------------------------------------

// Euler angles in degrees. A rotation of another kind is converted to degrees in place the first
// time it is shown. With `order` (0 XYZ, 1 ZYX) a button beside the angles switches it; the
// caller applies the order.
bool MirnEulerRotationEdit(const char* label, Mirn::Rotation& rotation, int* order = nullptr);
bool MirnEulerRotationEdit(const char* label, Mirn::Rotation& rotation, Mirn::RotationOrder* order);
// A quaternion (w, x, y, z) shown as X, Y, Z degrees; q = qX * qY * qZ after an edit.
bool MirnRotationEdit(const char* label, Mirn::Quat& q);

// ---- Paths ----------------------------------------------------------------------------------
// Filters are comma-separated extensions without dots ("png,jpg,jpeg"). The dialog slot belongs
// to the caller and may be shared by several pickers: the dialog's tag names the button that
// opened it, and only that button takes the result.

bool MirnSelectFile(const Mirn::WidgetServices& services, const char* label, const char* filter,
                    Mirn::GuiOpenFile& slot, Mirn::PickedPath& out, const char* title = nullptr);
bool MirnSelectSaveFile(const Mirn::WidgetServices& services, const char* label, const char* filter,
                        Mirn::GuiOpenFile& slot, Mirn::PickedPath& out, const char* title = nullptr);
// The chosen folder ends with "/".
bool MirnSelectFolder(const Mirn::WidgetServices& services, const char* label, Mirn::GuiOpenFile& slot,
                      Mirn::PickedPath& out, const char* title = nullptr);
// A labelled path field with a "..." button; a chosen path is written as its relativePath.
bool MirnFilePathInput(const Mirn::WidgetServices& services, const char* label, const char* filter,
                       Mirn::GuiOpenFile& slot, std::string& path);
bool MirnFolderPathInput(const Mirn::WidgetServices& services, const char* label, Mirn::GuiOpenFile& slot,
                         std::string& path);

// ---- Text -----------------------------------------------------------------------------------
// The string forms grow with the text: nothing is ever cut.

bool MirnInputText(const char* label, std::string& text, ImGuiInputTextFlags flags = 0);
// On the caller's buffer of `size` bytes; a buffer without a terminating zero inside `size` gets
// one at its last byte first.
bool MirnInputTextBuffer(const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags = 0);
bool MirnInputTextMultiline(const char* label, std::string& text, ImGuiInputTextFlags flags = 0);
bool MirnInputTextMultilineBuffer(const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags = 0);

// ---- Colour and status ----------------------------------------------------------------------

bool MirnColorEdit3(const char* label, float rgb[3], ImGuiColorEditFlags flags = 0);
bool MirnColorEdit4(const char* label, float rgba[4], ImGuiColorEditFlags flags = 0);
bool MirnColorEdit4(const char* label, Mirn::Vec4& rgba, ImGuiColorEditFlags flags = 0);
// A dot marking the row before it, near the right end of its value column.
void MirnStatusDot(const ImVec4& colour);
// A stereo level meter; levels and peaks are linear amplitudes (1 = full scale, shown as the
// 0 dB line of a scale running from +18 dB at the top to -46 dB at the bottom).
void MirnVuMeter(float leftLevel, float leftPeak, float rightLevel, float rightPeak, bool active);

// ---- Further widgets ------------------------------------------------------------------------

// A text field and a colour swatch on one row (the colour's alpha is set to 1).
bool MirnTextAndColorEdit(const char* label, std::string& text, float colour[4]);
bool MirnTextAndColorEdit(const char* label, std::string& text, Mirn::Vec4& colour);
// Combos over string lists; an index of -1 shows no item.
bool MirnComboStrings(const char* label, int* index, const std::vector<std::string>& items);
bool MirnComboCStrings(const char* label, int* index, const char* const* items, int count);
// The same with some entries shown greyed out and not choosable (`enabled[i]` false), each with
// `unavailableTip` as its hover text; the current entry may be one of them (from a file).
bool MirnComboCStringsSome(const char* label, int* index, const char* const* items, const bool* enabled, int count,
                           const char* unavailableTip);
// Shows the last entry equal to `value` and writes the chosen entry into it.
bool MirnComboStringValue(const char* label, std::string& value, const std::vector<std::string>& items);
// A combo of "No selection" and the settings' streams (by name, or by id when unnamed);
// `selectedId` is a stream id, -1 for none. An id no stream has shows "No selection".
bool MirnListSelector(const char* label, int32_t* selectedId, const Mirn::Config::PanoramaVideoSettings& settings);
// A key combo and the Ctrl, Shift, Alt and Super boxes of a shortcut, edited in place. A key the
// combo does not offer shows "[Inactive]" and stays until another entry is chosen.
void MirnKeyboardShortcutEdit(const char* label, Mirn::Config::KeyboardShortcut& shortcut);
// An image filling a quad of `size` at the cursor, with a texture coordinate per corner.
void MirnImageQuad(ImTextureID texture, const ImVec2& size, const ImVec2& uvTopLeft, const ImVec2& uvTopRight,
                   const ImVec2& uvBottomRight, const ImVec2& uvBottomLeft);
// An image button identified by its texture; a framePadding >= 0 replaces the style's padding.
bool MirnImageButton(ImTextureID texture, const ImVec2& size, const ImVec2& uv0 = ImVec2(0, 0),
                     const ImVec2& uv1 = ImVec2(1, 1), int framePadding = -1,
                     const ImVec4& background = ImVec4(0, 0, 0, 0), const ImVec4& tint = ImVec4(1, 1, 1, 1));
// Text wrapped at `wrapWidth` from the window's left edge. When it does not start at the line
// start, the head that fits goes on the current line and the rest follows on the next lines.
void MirnWrappedText(const char* text, float wrapWidth, bool startsAtLineStart);
// A text field coloured by whether it holds an IPv4 address.
bool MirnInputIpAddress(const char* label, std::string& text, ImGuiInputTextFlags flags = 0);
// Square icon buttons, gui_icon_size() on each side.
bool MirnSquareButton(const char* label);
bool MirnInactiveSquareButton(const char* label);
// "Save Texture": a save dialog in the caller's slot (nothing without a slot); the chosen path
// (with ".png" appended unless it ends so) receives the texture as PNG. RGB and RGBA textures
// only; the texture is read back with the render thread's GL context current.
void MirnSaveTextureButton(const Mirn::WidgetServices& services, Mirn::GuiOpenFile* slot, Mirn::Texture& texture);
// The row "Texture" with the picture gui_scaled(40) high at its aspect; hovered, a tooltip shows it
// as large as the window allows (at most its own width and 4096 scaled). The caller checks that the
// texture is valid and larger than 1 x 1.
void MirnTextureThumbnail(const Mirn::Texture& texture);
// A documentation link button on the line of the item before it.
void MirnDocumentationButton(const Mirn::WidgetServices& services, const char* page);
// An optional float: a checkbox switches it on (at the default value) or off, a drag beside it
// edits the value while it is on.
bool MirnDragFloatOption(const char* label, Mirn::Option<float>& option, float defaultValue, float speed = 1.0f,
                         float min = 0.0f, float max = 0.0f, const char* format = "%.3f", ImGuiSliderFlags flags = 0);

// ---- Graphs and curves ----------------------------------------------------------------------

// A labelled line graph of a history, oldest sample first (range by graph_range). An empty
// history plots one 0 under a top of 1.
void MirnGraph(const char* label, const PodRingbuf<float>& values, float min = 0.0f, float max = 0.0f,
               bool zeroBase = false);
// A caption "label: newest, avr: average, max: maximum unit" over a graph as wide as the row,
// from 0 to scaleMax (or 1.2 x the maximum when scaleMax <= 0). Nothing for an empty history.
void MirnStatGraph(const char* label, const char* unit, const PodRingbuf<float>& values, float scaleMax = 0.0f);
// Several histories stacked (series 0 at the bottom) in the value column, with a legend of their
// names and averages (aligned on the decimal point) from the top series down; hovering a legend
// line highlights its band, hovering the bands lists every series' sample under the mouse.
// Series without a name are "Unknown". Only the first count of the shortest series is used.
void MirnPlot(const char* label, const std::vector<std::string>& names,
              const std::vector<const PodRingbuf<float>*>& series);
// A cubic Bézier tone curve on the unit square (y up), through points[0..3]; dragging moves the
// inner point (1 or 2) within 0.125 of the mouse. True while the left button is held over it.
bool MirnCurveEdit(const char* label, Mirn::Vec2 points[4]);
