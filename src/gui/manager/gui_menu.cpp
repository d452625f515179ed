// The main menu bar at the top of the sidebar and the project's file dialogs: the project
// shortcuts, the File, Edit, Window and Help menus, and what a chosen file does.

#include <imgui.h>

#include <string>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/help_window.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_entity_editor.h"
#include "gui/manager/gui_manager_impl.h"
#include "gui/manager/gui_recent_menu.h"
#include "gui/widget_services.h"
#include "renderer/dome_renderer.h"
#include "services/undo_history.h"
#include "utils/log.h"
#include "utils/path.h"
#include "gui/gui_scale.h"
#include "math/color.h"
#include "utils/window_utils.h"
#include "window/window.h"
#include "window/window_settings.h"

namespace Mirn {

namespace {

constexpr const char* kProjectFilter = "tproj";

// A dialog still showing is raised again instead of being replaced by a second one.
bool raise_if_open(GuiOpenFile& slot) {
    if (slot && slot.draw() == kFileDialogOpen) {
        slot.reopen();
        return true;
    }
    return false;
}

int32_t poll(GuiOpenFile& slot) { return slot ? slot.draw() : kFileDialogClosed; }

// The manual is the documentation folder beside the program (in a build, a link to the source
// tree's docs/), shown from its contents page in the station's own help window: the desktop's
// opener opens folders, never a page, and as root or without a desktop nothing at all. No
// changelog ships with the program. What the program does not have, the item says itself,
// greyed, instead of a warning in a log nobody reads at that moment.
void draw_help_documents(const WidgetServices& services) {
    MirnInactiveMenuItem("  Changelog... (none in this build)");
    const std::string docs = services.docsDirectory ? services.docsDirectory() : std::string();
    if (directory_exists(docs)) {
        if (ImGui::MenuItem("  Manual...")) show_help_page(services, "README.md");
        tooltip_if_last_item_hovered("%sREADME.md", docs.c_str());
    } else {
        MirnInactiveMenuItem("  Manual... (not in this build)");
        tooltip_if_last_item_hovered("No documentation folder %s", docs.c_str());
    }
}

}  // namespace

// The project dialogs start in the open project's folder (absolute and ending in '/', so that
// the desktop's dialog lists it rather than picking a file there, and a name typed in it goes
// there); without a project file where dialogs start.
std::string GuiManager::Impl::projectDialogFolder() const {
    const std::string& projectPath = engine->projectPath();
    return projectPath.empty() ? std::string() : path_directory(path_resolve(projectPath, current_directory()));
}

void GuiManager::Impl::openProject() {
    if (raise_if_open(openProjectDialog)) return;
    openProjectDialog = GuiOpenFile::createOpen(engine->widgetServices(), "tproj,tscene,tolage", "Open project file",
                                                projectDialogFolder());
}

void GuiManager::Impl::saveProject() {
    if (engine->projectPath().empty()) {
        saveProjectAs();
        return;
    }
    if (!project.save) return;
    // Another program's edit or another station's save since this one read the file would be
    // lost without a word: the operator is asked first (where an interface can ask). The engine
    // looks and writes in one step, so a save that another station makes meanwhile is found too.
    if (dialogsRun && project.saveUnlessChanged) {
        const ProjectSaveResult result = project.saveUnlessChanged();
        if (result == ProjectSaveResult::changedOnDisk) {
            askBeforeOverwrite(OverwriteKind::changedOnDisk, engine->projectPath());
        } else {
            afterSave(result == ProjectSaveResult::saved);
        }
        return;
    }
    if (dialogsRun && project.changedOnDisk && project.changedOnDisk()) {
        askBeforeOverwrite(OverwriteKind::changedOnDisk, engine->projectPath());
        return;
    }
    afterSave(project.save(engine->projectPath()));
}

void GuiManager::Impl::askBeforeOverwrite(OverwriteKind kind, const std::string& path) {
    if (overwritePending || overwriteRequested) return;
    overwriteRequested = true;
    overwriteKind = kind;
    overwritePath = path;
    if (kind == OverwriteKind::changedOnDisk) {
        MIRN_LOG_WARN("The project file %s changed on disk since it was read or saved here: asking before "
                      "writing over it",
                      path.c_str());
    } else {
        MIRN_LOG_WARN("The project file %s already exists: asking before replacing it", path.c_str());
    }
}

void GuiManager::Impl::saveChosen(const std::string& path) {
    const std::string target = engine->projectSaveTarget(path);
    // The open project's own file is a save like Ctrl+S (asked about when it changed on disk).
    if (engine->isOpenProjectFile(target)) {
        saveProject();
        return;
    }
    if (file_exists(target)) {
        askBeforeOverwrite(OverwriteKind::saveAsReplaces, target);
        return;
    }
    afterSave(project.save(target));
}

void GuiManager::Impl::convertChosen(const std::string& path) {
    const std::string target = engine->liveProjectTarget(path);
    // The recording's own project is refused by the conversion itself, without a question.
    if (!engine->isOpenProjectFile(target) && file_exists(target)) {
        askBeforeOverwrite(OverwriteKind::conversionReplaces, target);
        return;
    }
    project.convertRecordingToLive(target);
}

void GuiManager::Impl::saveProjectAs() {
    if (raise_if_open(saveProjectDialog)) return;
    saveProjectDialog =
        GuiOpenFile::createSave(engine->widgetServices(), kProjectFilter, "Save project file", projectDialogFolder());
}

void GuiManager::Impl::convertRecording() {
    if (raise_if_open(convertRecordingDialog)) return;
    // The recording's project lies in the recording's folder: the live project goes beside it.
    convertRecordingDialog = GuiOpenFile::createSave(engine->widgetServices(), kProjectFilter, "Converted project file",
                                                     projectDialogFolder());
}

void GuiManager::Impl::afterSave(bool saved) {
    const bool waiting = quitState == QuitState::afterSave || closePending || openPending;
    if (saved) {
        if (quitState == QuitState::afterSave) quitState = QuitState::quitNow;
        if (closePending) closeConfirmed = true;
        if (openPending) openConfirmed = true;
    } else {
        if (quitState == QuitState::afterSave) quitState = QuitState::running;
        if (waiting) {
            MIRN_LOG_WARN("The project could not be saved: it stays open with its changes, and the question "
                          "waits for another answer");
        }
    }
    closeAwaitingSave = false;
    openAwaitingSave = false;
}

void GuiManager::Impl::drawMenu(const std::function<void()>& extra) {
    Engine& e = *engine;
    // The dome output's calibration, once the dome output has been drawn.
    const auto domeCalibration = [this]() { return domeRenderer != nullptr ? domeRenderer->calibration() : nullptr; };
    // 1. The project shortcuts (the sidebar is drawn only while the GUI is visible).
    if (window.valid()) {
        if (window.isKeyPressed('O', kModifierHeld, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld)) {
            openProject();
        }
        if (window.isKeyPressed('S', kModifierHeld, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld)) {
            saveProject();
        }
        if (window.isKeyPressed('S', kModifierHeld, kModifierHeld, kModifierNotHeld, kModifierNotHeld)) {
            saveProjectAs();
        }
        if (window.isShortcutPressed(e.settings().shortcut_settings.close_project) &&
            !e.sceneEventRaised(kSceneEventInhibitSceneChange)) {
            closeRequested = true;
        }
    }
    // 2. Poll the dialogs (this draws the open ones).
    const int32_t openStatus = poll(openProjectDialog);
    const int32_t saveStatus = poll(saveProjectDialog);
    const int32_t convertStatus = poll(convertRecordingDialog);
    const bool projectDialogOpen =
        openStatus == kFileDialogOpen || saveStatus == kFileDialogOpen || convertStatus == kFileDialogOpen;
    importExport.poll(e, project, domeCalibration());

    ImGui::PushStyleColor(ImGuiCol_Border, im_color(color_darker_grey()));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, im_color(color_darker_grey()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(gui_scaled(8), gui_scaled(4)));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gui_scaled(6), gui_scaled(3)));
    if (ImGui::BeginMenuBar()) {
        if (ImGui::BeginMenu("File")) {
            if (projectDialogOpen) {
                MirnInactiveMenuItem("Open...", "Ctrl+O");
            } else if (ImGui::MenuItem("Open...", "Ctrl+O")) {
                openProject();
            }
            auto& recent = e.settings().recently_opened_projects;
            if (recent.empty()) {
                MirnInactiveMenuItem("Recent");
            } else if (ImGui::BeginMenu("Recent")) {
                draw_recent_entries(recent, recentMenu,
                                    [this](const std::string& path) { requestOpen(path, "the editing interface"); });
                ImGui::EndMenu();
            }
            ImGui::Separator();
            if (projectDialogOpen) {
                MirnInactiveMenuItem("Save", "Ctrl+S");
                MirnInactiveMenuItem("Save As...", "Ctrl+Shift+S");
            } else {
                if (ImGui::MenuItem("Save", "Ctrl+S")) saveProject();
                if (ImGui::MenuItem("Save As...", "Ctrl+Shift+S")) saveProjectAs();
            }
            if (e.projectSettings().is_recorded) {
                if (projectDialogOpen) {
                    MirnInactiveMenuItem(kConvertRecordingToLiveMenuText);
                } else if (ImGui::MenuItem(kConvertRecordingToLiveMenuText)) {
                    convertRecording();
                }
            }
            ImGui::Separator();
            if (ImGui::MenuItem("Copy Project to Clipboard")) {
                std::string text;
                if (e.projectSettings().saveToMemory(&text, e.settings().create_full_project_files) && window.valid()) {
                    window.setClipboardText(text.c_str());
                }
            }
            ImGui::Separator();
            const std::string closeKeys = shortcut_to_text(e.settings().shortcut_settings.close_project);
            if (ImGui::MenuItem("Close", closeKeys.c_str())) closeRequested = true;
            ImGui::Separator();
            importExport.drawImportMenu(e, domeCalibration());
            importExport.drawExportMenu(e, domeCalibration());
            ImGui::Separator();
            if (ImGui::MenuItem("Exit", "Alt+F4")) quitRequested = true;
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Edit")) {
            UndoHistory& undo = e.undoHistory();
            if (undo && undo.canUndo()) {
                if (ImGui::MenuItem("Undo", "Ctrl+Z")) e.raiseSceneEvent(kSceneEventUndo);
            } else {
                MirnInactiveMenuItem("Undo", "Ctrl+Z");
            }
            if (undo && undo.canRedo()) {
                if (ImGui::MenuItem("Redo", "Ctrl+Shift+Z")) e.raiseSceneEvent(kSceneEventRedo);
            } else {
                MirnInactiveMenuItem("Redo", "Ctrl+Shift+Z");
            }
            draw_entity_edit_menu_items(e);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Window")) {
            WindowSettings& ws = e.settings().window;
            // Material Icons: U+E5D0 enter full screen, U+E5D1 leave it.
            const char* label = ws.window_mode == Config::WindowMode::windowed ? "\xee\x97\x90 Fullscreen"
                                                                               : "\xee\x97\x91 Fullscreen";
            const std::string fullscreenKeys = shortcut_to_text(e.settings().shortcut_settings.toggle_fullscreen);
            if (ImGui::MenuItem(label, fullscreenKeys.c_str()) && window.valid()) {
                window.toggleFullscreen(ws, &savedWindowMode);
            }
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Help")) {
            draw_help_documents(e.widgetServices());
            ImGui::Separator();
            if (ImGui::MenuItem("  System Information")) showSystemInformation = true;
            if (ImGui::MenuItem("  About")) showAbout = true;
            ImGui::EndMenu();
        }
        if (project.hasUnsavedChanges && project.hasUnsavedChanges()) ImGui::TextColored(im_color(color_white()), "*");
        if (extra) extra();
        ImGui::EndMenuBar();
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);

    // 8. What the dialogs chose.
    handleDialogResults(openStatus, saveStatus, convertStatus);
}

