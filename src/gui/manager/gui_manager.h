#pragma once
// Mirn::GuiManager: the program's editing interface. Once per frame the render thread calls
// drawPlayerGui, which begins the GUI frame, draws the sidebar window "Mirn" (the main menu bar
// and the panels of the engine's services, in their fixed order) and renders it over the output.
// It also holds the quit state the render loop ends on: a window close request, the Exit item
// and plug-ins ask for quitting through requestQuit (answered on the next GUI frame) or
// quitWithoutPrompt (at once).
//
// Made by the engine's assembly right after the window, with the window and the engine's log
// console; the GUI context (the Dear ImGui context, the window's GUI input side) is made by
// initRenderThread, because its renderer needs the window's OpenGL context current. Render thread
// only; the trap: drawInterface assumes an ImGui frame has begun (drawPlayerGui begins it).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Mirn {

class Engine;
class GuiConsole;
enum class ProjectSaveResult : int32_t;  // engine/engine.h
namespace Config {
enum class WindowMode : int32_t;
}
class Camera;
class CylindricalRenderer;
class DomeRenderer;
class GuiContext;
class Texture;
enum class GuiIcon : int32_t;
class Window;

// The engine's project operations, which the engine's assembly (above this layer) carries out;
// the assembly hands them over once the engine sits where it stays (Engine::connectServices).
// Until then the menu's project items do nothing.
struct GuiProjectActions {
    // Queue a project change: the path, and who asked (for the log).
    std::function<void(const std::string& path, const std::string& source)> open;
    std::function<bool(const std::string&)> save;                    // save the project to the path; false: not saved
    std::function<void(const std::string&)> convertRecordingToLive;  // a live copy at the path
    std::function<void()> close;                                     // queue closing the project
    std::function<bool()> hasUnsavedChanges;
    std::function<void(const std::string&)> importScene;     // read a scene file, then add its scene to the project
    std::function<void(const std::string&)> importTemplate;  // read a template file, then apply it to the project
    std::function<void(const std::string&)> exportTemplate;  // write the project's template file
    // What a project, scene or template file being read is (for the status line); empty when none.
    std::function<std::string()> readingStatus;
    // The open project's file changed on disk since it was read or saved here (another program's
    // edit, another station's save): a save asks first.
    std::function<bool()> changedOnDisk;
    // Save of the open project to its own file, written only while the file is as this station
    // last read or wrote it (the look and the write one step under the file's lock).
    std::function<ProjectSaveResult()> saveUnlessChanged;
};

class GuiManager {
public:
    struct Impl;
    struct New {
        // Never empty: nothing of it can fail before the render thread.
        static GuiManager create(Window& window, GuiConsole& console);
    };

    GuiManager();
    ~GuiManager();
    GuiManager(GuiManager&&) noexcept;
    GuiManager& operator=(GuiManager&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // Render-thread start-up, the window's GL context current: keeps the engine, makes the GUI
    // context (none for a window without a GLFW window) with its font atlas and style, and the
    // GUI's own desktop camera. Applies `window.hide_gui` for the operator application.
    void initRenderThread(Engine& engine);
    void setProjectActions(GuiProjectActions actions);
    // Queues opening the project at the path for `source` (who asked, for the log). Over unsaved
    // changes the interface asks first ("Really Open"), as it does before a close; without an
    // interface that could ask, the project opens at once. False (nothing done) before the
    // project actions are set.
    bool openProject(const std::string& path, const std::string& source = "the editing interface");
    // One whole GUI frame: begin (in the window's sizes, or on a fullscreen dome the operator's
    // monitor's), the interface, the cursor's auto-hide while the GUI is hidden, render, and the
    // draw data over the current framebuffer unless the GUI is hidden. Local input (the cursor's
    // wrap at the window's edges) is on only while the GUI shows and no remote configurator client
    // drives it. `panelExtra` is drawn after the Raw Recording panel, `menuExtra` at the end of the
    // menu bar; either may be empty.
    void drawPlayerGui(const std::function<void()>& panelExtra = {}, const std::function<void()>& menuExtra = {});
    // Draws the last GUI frame's draw data again into the current framebuffer, when that frame
    // was drawn: the second drawing of a frame that a screenshot took (the interface is not built
    // twice, so no click or key counts twice).
    void redrawLastFrame();
    // The interface alone, inside an ImGui frame someone else began (drawPlayerGui, tests): the
    // sidebar with its menu bar and panels while the GUI is visible, then the quit step.
    void drawInterface(const std::function<void()>& panelExtra = {}, const std::function<void()>& menuExtra = {});

    // The render thread's desktop camera, whose settings the Project Settings panel shows under
    // "View"; null (the start) shows none. Not owned: cleared before the camera goes.
    void setDesktopCamera(Camera* camera);
    // The render thread's dome and cylindrical outputs, whose panels the application settings
    // show with their rendering mode; not owned, cleared before they go.
    void setOutputRenderers(DomeRenderer* dome, CylindricalRenderer* cylinder);
    // The head-mounted display's camera, whose panel the "HMD" section shows (shown only when a
    // headset was selected at start); null while there is none. Not owned: the render thread
    // sets it every frame and clears it before the camera goes.
    void setHmdCamera(Camera* camera);

    // Asks for quitting; the next GUI frame turns the request into a quit.
    void requestQuit();
    // Quits at once (no question).
    void quitWithoutPrompt();
    // True once the program is to end; the render loop stops.
    bool isQuitRequested() const;

    bool isGuiVisible() const;
    // No effect while the hidden state is locked.
    void setGuiHidden(bool hidden);
    void toggleGuiHidden();
    // Locking also hides the GUI; unlocking alone does not show it.
    void lockGuiHidden(bool locked);

    GuiConsole* console();
    // Null until initRenderThread made it.
    GuiContext* guiContext();
    // A toolbar icon's texture; empty until initRenderThread made the GUI context.
    const Texture& icon(GuiIcon icon) const;
    // The window mode the fullscreen toggle reads and updates (the mode at start until then).
    Config::WindowMode* savedWindowMode();

private:
    std::unique_ptr<Impl> impl_;
};

// The titles and ids the sidebar is drawn with, for the tests that look for them.
inline constexpr const char* kSidebarWindowName = "Mirn";
inline constexpr const char* kStatisticsHeaderLabel = "Statistics###_statistics";
inline constexpr const char* kRawRecordingHeaderId = "###_raw_recording";
inline constexpr const char* kProjectSettingsHeaderLabel = "Project Settings";
inline constexpr const char* kHmdHeaderLabel = "HMD###_hmd";
inline constexpr const char* kApplicationSettingsHeaderId = "###application_settings_header";
inline constexpr const char* kConsoleWindowName = "Console";
inline constexpr const char* kConsoleMessageWindowName = "ConsoleMessage";
inline constexpr const char* kViewToolbarWindowName = "Toolbar";
inline constexpr const char* kGizmoToolbarWindowName = "Toolbar gizmo";

}  // namespace Mirn
