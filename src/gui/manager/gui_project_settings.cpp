/*
 * Draws widgets bound directly to the fields of the engine's project settings, so an edit takes
 * effect without an apply step. Enum fields and the startup scene go through combo helpers that
 * translate between a list index and the stored value. Some rows depend on the choice made just
 * above them in the same frame, and some on whether the application is the streamer. Force
 * feedback is the exception to plain editing: switching it also replaces the engine's object.
 */
#include "gui/manager/gui_project_settings.h"

#include <imgui.h>

#include <string>
#include <vector>

#include "camera/camera.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "generated_settings/project_settings.h"
#include "gui/imgui_user.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/force_feedback.h"
#include "services/input_sync.h"
#include "utils/checked_cast.h"

namespace Mirn {

namespace {

// Converts the enum to an index and back by cast, so the items must stand in the order of
// enumerator values 0 to count - 1. Choosing the second item stores the enumerator whose value is
// 1. The value is left alone, and false returned, when nothing was chosen or the index is out of
// range.
template <typename E>
bool combo_enum(const char* label, E* value, const char* const* items, int count) {
    int index = static_cast<int>(*value);
    if (!MirnComboCStrings(label, &index, items, count) || index < 0 || index >= count) return false;
    *value = static_cast<E>(index);
    return true;
}

// The scenes by name, then "Default (Last)", which stores the nil id.
void startup_scene_combo(Engine& engine, Uuid& startup) {
    SceneManager& scenes = engine.sceneManager();
    std::vector<std::string> names;
    std::vector<Uuid> ids;
    // A null scene is skipped for both lists, which keeps names[i] and ids[i] about the same
    // scene.
    if (scenes) {
        for (const auto& scene : scenes.getScenes()) {
            if (!scene) continue;
            names.push_back(scenes.getSceneName(scene->getIndex(), false));
            ids.push_back(scene->getUuid());
        }
    }
    names.emplace_back("Default (Last)");
    // Starts at the last entry, the default one. With two scenes there are three names and the
    // index starts at 2; a stored id equal to ids[0] moves it to 0. An id that matches no scene is
    // shown as the default but is not overwritten unless the user picks something.
    int index = MIRN_CAST(int, names.size()) - 1;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!startup.isNil() && ids[i] == startup) index = MIRN_CAST(int, i);
    }
    if (!MirnComboStrings("Startup Scene", &index, names) || index < 0) return;
    // The default entry has no partner in ids: with two scenes, index 2 is not below ids.size()
    // and gives the nil id.
    startup = static_cast<size_t>(index) < ids.size() ? ids[static_cast<size_t>(index)] : Uuid();
}

// Every remote streamer of the active scene's tree (depth first, parents first), numbered from 1.
void collect_remote_streamers(Entity* entity, std::vector<RemoteStreamer*>& out) {
    if (entity == nullptr) return;
    // The cast yields null for other entity types, yet their children are still visited, so a
    // streamer nested under a plain entity is found.
    if (auto* streamer = dynamic_cast<RemoteStreamer*>(entity)) out.push_back(streamer);
    for (const auto& child : entity->getChildren()) collect_remote_streamers(child.get(), out);
}

