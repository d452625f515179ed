#pragma once
// The GUI manager's state, shared by its frame (gui_manager.cpp), its menu bar and file dialogs
// (gui_menu.cpp) and its sidebar (gui_sidebar.cpp). Render thread only.

#include <functional>
#include <memory>

#include "gui/gui_context.h"
#include "gui/gui_open_file.h"
#include "gui/manager/gui_import_export.h"
#include "gui/manager/gui_manager.h"
#include "window/window_settings.h"

namespace Mirn {

// Where a quit stands: running, quit now, or quit once the pending save is done.
enum class QuitState : int32_t { running = 0, quitNow = 1, afterSave = 2 };

struct GuiManager::Impl {
    Impl(Window& w, GuiConsole& c) : window(w), console(c) {}

    Window& window;
    GuiConsole& console;
    Engine* engine = nullptr;  // set by initRenderThread
    std::unique_ptr<GuiContext> context;
    GuiProjectActions project;

    // The project's file dialogs (the menu's slots); empty or one dialog each.
    GuiOpenFile openProjectDialog;
    GuiOpenFile saveProjectDialog;
    GuiOpenFile convertRecordingDialog;
    // The File menu's Import and Export dialogs (scenes, camera rigs, templates).
    ImportExportDialogs importExport;

    bool hidden = false;
    bool hiddenLocked = false;
    bool quitRequested = false;
    QuitState quitState = QuitState::running;
    bool closeRequested = false;
    // The window mode at start, which the fullscreen toggle reads and updates.
    WindowMode savedWindowMode = WindowMode::windowed;

    // Per sidebar header: its contents shown in a window of their own.
    bool rawRecordingDetached = false;
    bool statisticsDetached = false;
    bool projectSettingsDetached = false;

    // The menu bar at the top of the sidebar window, with the project shortcuts and the dialogs.
    void drawMenu(const std::function<void()>& extra);
    // The sidebar window with the menu bar and the panels.
    void drawSidebar(const std::function<void()>& panelExtra, const std::function<void()>& menuExtra);
    // The quit step (the confirmation is not built: a request quits).
    void drawDialogs();

    // Start the dialog of their slot (or raise the one still showing).
    void openProject();
    void saveProject();
    void saveProjectAs();
    void convertRecording();
    // After a save: a quit waiting for it goes ahead.
    void afterSave();
};

}  // namespace Mirn
