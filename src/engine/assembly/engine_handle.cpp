// The assembly object's life and the engine handle that owns it: the built-in kinds, the slot
// addresses and records of Engine::Core, and the order in which a handle lets go.

#include "common/scene_events.h"
#include "engine/assembly/builtin_kinds.h"
#include "engine/assembly/engine_impl.h"
#include "init/libraries.h"
#include "utils/chrono.h"
#include "utils/path.h"

namespace Mirn {

Engine::Impl::Impl() {
    startTime = time_now_s();
    register_builtin_entity_kinds(entityKinds);
    register_builtin_capture_kinds(captureKinds);
    slots = Slots{
        .configuratorServer = &configuratorServer,
        .window = &window,
        .fileWatcher = &fileWatcher,
        .meshFactory = &meshFactory,
        .shaderFactory = &shaderFactory,
        .textureFactory = &textureFactory,
        .cubemapBackground = &cubemapBackground,
        .cameraRequests = &cameraRequests,
        .videoPackingState = &videoPackingState,
        .bandwidthMode = &bandwidthMode,
        .libraryManager = &libraryManager,
        .sceneManager = &sceneManager,
        .glAsyncWorker = &glAsyncWorker,
        .comChannelManager = &comChannelManager,
        .pluginManager = &pluginManager,
        .playbackControls = &playbackControls,
        .audioSystem = &audioSystem,
        .recordingManager = &recordingManager,
        .recordingScenes = &recordingScenes,
        .faultHandler = &faultHandler,
        .statistics = &statistics,
        .undoHistory = &undoHistory,
        .guiManager = &guiManager,
        .inputSync = &inputSync,
        .remoteEntityServer = &remoteEntityServer,
        .dshowDeviceList = &dshowDeviceList,
        .ndiDeviceList = &ndiDeviceList,
        .idsDeviceList = &idsDeviceList,
        .deviceDiscover = &deviceDiscover,
        .cudaDevice = &cudaDevice,
        .tensorRt = &tensorRt,
        .entityRegister = &entityRegister,
        .printScreen = &printScreen,
        .uuidStringMap = &uuidStringMap,
        .uuidPriorityTable = &uuidPriorityTable,
        .entityKinds = &entityKinds,
        .captureKinds = &captureKinds,
        .networkManagers = &networkManagers,
        .sdlManager = &sdlManager,
        .forceFeedback = &forceFeedback,
        .cadPuckManager = &cadPuckManager,
    };
    widgetServices = WidgetServices{
        [this] { return programDirectory + "docs/"; },
        [this] { return path_directory(projectPath); },
        [this]() -> std::string& { return settings.last_file_path; },
        [this]() -> Window& { return window; },
        [this](std::function<void()> call) {
            if (!window.valid() || !window.glfwWindow()) return false;  // headless: no main-thread pump
            window.runOnMainThread(std::move(call));
            return true;
        },
        [this] { return window.valid() && window.isExclusiveFullscreen(); },
        [this] { return configuratorServer && configuratorServer.isActive(); },
    };
    transferServices = make_transfer_services(*this);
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

bool Engine::Impl::sceneEventRaised(int32_t id) {
    return sceneManager && sceneManager.getActiveSceneEvents().has(id);
}

void Engine::Impl::raiseSceneEvent(int32_t id) {
    if (sceneManager) sceneManager.getActiveSceneEvents().raise(id);
}

void Engine::Impl::changeStreamFromOutside(
    Engine& engine, Config::PanoramaVideoSettings* video, Config::PanoramaVideoStream& stream,
    const std::function<void(Config::PanoramaVideoSettings*, Config::PanoramaVideoStream&)>& write) {
    change_stream_from_outside(engine, video, stream, write);
}

void Engine::Impl::changeProjectFromOutside(Engine& engine, const std::function<void(Config::ProjectSettings&)>& write) {
    change_project_from_outside(engine, write);
}

void Engine::Impl::fillInProject(Engine& engine, const std::function<void(Config::ProjectSettings&)>& write) {
    fill_in_project(engine, write);
}

Engine::Engine(std::unique_ptr<Impl> impl) : core_(std::move(impl)) {}

Engine::Impl& Engine::impl() const { return static_cast<Impl&>(*core_); }

// Scenes and entities (the plug-in host's global instances among them) reach the engine's
// services through this handle while they are destroyed, so they go while the handle still holds
// the implementation.
namespace {
void release_entities(Engine::Impl& m) {
    if (m.pluginManager) m.pluginManager.releaseGlobalInstances();
    m.sceneManager = SceneManager();
}
}  // namespace

Engine::~Engine() {
    if (core_) release_entities(impl());
}
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&& other) noexcept {
    if (this != &other) {
        if (core_) release_entities(impl());
        core_ = std::move(other.core_);
    }
    return *this;
}

}  // namespace Mirn
