#include "plugins/halvo/halvo_plugin/player/connection_ui/style.h"

#include <imgui.h>

namespace Mirn::halvo_plugin {

namespace {

ImVec4 rgb(Rgb c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

constexpr Rgb kInactiveFill{41, 41, 41};
constexpr Rgb kHoveredFill{77, 52, 24};
constexpr Rgb kActiveFill{89, 61, 28};

}  // namespace

TextStyleSpec text_style_spec(TextStyle style) {
    switch (style) {
    case TextStyle::Small: return {12, false};
    case TextStyle::Body: return {14, false};
    case TextStyle::Button: return {16, false};
    case TextStyle::Heading: return {20, false};
    case TextStyle::Monospace: return {14, true};
    }
    return {14, false};
}

void apply_style() {
    ImGuiStyle& style = ImGui::GetStyle();
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);
    style.FramePadding = ImVec2(10, 4);  // button padding
    style.ItemSpacing = ImVec2(8, 3);
    // Widgets: rounded by 2, no frame stroke (a hovered or pressed widget's stroke has its fill's colour).
    style.FrameRounding = 2;
    style.GrabRounding = 2;
    style.TabRounding = 2;
    style.FrameBorderSize = 0;
    style.WindowRounding = 0;  // panels are square

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = rgb(kOverlayText);
    c[ImGuiCol_WindowBg] = rgb(kPanelFill);
    c[ImGuiCol_Button] = c[ImGuiCol_FrameBg] = rgb(kInactiveFill);
    c[ImGuiCol_ButtonHovered] = c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_HeaderHovered] = rgb(kHoveredFill);
    c[ImGuiCol_ButtonActive] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_HeaderActive] = rgb(kActiveFill);
    // Open widgets (an open header or tab) take the accent.
    c[ImGuiCol_Header] = c[ImGuiCol_TabActive] = rgb(kOverlayText);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_SliderGrab] = c[ImGuiCol_SliderGrabActive] = rgb(kOverlayText);
    c[ImGuiCol_TextSelectedBg] = rgb(kHoveredFill);
}

}  // namespace Mirn::halvo_plugin
