// The sidebar: the full-height window at the left edge with the menu bar and, in a fixed order,
// the panels of the engine's services.

#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_entity_editor.h"
#include "gui/manager/gui_manager_impl.h"
#include "gui/manager/gui_plugins_panel.h"
#include "gui/manager/gui_project_settings.h"
#include "gui/panels/com_channel_panel.h"
#include "gui/widget_services.h"
#include "math/color.h"
#include "modules/inference/tensorrt/tensorrt.h"
#include "network/com_channel_manager.h"
#include "processing/raw_recorder/recording_manager.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/plugin_manager/plugin_manager.h"
#include "services/sources/playback_controls.h"
#include "services/statistics.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// The Raw Recording header's title: its state while recording or playing, then a fixed id so
// that the header keeps its open state while the title changes.
std::string raw_recording_title(Engine& engine) {
    // Recording wins over playback: while a recording runs, the playback time is not shown. With
    // neither, the title is the plain name followed by the id.
    std::string title = "Raw Recording";
    RecordingManager& recording = engine.recordingManager();
    PlaybackControls& playback = engine.playbackControls();
    if (recording && recording.isRecording()) {
        // snprintf cuts the text to 63 characters plus the terminator. A rate of 120.5 and 300
        // free give the dots followed by " (120.5 MB/s, 300.0 GB)".
        char state[64];
        std::snprintf(state, sizeof(state), "%s (%.01f MB/s, %.01f GB)", loading_dots_spaced(),
                      recording.recordingRate(), recording.freeDiskSpace());
        title += state;
    } else if (playback && playback.hasPlayback()) {
        title += " Playback (" + playback.timeText() + " s)";
    }
    return title + kRawRecordingHeaderId;
}

// The entities the playback's frame extraction can be pointed at.
std::vector<PlaybackEntityChoice> playback_entity_choices(Engine& engine) {
    std::vector<PlaybackEntityChoice> choices;
    // Without a recording manager the playback panel gets an empty list of choices.
    if (!engine.recordingManager()) return choices;
    for (const RecordingScenesApi::Entity& entity : engine.recordingManager().recordableEntities()) {
        choices.push_back(PlaybackEntityChoice{entity.id, entity.displayName});
    }
    return choices;
}

}  // namespace

