// The GUI manager's life, its per-frame step and its visibility and quit state.

#include "gui/manager/gui_manager.h"

#include <imgui.h>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/gl/gl_release_queue.h"
#include "gui/gui_console.h"
#include "gui/gui_scale.h"
#include "gui/manager/gui_manager_impl.h"
#include "gui/manager/gui_style.h"
#include "gui/widget_services.h"
#include "utils/log.h"
#include "window/window.h"

namespace Mirn {

GuiManager GuiManager::New::create(Window& window, GuiConsole& console) {
    GuiManager manager;
    manager.impl_ = std::make_unique<Impl>(window, console);
    return manager;
}

GuiManager::GuiManager() = default;
GuiManager::~GuiManager() = default;
GuiManager::GuiManager(GuiManager&&) noexcept = default;
GuiManager& GuiManager::operator=(GuiManager&&) noexcept = default;

void GuiManager::initRenderThread(Engine& engine) {
    impl_->engine = &engine;
    if (impl_->window.valid()) impl_->context = GuiContext::create(impl_->window);
    if (impl_->context) {
        // The context set the GUI scale from the window: the style's sizes follow it.
        ImGui::GetStyle() = make_gui_style(gui_scale());
        apply_gui_color_mode(ImGui::GetStyle(), engine.settings().gui_color_mode);
        if (static_cast<bool>(impl_->console)) impl_->console.loadFont();  // before the first frame builds the atlas
    }
    // The icons need a GL context, not the GUI context (tests draw the interface without one).
    if (gl_context_current()) impl_->icons = make_gui_icons();
    const Config::MirnSettingsWindow& ws = engine.settings().window;
    impl_->savedWindowMode = ws.window_mode;
    impl_->vsyncAtStart = engine.appKind() == ApplicationType::Player && ws.vsync;
    impl_->msaaAtStart = ws.msaa;
    impl_->hmdSelectionAtStart = static_cast<int32_t>(ws.hmd_selection);
    if (engine.appKind() == ApplicationType::Player) setGuiHidden(engine.settings().window.hide_gui);
}

void GuiManager::setProjectActions(GuiProjectActions actions) { impl_->project = std::move(actions); }

void GuiManager::openProject(const std::string& path) {
    if (impl_->project.open) impl_->project.open(path);
}

void GuiManager::setDesktopCamera(Camera* camera) { impl_->desktopCamera = camera; }
void GuiManager::setHmdCamera(Camera* camera) { impl_->hmdCamera = camera; }

void GuiManager::setOutputRenderers(DomeRenderer* dome, CylindricalRenderer* cylinder) {
    impl_->domeRenderer = dome;
    impl_->cylindricalRenderer = cylinder;
}

void GuiManager::drawPlayerGui(const std::function<void()>& panelExtra, const std::function<void()>& menuExtra) {
    GuiContext* context = impl_->context.get();
    if (context == nullptr) return;
    context->newFrame(impl_->window.size(), impl_->window.framebufferSize());
    drawInterface(panelExtra, menuExtra);
    context->render();
    // A remote configurator client shows the interface itself; it is built but not drawn here.
    const bool remoteDriven = impl_->engine != nullptr && impl_->engine->widgetServices().remoteInterface &&
                              impl_->engine->widgetServices().remoteInterface();
    if ((!impl_->hidden || impl_->confirmationActive) && !remoteDriven) context->renderDrawData();
}

void GuiManager::drawInterface(const std::function<void()>& panelExtra, const std::function<void()>& menuExtra) {
    if (!impl_->hidden && impl_->engine != nullptr) {
        impl_->drawSidebar(panelExtra, menuExtra);
        impl_->drawConsoleWindow();
        impl_->drawMessageStrip();
        impl_->drawToolbars();
    } else if (impl_->engine != nullptr) {
        impl_->pollDialogs();
    }
    impl_->drawDialogs();
}

void GuiManager::requestQuit() { impl_->quitRequested = true; }
void GuiManager::quitWithoutPrompt() { impl_->quitState = QuitState::quitNow; }
bool GuiManager::isQuitRequested() const { return impl_->quitState == QuitState::quitNow; }

bool GuiManager::isGuiVisible() const { return !impl_->hidden; }

void GuiManager::setGuiHidden(bool hidden) {
    if (impl_->hiddenLocked) return;
    impl_->hidden = hidden;
    Engine* engine = impl_->engine;
    if (engine == nullptr || engine->settings().window.always_show_mouse) return;
    Window& window = impl_->window;
    if (!window.valid() || !window.glfwWindow()) return;  // headless: no cursor, no main-thread pump
    if (hidden) {
        window.runOnMainThread([&window] { window.hideCursor(); });
    } else {
        window.runOnMainThread([&window] { window.showCursor(); });
    }
}

void GuiManager::toggleGuiHidden() { setGuiHidden(!impl_->hidden); }

void GuiManager::lockGuiHidden(bool locked) {
    impl_->hiddenLocked = locked;
    if (locked) impl_->hidden = true;
}

GuiConsole* GuiManager::console() { return &impl_->console; }
GuiContext* GuiManager::guiContext() { return impl_->context.get(); }
const Texture& GuiManager::icon(GuiIcon icon) const { return impl_->icons[static_cast<size_t>(icon)]; }
Config::WindowMode* GuiManager::savedWindowMode() { return &impl_->savedWindowMode; }

}  // namespace Mirn
