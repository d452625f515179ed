#pragma once
// The GUI manager's state, shared by its frame (gui_manager.cpp), its menu bar and file dialogs
// (gui_menu.cpp) and its sidebar (gui_sidebar.cpp). Render thread only.

#include <functional>
#include <memory>
#include <string>

#include "camera/camera_fps.h"
#include "generated_settings/mirn_settings.h"
#include "gui/gui_context.h"
#include "gui/gui_open_file.h"
#include "gui/manager/gui_icons.h"
#include "gui/manager/gui_import_export.h"
#include "gui/manager/gui_manager.h"
#include "gui/manager/gui_frame_rules.h"
#include "gui/manager/gui_plugins_panel.h"
#include "gui/manager/gui_recent_menu.h"
#include "window/window_settings.h"

namespace Mirn {

// Where a quit stands: running, quit now, or quit once the pending save is done.
enum class QuitState : int32_t { running = 0, quitNow = 1, afterSave = 2 };

struct GuiManager::Impl {
    Impl(Window& w, GuiConsole& c);

    Window& window;
    GuiConsole& console;
    Engine* engine = nullptr;  // set by initRenderThread
    Camera* desktopCamera = nullptr;
    DomeRenderer* domeRenderer = nullptr;
    CylindricalRenderer* cylindricalRenderer = nullptr;
    Camera* hmdCamera = nullptr;
    std::unique_ptr<GuiContext> context;
    // The atlas's main font (the text with the icons merged in); null without a GUI context.
    ImFont* mainFont = nullptr;
    // Whether the last GUI frame was drawn into the framebuffer (a second drawing of the frame,
    // for a screenshot, draws it again).
    bool lastFrameDrawn = false;
    // The cursor while the GUI is hidden: shown on movement, hidden after a rest.
    CursorAutoHide cursorAutoHide;
    // The toolbar icons, made with the context (they go before it).
    GuiIconTextures icons;
    // The GUI's own desktop camera, made at render-thread start for the engine (it goes before
    // the icons, after the file dialogs).
    std::unique_ptr<CameraFps> camera;
    GuiProjectActions project;

    // The project's file dialogs (the menu's slots); empty or one dialog each.
    GuiOpenFile openProjectDialog;
    GuiOpenFile saveProjectDialog;
    GuiOpenFile convertRecordingDialog;
    // The File menu's Import and Export dialogs (scenes, camera rigs, templates).
    ImportExportDialogs importExport;
    RecentMenuState recentMenu;  // File > Recent: which entries were reachable when it opened

    bool hidden = false;
    bool hiddenLocked = false;
    bool quitRequested = false;
    QuitState quitState = QuitState::running;
    bool closeRequested = false;
    // The confirmations (gui_confirmations.cpp): what they found when they opened and where the
    // close stands. confirmationActive keeps the interface drawn while it is hidden.
    bool confirmationActive = false;
    bool quitUnsaved = false;
    bool emptyProjectLatch = false;
    bool closePending = false;
    bool closeConfirmed = false;
    bool closeUnsaved = false;
    bool closeAwaitingSave = false;  // "Save and close" waits for the save dialog
    // An open over unsaved changes waits for its answer ("Really Open"): the project asked for
    // and who asked. Requested: the popup opens in the next dialog step.
    std::string openPendingPath;
    std::string openPendingSource;
    bool openRequested = false;
    bool openPending = false;
    bool openConfirmed = false;
    bool openAwaitingSave = false;  // "Save and open" waits for the save dialog
    // A save over a project file that changed on disk since this station read or wrote it waits
    // for the operator's answer: asked for (the question opens in the next dialog step), then
    // shown, in a popup of its own ("Project Changed on Disk") or in place of the quit, close or
    // open question whose "Save and ..." asked for the save.
    // The same question, worded for it, comes before a Save As or a Convert Recording to Live
    // onto a file that is there ("Replace Project File"): a click on a listed project in the
    // save dialog fills in its name.
    enum class OverwriteKind { changedOnDisk, saveAsReplaces, conversionReplaces };
    bool overwriteRequested = false;
    bool overwritePending = false;
    OverwriteKind overwriteKind = OverwriteKind::changedOnDisk;
    std::string overwritePath;  // the file the question is about
    // The dialog step has run at least once: an interface is there that can ask.
    bool dialogsRun = false;
    bool showAbout = false;
    bool showSystemInformation = false;
    // The values at start that the Application Settings panel compares with (a restart note).
    bool vsyncAtStart = false;
    bool msaaAtStart = false;
    int32_t hmdSelectionAtStart = 0;
    bool windowModeRestart = false;
    // The console window (gui_console_window.cpp): open in the last frame, sized once.
    bool consoleOpen = false;
    bool consoleFirstFrame = true;
    // The colour mode the style shows; the frame follows `gui_color_mode` when it changes (in
    // the panel or in a reloaded settings file).
    Config::GuiColorMode appliedColorMode = Config::GuiColorMode::mirn;
    // The window mode at start, which the fullscreen toggle reads and updates.
    WindowMode savedWindowMode = WindowMode::windowed;

