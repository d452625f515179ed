// The row layout, labels, tooltips, help markers, inactive widgets and section headers of the
// widget set.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "gui/detail/widget_row.h"
#include "gui/help_window.h"
#include "gui/imgui_user.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"
#include "utils/str.h"
#include "utils/window_utils.h"
#include "window/window.h"

namespace Mirn {

const char* gui_label_visible_end(const char* label) {
    const size_t length = std::strlen(label);
    if (length > 2) {
        if (const char* triple = std::strstr(label, "###")) return triple;
    }
    if (length >= 2) {
        if (const char* pair = std::strstr(label, "##")) return pair;
    }
    return label + length;
}

namespace {

std::string docs_folder_of(const WidgetServices& services) {
    return services.docsDirectory ? services.docsDirectory() : std::string();
}

// "interface.md, section #the-sidebar" for the tips and the log.
std::string page_text(const char* page) {
    const std::string text = page ? page : "";
    const size_t hash = text.find('#');
    return hash == std::string::npos ? text : text.substr(0, hash) + ", section " + text.substr(hash);
}

}  // namespace

std::string documentation_page_path(const WidgetServices& services, const char* page) {
    const std::string text = page ? page : "";
    return docs_folder_of(services) + text.substr(0, text.find('#'));
}

bool documentation_available(const WidgetServices& services) {
    const std::string docs = docs_folder_of(services);
    return !docs.empty() && directory_exists(docs);
}

// In the station's own help window, at the page's section: the desktop's opener opens folders,
// never a page at its section, and as root or without a desktop it opens nothing at all.
void open_documentation_page(const WidgetServices& services, const char* page) {
    if (!show_help_page(services, page)) {
        MIRN_LOG_WARN("Documentation: %s (%s) is not there", documentation_page_path(services, page).c_str(),
                      page_text(page).c_str());
    }
}

void documentation_button(const WidgetServices& services, const char* page, const char* glyph, const ImVec2& size) {
    if (documentation_available(services)) {
        if (ImGui::Button(glyph, size)) open_documentation_page(services, page);
        tooltip_if_last_item_hovered("Documentation: %s", page_text(page).c_str());
    } else {
        MirnInactiveButton(glyph, size);
        tooltip_if_last_item_hovered("Documentation: %s, not in this build (no folder %s)", page_text(page).c_str(),
                                     docs_folder_of(services).c_str());
    }
}

}  // namespace Mirn

namespace {

using Mirn::gui_scaled;
using Mirn::im_color;

// Tooltip texts: the colour with all four components at 80 %.
ImVec4 dimmed(const Mirn::Vec4& c) { return ImVec4(c.x * 0.8f, c.y * 0.8f, c.z * 0.8f, c.w * 0.8f); }

// The tooltip look: padding, border, popup background and a dimmed white text.
void push_tooltip_style() {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(gui_scaled(7), gui_scaled(4)));
    ImGui::PushStyleColor(ImGuiCol_Border, im_color(Mirn::color_mid_grey()));
    ImGui::PushStyleColor(ImGuiCol_Text, dimmed(Mirn::color_white()));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0.16f, 0.16f, 0.16f, 0.9f));
}

// Texts are formatted here rather than by ImGui, whose format buffer cuts them at 3071 bytes
// (possibly inside a UTF-8 sequence).
void show_text(const std::string& text) { ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size()); }

void show_white_text(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(Mirn::color_white()));
    show_text(text);
    ImGui::PopStyleColor();
}

// The format's visible part (cut before formatting), formatted.
std::string format_visible(const char* format, va_list args) {
    const char* end = Mirn::gui_label_visible_end(format);
    if (*end == '\0') return Mirn::vformat_string(format, args);  // nothing hidden: no copy
    return Mirn::vformat_string(std::string(format, end).c_str(), args);
}

void pop_tooltip_style() {
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
}