void GuiManager::Impl::handleDialogResults(int32_t openStatus, int32_t saveStatus, int32_t convertStatus) {
    if (openStatus == kFileDialogChosen) requestOpen(openProjectDialog.getResult().path, "the editing interface");
    if (saveStatus == kFileDialogChosen && project.save) {
        saveChosen(saveProjectDialog.getResult().path);
    } else if (saveStatus == kFileDialogCancelled && quitState == QuitState::afterSave) {
        quitState = QuitState::running;  // the pending quit is dropped (its question closed)
        confirmationActive = false;
    }
    if (saveStatus == kFileDialogCancelled && closeAwaitingSave) {  // so is a close waiting for this save
        closePending = false;
        closeAwaitingSave = false;
    }
    if (saveStatus == kFileDialogCancelled && openAwaitingSave) cancelOpen();  // and an open
    if (convertStatus == kFileDialogChosen && project.convertRecordingToLive) {
        convertChosen(convertRecordingDialog.getResult().path);
    }
}

void GuiManager::Impl::pollDialogs() {
    const int32_t openStatus = poll(openProjectDialog);
    const int32_t saveStatus = poll(saveProjectDialog);
    const int32_t convertStatus = poll(convertRecordingDialog);
    handleDialogResults(openStatus, saveStatus, convertStatus);
}

}  // namespace Mirn
