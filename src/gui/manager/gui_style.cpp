/*
 * Builds a complete Dear ImGui style and recolours part of one for a colour mode. make_gui_style
 * starts from the library's dark colours, sets sizes, scales them and then overwrites colours;
 * apply_gui_color_mode works on a style that already exists and leaves its sizes alone. Both write
 * only to the style they are given or return, so the caller has to install the result.
 */
#include "gui/manager/gui_style.h"

#include "gui/imgui_user.h"
#include "math/color.h"

namespace Mirn {

namespace {

// The same value in all three channels, opaque unless an alpha is given.
ImVec4 grey(float v, float alpha = 1.0f) { return ImVec4(v, v, v, alpha); }
// The accent hue (32 degrees) at saturation 0.69 and the given value.
ImVec4 accent(float value) { return im_color(color_from_hsv(32.0f / 360.0f, 0.69f, value)); }

}  // namespace

ImGuiStyle make_gui_style(float scale) {
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);  // the library's default colours
    style.Alpha = 1.0f;
    style.WindowPadding = ImVec2(12, 12);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.PopupBorderSize = 0;
    style.ChildBorderSize = 1;
    style.FramePadding = ImVec2(6, 4);
    style.FrameRounding = 3;
    style.FrameBorderSize = 0;
    style.IndentSpacing = 10;
    style.ScrollbarRounding = 12;
    style.GrabRounding = 3;
    style.TabRounding = 3;
    style.TabBorderSize = 0;
    // Multiplies the sizes set so far and rounds down, so it must follow them: at scale 1.5 the
    // frame padding (6, 4) becomes (9, 6) and a rounding of 3 becomes 4. Scaling a style twice
    // would add up; a new scale needs a fresh style from this function.
    style.ScaleAllSizes(scale);

    // Indexed by ImGuiCol. Entries not assigned below keep the dark default.
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = c[ImGuiCol_CheckMark] = im_color(color_accent());
    c[ImGuiCol_TextDisabled] = im_color(color_accent_dim());
    for (ImGuiCol i : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_ScrollbarBg, ImGuiCol_TitleBg,
                       ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed}) {
        c[i] = grey(0.2f);
    }
    c[ImGuiCol_MenuBarBg] = grey(0.165f);
    for (ImGuiCol i : {ImGuiCol_Border, ImGuiCol_Separator, ImGuiCol_ResizeGrip, ImGuiCol_Tab, ImGuiCol_TabUnfocused}) {
        c[i] = grey(0.235f);
    }
    // White at 14 percent, so the frame lightens whatever is behind it: over the 0.2 window
    // background it comes out near 0.31.
    c[ImGuiCol_FrameBg] = grey(1.0f, 0.14f);
    for (ImGuiCol i : {ImGuiCol_FrameBgHovered, ImGuiCol_ButtonHovered, ImGuiCol_HeaderHovered,
                       ImGuiCol_SeparatorHovered, ImGuiCol_TabHovered}) {
        c[i] = accent(0.30f);
    }
    // Pressed and active items are a step brighter than hovered ones, 0.35 against 0.30.
    for (ImGuiCol i : {ImGuiCol_FrameBgActive, ImGuiCol_ButtonActive, ImGuiCol_HeaderActive, ImGuiCol_SeparatorActive,
                       ImGuiCol_TabActive, ImGuiCol_TabUnfocusedActive}) {
        c[i] = accent(0.35f);
    }
    c[ImGuiCol_Button] = c[ImGuiCol_Header] = grey(0.16f);
    c[ImGuiCol_SliderGrab] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_TextSelectedBg] = grey(0.6f, 0.8f);
    c[ImGuiCol_ScrollbarGrabHovered] = grey(0.7f, 0.8f);
    c[ImGuiCol_SliderGrabActive] = c[ImGuiCol_ScrollbarGrabActive] = grey(0.9f, 0.8f);
    c[ImGuiCol_ResizeGripHovered] = im_color(color_accent_muted());
    c[ImGuiCol_ResizeGripActive] = im_color(color_accent_light());
    c[ImGuiCol_ModalWindowDimBg] = grey(0.05f, 0.7f);
    return style;
}

// Both modes assign the same set of colours, so switching either way leaves nothing of the
// previous mode behind. A colour added to one branch has to be added to the other. Colours outside
// the set, such as the hovered header, keep their accent in monochrome mode.
void apply_gui_color_mode(ImGuiStyle& style, Config::GuiColorMode mode) {
    ImVec4* c = style.Colors;
    switch (mode) {
        case Config::GuiColorMode::mirn:
            c[ImGuiCol_Text] = c[ImGuiCol_CheckMark] = accent(0.98f);
            c[ImGuiCol_TextDisabled] = im_color(color_accent_dim());
            c[ImGuiCol_TabActive] = c[ImGuiCol_TabUnfocusedActive] = c[ImGuiCol_ButtonActive] = accent(0.35f);
            c[ImGuiCol_TabUnfocused] = c[ImGuiCol_Separator] = grey(0.235f);
            c[ImGuiCol_ButtonHovered] = accent(0.30f);
            return;
        case Config::GuiColorMode::monochrome:
            c[ImGuiCol_Text] = grey(0.804f);
            c[ImGuiCol_TextDisabled] = grey(0.451f);
            c[ImGuiCol_CheckMark] = grey(0.784f);
            c[ImGuiCol_TabActive] = c[ImGuiCol_TabUnfocusedActive] = grey(0.157f);
            c[ImGuiCol_TabUnfocused] = c[ImGuiCol_Separator] = grey(0.157f);
            // Equal to the resting button grey of make_gui_style, so a pressed button drops back
            // from the hover shade of 0.25.
            c[ImGuiCol_ButtonActive] = grey(0.16f);
            c[ImGuiCol_ButtonHovered] = grey(0.25f);
            return;
        default:
            return;  // an unknown mode leaves the colours
    }
}

}  // namespace Mirn