// ImGui::TextUnformatted of a text already measured (CalcTextSize without wrapping): the same item
// and drawing as ImGui's TextEx, without measuring the text a second time (every row draws a label).
void measured_text(const char* text, const char* end, ImVec2 size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    constexpr ptrdiff_t kLongText = 2000;  // ImGui lays out longer texts line by line
    if (window->DC.TextWrapPos >= 0.0f || end - text > kLongText) {
        ImGui::TextUnformatted(text, end);
        return;
    }
    const ImVec2 at(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImRect box(at, ImVec2(at.x + size.x, at.y + size.y));
    ImGui::ItemSize(size, 0.0f);
    if (!ImGui::ItemAdd(box, 0)) return;
    ImGui::RenderTextWrapped(box.Min, text, end, 0.0f);
}

// A section header's state on this thread: a header returned true and its end is pending, and
// that header's settings window is begun.
thread_local bool t_headerOpen = false;
thread_local bool t_settingsWindowBegun = false;

// While the header row is hovered its buttons show only their glyphs over the highlight.
int push_transparent_buttons_if_hovered() {
    if (!ImGui::IsItemHovered()) return 0;
    const ImVec4 clear = im_color(Mirn::color_transparent());
    ImGui::PushStyleColor(ImGuiCol_Button, clear);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, clear);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, clear);
    return 3;
}

// Room from the cursor to the content's right edge, measured on the line below a header.
float header_button_room() { return ImGui::GetContentRegionMaxAbs().x - ImGui::GetCursorScreenPos().x; }

// Icon glyphs of the interface's icon font (merged into the main font by the GUI manager).
constexpr const char* kGlyphDocumentation = "\xEE\xA4\x83";  // U+E903
constexpr const char* kGlyphWindowClose = "\xEE\xA3\x8B";    // U+E8CB
constexpr const char* kGlyphWindowOpen = "\xEE\xA1\xA9";     // U+E869
constexpr const char* kGlyphEnabled = "\xEE\xA1\x80";        // U+E840

}  // namespace

void MirnWidgetLabel(const char* label, const ImVec4& colour) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 start = window->DC.CursorPos;
    // The visible part is drawn as it stands (no formatting pass: every row draws a label, and a
    // '%' in it stays literal anyway).
    const char* end = Mirn::gui_label_visible_end(label);
    const ImVec2 size = ImGui::CalcTextSize(label, end, false);
    const float width = size.x;  // whole pixels, as ImGui rounds
    const float indent = window->DC.Indent.x;
    const float column = gui_scaled(140);
    const float lift = gui_scaled(4);
    window->DC.CurrLineTextBaseOffset += lift;  // onto the baseline of the framed widget beside it
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    if (width + indent > column) {
        ImGui::PushClipRect(start, ImVec2(start.x + column - indent - 2.0f, start.y + gui_scaled(100)), true);
        measured_text(label, end, size);
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            const std::string text(label, end);
            tooltip_if_last_item_hovered("%s", text.c_str());
        }
        ImGui::PopClipRect();
    } else {
        measured_text(label, end, size);
        ImGui::PopStyleColor();
    }
    window->DC.CurrLineTextBaseOffset -= lift;
}

void MirnSameLineColumn(float x) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    ImGui::SameLine(x - window->DC.ColumnsOffset.x - window->DC.GroupOffset.x);
}

float MirnCurrentIndent() { return ImGui::GetCurrentWindow()->DC.Indent.x; }

void MirnSetCursorX(float x) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    window->DC.CursorPos.x = window->Pos.x - window->Scroll.x + x + window->DC.GroupOffset.x +
                             window->DC.ColumnsOffset.x + ImGui::GetStyle().ItemSpacing.x;
}

bool MirnSameLineRightAligned(float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const float right = window->Pos.x + window->Size.x;
    if (ImGui::GetStyle().ItemSpacing.x + window->DC.CursorPosPrevLine.x + width >= right) return false;
    window->DC.CursorPos.x = right - width;
    window->DC.CursorPos.y = window->DC.CursorPosPrevLine.y;
    window->DC.CurrLineSize = window->DC.PrevLineSize;
    window->DC.CurrLineTextBaseOffset = window->DC.PrevLineTextBaseOffset;
    return true;
}

