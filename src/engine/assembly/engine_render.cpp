// The engine's life on the render thread: start-up with the window's context current, the loop
// condition, and the orderly emptying of the service slots at the end.

#include "camera/hmd/oculus_runtime.h"
#include "engine/assembly/engine_impl.h"
#include "graphics/gl/gl_release_queue.h"
#include "graphics/gl/global.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn {

bool Engine::initRenderThread() {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = impl();
    // The state the whole program assumes: reversed depth (clear to 0, greater wins).
    set_depth_test(true);
    set_face_culling(false);
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
    set_seamless_cubemap(true);
    set_clip_control(ClipOrigin::LowerLeft, ClipDepth::ZeroToOne);
    set_clear_depth(0.0f);
    set_depth_func(DepthFunc::Greater);
    if (m.window.isMsaaEnabled()) enable_multisample();

    if (!m.glAsyncWorker.start(&m.window)) return false;

    connectServices();
    if (m.pluginManager) m.pluginManager.loadProgramPlugins(*this, &m.fileWatcher, m.hotReload, m.settings);
    m.cubemapBackground.initRenderThread(m.shaderFactory, m.meshFactory);

    // Fallback output of hardware decoders: opaque black.
    m.defaultTexture = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                       TextureWrap::ClampToEdge);
    const uint8_t black[4] = {0, 0, 0, 1};
    m.defaultTexture.upload(Slice<const uint8_t>(black, 4));
    m.defaultIdTexture = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA16UI, TextureFilter::Linear,
                                         TextureWrap::ClampToEdge);

    // CUDA only on NVIDIA GPUs: elsewhere the driver cannot be there and nothing is tried.
    if (gpu_vendor == kGpuNvidia) m.cudaDevice = CudaDevice::create(0);
    m.recreateInference();
    return true;
}

void Engine::connectServices() {
    Impl& m = impl();
    if (m.sceneManager) m.sceneManager.initRenderThread(*this);
    if (m.inputSync) m.inputSync.setEngine(this);
    if (m.cameraRequests) m.cameraRequests.setEngine(this);
    if (m.uuidStringMap) m.uuidStringMap.setEngine(this);
    if (m.recordingManager) m.recordingManager.setEngine(this);
    // Without a sound back-end the station runs on; the update retries every 2 s.
    if (m.audioSystem) m.audioSystem.initializeOnRenderThread();
    if (m.guiManager) {
        m.guiManager.setProjectActions(GuiProjectActions{
            [this](const std::string& path, const std::string& source) { requestProjectChange(path.c_str(), source); },
            [this](const std::string& path) { return saveProject(path); },
            [this](const std::string& path) { convertRecordingToLive(path); },
            [this] { requestCloseProject(); },
            [this] { return hasUnsavedChanges(); },
            [this](const std::string& path) { requestSceneImport(path, "the editing interface"); },
            [this](const std::string& path) { requestTemplateImport(path, "the editing interface"); },
            [this](const std::string& path) { exportTemplate(path.c_str()); },
            [this] { return projectReadingStatus(); },
            [this] { return projectChangedOnDisk(); },
            [this] { return saveProjectUnlessChanged(); },
        });
    }
}

void Engine::Impl::recreateInference() {
    tensorRt = TensorRt();
    if (cudaDevice.isValid()) tensorRt = TensorRt::New::create();
}

bool Engine::isRunning() {
    if (engine_quit_requested()) return false;
    Window& window = impl().window;
    // A close request goes through the interface's quit request, answered in its next frame;
    // without an interface on screen (no GUI context) it ends the loop at once.
    GuiManager& gui = impl().guiManager;
    const bool interface = gui && gui.guiContext() != nullptr;
    if (window.valid() && window.shouldClose()) {
        if (!interface) return false;
        gui.requestQuit();
    }
    return !(interface && gui.isQuitRequested());
}

void Engine::Impl::releaseServices() {
    // Inference before the CUDA context its networks were made beside.
    tensorRt = TensorRt();
    cudaDevice = CudaDevice();
    defaultIdTexture = Texture();
    defaultTexture = Texture();
    // Scenes and entities end before the services they use.
    sceneManager = SceneManager();
    // The interface next: its GUI context's GL objects go while the context is current.
    guiManager = GuiManager();
    statistics = Statistics();
    glAsyncWorker = GlAsyncWorker();
    // Every plug-in entity is gone with the scenes: the libraries may go.
    pluginManager = PluginManager();
    // Recorders and playbacks belong to the entities, which are gone by now.
    recordingManager = RecordingManager();
    playbackControls = PlaybackControls();
    audioSystem = AudioSystem();  // after the entities and their audio links
    remoteEntityServer = RemoteEntityServer();
    forceFeedback.reset();
    sdlManager = SdlManager();
    configuratorLinks.reset();  // it sends on the com channels
    comChannelManager = ComChannelManager();
    undoHistory = UndoHistory();
    cubemapBackground = CubemapBackground();
    shaderFactory = ShaderFactory();
    meshFactory = MeshFactory();
    textureFactory = TextureFactory();
    entityRegister.clear();
    faultHandler = FaultHandler();
    fileWatcher = FileWatcher();
    cameraRequests = CameraRequests();
    videoPackingState = VideoPackingState();
    bandwidthMode = BandwidthMode();
    inputSync = InputSync();
    printScreen = PrintScreen();
    uuidStringMap = UuidStringMap();
    uuidPriorityTable = UuidPriorityTable();
    networkManagers = Transport::NetworkManagers();
    deviceDiscover = DeviceDiscover();
    idsDeviceList = IdsDeviceList();
    // After every user of its tables: discovery, the IDS list and (with the scenes) the sources.
    libraryManager = LibraryManager();
    ndiDeviceList = NdiDeviceList();
    dshowDeviceList = DshowDeviceList();
    slots.cadPuckMotion = nullptr;
    cadPuckManager = CadPuckManager();
}

void Engine::shutdown() {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = impl();
    m.projectLoader.cancel();  // a file still being read is not opened any more
    m.defaultIdTexture = Texture();
    m.defaultTexture = Texture();
    m.sceneManager = SceneManager();
    if (m.window.valid()) m.window.stopCallbacks();
    m.releaseServices();
    run_queued_gl_releases();  // what the services' threads let go of while they stopped
    oculus_runtime_shutdown();  // harmless when it never started
    if (m.window.valid()) m.window.releaseContext();
    MIRN_LOG_INFO("Engine services shut down");
}

}  // namespace Mirn
