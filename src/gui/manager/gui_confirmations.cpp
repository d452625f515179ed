// The GUI manager's modal popups: the quit confirmation "Really quit", the close confirmation
// "Really Close", the open confirmation "Really Open", the question before a save over a project
// file that changed on disk ("Project Changed on Disk"), "System Information" and "About".
// Quitting, closing a project and opening another over unsaved changes pass through here, so
// this file also decides when the program ends and when a project closes or is replaced.
// They run every frame whether the GUI is hidden or not; a showing quit or open confirmation
// keeps the interface drawn while it is hidden (confirmationActive): a plug-in may ask for
// another project while the operator's picture is clean.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/gl/global.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_manager_impl.h"
#include "math/color.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "entity/entity.h"
#include "utils/log.h"
#include "utils/path.h"
#include "utils/version.h"
#include "window/window.h"

namespace Mirn {

namespace {

constexpr const char* kQuitPopup = "Really quit";
constexpr const char* kClosePopup = "Really Close";
constexpr const char* kOpenPopup = "Really Open";
constexpr const char* kOverwritePopup = "Project Changed on Disk";
constexpr const char* kReplacePopup = "Replace Project File";
constexpr const char* kSystemInformationPopup = "System Information";
constexpr const char* kAboutPopup = "About";
constexpr int32_t kKeyEnter = 257;
// Material Icons "content copy".
constexpr const char* kCopyGlyph = "\xee\x85\x8d";

// Enter and Escape answer a confirmation only without a modifier held (Ctrl+Enter does nothing).
bool key_alone(Window& window, int32_t key) {
    return window.valid() &&
           window.isKeyPressed(key, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld);
}

void spacings(int count) {
    for (int i = 0; i < count; ++i) ImGui::Spacing();
}

// A label and its value on one row, the value at the widget set's value column, or one item
// spacing after a label that reaches into that column (so the two never run together).
void info_row(const char* label, const std::string& value) {
    ImGui::TextUnformatted(label);
    const float labelEnd = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SameLine(std::max(gui_scaled(140), std::ceil(labelEnd)));
    ImGui::TextUnformatted(value.c_str());
}

// Opens the popup when asked (clearing the request) and begins it; false while it is closed.
bool begin_info_popup(const char* name, bool& request) {
    if (request) {
        request = false;
        ImGui::OpenPopup(name);
    }
    return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// The closing line of an information popup: a button that copies its text (made only when
// clicked) to the clipboard, and "Ok". Ends the popup.
void copy_and_ok(Window& window, const char* id, const char* tooltip, const std::function<std::string()>& text) {
    const std::string label = std::string(kCopyGlyph) + id;
    if (MirnSquareButton(label.c_str()) && window.valid()) window.setClipboardText(text().c_str());
    tooltip_if_last_item_hovered("%s", tooltip);
    ImGui::SameLine();
    if (ImGui::Button("Ok")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// The answer to a "Save changes before ...?" question: none yet, save first, go on without
// saving, or cancel. Enter takes the first button and Escape the last.
enum class SaveAnswer { none, save, discard, cancel };
SaveAnswer ask_to_save(Window& window, const char* question, const char* detail, const char* saveLabel,
                       const char* discardLabel) {
    ImGui::TextUnformatted(question);
    if (detail != nullptr) ImGui::TextUnformatted(detail);
    spacings(2);
    SaveAnswer answer = SaveAnswer::none;
    if (ImGui::Button(saveLabel) || key_alone(window, kKeyEnter)) answer = SaveAnswer::save;
    ImGui::SameLine();
    if (ImGui::Button(discardLabel)) answer = SaveAnswer::discard;
    ImGui::SameLine();
    if (ImGui::Button("Cancel") || key_alone(window, kKeyEscape)) answer = SaveAnswer::cancel;
    return answer;
}

std::string size_text(Vec2i size) { return std::to_string(size.x) + "x" + std::to_string(size.y); }

}  // namespace

bool GuiManager::Impl::isEmptyProject() const {
    if (engine == nullptr || !engine->sceneManager()) return false;
    const auto& scenes = engine->sceneManager().getScenes();
    if (scenes.size() != 1) return false;
    const Entity* root = scenes.front()->getRootEntity();
    return root != nullptr && root->getChildren().empty();
}

void GuiManager::Impl::drawDialogs() {
    drawQuitConfirmation();
    drawCloseConfirmation();
    drawOpenConfirmation();
    drawOverwriteConfirmation();
    drawSystemInformation();
    drawAbout();
}

void GuiManager::Impl::drawQuitConfirmation() {
    const bool forceQuit = engine != nullptr && engine->settings().window.force_quit_on_exit;
    if (quitRequested) {
        quitRequested = false;
        if (forceQuit || engine == nullptr) {
            quitState = QuitState::quitNow;
            MIRN_LOG_INFO("Quit requested from the interface");
        } else {
            ImGui::OpenPopup(kQuitPopup);
            confirmationActive = true;
            quitUnsaved = project.hasUnsavedChanges && project.hasUnsavedChanges();
        }
    }
    if (!ImGui::BeginPopupModal(kQuitPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (overwritePending) {
        drawOverwriteQuestion();
        ImGui::EndPopup();
        return;
    }
    auto quitNow = [this] {
        quitState = QuitState::quitNow;
        MIRN_LOG_INFO("Quit requested from the interface");
    };
    auto cancel = [this] {
        ImGui::CloseCurrentPopup();
        confirmationActive = false;
    };
    if (isEmptyProject()) {
        // Nothing to lose: one frame of "Quitting ..." and the program ends.
        ImGui::TextColored(im_color(color_white()), "Quitting ...");
        if (emptyProjectLatch) {
            quitNow();
        } else {
            emptyProjectLatch = true;
        }
    } else if (!quitUnsaved) {
        ImGui::TextUnformatted("Are you sure you want to quit?");
        spacings(2);
        if (ImGui::Button("Quit") || key_alone(window, kKeyEnter)) quitNow();
        ImGui::SameLine();
        if (ImGui::Button("Cancel") || key_alone(window, kKeyEscape)) cancel();
    } else {
        switch (ask_to_save(window, "Save changes before quitting?", nullptr, "Save and quit", "Quit without saving")) {
            case SaveAnswer::save:
                quitState = QuitState::afterSave;
                saveProject();  // quits once the save is done; a cancelled save dialog keeps running
                break;
            case SaveAnswer::discard: quitNow(); break;
            case SaveAnswer::cancel: cancel(); break;
            case SaveAnswer::none: break;
        }
    }
    ImGui::EndPopup();
}

void GuiManager::Impl::drawCloseConfirmation() {
    if (closeRequested) {
        closeRequested = false;
        ImGui::OpenPopup(kClosePopup);
        closePending = true;
        closeUnsaved = project.hasUnsavedChanges && project.hasUnsavedChanges();
    }
    // A save dialog opened by "Save and close" takes the place of the question; the close it
    // confirms is carried out here all the same.
    const bool open = ImGui::BeginPopupModal(kClosePopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    if (open) drawCloseQuestion();
    if (closeConfirmed) {
        if (project.close) project.close();
        if (open) ImGui::CloseCurrentPopup();
        closePending = false;
        closeConfirmed = false;
    }
    if (open) ImGui::EndPopup();
}

void GuiManager::Impl::drawCloseQuestion() {
    if (overwritePending) {
        drawOverwriteQuestion();
        return;
    }
    const bool forceQuit = engine != nullptr && engine->settings().window.force_quit_on_exit;
    if (isEmptyProject() || forceQuit) {
        ImGui::TextColored(im_color(color_white()), "Closing ...");
        closeConfirmed = true;
    } else if (!closeUnsaved) {
        ImGui::TextUnformatted("Are you sure you want to close the project?");
        spacings(2);
        if (ImGui::Button("Close") || key_alone(window, kKeyEnter)) closeConfirmed = true;
        ImGui::SameLine();
        if (ImGui::Button("Cancel") || key_alone(window, kKeyEscape)) {
            ImGui::CloseCurrentPopup();
            closePending = false;
            confirmationActive = false;
        }
    } else {
        // A save that succeeds confirms the close (close pending); a cancelled save dialog drops it.
        switch (ask_to_save(window, "Save changes before closing?", nullptr, "Save and close", "Close without saving")) {
            case SaveAnswer::save:
                closeAwaitingSave = engine != nullptr && engine->projectPath().empty();  // the save dialog decides
                saveProject();
                break;
            case SaveAnswer::discard: closeConfirmed = true; break;
            case SaveAnswer::cancel:
                ImGui::CloseCurrentPopup();
                closePending = false;
                confirmationActive = false;
                break;
            case SaveAnswer::none: break;
        }
    }
}

void GuiManager::Impl::requestOpen(const std::string& path, const std::string& source) {
    if (!project.open) return;
    const bool forceQuit = engine != nullptr && engine->settings().window.force_quit_on_exit;
    const bool unsaved = project.hasUnsavedChanges && project.hasUnsavedChanges();
    if (!unsaved || forceQuit || !dialogsRun) {
        project.open(path, source);
        return;
    }
    // A newer request while the question shows replaces the one it asks about.
    openPendingPath = path;
    openPendingSource = source;
    openRequested = true;
}

void GuiManager::Impl::cancelOpen() {
    if (openPending) {
        MIRN_LOG_INFO("Did not open \"%s\" asked for by %s: the open project keeps its unsaved changes",
                      openPendingPath.c_str(), openPendingSource.c_str());
    }
    openPending = false;
    openConfirmed = false;
    openAwaitingSave = false;
    confirmationActive = false;
}

void GuiManager::Impl::drawOpenConfirmation() {
    if (openRequested) {
        openRequested = false;
        ImGui::OpenPopup(kOpenPopup);
        openPending = true;
        confirmationActive = true;
        MIRN_LOG_INFO("Asking before opening \"%s\" asked for by %s: the open project has unsaved changes",
                      openPendingPath.c_str(), openPendingSource.c_str());
    }
    // As with the close: a save dialog opened by "Save and open" takes the question's place, and
    // the open it confirms is carried out here.
    const bool open = ImGui::BeginPopupModal(kOpenPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    if (open) drawOpenQuestion();
    if (openConfirmed) {
        if (project.open) project.open(openPendingPath, openPendingSource);
        if (open) ImGui::CloseCurrentPopup();
        openPending = false;
        openConfirmed = false;
        confirmationActive = false;
    }
    if (open) ImGui::EndPopup();
}

void GuiManager::Impl::drawOpenQuestion() {
    if (overwritePending) {
        drawOverwriteQuestion();
        return;
    }
    // A save that succeeds confirms the open (open pending); a cancelled save dialog drops it.
    switch (ask_to_save(window, "Save changes before opening another project?", openPendingPath.c_str(),
                        "Save and open", "Open without saving")) {
        case SaveAnswer::save:
            openAwaitingSave = engine != nullptr && engine->projectPath().empty();  // the save dialog decides
            saveProject();
            break;
        case SaveAnswer::discard: openConfirmed = true; break;
        case SaveAnswer::cancel:
            ImGui::CloseCurrentPopup();
            cancelOpen();
            break;
        case SaveAnswer::none: break;
    }
}

void GuiManager::Impl::drawOverwriteConfirmation() {
    if (overwriteRequested) {
        overwriteRequested = false;
        overwritePending = true;
        // Asked by a "Save and ..." answer: shown in that question's place (a second modal at the
        // top level would close the first).
        const bool hosted = quitState == QuitState::afterSave || closePending || openPending;
        if (!hosted) {
            ImGui::OpenPopup(overwritePopupTitle());
            confirmationActive = true;
        }
    }
    if (!ImGui::BeginPopupModal(overwritePopupTitle(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (drawOverwriteQuestion()) {
        ImGui::CloseCurrentPopup();
        confirmationActive = false;
    }
    ImGui::EndPopup();
}

const char* GuiManager::Impl::overwritePopupTitle() const {
    return overwriteKind == OverwriteKind::changedOnDisk ? kOverwritePopup : kReplacePopup;
}

bool GuiManager::Impl::drawOverwriteQuestion() {
    const std::string& path = overwritePath;
    if (overwriteKind == OverwriteKind::changedOnDisk) {
        ImGui::TextUnformatted("The project file changed on disk since it was opened or saved here:");
        ImGui::TextUnformatted(path.c_str());
        ImGui::TextUnformatted("Saving replaces what another program or station wrote there.");
    } else {
        const std::string question = "A project named " + path_file_name(path) + " already exists. Replace it?";
        ImGui::TextUnformatted(question.c_str());
        ImGui::TextUnformatted(path.c_str());
    }
    spacings(2);
    const bool overwrite =
        ImGui::Button(overwriteKind == OverwriteKind::changedOnDisk ? "Overwrite" : "Replace") ||
        key_alone(window, kKeyEnter);
    ImGui::SameLine();
    const bool cancel = !overwrite && (ImGui::Button("Cancel") || key_alone(window, kKeyEscape));
    if (!overwrite && !cancel) return false;
    overwritePending = false;
    if (overwriteKind == OverwriteKind::saveAsReplaces) {
        if (overwrite) {
            MIRN_LOG_INFO("Replacing the project file %s with the open project, as the operator chose", path.c_str());
            afterSave(project.save && project.save(path));
        } else {
            MIRN_LOG_INFO("Did not replace the project file %s: it stays as it is", path.c_str());
            afterSave(false);
        }
    } else if (overwriteKind == OverwriteKind::conversionReplaces) {
        if (overwrite && project.convertRecordingToLive) {
            MIRN_LOG_INFO("Replacing the project file %s with the live project, as the operator chose", path.c_str());
            project.convertRecordingToLive(path);
        } else {
            MIRN_LOG_INFO("Did not replace the project file %s: it stays as it is", path.c_str());
        }
    } else if (overwrite && (engine == nullptr || engine->projectPath() != path)) {
        // Another project was opened meanwhile: the answer was about a file that is not its own.
        MIRN_LOG_INFO("Did not save over %s: another project is open now", path.c_str());
        afterSave(false);
    } else if (overwrite) {
        MIRN_LOG_INFO("Writing over the changed project file %s, as the operator chose", path.c_str());
        afterSave(project.save && project.save(path));
    } else {
        MIRN_LOG_INFO("Did not save over the changed project file %s: it stays as it is, and the project keeps its "
                      "unsaved changes",
                      path.c_str());
        afterSave(false);
    }
    return true;
}

void GuiManager::Impl::drawSystemInformation() {
    if (!begin_info_popup(kSystemInformationPopup, showSystemInformation)) return;
    const bool haveWindow = window.valid();
    const Vec2i windowSize = haveWindow ? window.framebufferSize() : Vec2i{};
    const Vec2i framebufferSize = haveWindow ? window.size() : Vec2i{};
    const int32_t monitors = haveWindow ? static_cast<int32_t>(window.connectedMonitors().size()) : 0;
    char scale[32];
    std::snprintf(scale, sizeof(scale), "%.2f", gui_scale());

    info_row("Graphics Vendor:", graphics_vendor);
    info_row("Graphics Renderer:", graphics_renderer);
    info_row("OpenGL Version:", graphics_version);
    ImGui::Spacing();
    info_row("Window Size:", size_text(windowSize));
    info_row("Framebuffer Size:", size_text(framebufferSize));
    info_row("UI Scale:", scale);
    info_row("Monitors:", std::to_string(monitors));
    spacings(2);
    copy_and_ok(window, "##copy_system_information", "Copy system information to clipboard", [&] {
        char fullScale[32];
        std::snprintf(fullScale, sizeof(fullScale), "%f", gui_scale());
        return std::string("Graphics Vendor: ") + graphics_vendor + "\nGraphics Renderer: " + graphics_renderer +
               "\nOpenGL Version: " + graphics_version + "\nWindow Size: " + size_text(windowSize) +
               "\nFramebuffer Size: " + size_text(framebufferSize) + "\nUI Scale: " + fullScale +
               "\nMonitors: " + std::to_string(monitors);
    });
}

void GuiManager::Impl::drawAbout() {
    if (!begin_info_popup(kAboutPopup, showAbout)) return;
    const std::string application = engine != nullptr ? engine->applicationName() : std::string();
    ImGui::TextColored(im_color(color_white()), "%s is made with love by Tivrek", application.c_str());
    ImGui::Spacing();
    const std::string built = kBuildTime;
    info_row("Version:", kVersion);
    info_row("Git Hash: ", kGitHash);
    info_row("Build time: ", built);
    spacings(2);
    copy_and_ok(window, "##copy_version_info", "Copy version info to clipboard", [&] {
        return "Application: " + application + "\nVersion: " + kVersion + "\nGit Hash: " + kGitHash +
               "\nBuild time: " + built;
    });
}

}  // namespace Mirn