void label(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_visible(format, args);
    va_end(args);
    show_white_text(text);
}

void MirnTextWithTooltip(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_visible(format, args);
    va_end(args);
    show_white_text(text);
    tooltip_if_last_item_hovered("%s", text.c_str());
}

void tooltip_if_last_item_hovered(const char* format, ...) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    va_list args;
    va_start(args, format);
    const std::string text = Mirn::vformat_string(format, args);
    va_end(args);
    push_tooltip_style();
    ImGui::BeginTooltipEx(ImGuiTooltipFlags_OverridePreviousTooltip, ImGuiWindowFlags_None);  // as SetTooltip does
    show_text(text);
    ImGui::EndTooltip();
    pop_tooltip_style();
}

void MirnHelpMarker(const Mirn::WidgetServices& services, const char* doc_page, const char* format, ...) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    push_tooltip_style();
    ImGui::BeginTooltipEx(ImGuiTooltipFlags_None, ImGuiWindowFlags_None);  // adds to a tooltip begun this frame
    va_list args;
    va_start(args, format);
    const std::string text = Mirn::vformat_string(format, args);
    va_end(args);
    show_text(text);
    if (doc_page) {
        const bool available = Mirn::documentation_available(services);
        ImGui::PushStyleColor(ImGuiCol_Text, dimmed(Mirn::color_accent()));
        show_text(available ? "(Alt + Left click for documentation: " + Mirn::page_text(doc_page) + ")"
                            : "(Documentation: " + Mirn::page_text(doc_page) + ", not in this build)");
        ImGui::PopStyleColor();
        constexpr int32_t kKeyLeftAlt = 342;  // GLFW_KEY_LEFT_ALT
        if (available && services.window && services.window().valid() &&
            services.window().isKeyDown(kKeyLeftAlt, Mirn::kModifierAny, Mirn::kModifierAny, Mirn::kModifierAny,
                             Mirn::kModifierNotHeld) &&
            ImGui::IsMouseClicked(ImGuiMouseButton_Left, false)) {
            Mirn::open_documentation_page(services, doc_page);
        }
    }
    ImGui::EndTooltip();
    pop_tooltip_style();
}

bool MirnInactiveButton(const char* label, const ImVec2& size) {
    const ImVec4 button = ImGui::GetStyle().Colors[ImGuiCol_Button];
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, button);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, button);
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(Mirn::color_grey()));
    const bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleColor(3);
    return pressed;
}

void MirnInactiveCombo(const char* label, const char* text) {
    ImGui::BeginGroup();
    MirnWidgetLabel(label, im_color(Mirn::color_grey()));
    MirnSameLineColumn(Mirn::detail::value_column_x());
    ImGui::PushID(label);
    ImGui::PushItemWidth(Mirn::detail::value_width());
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(Mirn::color_grey()));
    int current = 0;
    auto getter = [](void* data, int, const char** out) {
        *out = static_cast<const char*>(data);
        return true;
    };
    ImGui::Combo("", &current, getter, const_cast<char*>(text), text ? 1 : 0);
    ImGui::PopStyleColor();
    ImGui::PopItemWidth();
    ImGui::PopID();
    ImGui::EndGroup();
}

void MirnInactiveCheckbox(const char* label, bool value) {
    ImGui::BeginGroup();
    MirnWidgetLabel(label, im_color(Mirn::color_grey()));
    MirnSameLineColumn(Mirn::detail::value_column_x());
    ImGui::PushStyleColor(ImGuiCol_CheckMark, im_color(Mirn::color_grey()));
    bool copy = value;
    ImGui::Checkbox("##MirnInactiveCheckbox", &copy);
    ImGui::PopStyleColor();
    ImGui::EndGroup();
}

void MirnInactiveTreeNode(const char* label) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(Mirn::color_grey()));
    ImGui::TreeNodeEx(label, ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_OpenOnDoubleClick);
    ImGui::PopStyleColor();
}

