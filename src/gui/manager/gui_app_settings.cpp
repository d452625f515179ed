// The Application Settings header of the sidebar: the operator station's own settings (window
// and output mode, rendering mode with its projection layouts, VSync and MSAA, mouse, colour
// mode, prompts, paths, HMD back-end, crash uploads, keyboard shortcuts, log levels), edited in
// place and saved by the engine's settings auto-save. A few changes are applied at once; those
// that only take effect after a restart are pointed out in orange.

#include <imgui.h>

#include <string>
#include <vector>

#include "camera/camera_fps.h"
#include "config/application_settings.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_manager_impl.h"
#include "gui/manager/gui_shortcuts.h"
#include "gui/panels/window_mode_panel.h"
#include "gui/widget_services.h"
#include "math/color.h"
#include "math/projection.h"
#include "renderer/cylindrical_renderer.h"
#include "renderer/dome_renderer.h"
#include "scene/camera_requests.h"
#include "utils/log.h"
#include "window/window.h"

namespace Mirn {

namespace {

using Config::RenderingMode;
using Config::SeparateProjectionLayout;

// Documentation page shared by the header itself and the help marker of the camera calibration
// row.
constexpr const char* kPage = "running.md#changing-settings-while-it-runs";

// Name callback for MirnComboEnum. The combo is told separately that there are 4 modes, so a new
// mode needs a case here, a higher count there and, if it should appear in the header, a note in
// header_title.
const char* rendering_mode_name(RenderingMode mode) {
    switch (mode) {
        case RenderingMode::single_projection: return "Single Projection";
        case RenderingMode::separate_projections: return "Separate Projections";
        case RenderingMode::cylindrical: return "Cylindrical";
        case RenderingMode::dome: return "Dome";
    }
    return "";
}

// The count of 5 in separate_projections has to match the number of cases here.
const char* layout_name(SeparateProjectionLayout layout) {
    switch (layout) {
        case SeparateProjectionLayout::horizontal: return "Horizontal (curved wall)";
        case SeparateProjectionLayout::vertical: return "Vertical (tunnel)";
        case SeparateProjectionLayout::custom: return "Custom Layout";
        case SeparateProjectionLayout::identical: return "Identical";
        case SeparateProjectionLayout::individual: return "Individual";
    }
    return "";
}

// Two-way test: a value other than trackpad reads as "Mouse".
const char* scroll_mode_name(Config::ScrollMode mode) {
    return mode == Config::ScrollMode::trackpad ? "Trackpad" : "Mouse";
}

const char* color_mode_name(Config::GuiColorMode mode) {
    return mode == Config::GuiColorMode::monochrome ? "Monochrome" : "Mirn Accent";
}

// Paired with the count of 5 in the HMD Selection combo.
const char* hmd_selection_name(Config::HmdSelection selection) {
    switch (selection) {
        case Config::HmdSelection::any: return "Any";
        case Config::HmdSelection::oculus: return "Oculus";
        case Config::HmdSelection::open_vr: return "OpenVR";
        case Config::HmdSelection::open_xr: return "OpenXR";
        case Config::HmdSelection::none: return "None";
    }
    return "";
}

const char* log_level_name(LogLevel level) { return to_string(level); }

// Number of entries in both log level combos, the global one and the one in each filter; it has to
// follow the LogLevel enumeration.
constexpr int kLogLevels = 7;

void orange(const char* text) { ImGui::TextColored(im_color(color_orange()), "%s", text); }

// "Application Settings", with the start-up VSync and a rendering mode other than the single
// projection noted after it, under an id that stays while the title changes.
std::string header_title(bool vsyncAtStart, RenderingMode mode) {
    std::string note = vsyncAtStart ? "VSync" : "";
    // Single projection has no note and stays null, which keeps the parentheses out of the title
    // when VSync is off too.
    const char* modeNote = mode == RenderingMode::separate_projections ? "Separate Proj."
                           : mode == RenderingMode::cylindrical        ? "Cylindrical"
                           : mode == RenderingMode::dome               ? "Dome"
                                                                       : nullptr;
    // The comma appears only after a VSync note: VSync with the cylindrical mode gives "VSync,
    // Cylindrical", the dome mode alone gives just "Dome".
    if (modeNote != nullptr) note += (note.empty() ? "" : ", ") + std::string(modeNote);
    // Fork Awesome "cogs".
    std::string title = "\xef\x82\x85 Application Settings";
    if (!note.empty()) title += " (" + note + ")";
    return title + kApplicationSettingsHeaderId;
}

// The offset row and the three corners of each projection record.
void corner_editor(Config::MirnSettingsWindow& ws, std::vector<Config::CustomMonitorProjection>& projections) {
    // The equal limits of 0 and 0 are ImGui's way of saying unlimited, so offset and corners may
    // take negative and large values.
    MirnDragVec3("Offset", &ws.per_monitor_projections_offset, 0.01f, 0, 0, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    for (size_t i = 0; i < projections.size(); ++i) {
        ImGui::Separator();
        ImGui::TextColored(im_color(color_white()), "Monitor %i Corners", static_cast<int>(i + 1));
        // The three corner rows carry the same labels in each record; the index in the id stack
        // keeps their drag states apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::Indent();
        Config::CustomMonitorProjection& p = projections[i];
        MirnDragVec3("Lower Left", &p.lower_left_corner, 0.01f, 0, 0, "%.3f", ImGuiSliderFlags_AlwaysClamp);
        MirnDragVec3("Lower Right", &p.lower_right_corner, 0.01f, 0, 0, "%.3f", ImGuiSliderFlags_AlwaysClamp);
        MirnDragVec3("Upper Left", &p.upper_left_corner, 0.01f, 0, 0, "%.3f", ImGuiSliderFlags_AlwaysClamp);
        ImGui::Unindent();
        ImGui::PopID();
    }
}

// The projections a computed layout gives the current monitors (or the overridden grid over
// them), one record per view, for the preview of the Advanced node. `fovDeg` is the desktop
// camera's field of view (the identical layout).
std::vector<Config::CustomMonitorProjection> layout_preview(const Window& window, const Config::MirnSettingsWindow& ws,
                                                            float fovDeg) {
    std::vector<Config::CustomMonitorProjection> preview;
    // A window without a display knows no monitors: one view of the interface's size.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The window is asked for monitors only when it is valid; otherwise the list is empty and the
    // interface's display size stands in for the framebuffer size.
    const std::vector<MonitorRect> connected = window.valid() ? window.connectedMonitors() : std::vector<MonitorRect>();
    const Vec2i size = window.valid() ? window.framebufferSize()
                                      : Vec2i{static_cast<int32_t>(display.x), static_cast<int32_t>(display.y)};
    std::vector<Viewport> monitors;
    // Copies the rectangles into the viewport type that viewport_list_bounds takes.
    for (const MonitorRect& m : connected) monitors.push_back({m.x, m.y, m.width, m.height});
    const std::vector<Viewport> rects = separate_projection_viewports(connected, size, ws);
    // The bounds are the monitors' before any override (the window's own rectangle without them).
    const ViewportBounds bounds = viewport_list_bounds(monitors.empty() ? rects : monitors);
    for (const Viewport& rect : rects) {
        const ProjectionScreen screen = layout_projection_screen(ws, rect, bounds, fovDeg);
        // Three corners are enough to fix a flat rectangular screen: the fourth is lower right
        // plus upper left minus lower left.
        Config::CustomMonitorProjection record;
        record.lower_left_corner = screen.lower_left;
        record.lower_right_corner = screen.lower_right;
        record.upper_left_corner = screen.upper_left;
        preview.push_back(record);
    }
    return preview;
}

// The projection layout of the separate-projections mode: the computed layouts preview their
// projections (and can become the custom layout), the custom one edits its records.
void separate_projections(Window& window, Config::MirnSettingsWindow& ws, Camera* desktopCamera) {
    // A closed node returns without TreePop, which ImGui expects only after TreeNode returned
    // true. The other exits of this function must run through the TreePop at its end.
    if (!ImGui::TreeNode("Separate Projections")) return;
    checkbox("Override Monitors", &ws.per_monitor_projections_override_monitors);
    if (ws.per_monitor_projections_override_monitors) {
        // Edits x and the int stored after it as one pair, each kept between 1 and 20. At a speed
        // of 0.01 it takes about 100 pixels of dragging to change a count by one.
        MirnDragInt2("Monitor Count", &ws.per_monitor_projections_monitors.x, 0.01f, 1, 20, "%d", ImGuiSliderFlags_AlwaysClamp);
    }
    MirnComboEnum("Layout", &ws.per_monitor_projection_layout, layout_name, 5);
    // Read after the combo, so a newly picked layout shows its own rows in the same frame.
    const SeparateProjectionLayout layout = ws.per_monitor_projection_layout;
    if (layout == SeparateProjectionLayout::horizontal) {
        MirnSliderFloat("FoV (Horizontal)", &ws.separate_projection_horizontal_fov_deg, 1, 360, "%.1f \xc2\xb0", ImGuiSliderFlags_AlwaysClamp);
    } else if (layout == SeparateProjectionLayout::vertical) {
        MirnSliderFloat("FoV (Vertical)", &ws.separate_projection_vertical_fov_deg, 1, 360, "%.1f \xc2\xb0", ImGuiSliderFlags_AlwaysClamp);
    }
    // The three computed layouts share the Advanced node. The individual layout matches neither
    // this branch nor the custom one and shows no further rows.
    if (layout == SeparateProjectionLayout::horizontal || layout == SeparateProjectionLayout::vertical ||
        layout == SeparateProjectionLayout::identical) {
        if (ImGui::TreeNode("Advanced##_separate_projections")) {
            if (layout == SeparateProjectionLayout::horizontal) {
                MirnDragFloat("Bezel Comp.", &ws.bezel_compensation_horizontal, 0.0001f, 0, 0, "%.04f", ImGuiSliderFlags_AlwaysClamp);
                MirnDragInt("Letterbox", &ws.per_monitor_viewport_horizontal_letterbox, 1, 0, 0, "%d", ImGuiSliderFlags_AlwaysClamp);
            }
            // A null camera and a camera of another type both give null here and end in the same
            // message, since the preview needs a field of view.
            const auto* camera = dynamic_cast<const DesktopCameraControl*>(desktopCamera);
            if (camera == nullptr) {
                orange("(Invalid camera)");
            } else {
                std::vector<Config::CustomMonitorProjection> preview = layout_preview(window, ws, camera->getFov());
                // Copies the computed corners but does not switch the layout: the user still has
                // to pick the custom one. It stands before corner_editor, so edits made to the
                // preview in this frame are not copied.
                if (ImGui::Button("Set As Custom Layout")) ws.custom_monitor_projections = preview;
                // Edits of the preview's corners last one frame; its Offset row is the real setting.
                corner_editor(ws, preview);
            }
            ImGui::TreePop();
        }
    } else if (layout == SeparateProjectionLayout::custom) {
        auto& custom = ws.custom_monitor_projections;
        const int32_t monitors = window.valid() ? window.monitorCount() : 0;
        // The comparison makes sense only for real monitors, so an override silences it. An
        // invalid window counts as 0 monitors. With 3 monitors and 2 records the note reads "(3
        // monitors, 2 custom projections)".
        if (!ws.per_monitor_projections_override_monitors && monitors != static_cast<int32_t>(custom.size())) {
            orange("Monitor counts does not match!");
            ImGui::SameLine();
            ImGui::TextColored(im_color(color_grey()), "(%d monitors, %d custom projections)", monitors,
                               static_cast<int>(custom.size()));
        }
        if (ImGui::Button("Add")) custom.push_back(Config::CustomMonitorProjection());
        ImGui::SameLine();
        // The button is live only from two records on, so the interface cannot remove the last
        // one, and pop_back never meets an empty list.
        if (custom.size() < 2) {
            MirnInactiveButton("Delete Last");
        } else if (ImGui::Button("Delete Last")) {
            custom.pop_back();
        }
        corner_editor(ws, custom);
    }
    ImGui::TreePop();
}

// The log's level and its per-module filters; a change reaches the running log at once.
void log_settings(Config::MirnSettingsLog& log) {
    if (!ImGui::TreeNode("Log Settings")) return;
    bool changed = MirnComboEnum("Level", &log.level, log_level_name, kLogLevels);
    // Deletions are only noted during the loop. Erasing at once would invalidate the filter
    // reference still in use and shift the filters that follow.
    std::vector<size_t> removals;
    for (size_t i = 0; i < log.filters.size(); ++i) {
        Config::FilterSetting& filter = log.filters[i];
        char title[512];
        // ImGui takes the id from the part after ###, here the index. The visible name and hit
        // count can change while the node is open without closing it or losing the text focus.
        std::snprintf(title, sizeof(title), "Filter: %s (%d)###%d", filter.module.c_str(),
                      log_filter_hits(filter.module.c_str()), static_cast<int>(i));
        if (ImGui::TreeNode(title)) {
            // The |= operator evaluates its right side in any case, so the row is drawn even when
            // changed is already true; a short-circuiting || would make it vanish for a frame.
            changed |= MirnInputText("Filter", filter.module);
            changed |= MirnComboEnum("Level", &filter.level, log_level_name, kLogLevels);
            if (ImGui::Button("Delete")) removals.push_back(i);
            ImGui::TreePop();
        }
    }
    // Goes from the highest index down so that the remaining ones stay valid. For removals 1 and
    // 3, erasing 1 first would move the filter at 3 to position 2.
    for (auto it = removals.rbegin(); it != removals.rend(); ++it) {
        log.filters.erase(log.filters.begin() + static_cast<std::ptrdiff_t>(*it));
        changed = true;
    }
    if (ImGui::Button("Add")) {
        Config::FilterSetting filter;
        // The new filter starts at the info level, and its module is filled in through the
        // "Filter" field of its node.
        filter.level = LogLevel::info;
        log.filters.push_back(filter);
        changed = true;
    }
    // Runs after deletions and additions, so the logger receives the final list.
    if (changed) reconfigure_logging(Config::to_log_setup(log));
    ImGui::TreePop();
}

}  // namespace

// Draws the header for one frame and writes straight into the engine's settings. Values that need
// a restart are compared with the ones remembered in the *AtStart members, so a note disappears by
// itself when the user goes back to the old value.
void GuiManager::Impl::drawApplicationSettings() {
    Engine& e = *engine;
    Config::MirnSettings& settings = e.settings();
    Config::MirnSettingsWindow& ws = settings.window;
    const WidgetServices& services = e.widgetServices();
    const bool player = e.appKind() == ApplicationType::Player;
    const std::string title = header_title(vsyncAtStart, ws.rendering_mode);
    // Nothing below runs while the header is closed, so no rule that settings depend on may rest
    // on this method alone. MirnEndCollapsingHeader at the end belongs to the open case only.
    if (!MirnCollapsingHeader(title.c_str(), &applicationSettingsDetached, kPage, &services)) return;

    // With 3D output on, the window mode, rendering mode, VSync and MSAA rows are all replaced by
    // the eye separation.
    if (!ws.use_3d) {
        if (window.valid()) draw_window_mode_panel(window, ws, &windowModeRestart, &savedWindowMode);
        // The panel above receives the address of this flag, so a change it makes already counts
        // here. While the restart is pending, the rendering, VSync and MSAA rows stay hidden.
        if (windowModeRestart) {
            orange("Restart application to enter or exit fullscreen");
        } else {
            if (player) {
                MirnComboEnum("Rendering Mode", &ws.rendering_mode, rendering_mode_name, 4);
            } else {
                // Other application kinds get no combo. A different mode found in their settings
                // is put back to the single projection as soon as these rows are drawn.
                ws.rendering_mode = RenderingMode::single_projection;
            }
            // Tests the mode after the combo or the reset above, so the matching editor appears in
            // the same frame as the change.
            if (ws.rendering_mode == RenderingMode::separate_projections) {
                separate_projections(window, ws, desktopCamera);
            } else if (ws.rendering_mode == RenderingMode::cylindrical) {
                if (cylindricalRenderer != nullptr) cylindricalRenderer->drawGui();
            } else if (ws.rendering_mode == RenderingMode::dome) {
                // Only a hint: neither the window mode nor the rendering mode is changed, and the
                // dome's own settings stay editable.
                if (ws.window_mode == Config::WindowMode::windowed) orange("The dome output needs a fullscreen window mode");
                if (domeRenderer != nullptr) domeRenderer->drawGui();
            }
            if (player) {
                if (checkbox("VSync", &ws.vsync)) {
                    // VSync is the one setting in this section that is applied to the window on
                    // the click itself.
                    if (window.valid()) window.setVsync(ws.vsync);
                    // Moves along with the click, so the header title, which is built from this
                    // member, shows the new state from the next frame on.
                    vsyncAtStart = ws.vsync;
                }
                const Config::ProjectSettings& project = e.projectSettings();
                if (ws.vsync != vsyncAtStart) {
                    if (!ws.vsync) {
                        orange("Restart application to disable VSync");
                    } else {
                        orange("Restart application to enable VSync");
                        if (!project.player_sync_source.isNil()) orange("(This will also disable Video Sync)");
                    }
                }
                // Shown when VSync is on and the project names a sync source or asks for the idle
                // framerate cap; either one is enough.
                if (vsyncAtStart && (!project.player_sync_source.isNil() || project.use_idle_framerate_cap)) {
                    orange("VSync overrides Video Sync/Framerate Cap in Project Settings");
                }
            }
            checkbox("MSAA", &ws.msaa);
            tooltip_if_last_item_hovered("Multi-Sample Anti-Aliasing");
            // MSAA has no call that applies it to the running window, so the note stays until the
            // setting matches the start value again.
            if (ws.msaa != msaaAtStart) {
                orange(ws.msaa ? "Restart application to enable MSAA" : "Restart application to disable MSAA");
            }
        }
    } else {
        MirnDragFloat("Eye Separation", &ws.eye_separation_3d, 0.0001f, 0, 0.2f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    }

    // The combo stands first in the condition so that it is drawn even without a valid window; the
    // setting is then stored and only the immediate call is skipped.
    if (MirnComboEnum("Scroll Mode", &ws.scroll_mode, scroll_mode_name, 2) && window.valid()) {
        window.setScrollMode(ws.scroll_mode);
    }
    // Same order for the same reason: draw and store first, then apply if there is a window.
    if (checkbox("Mouse Inverted", &ws.mouse_inverted) && window.valid()) window.setMouseInverted(ws.mouse_inverted);
    checkbox("Inhibit Mouse Look", &ws.inhibit_mouse_look);
    tooltip_if_last_item_hovered("If true, will inhibit the ability to move around in the view in 3D space with the mouse.");
    // The puck rows exist only while the engine has a puck motion object; the stored puck settings
    // are left alone otherwise.
    if (e.cadPuckMotion() != nullptr) {
        checkbox("Invert CAD Puck", &ws.cad_puck_settings.invert);
        // The lower limit of 0.1 keeps the sensitivity from reaching 0 or turning negative;
        // reversing the direction is the job of the checkbox above.
        MirnDragFloat("CAD Puck Sensitivity", &ws.cad_puck_settings.sensitivity, 0.01f, 0.1f, 10000.0f, "%.01f", ImGuiSliderFlags_AlwaysClamp);
    }
    MirnComboEnum("GUI Color Mode", &settings.gui_color_mode, color_mode_name, 2);  // the next frame shows it
    checkbox("Full Project Files", &settings.create_full_project_files);
    tooltip_if_last_item_hovered("If disabled, default values will not be printed to the project file.");
    checkbox("No Prompt on Exit", &ws.force_quit_on_exit);
    tooltip_if_last_item_hovered("Show no prompt when closing a project or exiting the program");
    // The remembered value is edited on streamers only; on other kinds it stays in the settings
    // without a row.
    if (e.appKind() == ApplicationType::Streamer) {
        checkbox("Prevent Shutdown While Streaming", &settings.prevent_shutdown_while_streaming);
    }
    MirnInputText("Auto Template", settings.auto_apply_template_path);
    tooltip_if_last_item_hovered("Path to a .ttemplate file that will be applied to any project loaded");
    MirnInputText("Camera Calibration", settings.camera_calibration_path);
    MirnHelpMarker(services, kPage, "Path to a folder containing camera calibration files.");
    checkbox("Shrink View When GUI Visible", &ws.shrink_view_when_gui_visible);
    checkbox("Hide GUI on Startup", &ws.hide_gui);
    tooltip_if_last_item_hovered("Hides the sidebar GUI on startup. Can be opened with shortcut (default CTRL+H)");
    if (player) {
        MirnComboEnum("HMD Selection", &ws.hmd_selection, hmd_selection_name, 5);
        MirnHelpMarker(services, "scenes.md#head-mounted-displays",
                       "Which backend should be used to run the HMD\nIf \"None\" is selected the HMD settings will be "
                       "hidden");
        // The start value is kept as a plain integer, hence the cast. Choosing the original
        // back-end again clears the note.
        if (static_cast<int32_t>(ws.hmd_selection) != hmdSelectionAtStart) {
            orange("Restart application to change HMD Selection");
        }
    }
    checkbox("Enable Crash Uploader", &settings.enable_crash_uploader);
    MirnInputText("Shadertoy Host", settings.shadertoy_api_host);
    tooltip_if_last_item_hovered("Where the encoder test's Shadertoy generator downloads shaders (host or host:port, https)");
    // A secret: shown as asterisks, never copied out of the field.
    MirnInputText("Shadertoy Key", settings.shadertoy_api_key, ImGuiInputTextFlags_Password);
    tooltip_if_last_item_hovered("Your key for the Shadertoy API; without one no shader is downloaded");
    MirnInputText("Shadertoy CA File", settings.shadertoy_ca_file);
    tooltip_if_last_item_hovered("PEM file of the certificate authorities the API's certificate must chain to; empty: the system's");
    KeyboardShortcuts::drawGui(e);
    // Log changes take effect within this call, unlike the restart-bound settings above.
    log_settings(settings.log);
    MirnEndCollapsingHeader();
}

}  // namespace Mirn