void draw_packed_videos(Engine& engine) {
    Scene* scene = engine.sceneManager() ? engine.sceneManager().getActiveScene() : nullptr;
    // The streamers are gathered again in each frame from the active scene, so no pointer to an
    // entity outlives the drawing.
    if (scene == nullptr || !scene->isValid()) return;
    std::vector<RemoteStreamer*> streamers;
    collect_remote_streamers(scene->getRootEntity(), streamers);
    for (size_t i = 0; i < streamers.size(); ++i) {
        std::string name = streamers[i]->getName();
        if (name.empty()) name = "Remote Streamer " + std::to_string(i + 1);
        // Names can repeat, so the position supplies the id. An unnamed streamer at position 0 is
        // shown as "Remote Streamer 1".
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::TreeNode(name.c_str())) {
            streamers[i]->drawPackedVideosGui();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

void auto_packing_settings(Engine& engine, Config::ProjectSettings& project) {
    if (!ImGui::TreeNode("Auto Video Packing Settings")) return;
    checkbox("Apply Auto Crop", &project.automatic_video_packing_apply_crop);
    tooltip_if_last_item_hovered(
        "Automatically crops parts of a video stream that are not visible.\nNot recommended for scenes where the view "
        "is dynamically moved (e.g. VR).");
    checkbox("Use Fixed Streamer Resolution", &project.automatic_video_packing_use_fixed_streamer_resolution);
    if (project.automatic_video_packing_use_fixed_streamer_resolution) {
        // Passing the address of x hands over two integers, which relies on the second component
        // lying directly behind it.
        MirnDragInt2("Fixed Streamer Resolution", &project.automatic_video_packing_fixed_streamer_resolution.x, 0.01f,
                     0, 0, "%d", ImGuiSliderFlags_AlwaysClamp);
    }
    draw_packed_videos(engine);
    ImGui::TreePop();
}

}  // namespace

void draw_project_settings_panel(Engine& engine, Camera* desktopCamera) {
    Config::ProjectSettings& project = engine.projectSettings();
    // True for every kind except the streamer, not for one particular kind.
    const bool player = engine.appKind() != ApplicationType::Streamer;

    const char* const backgrounds[] = {"Default", "Default, Only For Orbit Camera", "Color"};
    combo_enum("Background", &project.background_behaviour, backgrounds, 3);
    // The colour matters as soon as one of the cameras does not show the default background, so it
    // is hidden for show_for_both alone.
    if (project.background_behaviour != Config::CameraBackgroundBehaviour::show_for_both) {
        // The reference picks which live field is edited: the streamer has its own background
        // colour in the stream settings, and the project's colour is left untouched there.
        Vec3& colour = player ? project.background_color : project.stream_settings.background_color;
        MirnColorEdit3("Background Color", &colour.x);
    }
    checkbox("Fog", &project.use_fog);
    if (project.use_fog) {
        MirnColorEdit4("Fog Color", project.fog_color, ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf);
        MirnDragFloat("Fog Start", &project.fog_start, 0.001f, 0.0f, 0.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
        MirnDragFloat("Fog End", &project.fog_end, 0.001f, 0.0f, 0.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    }
    const char* const eyes[] = {"All", "Left", "Right"};
    combo_enum("Camera Eye", &project.camera_eye, eyes, 3);
    const char* const grids[] = {"Always", "Only For Orbit Camera", "Never"};
    combo_enum("Show Grid", &project.grid_behaviour, grids, 3);
    MirnDragFloat("Grid Height", &project.grid_y, 0.002f, 0.0f, 0.0f, "%.2f m", ImGuiSliderFlags_AlwaysClamp);
    if (checkbox("Force Feedback", &project.force_feedback.enabled)) {
        // Runs only in the frame the box changes, for switching off as well as on. It comes before
        // drawGui below, which then works on the new object.
        engine.forceFeedback() = ForceFeedback::create(project.force_feedback);
    }
    if (project.force_feedback.enabled) ForceFeedback::drawGui(engine.forceFeedback(), project.force_feedback);
    startup_scene_combo(engine, project.startup_scene);
    // The object is tested before use, since input sync may be absent.
    if (player && engine.inputSync()) engine.inputSync().drawGui();
    if (player) {
        checkbox("Auto Video Packing", &project.automatic_video_packing);
        tooltip_if_last_item_hovered(
            "Auto video packing analyzes the screen and checks which videos are present in the current scene and sends "
            "that data to Streamer.\nWill impact performance slightly.");
        if (project.automatic_video_packing) auto_packing_settings(engine, project);
    }
    // The part after "##" is hidden and gives this short caption an id of its own.
    if (desktopCamera != nullptr && ImGui::TreeNode("View##_camera_view_settings")) {
        desktopCamera->drawGui();
        ImGui::TreePop();
    }
}

}  // namespace Mirn