void MirnInactiveHeader(const char* label, int flags) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(Mirn::color_grey()));
    ImGui::TreeNodeEx(label, flags | ImGuiTreeNodeFlags_Framed | ImGuiTreeNodeFlags_FramePadding |
                                 ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_OpenOnDoubleClick);
    ImGui::PopStyleColor();
}

void MirnInactiveMenuItem(const char* label, const char* shortcut) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(Mirn::color_grey()));
    ImGui::MenuItem(label, shortcut, false, true);
    ImGui::PopStyleColor();
}

bool MirnCollapsingHeader(const char* label, bool* settingsWindowOpen, const char* docPage,
                          const Mirn::WidgetServices* services) {
    ImGui::PushID(label);
    MIRN_ASSERT(!t_headerOpen && !t_settingsWindowBegun);
    const bool poppedOut = settingsWindowOpen && *settingsWindowOpen;
    bool header = false;
    // The header lets the buttons drawn later on its line take the clicks.
    if (poppedOut) {
        MirnInactiveHeader(label, ImGuiTreeNodeFlags_AllowItemOverlap);
    } else {
        header = ImGui::CollapsingHeader(label, ImGuiTreeNodeFlags_AllowItemOverlap);
    }
    const int pushed = push_transparent_buttons_if_hovered();
    const float room = header_button_room();
    const ImVec2 buttonSize(gui_scaled(24), gui_scaled(24));
    if (docPage && services) {
        MirnSameLineColumn(room - gui_scaled(28));
        Mirn::documentation_button(*services, docPage, kGlyphDocumentation, buttonSize);
    }
    if (settingsWindowOpen && !ImGui::GetCurrentWindow()->SkipItems) {
        MirnSameLineColumn(room - gui_scaled(6));
        if (ImGui::Button(*settingsWindowOpen ? kGlyphWindowClose : kGlyphWindowOpen, buttonSize)) {
            *settingsWindowOpen = !*settingsWindowOpen;
        }
    }
    ImGui::PopStyleColor(pushed);
    ImGui::PopID();

    if (settingsWindowOpen && *settingsWindowOpen) {
        ImGui::SetNextWindowBgAlpha(0.7f);
        ImGui::SetNextWindowSizeConstraints(ImVec2(gui_scaled(400), gui_scaled(100)), ImVec2(gui_scaled(400), 9999.0f));
        ImGui::SetNextWindowPos(ImVec2(gui_scaled(450), gui_scaled(75)), ImGuiCond_FirstUseEver, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, gui_scaled(1));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, gui_scaled(4));
        t_settingsWindowBegun = false;
        if (ImGui::Begin(label, settingsWindowOpen, ImGuiWindowFlags_None)) {
            // Windows begun inside the content get the same border.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, gui_scaled(1));
            t_settingsWindowBegun = true;
        } else {
            ImGui::End();
            ImGui::PopStyleVar(2);
        }
    }
    const bool result = header || t_settingsWindowBegun;
    t_headerOpen = result;
    return result;
}

void MirnEndCollapsingHeader() {
    MIRN_ASSERT(t_headerOpen);
    t_headerOpen = false;
    if (!t_settingsWindowBegun) return;
    ImGui::PopStyleVar();
    ImGui::End();
    ImGui::PopStyleVar(2);
    t_settingsWindowBegun = false;
}

bool MirnToggleHeader(const char* label, bool* enabled) {
    ImGui::PushID(label);
    bool header = false;
    if (*enabled) {
        header = ImGui::CollapsingHeader(label, ImGuiTreeNodeFlags_AllowItemOverlap);
    } else {
        MirnInactiveHeader(label, ImGuiTreeNodeFlags_AllowItemOverlap);
    }
    const int pushed = push_transparent_buttons_if_hovered();
    const float room = header_button_room();
    if (!ImGui::GetCurrentWindow()->SkipItems) {
        MirnSameLineColumn(room - gui_scaled(6));
        if (ImGui::Button(*enabled ? kGlyphEnabled : kGlyphWindowClose, ImVec2(gui_scaled(24), gui_scaled(24)))) {
            *enabled = !*enabled;
        }
    }
    ImGui::PopStyleColor(pushed);
    ImGui::PopID();
    return header;
}
