// The File menu's Import and Export submenus: scenes, camera rigs of stitched videos and templates.

#include "gui/manager/gui_import_export.h"

#include <imgui.h>

#include <string>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/panorama_video_api.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/imgui_user.h"
#include "gui/widget_services.h"
#include "processing/dome_calibration.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// What start needs to open a slot's dialog: `save` picks a save dialog over an open one, and
// `filter` lists extensions without dots, separated by commas.
struct SlotInfo {
    bool save;
    const char* title;
    const char* filter;
};

// In the order of the slots.
constexpr SlotInfo kSlots[] = {
    {false, "Import scene", "tscene,tolage"}, {true, "Export scene", "tscene"},
    {false, "Import camera", "camera"},       {true, "Export camera", "camera"},
    {false, "Import template", "ttemplate"},  {true, "Export template", "ttemplate"},
    {false, "Import dome calibration", "bin"}, {true, "Export dome calibration", "bin"},
};

// Where the dialogs start: the project's folder, else the last dialog folder, else home.
std::string dialog_folder(Engine& engine) {
    std::string folder = engine.projectDirectory();
    if (folder.empty()) folder = engine.settings().last_file_path;
    if (folder.empty()) folder = home_dir();
    return folder;
}

// "show" becomes "show.tscene" and "show.tscene" stays as it is, but another ending is kept:
// "show.bak" becomes "show.bak.tscene".
std::string with_extension(const std::string& path, const char* extension) {
    return ends_with(path.c_str(), extension) ? path : path + extension;
}

// Folds three cases into null, so that callers need one test: no scene manager, no active scene,
// or a scene that is not valid.
Scene* active_scene(Engine& engine) {
    SceneManager& scenes = engine.sceneManager();
    Scene* scene = scenes ? scenes.getActiveScene() : nullptr;
    return scene != nullptr && scene->isValid() ? scene : nullptr;
}

// The active scene's record, written as a scene file.
void export_scene(Engine& engine, const std::string& chosen) {
    // Looked up again when the file is chosen, because the dialog stays open over many frames and
    // the scene may have changed since the menu was used.
    Scene* scene = active_scene(engine);
    if (scene == nullptr) return;
    // What gets written is the project settings' record, matched by uuid, not the live scene
    // object. Without a matching record no file is written.
    for (const Config::SceneSettings& record : engine.projectSettings().scene_manager.scenes) {
        if (record.uuid != scene->getUuid()) continue;
        record.root_entity.save(with_extension(chosen, ".tscene").c_str(), engine.settings().create_full_project_files);
        return;
    }
}

// Points into the video's own settings, so writing through it changes the video. It does not check
// the type: pass a video from selected_stitched_video, which ensures that panorama_video_config is
// the member in use.
Config::CameraRigSettings* rig_of(PanoramaVideoApi* video) {
    Config::PanoramaVideoSettings* pv = video != nullptr ? video->getPanoramaVideoSettings() : nullptr;
    return pv != nullptr ? &pv->typeData.panorama_video_config.camera_rig : nullptr;
}

void import_camera(Engine& engine, const std::string& path) {
    Option<Config::CameraRigSettings> loaded = Config::CameraRigSettings::New::load(path.c_str());
    if (!loaded) return;  // the loader said why
    // The target is the video selected now, not the one selected when the dialog opened. If none
    // is selected any more, the loaded rig is dropped.
    PanoramaVideoApi* video = selected_stitched_video(engine);
    if (Config::CameraRigSettings* rig = rig_of(video)) {
        *rig = std::move(loaded.value);
        // Comes after the assignment, so that the renderer is recreated with the imported rig
        // already in place.
        video->recreateVideoRenderer(NewViewLayout::keepPlace);
        video->attachFrameCacheManagers();
    }
}

void export_camera(Engine& engine, const std::string& chosen) {
    if (Config::CameraRigSettings* rig = rig_of(selected_stitched_video(engine))) {
        rig->save(with_extension(chosen, ".camera").c_str(), true);
    }
}

// A menu item that starts a dialog, greyed (with the reason as tooltip) when it cannot.
bool item(const char* label, bool enabled, const char* whyNot = nullptr) {
    // A greyed item returns false, so the callers' `if (item(...)) start(...)` cannot open a
    // dialog from it.
    if (enabled) return ImGui::MenuItem(label);
    MirnInactiveMenuItem(label);
    if (whyNot != nullptr) tooltip_if_last_item_hovered("%s", whyNot);
    return false;
}

}  // namespace

PanoramaVideoApi* selected_stitched_video(Engine& engine) {
    Scene* scene = active_scene(engine);
    Entity* selected = scene != nullptr ? scene->getSelectedEntity() : nullptr;
    // Gives null both for no selection and for an entity that does not implement the interface, so
    // one test covers the two.
    auto* video = dynamic_cast<PanoramaVideoApi*>(selected);
    Config::PanoramaVideoSettings* pv = video != nullptr ? video->getPanoramaVideoSettings() : nullptr;
    return pv != nullptr && pv->type == Config::PanoramaVideoType::panorama_video_config ? video : nullptr;
}