// Lays out the whole sidebar top to bottom, so the order of the statements is the order on screen.
// menuExtra is handed on to drawMenu, while panelExtra runs here between the recording section and
// the plug-ins. Sections of absent services are skipped by testing the service first.
void GuiManager::Impl::drawSidebar(const std::function<void()>& panelExtra, const std::function<void()>& menuExtra) {
    Engine& e = *engine;
    const WidgetServices& services = e.widgetServices();
    // ImGuiCond_Always sets position and size again each time this runs, so the window follows a
    // change of display height or sidebar width. Both calls apply to the next Begin and must come
    // before it.
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(gui_sidebar_width(), ImGui::GetIO().DisplaySize.y), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(kSidebarWindowName, nullptr, flags)) {
        drawMenu(menuExtra);

        // The active scene's entity tree and the selected entity's properties, then the scene list.
        SceneManager& scenes = e.sceneManager();
        // Runs before the tree and the properties, so whatever it changes shows in both within the
        // same frame.
        clear_selections_on_escape(e);
        Scene* scene = scenes ? scenes.getActiveScene() : nullptr;
        if (scene != nullptr && scene->isValid()) {
            draw_entity_tree(e, *scene);
            // AnyWindow makes every GUI window count as inside, not just the sidebar.
            // AllowWhenBlockedByActiveItem keeps that so while a widget is held; without it,
            // dragging a slider would make the pointer count as outside.
            const bool pointerOutsideGui = !ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow |
                                                                   ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
            draw_selected_entity_properties(*scene, false, pointerOutsideGui);
        } else {
            ImGui::TextColored(im_color(color_grey()), "No scene selected");
        }
        for (int i = 0; i < 5; ++i) ImGui::Spacing();
        draw_scene_list(e, true);

        const std::string rawTitle = raw_recording_title(e);
        // The detached flag is a member passed by address, so its state lasts from frame to frame.
        // MirnEndCollapsingHeader is called only in the branch where the header returned true,
        // here and in the sections below.
        if (MirnCollapsingHeader(rawTitle.c_str(), &rawRecordingDetached,
                                 "recording.md#recording", &services)) {
            PlaybackControls& playback = e.playbackControls();
            // Loaded playback takes the place of the recorder's controls. If neither service is
            // there, the header opens with nothing in it.
            if (playback && playback.hasPlayback()) {
                playback.drawGui(e, playback_entity_choices(e));
            } else if (e.recordingManager()) {
                e.recordingManager().drawGui();
            }
            MirnEndCollapsingHeader();
        }
        // Calling an empty std::function throws, so a caller that has nothing to add can pass an
        // empty one.
        if (panelExtra) panelExtra();
        draw_plugins_panel(e, plugins, true);
        if (e.pluginManager()) e.pluginManager().drawGlobalInstancesGui();

        TensorRt::drawGui(e.tensorRt(), e, e.projectSettings().inference_settings.neural_network_settings);

        // The service is tested before the header in the same condition, so without statistics not
        // even the header is drawn.
        if (e.statistics() && MirnCollapsingHeader(kStatisticsHeaderLabel, &statisticsDetached,
                                                   "interface.md#statistics", &services)) {
            e.statistics().drawGui(e);
            MirnEndCollapsingHeader();
        }

        // The headset's section, when one was selected at start (its settings are read live).
        if (hmdSelectionAtStart != static_cast<int32_t>(Config::HmdSelection::none) &&
            MirnCollapsingHeader(kHmdHeaderLabel, &hmdDetached, "scenes.md#head-mounted-displays", &services)) {
            // A reference to the live settings: the checkboxes below write straight into them,
            // with no separate step to apply a change.
            Config::MirnSettingsWindow& ws = e.settings().window;
            // The section depends on the selection made at start, not on the camera, so it can be
            // open without a camera object. The checkboxes stay usable in that case.
            if (hmdCamera != nullptr) {
                hmdCamera->drawGui();
            } else {
                ImGui::TextUnformatted("No headset");
            }
            // The ##hmd suffix is not displayed; it keeps these ids apart from widgets of the same
            // window that carry the same visible label.
            checkbox("Draw To Screen##hmd", &ws.hmd_draw_to_screen);
            checkbox("Draw Background##hmd", &ws.hmd_draw_background);
            checkbox("Fixed Position##hmd", &ws.hmd_fixed_position);
            checkbox("Use Eye Separation##hmd", &ws.oculus_use_eye_separation);
            checkbox("Desktop Camera Follows HMD##hmd", &ws.fps_camera_follow_hmd);
            MirnEndCollapsingHeader();
        }
        if (MirnCollapsingHeader(kProjectSettingsHeaderLabel, &projectSettingsDetached,
                                 "interface.md#project-settings", &services)) {
            draw_project_settings_panel(e, desktopCamera);
            MirnEndCollapsingHeader();
        }
        // This panel draws its own header, unlike the sections above, and edits the project's
        // settings in place.
        if (e.comChannelManager()) draw_com_channel_panel(e.comChannelManager(), e.projectSettings().com_manager, services);

        drawApplicationSettings();

        // The label is built from the current binding each time, so a rebound chord shows on the
        // button without further work.
        std::string hide = "Hide GUI (" + shortcut_to_text(e.settings().shortcut_settings.toggle_hide_gui) + ")";
        // Cuts the label to 255 bytes: one of 300 bytes loses its last 45, closing bracket
        // included.
        if (hide.size() > 255) hide.resize(255);
        if (ImGui::Button(hide.c_str())) hidden = !hidden;  // visible here, so not locked

        // The window always scrolls a little beyond its content.
        if (ImGui::GetContentRegionAvail().y < gui_scaled(50)) {
            // The remaining height goes negative once the content is taller than the window, and
            // that passes the test too. With 20 left and a threshold of 50, the invisible item
            // reaches 30 past the edge, which lets the last widgets be scrolled up from the
            // bottom.
            ImGui::InvisibleButton("Fill", ImVec2(1, gui_scaled(50)));
        }
    }
    // Dear ImGui wants End after every Begin, even one that returned false, so this stays outside
    // the if.
    ImGui::End();
}

}  // namespace Mirn