    // Per sidebar header: its contents shown in a window of their own.
    bool rawRecordingDetached = false;
    bool statisticsDetached = false;
    bool projectSettingsDetached = false;
    bool hmdDetached = false;
    bool applicationSettingsDetached = false;
    PluginsPanelState plugins;

    // The menu bar at the top of the sidebar window, with the project shortcuts and the dialogs.
    void drawMenu(const std::function<void()>& extra);
    // What the project dialogs chose (their statuses of this frame).
    void handleDialogResults(int32_t openStatus, int32_t saveStatus, int32_t convertStatus);
    // The dialogs alone while the sidebar is hidden: open ones keep working, results are handled.
    void pollDialogs();
    // The sidebar window with the menu bar and the panels.
    void drawSidebar(const std::function<void()>& panelExtra, const std::function<void()>& menuExtra);
    // The modal popups: the quit and close confirmations, System Information and About. They
    // run whether the GUI is hidden or not.
    void drawDialogs();
    void drawQuitConfirmation();
    void drawCloseConfirmation();
    void drawCloseQuestion();
    void drawOpenConfirmation();
    void drawOpenQuestion();
    // The waiting open is dropped: the open project stays as it is, unsaved changes and all.
    void cancelOpen();
    void drawOverwriteConfirmation();
    const char* overwritePopupTitle() const;
    // The changed-on-disk question and its answer: "Overwrite" saves, "Cancel" keeps the file
    // and the unsaved changes (a quit, close or open waiting for the save asks again). True once
    // answered.
    bool drawOverwriteQuestion();
    // Asks the overwrite question of `kind` about `path` (nothing while one is asked already).
    void askBeforeOverwrite(OverwriteKind kind, const std::string& path);
    // What the save and conversion dialogs chose: written at once where nothing is there,
    // asked about where a file is.
    void saveChosen(const std::string& path);
    void convertChosen(const std::string& path);
    void drawSystemInformation();
    void drawAbout();
    // One project scene whose root has no children: quitting or closing it asks nothing.
    bool isEmptyProject() const;
    // The Application Settings header of the sidebar and its contents.
    void drawApplicationSettings();
    // The console window right of the sidebar, the message strip over it and the toolbars.
    void drawConsoleWindow();
    void drawMessageStrip();
    void drawToolbars();
    // Cursor auto-hide (only while hidden, unless `window.always_show_mouse`), then the cursor
    // position the next frame measures movement from.
    void cursorStep();
    // Queues showing or hiding the cursor to the main thread (nothing for a headless window).
    void queueCursor(bool show);
    // A remote configurator client drives the interface: it is built but not drawn here.
    bool remoteDriven() const;
    // One toolbar image button at (sc(6) + x, sc(8)) showing the icon; true when clicked.
    bool iconButton(GuiIcon icon, float x);

    // Every open of another project comes here: at once when nothing would be lost (or no
    // interface could ask, or "No Prompt on Exit" is on), else after the open question.
    void requestOpen(const std::string& path, const std::string& source);
    // Start the dialog of their slot (or raise the one still showing).
    void openProject();
    void saveProject();
    void saveProjectAs();
    std::string projectDialogFolder() const;
    void convertRecording();
    // After a save: a quit, a close or an open waiting for it goes ahead when the file was
    // written. When it was not, none of them does (it would drop the changes the save was to
    // keep): their question stays for the operator's next answer.
    void afterSave(bool saved);
};

}  // namespace Mirn
