// The small windows drawn after the sidebar while the GUI is visible: the log console to the
// right of the sidebar, the one-line strip over the console's title bar (what a project open or
// import is reading, else the newest log line while the console is collapsed, and the frame rate), the view toolbar at the bottom right and
// the gizmo toolbar at the bottom centre of the view while an entity is selected.
// Toolbar buttons are image buttons of the GUI manager's icons, slightly translucent.

#include <imgui.h>

#include <cstdio>
#include <optional>
#include <string>

#include "camera/camera.h"
#include "engine/engine.h"
#include "gui/gizmo/gizmo.h"
#include "gui/gui_console.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_icons.h"
#include "gui/manager/gui_manager_impl.h"
#include "scene/camera_requests.h"
#include "math/color.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/statistics.h"

namespace Mirn {

namespace {

constexpr ImGuiWindowFlags kToolbarFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                           ImGuiWindowFlags_NoSavedSettings;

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
        // A file read for an open or an import comes first: the view shows the old state until
        // it is applied, and this line says why.
        const std::string reading = project.readingStatus ? project.readingStatus() : std::string();
        if (!reading.empty()) {
            ImGui::SetCursorPosX(start.x + gui_scaled(10));
            ImGui::TextColored(im_color(color_white()), "%s", reading.c_str());
            ImGui::SetCursorPos(start);
        } else if (!consoleOpen) {
            console.drawLastMessage();
            ImGui::SetCursorPos(start);  // the frame rate shares the line
        }
        const std::optional<float> rate =
            engine != nullptr && engine->statistics() ? engine->statistics().fps() : std::nullopt;
        if (rate) {
            char fps[128];
            std::snprintf(fps, sizeof(fps), "%.0f", static_cast<double>(*rate));
            const float textWidth = ImGui::CalcTextSize(fps).x;
            ImGui::SetCursorPosX(start.x + ImGui::GetContentRegionAvail().x - textWidth - gui_scaled(10));
            ImGui::TextColored(im_color(color_white()), "%s", fps);
            tooltip_if_last_item_hovered("Frames Per Second");
        }
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}

bool GuiManager::Impl::iconButton(GuiIcon icon, float x) {
    ImGui::SetCursorPos(ImVec2(gui_scaled(6) + x, gui_scaled(8)));
    const Texture& texture = icons[static_cast<size_t>(icon)];
    // Without a GL context at start there are no icon textures: an empty button of the same size.
    const auto id = texture.valid() ? reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture.id())) : nullptr;
    if (id == nullptr) {
        ImGui::PushID(static_cast<int>(icon));
        const bool clicked = ImGui::InvisibleButton("##icon", ImVec2(gui_scaled(35), gui_scaled(23)));
        ImGui::PopID();
        return clicked;
    }
    return MirnImageButton(id, ImVec2(gui_scaled(35), gui_scaled(23)), ImVec2(0, 1), ImVec2(1, 0), 0,
                           ImVec4(0, 0, 0, 0), ImVec4(1, 1, 1, 0.75f));
}

void GuiManager::Impl::drawToolbars() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The view toolbar: the camera-mode button when there is a desktop camera, then home.
    auto* camera = dynamic_cast<DesktopCameraControl*>(desktopCamera);
    const float width = gui_scaled(47) + (camera != nullptr ? gui_scaled(35) : 0);
    const float height = gui_scaled(39);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1, 1, 1, 0));
    ImGui::SetNextWindowPos(ImVec2(display.x - width - gui_scaled(20), display.y - height - gui_scaled(20)),
                            ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    if (ImGui::Begin(kViewToolbarWindowName, nullptr, kToolbarFlags)) {
        float x = 0;
        if (camera != nullptr) {
            // Modes: 0 first person, 1 orbit; the button shows the mode a click switches to.
            const bool firstPerson = camera->getMode() == 0;
            if (iconButton(firstPerson ? GuiIcon::view_orbit : GuiIcon::view_fps, x)) camera->setMode(firstPerson ? 1 : 0);
            tooltip_if_last_item_hovered("Toggle First Person and Orbit cameras");
            x += gui_scaled(35);
        }
        if (iconButton(GuiIcon::home, x)) engine->raiseSceneEvent(kSceneEventResetView);
    }
    ImGui::End();

    // The gizmo toolbar, only while the active scene has a selected entity.
    SceneManager& scenes = engine->sceneManager();
    Scene* scene = scenes ? scenes.getActiveScene() : nullptr;
    Gizmo* gizmo = scene != nullptr && scene->isValid() && scene->getSelectedEntity() != nullptr
                       ? scene->getGizmo()
                       : nullptr;
    if (gizmo != nullptr) {
        const bool cadPuck = engine->cadPuckMotion() != nullptr;
        const float gizmoWidth = gui_scaled(117) + (cadPuck ? gui_scaled(35) : 0);
        const float sidebar = gui_sidebar_width();
        ImGui::SetNextWindowPos(ImVec2(sidebar + (display.x - sidebar) / 2 - gizmoWidth / 2,
                                       display.y - height - gui_scaled(20)),
                                ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(gizmoWidth, height), ImGuiCond_Always);
        if (ImGui::Begin(kGizmoToolbarWindowName, nullptr, kToolbarFlags)) {
            // The spherical translation has no button: the toolbar switches it off.
            if (gizmo->getMode() == GizmoMode::TranslateSpherical) gizmo->setMode(GizmoMode::None);
            struct Button {
                GizmoMode mode;
                GuiIcon on;
                GuiIcon off;
                const char* tooClose;
            };
            const Button buttons[] = {
                {GizmoMode::Translate, GuiIcon::gizmo_translate, GuiIcon::gizmo_translate_off,
                 "Entity is too close to use translation control"},
                {GizmoMode::Rotate, GuiIcon::gizmo_rotate, GuiIcon::gizmo_rotate_off,
                 "Entity is too close to use rotation control"},
                {GizmoMode::Scale, GuiIcon::gizmo_scale, GuiIcon::gizmo_scale_off,
                 "Entity is too close to use scale control"},
            };
            float x = 0;
            for (const Button& b : buttons) {
                const bool active = gizmo->getMode() == b.mode;
                if (iconButton(active ? b.on : b.off, x)) {
                    if (active) {
                        gizmo->setMode(GizmoMode::None);
                    } else if (!gizmo->getStateFlag()) {
                        gizmo->setMode(b.mode);
                    }
                }
                if (!active && gizmo->getStateFlag()) tooltip_if_last_item_hovered("%s", b.tooClose);
                x += gui_scaled(35);
            }
            // The 3D mouse moves the entity however close it is.
            if (cadPuck) {
                const bool active = gizmo->getMode() == GizmoMode::CadPuck;
                if (iconButton(active ? GuiIcon::gizmo_cadpuck : GuiIcon::gizmo_cadpuck_off, x)) {
                    gizmo->setMode(active ? GizmoMode::None : GizmoMode::CadPuck);
                }
            }
        }
        ImGui::End();
    }
    ImGui::PopStyleColor();
}

}  // namespace Mirn
