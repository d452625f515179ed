// The small windows drawn after the sidebar while the GUI is visible: the log console to the
// right of the sidebar, the one-line strip over the console's title bar (the newest log line
// while the console is collapsed, and the frame rate), the view toolbar at the bottom right and
// the gizmo toolbar at the bottom centre of the view while an entity is selected.
//
// The icon textures of the toolbars are not part of this build's resources: the buttons show
// short texts in the same places and sizes instead.

#include <imgui.h>

#include <cstdio>

#include "engine/engine.h"
#include "gui/gizmo/gizmo.h"
#include "gui/gui_console.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_manager_impl.h"
#include "math/color.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/statistics.h"

namespace Mirn {

namespace {

constexpr ImGuiWindowFlags kToolbarFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                           ImGuiWindowFlags_NoSavedSettings;

// One toolbar button at (sc(6) + x, sc(8)) in the toolbar window, sc(35) x sc(23); an active one
// is drawn in the accent colour.
bool toolbar_button(const char* label, float x, bool active) {
    ImGui::SetCursorPos(ImVec2(gui_scaled(6) + x, gui_scaled(8)));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_Button, active ? im_color(color_accent_dark()) : ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, active ? ImVec4(1, 1, 1, 0.75f) : im_color(color_grey()));
    const bool clicked = ImGui::Button(label, ImVec2(gui_scaled(35), gui_scaled(23)));
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
    return clicked;
}

}  // namespace

void GuiManager::Impl::drawConsoleWindow() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float sidebar = gui_sidebar_width();
    const float width = display.x - sidebar;
    // A console not open in the last frame starts collapsed.
    if (!consoleOpen) ImGui::SetNextWindowCollapsed(true, ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(sidebar, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, display.y));
    if (consoleFirstFrame) {
        ImGui::SetNextWindowSize(ImVec2(width, display.y), ImGuiCond_Always);
        consoleFirstFrame = false;
    }
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    consoleOpen = ImGui::Begin(kConsoleWindowName, nullptr, flags);
    console.draw(consoleOpen);
    ImGui::End();
}

void GuiManager::Impl::drawMessageStrip() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, gui_scaled(5)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGui::SetNextWindowCollapsed(false, ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(gui_scaled(500), 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(static_cast<int32_t>(display.x - gui_scaled(500))),
                                    gui_icon_size()),
                             ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                                   ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
    if (ImGui::Begin(kConsoleMessageWindowName, nullptr, flags)) {
        const ImVec2 start = ImGui::GetCursorPos();
        if (!consoleOpen) {
            console.drawLastMessage();
            ImGui::SetCursorPos(start);  // the frame rate shares the line
        }
        if (engine != nullptr && engine->statistics()) {
            char fps[128];
            std::snprintf(fps, sizeof(fps), "%.0f", static_cast<double>(engine->statistics().fps()));
            const float textWidth = ImGui::CalcTextSize(fps).x;
            ImGui::SetCursorPosX(start.x + ImGui::GetContentRegionAvail().x - textWidth - gui_scaled(10));
            ImGui::TextColored(im_color(color_white()), "%s", fps);
            tooltip_if_last_item_hovered("Frames Per Second");
        }
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}

void GuiManager::Impl::drawToolbars() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The view toolbar: the home button (no desktop camera of the interface's own yet, so no
    // camera-mode button).
    const float width = gui_scaled(47);
    const float height = gui_scaled(39);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1, 1, 1, 0));
    ImGui::SetNextWindowPos(ImVec2(display.x - width - gui_scaled(20), display.y - height - gui_scaled(20)),
                            ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    if (ImGui::Begin(kViewToolbarWindowName, nullptr, kToolbarFlags)) {
        if (toolbar_button("Home", 0, true)) engine->raiseSceneEvent(kSceneEventResetView);
        tooltip_if_last_item_hovered("Reset the view");
    }
    ImGui::End();

    // The gizmo toolbar, only while the active scene has a selected entity.
    SceneManager& scenes = engine->sceneManager();
    Scene* scene = scenes ? scenes.getActiveScene() : nullptr;
    Gizmo* gizmo = scene != nullptr && scene->isValid() && scene->getSelectedEntity() != nullptr
                       ? scene->getGizmo()
                       : nullptr;
    if (gizmo != nullptr) {
        const float gizmoWidth = gui_scaled(117);
        const float sidebar = gui_sidebar_width();
        ImGui::SetNextWindowPos(ImVec2(sidebar + (display.x - sidebar) / 2 - gizmoWidth / 2,
                                       display.y - height - gui_scaled(20)),
                                ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(gizmoWidth, height), ImGuiCond_Always);
        if (ImGui::Begin(kGizmoToolbarWindowName, nullptr, kToolbarFlags)) {
            // The spherical translation has no button: the toolbar switches it off.
            if (gizmo->getMode() == GizmoMode::TranslateSpherical) gizmo->setMode(GizmoMode::None);
            struct Button {
                const char* label;
                GizmoMode mode;
                const char* tooClose;
            };
            const Button buttons[] = {
                {"Move##gizmo_translate", GizmoMode::Translate, "Entity is too close to use translation control"},
                {"Rot##gizmo_rotate", GizmoMode::Rotate, "Entity is too close to use rotation control"},
                {"Size##gizmo_scale", GizmoMode::Scale, "Entity is too close to use scale control"},
            };
            float x = 0;
            for (const Button& b : buttons) {
                const bool active = gizmo->getMode() == b.mode;
                if (toolbar_button(b.label, x, active)) {
                    if (active) {
                        gizmo->setMode(GizmoMode::None);
                    } else if (!gizmo->getStateFlag()) {
                        gizmo->setMode(b.mode);
                    }
                }
                if (!active && gizmo->getStateFlag()) tooltip_if_last_item_hovered("%s", b.tooClose);
                x += gui_scaled(35);
            }
        }
        ImGui::End();
    }
    ImGui::PopStyleColor();
}

}  // namespace Mirn
