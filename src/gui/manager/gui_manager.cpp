// The GUI manager's life, its per-frame step and its visibility and quit state.

#include "gui/manager/gui_manager.h"

#include <imgui.h>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/gl/gl_release_queue.h"
#include "gui/gui_console.h"
#include "gui/gui_scale.h"
#include "gui/help_window.h"
#include "gui/manager/gui_fonts.h"
#include "gui/manager/gui_manager_impl.h"
#include "gui/manager/gui_style.h"
#include "gui/widget_services.h"
#include "services/undo_history.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "window/window.h"

namespace Mirn {

// Builds, draws and hides the editing interface around one heap-held Impl that the other GUI
// sources share. Creation only binds the window and console; initRenderThread must follow on the
// render thread before a frame can be drawn. Each frame then runs from drawPlayerGui through
// drawInterface to the sidebar or the bare dialogs, then the cursor step and the popups.
// Visibility and quitting are plain flags in Impl: calls between frames set them, and the next
// frame or the render loop reads them.
GuiManager::Impl::Impl(Window& w, GuiConsole& c)
    : window(w), console(c), cursorAutoHide(w.valid() ? w.cursorPositionF() : Vec2{}, time_now_s()) {}

GuiManager GuiManager::New::create(Window& window, GuiConsole& console) {
    GuiManager manager;
    manager.impl_ = std::make_unique<Impl>(window, console);
    return manager;
}

// Defaulted here and not in the header because unique_ptr needs the complete Impl to destroy it. A
// default-constructed or moved-from manager holds no Impl, and the other methods dereference it
// unchecked, so test operator bool first.
GuiManager::GuiManager() = default;
GuiManager::~GuiManager() = default;
GuiManager::GuiManager(GuiManager&&) noexcept = default;
GuiManager& GuiManager::operator=(GuiManager&&) noexcept = default;

void GuiManager::initRenderThread(Engine& engine) {
    // Set first: setGuiHidden further down reads the engine's settings through this pointer.
    impl_->engine = &engine;
    if (impl_->window.valid()) impl_->context = GuiContext::create(impl_->window);
    // The icons need a GL context, not the GUI context (tests draw the interface without one).
    if (gl_context_current()) impl_->icons = make_gui_icons();
    if (impl_->context) {
        // The context set the GUI scale from the window: the fonts and the style's sizes follow it.
        // The main font goes into the atlas first, so it is the library's default font as well.
        impl_->mainFont = build_gui_font_atlas(*ImGui::GetIO().Fonts, gui_scale());
        // Replaces the whole style, so the colour mode has to be applied after it.
        ImGui::GetStyle() = make_gui_style(gui_scale());
        impl_->appliedColorMode = engine.settings().gui_color_mode;
        apply_gui_color_mode(ImGui::GetStyle(), impl_->appliedColorMode);
        if (static_cast<bool>(impl_->console)) impl_->console.loadFont();  // before the first frame builds the atlas
    }
    impl_->camera = std::make_unique<CameraFps>(&engine);
    const Config::MirnSettingsWindow& ws = engine.settings().window;
    // Stays false for an application other than the player, whatever the setting says.
    impl_->vsyncAtStart = engine.appKind() == ApplicationType::Player && ws.vsync;
    impl_->msaaAtStart = ws.msaa;
    impl_->hmdSelectionAtStart = static_cast<int32_t>(ws.hmd_selection);
    if (engine.appKind() == ApplicationType::Player) {
        // Goes through setGuiHidden so that an earlier lockGuiHidden wins over the setting.
        setGuiHidden(ws.hide_gui);
    } else if (!impl_->hiddenLocked) {
        impl_->hidden = false;
        if (!ws.always_show_mouse) impl_->queueCursor(true);
    }
    impl_->savedWindowMode = ws.window_mode;
}

void GuiManager::setProjectActions(GuiProjectActions actions) { impl_->project = std::move(actions); }

bool GuiManager::openProject(const std::string& path, const std::string& source) {
    if (!impl_->project.open) return false;
    impl_->requestOpen(path, source);
    return true;
}

void GuiManager::setDesktopCamera(Camera* camera) { impl_->desktopCamera = camera; }
void GuiManager::setHmdCamera(Camera* camera) { impl_->hmdCamera = camera; }

void GuiManager::setOutputRenderers(DomeRenderer* dome, CylindricalRenderer* cylinder) {
    impl_->domeRenderer = dome;
    impl_->cylindricalRenderer = cylinder;
}

void GuiManager::drawPlayerGui(const std::function<void()>& panelExtra, const std::function<void()>& menuExtra) {
    Impl& m = *impl_;
    GuiContext* context = m.context.get();
    // Cleared before the early return, so redrawLastFrame never repeats a frame older than this
    // one.
    m.lastFrameDrawn = false;
    if (context == nullptr) return;
    Window& window = m.window;
    const GuiFrameSizes sizes =
        m.engine != nullptr ? gui_frame_sizes(m.engine->settings().window, window.framebufferSize(), window.size(),
                                              window.connectedMonitors(), gui_sidebar_width())
                            : GuiFrameSizes{window.framebufferSize(), window.size()};
    // Compared before the frame begins, so one frame is drawn in a single colour mode.
    if (m.engine != nullptr && m.engine->settings().gui_color_mode != m.appliedColorMode) {
        m.appliedColorMode = m.engine->settings().gui_color_mode;
        apply_gui_color_mode(ImGui::GetStyle(), m.appliedColorMode);
    }
    // The operator's input after an undo waits while the restore is on its way to the engine.
    const bool holdInput = m.engine != nullptr && m.engine->undoHistory() && m.engine->undoHistory().isRestoring();
    context->newFrame(sizes.window, sizes.framebuffer, holdInput);
    if (m.mainFont != nullptr) ImGui::PushFont(m.mainFont);
    const bool remote = m.remoteDriven();
    // The window wraps the cursor at its edges only for the local operator of a shown GUI.
    window.setLocalInputEnabled(!m.hidden && !remote);
    drawInterface(panelExtra, menuExtra);
    if (m.mainFont != nullptr) ImGui::PopFont();
    context->render();
    // An open confirmation is drawn even over a hidden GUI: hidden true, confirmationActive true
    // and no remote client still reaches renderDrawData. The frame was built and ended by render
    // either way, which keeps Dear ImGui's begin and end paired.
    if ((!m.hidden || m.confirmationActive) && !remote) {
        context->renderDrawData();
        m.lastFrameDrawn = true;
    }
}

void GuiManager::redrawLastFrame() {
    if (impl_->context && impl_->lastFrameDrawn) impl_->context->renderDrawData();
}

void GuiManager::drawInterface(const std::function<void()>& panelExtra, const std::function<void()>& menuExtra) {
    // From here on saveProject may ask before overwriting a file, since this step draws the popup
    // that takes the answer.
    impl_->dialogsRun = true;
    if (!impl_->hidden && impl_->engine != nullptr) {
        impl_->drawSidebar(panelExtra, menuExtra);
        impl_->drawConsoleWindow();
        impl_->drawMessageStrip();
        impl_->drawToolbars();
        draw_help_window();
    } else if (impl_->engine != nullptr) {
        // File dialogs opened before the GUI was hidden still need polling, or their result would
        // not be handled.
        impl_->pollDialogs();
    }
    impl_->cursorStep();
    impl_->drawDialogs();
}

bool GuiManager::Impl::remoteDriven() const {
    // The first test is for an empty std::function, which would throw when called.
    return engine != nullptr && engine->widgetServices().remoteInterface && engine->widgetServices().remoteInterface();
}

void GuiManager::Impl::queueCursor(bool show) {
    if (!window.valid() || !window.glfwWindow()) return;  // headless: no cursor, no main-thread pump
    Window& w = window;
    if (show) {
        // Captures the window and not this, so the queued call touches no Impl state when the main
        // thread runs it.
        w.runOnMainThread([&w] { w.showCursor(); });
    } else {
        w.runOnMainThread([&w] { w.hideCursor(); });
    }
}

void GuiManager::Impl::cursorStep() {
    if (!window.valid() || engine == nullptr) return;
    const Vec2 cursor = window.cursorPositionF();
    if (hidden && !engine->settings().window.always_show_mouse) {
        const CursorRequest request = cursorAutoHide.step(cursor, time_now_s());
        if (request != CursorRequest::none) queueCursor(request == CursorRequest::show);
    }
    // Also runs while the GUI shows, so that after hiding, movement is measured from the latest
    // position and not from an old one.
    cursorAutoHide.remember(cursor);
}

void GuiManager::requestQuit() { impl_->quitRequested = true; }
void GuiManager::quitWithoutPrompt() { impl_->quitState = QuitState::quitNow; }
// Still false right after requestQuit, and while a quit waits for its save (afterSave); only
// quitNow ends the loop.
bool GuiManager::isQuitRequested() const { return impl_->quitState == QuitState::quitNow; }

bool GuiManager::isGuiVisible() const { return !impl_->hidden; }

void GuiManager::setGuiHidden(bool hidden) {
    if (impl_->hiddenLocked) return;
    // Stored before the engine check, so a call made ahead of initRenderThread still takes effect;
    // only the cursor change is skipped.
    impl_->hidden = hidden;
    Engine* engine = impl_->engine;
    if (engine == nullptr || engine->settings().window.always_show_mouse) return;
    impl_->queueCursor(!hidden);
}

void GuiManager::toggleGuiHidden() { setGuiHidden(!impl_->hidden); }

void GuiManager::lockGuiHidden(bool locked) {
    impl_->hiddenLocked = locked;
    // Written directly because setGuiHidden returns early once the lock is set.
    if (locked) impl_->hidden = true;
}

GuiConsole* GuiManager::console() { return &impl_->console; }
GuiContext* GuiManager::guiContext() { return impl_->context.get(); }
// The enumerator's value is the index, unchecked, so it must lie within the icon array.
const Texture& GuiManager::icon(GuiIcon icon) const { return impl_->icons[static_cast<size_t>(icon)]; }
// Points into the heap-held Impl, so it stays valid when the manager is moved, but not after the
// Impl is destroyed.
Config::WindowMode* GuiManager::savedWindowMode() { return &impl_->savedWindowMode; }

}  // namespace Mirn
