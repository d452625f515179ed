#include "engine/engine.h"

#include "common/color_format.h"
#include "engine/builtin_kinds.h"
#include "engine/engine_impl.h"
#include "init/libraries.h"
#include "scene/scene_events.h"
#include "utils/chrono.h"
#include "utils/path.h"

namespace Mirn {

Engine::Impl::Impl() : startTime(time_now_s()) {
    register_builtin_entity_kinds(entityKinds);
    register_builtin_capture_kinds(captureKinds);
}

Engine::Impl::~Impl() {
    if (librariesInitialised) {
        // Normally the render thread emptied the slots already; after a failed creation the
        // GL objects made so far go while the window's context still exists, and the window
        // (a GLFW window) before GLFW ends.
        releaseServices();
        window = Window();
        deinit_libraries(switches.headless);
    }
}

Engine::Engine() = default;
Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    if (!impl_) return;
    Impl* m = impl_.get();
    impl_->widgetServices = WidgetServices{
        [m] { return m->programDirectory + "docs/"; },
        [m] { return path_directory(m->projectPath); },
        [m]() -> std::string& { return m->settings.last_file_path; },
        [m]() -> Window& { return m->window; },
    };
}

// Scenes and entities reach the engine's services through this handle while they are destroyed,
// so they go while the handle still holds the implementation.
Engine::~Engine() {
    if (impl_) impl_->sceneManager = SceneManager();
}
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&& other) noexcept {
    if (this != &other) {
        if (impl_) impl_->sceneManager = SceneManager();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

const std::string& Engine::programDirectory() const { return impl_->programDirectory; }
std::string Engine::docsDirectory() const { return impl_->widgetServices.docsDirectory(); }
ApplicationType Engine::appKind() const { return impl_->appKind; }
Config::MirnSettings& Engine::settings() { return impl_->settings; }
Config::ProjectSettings& Engine::projectSettings() { return impl_->projectSettings; }
Config::ProjectSettings& Engine::savedProjectSettings() { return impl_->savedProjectSettings; }
const std::string& Engine::projectPath() const { return impl_->projectPath; }
std::string Engine::projectDirectory() const { return impl_->widgetServices.projectDirectory(); }
const std::string& Engine::settingsFilePath() const { return impl_->settingsFilePath; }
const WidgetServices& Engine::widgetServices() const { return impl_->widgetServices; }
const std::string& Engine::windowTitle() const { return impl_->windowTitle; }
bool Engine::isHotReloadEnabled() const { return impl_->hotReload; }
int32_t Engine::frameCount() const { return impl_->frameCounter; }
void Engine::setAppKind(ApplicationType kind) { impl_->appKind = kind; }
void Engine::setProjectPath(const std::string& path) { impl_->projectPath = path; }

double Engine::secondsSinceStart() const {
    const double s = time_now_s() - impl_->startTime;
    return static_cast<double>(static_cast<int64_t>(s * 1e9)) / 1e9;
}

void Engine::setWindowTitle(const char* title) {
    if (title == nullptr) {
        impl_->titleOverride.reset();
    } else {
        impl_->titleOverride = std::string(title);
    }
}

TextureFormat Engine::renderPixelFormat() {
    return static_cast<TextureFormat>(
        render_pixel_format_texture_code(impl_->projectSettings.stream_settings.render_pixel_format));
}

void Engine::endComChannelFrame() {
    if (impl_->comChannelManager) impl_->comChannelManager.endFrame();
}

bool Engine::isKeyboardFreeForShortcuts() {
    // No user interface in this build: no text field can claim the keyboard.
    return true;
}

bool Engine::sceneEventRaised(int32_t id) {
    return impl_->sceneManager && impl_->sceneManager.getActiveSceneEvents().has(id);
}

void Engine::raiseSceneEvent(int32_t id) {
    if (impl_->sceneManager) impl_->sceneManager.getActiveSceneEvents().raise(id);
}

Texture Engine::defaultTexture() { return impl_->defaultTexture; }
CudaDevice& Engine::cudaDevice() { return impl_->cudaDevice; }
bool Engine::hasCudaDevice() { return impl_->cudaDevice.isValid(); }
TensorRt& Engine::tensorRt() { return impl_->tensorRt; }
Texture Engine::defaultIdTexture() { return impl_->defaultIdTexture; }

ConfiguratorServer& Engine::configuratorServer() { return impl_->configuratorServer; }
Window& Engine::window() { return impl_->window; }
FileWatcher& Engine::fileWatcher() { return impl_->fileWatcher; }
MeshFactory& Engine::meshFactory() { return impl_->meshFactory; }
ShaderFactory& Engine::shaderFactory() { return impl_->shaderFactory; }
TextureFactory& Engine::textureFactory() { return impl_->textureFactory; }
CubemapBackground& Engine::cubemapBackground() { return impl_->cubemapBackground; }
CameraRequests& Engine::cameraRequests() { return impl_->cameraRequests; }
SceneManager& Engine::sceneManager() { return impl_->sceneManager; }
VideoPackingState& Engine::videoPackingState() { return impl_->videoPackingState; }
BandwidthMode& Engine::bandwidthMode() { return impl_->bandwidthMode; }
InputSync& Engine::inputSync() { return impl_->inputSync; }
GlAsyncWorker& Engine::glAsyncWorker() { return impl_->glAsyncWorker; }
ComChannelManager& Engine::comChannelManager() { return impl_->comChannelManager; }
PlaybackControls& Engine::playbackControls() { return impl_->playbackControls; }
RecordingManager& Engine::recordingManager() { return impl_->recordingManager; }
RecordingScenesApi& Engine::recordingScenes() { return impl_->recordingScenes; }
FaultHandler& Engine::faultHandler() { return impl_->faultHandler; }
Statistics& Engine::statistics() { return impl_->statistics; }
UndoHistory& Engine::undoHistory() { return impl_->undoHistory; }
PrintScreen& Engine::printScreen() { return impl_->printScreen; }
UuidStringMap& Engine::uuidStringMap() { return impl_->uuidStringMap; }
UuidPriorityTable& Engine::uuidPriorityTable() { return impl_->uuidPriorityTable; }
EntityRegister& Engine::entityRegister() { return impl_->entityRegister; }
EntityKindRegistry& Engine::entityKinds() { return impl_->entityKinds; }
CaptureKindRegistry& Engine::captureKinds() { return impl_->captureKinds; }
DshowDeviceList& Engine::dshowDeviceList() { return impl_->dshowDeviceList; }
NdiDeviceList& Engine::ndiDeviceList() { return impl_->ndiDeviceList; }
IdsDeviceList& Engine::idsDeviceList() { return impl_->idsDeviceList; }

}  // namespace Mirn