// Replaces whatever dialog the slot held; the menus prevent that by greying an item while its
// dialog is open. The slot's value indexes kSlots, so the table and the enumeration must keep the
// same order.
void ImportExportDialogs::start(Engine& engine, Slot slot) {
    const SlotInfo& info = kSlots[slot];
    const std::string folder = dialog_folder(engine);
    const WidgetServices& services = engine.widgetServices();
    dialogs_[slot] = info.save ? GuiOpenFile::createSave(services, info.filter, info.title, folder)
                               : GuiOpenFile::createOpen(services, info.filter, info.title, folder);
}

// Draws the open dialogs, so it has to run every frame, also while the menus are closed. Each slot
// has its own dialog and status, so several can be open at once; a slot acts only in a frame where
// its dialog reports a chosen file.
void ImportExportDialogs::poll(Engine& engine, const GuiProjectActions& project, DomeCalibration* dome) {
    for (int32_t i = 0; i < count; ++i) {
        status_[i] = dialogs_[i] ? dialogs_[i].draw() : kFileDialogClosed;
        if (status_[i] != kFileDialogChosen) continue;
        const std::string path = dialogs_[i].getResult().path;
        switch (static_cast<Slot>(i)) {
            case importScene:
                // The project actions may be unset; the chosen path is then ignored.
                if (project.importScene) project.importScene(path);
                break;
            case exportScene: export_scene(engine, path); break;
            case importCamera: import_camera(engine, path); break;
            case exportCamera: export_camera(engine, path); break;
            case importTemplate:
                if (project.importTemplate) project.importTemplate(path);
                break;
            case exportTemplate:
                if (project.exportTemplate) project.exportTemplate(path);
                break;
            case importDomeCalibration:
                // Tested again although the menu item needed a dome output: it may have gone while
                // the dialog was open.
                if (dome != nullptr) dome->requestImport(path);
                break;
            case exportDomeCalibration:
                if (dome != nullptr) dome->requestExport(with_extension(path, ".bin"));
                break;
            // Not reached, as the loop ends before count; it completes the switch over the
            // enumeration.
            case count: break;
        }
    }
}

void ImportExportDialogs::drawImportMenu(Engine& engine, DomeCalibration* dome) {
    // ImGui wants EndMenu only after a BeginMenu that returned true, hence the return without it.
    if (!ImGui::BeginMenu("Import")) return;
    if (item("  Scene", !isOpen(importScene))) start(engine, importScene);
    const bool stitched = selected_stitched_video(engine) != nullptr;
    // Two conditions grey the item, but only the missing video gets a tooltip: with a stitched
    // video selected and the dialog already open, the reason is null and none shows.
    if (item("  Camera", !isOpen(importCamera) && stitched,
             stitched ? nullptr : "You can only import a camera if you have a stitched video selected")) {
        start(engine, importCamera);
    }
    if (item("  Template", !isOpen(importTemplate))) start(engine, importTemplate);
    if (item("  Dome Calibration", !isOpen(importDomeCalibration) && dome != nullptr,
             dome != nullptr ? nullptr : "Dome calibrations can only be imported while there is a dome output")) {
        start(engine, importDomeCalibration);
    }
    ImGui::EndMenu();
}

void ImportExportDialogs::drawExportMenu(Engine& engine, DomeCalibration* dome) {
    if (!ImGui::BeginMenu("Export")) return;
    const bool hasScene = active_scene(engine) != nullptr;
    if (item("  Scene", !isOpen(exportScene) && hasScene,
             hasScene ? nullptr : "You must select a scene to export a tscene file")) {
        start(engine, exportScene);
    }
    const bool stitched = selected_stitched_video(engine) != nullptr;
    if (item("  Camera", !isOpen(exportCamera) && stitched,
             stitched ? nullptr : "Camera can only be exported when a stitched video is selected")) {
        start(engine, exportCamera);
    }
    if (item("  Template", !isOpen(exportTemplate))) start(engine, exportTemplate);
    // The null test comes first, so the state is read only when there is a dome. Export needs a
    // finished calibration, whereas import needs just the dome output.
    const bool calibrated = dome != nullptr && dome->state() == DomeCalibration::State::Calibrated;
    if (item("  Dome Calibration", !isOpen(exportDomeCalibration) && calibrated,
             calibrated ? nullptr : "Dome calibrations can only be exported if there is a calibrated dome output")) {
        start(engine, exportDomeCalibration);
    }
    ImGui::EndMenu();
}

}  // namespace Mirn
