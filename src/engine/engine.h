#pragma once
// Mirn::Engine: the root object of the main program. It owns the application settings (live,
// saved, reloaded from disk), the project settings (live, saved, requested), the project path
// and the pending project requests, a frame counter, and one slot per long-lived service; other
// code reaches a service only through the engine's accessor of the same name, which returns the
// slot itself (assigning a new handle destroys the old service first).
//
// Life: created on the main thread (New::create), brought up on the render thread
// (initRenderThread), updated there once per frame (update), emptied there (shutdown) and
// destroyed on the main thread after the render thread ended. Render thread unless an
// operation says otherwise.
//
// Services of subsystems that are not part of this build yet keep empty slots; creation,
// update and shutdown pass over them.
//
// Two libraries define this class. The accessors (state, records, service slots) are the
// engine's library, low in the tree, reading Engine::Core (engine_core.h); creation, the
// render-thread life, the per-frame update and the projects are the assembly's
// (engine/assembly), which owns the services and is linked only by the program, its tools and
// tests. Code below the assembly calls accessors only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/application_type.h"
#include "graphics/gl/tex.h"
#include "math/ray.h"

namespace Mirn {

struct CommandLineSwitches;
struct FileContent;
enum class ProjectSaveResult : int32_t { saved, failed, changedOnDisk };

namespace Config {
class KeptSettings;
struct MirnSettings;
struct PanoramaVideoSettings;
struct PanoramaVideoStream;
struct ProjectSettings;
}  // namespace Config

class ConfiguratorServer;
class GuiConsole;
class GuiManager;
class Window;
class MeshFactory;
class ShaderFactory;
class TextureFactory;
class CubemapBackground;
class GlAsyncWorker;
class ComChannelManager;
class RemoteEntityServer;
class PluginManager;
class PlaybackControls;
class AudioSystem;
class RecordingManager;
class RecordingScenesApi;
class FileWatcher;
class FaultHandler;
class Statistics;
class UndoHistory;
class InputSync;
class PrintScreen;
class UuidStringMap;
class UuidPriorityTable;
class VideoPackingState;
class BandwidthMode;
class LibraryManager;
class Texture;
class EntityRegister;
class EntityKindRegistry;
class CaptureKindRegistry;
class SceneManager;
class CameraRequests;
class CudaDevice;
struct TransferServices;
struct WidgetServices;
class TensorRt;
class DshowDeviceList;
class NdiDeviceList;
class IdsDeviceList;
class DeviceDiscover;
class SdlManager;
class ForceFeedback;
class CadPuckManager;
class CadPuckMotionSource;
struct EngineConfig;
namespace Transport {
class NetworkManagers;
}

// The menu entry of Engine::convertRecordingToLive.
inline constexpr const char* kConvertRecordingToLiveMenuText = "Convert Recording to Live...";

// Scene events that the core raises or reads on the active scene's event set.
enum SceneEventId : int32_t {
    kSceneEventProjectLoaded = 0,
    kSceneEventResetView = 0,  // the view toolbar's home button and the reset-view shortcut
    kSceneEventUndo = 3,  // the Edit menu's "Undo"
    kSceneEventRedo = 4,  // the Edit menu's "Redo"
    kSceneEventProjectSaved = 11,
    kSceneEventInhibitSceneChange = 13,  // a plug-in holds the scene: no scene or project shortcuts
};

// The state of the pointer's two buttons, as the cameras report it.
struct PointerButtons {
    uint8_t b[2] = {0, 0};
    // As the scene layer carries them: the press in the low byte, the hold in the high byte.
    uint16_t packed() const { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
};

class Engine {
public:
    struct Core;
    struct Impl;

    struct New {
        // Main thread, before any render thread exists. Empty on failure (logged); services
        // created so far are destroyed again.
        static Engine create(const std::string& settingsPath, const std::string& appName, ApplicationType type,
                             CommandLineSwitches& switches);
        // An engine with the identity and only the services the record asks for, made on the
        // calling thread (with its GL context current for graphics services): no window, no
        // settings file read, no libraries initialised. For tests, benchmarks and tools; call
        // connectServices once the engine sits where it stays. Empty when a service failed.
        static Engine createWith(const EngineConfig& config);
    };

    Engine();
    explicit Engine(std::unique_ptr<Impl> impl);
    ~Engine();
    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;
    explicit operator bool() const { return core_ != nullptr; }

    // -- Render-thread life (the assembly) -----------------------------------------------------
    // First call of the render thread, with the window's context current: GL state, GL worker,
    // render-thread parts of the services, default textures. False: the thread must end.
    bool initRenderThread();
    // Hands the services that call back into the engine its address and brings up the scene
    // manager's render-thread part (initRenderThread does this after starting the GL worker).
    // The services keep this handle's address: the engine must not move afterwards.
    void connectServices();
    // Last call of the render thread: empties every slot but the window and the configurator
    // server, in a fixed order, and releases the GL context.
    void shutdown();
    // Once per frame after the project requests: saves changed settings, takes over a reloaded
    // settings file, keeps the title in step, updates the services in a fixed order.
    void update(const Ray& mouseRay, const Ray& pointerRay, PointerButtons buttons);
    // The render loop's condition: false once a quit was signalled or the window was closed.
    bool isRunning();

    // -- Projects (the assembly, but for requestProjectSettingsChange) -------------------------
    // `source` names who asked (the editing interface, the command line, a plug-in) in the log
    // line of a file that is refused.
    void requestProjectChange(const char* path, const std::string& source = "");
    void requestCloseProject();
    void requestProjectSettingsChange(const Config::ProjectSettings& settings);
    // A settings change asked for that the next processProjectChangeRequest applies.
    bool isProjectSettingsChangePending() const;
    // The settings a pending change asked for (requestProjectSettingsChange), null when none is.
    Config::ProjectSettings* pendingProjectSettingsChange();
    // A settings change was applied and the entities it rebuilt are still filling in what their
    // records leave open (no operator input since).
    bool isProjectSettingsChangeSettling() const;
    // Imports read the same way as opens, applied to the project open when they are read: a
    // scene file added as a scene (Uuids the project uses renewed), a template merged (its path
    // taken against the project's folder).
    void requestSceneImport(const std::string& path, const std::string& source);
    void requestTemplateImport(const std::string& path, const std::string& source);
    // Applies the queued requests (a settings replacement, then close, then open, then the
    // imports). A file asked for is read and parsed on a thread of its own and applied, one a
    // call and in the order asked, by a later call once it is read (Later: the render loop draws
    // on meanwhile), by this call (Wait: tools and tests), or by this call when it is read within
    // a few seconds and by a later one otherwise (StartUp: the start-up project, before the first
    // frame). A newer open or a close makes a file still being read moot; a file that is refused
    // is logged with its source and the open project stays. Any callback may be empty; `flag` is
    // handed to afterLoad when project settings are replaced.
    enum class ProjectLoadWait { Wait, Later, StartUp };
    void processProjectChangeRequest(const std::function<void()>& beforeClear,
                                     const std::function<void(bool)>& afterLoad,
                                     const std::function<void()>& projectReplaced, bool flag,
                                     ProjectLoadWait wait = ProjectLoadWait::Wait);
    // A project, scene or template file was asked for and is not applied (or refused) yet.
    bool isProjectLoading() const;
    // What is being read for an open or import, for the status line ("Reading scene file
    // "x.tscene" for the editing interface..."); empty when nothing is.
    std::string projectReadingStatus() const;
    // Reads and opens the project at once, on the calling (render) thread.
    bool loadProject(const std::string& path);
    void resetProject();
    // Writes the project to `path` (the open project's own path when empty; ".tproj" appended
    // when missing). False, logged, when the file could not be written: nothing else changes.
    bool saveProject(const std::string& path);
    // Save (Ctrl+S) of the open project to its own file, written only while that file holds the
    // bytes this station last read or wrote: the look, the write and the rename are one step under
    // the file's lock (ProjectFileLock), so another station's save just before is found, never
    // written over. changedOnDisk: nothing was written (the interface asks).
    ProjectSaveResult saveProjectUnlessChanged();
    // The file that saveProject(path) writes, and the one convertRecordingToLive(path) writes (a
    // bare name goes into the open project's folder): what a dialog's answer names, so that the
    // interface can ask before either replaces a file that is there.
    std::string projectSaveTarget(const std::string& path) const;
    std::string liveProjectTarget(const std::string& path) const;
    // `target` is the open project's own file, through any link or spelling of its path.
    bool isOpenProjectFile(const std::string& target) const;
    bool hasUnsavedChanges();
    // The open project's file is not as it was when this station last read or wrote it: another
    // program edited it, or another station saved over it. False for a file that is gone or a
    // project that has none yet.
    bool projectChangedOnDisk() const;
    // Writes a live copy of the open recording project to `path` (".tproj" appended when
    // missing): every input that plays a recorded stream file gets its original input back and
    // the copy is no longer marked recorded. The open project, its path and the recent list stay.
    // An empty path is a programming error. The recording's own project is never written over
    // (the recording would no longer open as one): refused and logged.
    void convertRecordingToLive(const std::string& path);
    void exportTemplate(const char* path);
    // Reads a template now and gives its placements to the entities it names, as a plug-in asks
    // (and the automatic template after an open): no edit of the operator's, so they are given in
    // every state the undo history keeps too. The editing interface's import is
    // requestTemplateImport.
    void importTemplate(const char* path);

    // -- State --------------------------------------------------------------------------------
    const std::string& programDirectory() const;
    std::string docsDirectory() const;
    ApplicationType appKind() const;
    Config::MirnSettings& settings();
    Config::ProjectSettings& projectSettings();
    Config::ProjectSettings& savedProjectSettings();
    const std::string& projectPath() const;
    std::string projectDirectory() const;
    const std::string& settingsFilePath() const;
    const std::string& windowTitle() const;
    const std::string& applicationName() const;
    bool isHotReloadEnabled() const;
    double secondsSinceStart() const;
    int32_t frameCount() const;
    // What only creation and project changes set otherwise, for tools and tests that stand in
    // for them: the application kind, and the project file path (empty: an unsaved project).
    void setAppKind(ApplicationType kind);
    void setProjectPath(const std::string& path);
    // Null clears the title override; text replaces the whole title until cleared.
    void setWindowTitle(const char* title);
    // Texture format of rendered video, from the project's render pixel format.
    TextureFormat renderPixelFormat();
    // Once per frame after the GUI: the com channels' end-of-frame step.
    void endComChannelFrame();
    // Whether the keyboard is free for the program's own shortcuts (no text field claims it).
    bool isKeyboardFreeForShortcuts();
    // Whether the interface's last frame took a press of `key` (GLFW code) with Ctrl and Shift as
    // asked (ModifierRequirement, window/window.h; Alt and Super up). The interface takes the keys
    // in the order they were made, with the clicks and typed text between them.
    bool isGuiKeyPressed(int32_t key, int32_t ctrl, int32_t shift);
    // The same, counting the window's repeats of the held key that the frame took too (a held
    // Ctrl+Z: one for each repeat, however many came since the last frame): 0 when none.
    int32_t guiKeyPressCount(int32_t key, int32_t ctrl, int32_t shift);
    // The interface's frame number (0 before its first frame or without one): a press it took is
    // seen once per frame.
    int32_t guiFrameCount();
    // Whether the active scene's event was raised in the previous frame (visible this frame).
    bool sceneEventRaised(int32_t id);
    // Raises the event on the active scene's events (or the scene manager's own set).
    void raiseSceneEvent(int32_t id);
    // What a source reports about its own stream (a clone's crop and filter taken from its
    // source, a recording's codec): `write` changes the live record `stream` and the same stream
    // in every copy of the project the undo history keeps, so the operator's undo leaves it as the
    // source left it and it never makes a step. A stream outside the project's entities (a capture
    // of a tool or test) is written alone. Call it only when the value differs: it finds the
    // stream in every copy.
    void changeStreamFromOutside(Config::PanoramaVideoStream& stream,
                                 const std::function<void(Config::PanoramaVideoStream&)>& write);
    // The same for what a source reports about its stream's place in the video `video` that
    // holds it (a clone's camera view taken from its source): `write` gets the video's settings
    // and the stream, live and in every copy.
    void changeStreamAndVideoFromOutside(
        Config::PanoramaVideoSettings& video, Config::PanoramaVideoStream& stream,
        const std::function<void(Config::PanoramaVideoSettings&, Config::PanoramaVideoStream&)>& write);
    // What an outside writer changes of the project as a whole (the scenes and entities a plug-in
    // adds or removes): `write` is called with the live project, every copy the undo history
    // keeps and a replacement still on its way, so no undo takes the change back and it never
    // makes a step. It must suit any of them (find what it changes, leave a copy without it
    // alone); one that changes nothing reads every state.
    void changeProjectFromOutside(const std::function<void(Config::ProjectSettings&)>& write);
    // What an entity fills in of its own part of the project after an edit made it so (the
    // entities of the file an External Scene names): `write` is called with the live project and
    // the undo history's state of this moment, so the fill-in goes with the step that led there
    // (an undo of that step takes it back too) and never makes a step of its own, whatever the
    // operator pressed meanwhile. It must suit either (find what it changes).
    void fillInProject(const std::function<void(Config::ProjectSettings&)>& write);
    Texture defaultTexture();
    Texture defaultIdTexture();
    // What the image transfers and decoders use of this engine (include sync/transfer_services.h).
    TransferServices transferServices();
    // The documentation folder, project folder, last dialog folder and window as the widget set
    // reads them; lives as long as the engine's implementation.
    const WidgetServices& widgetServices() const;
    // The log console's messages (every log line since the engine was created).
    GuiConsole& console();

    // -- Service slots -----------------------------------------------------------------------
    ConfiguratorServer& configuratorServer();
    Window& window();
    FileWatcher& fileWatcher();
    MeshFactory& meshFactory();
    ShaderFactory& shaderFactory();
    TextureFactory& textureFactory();
    CubemapBackground& cubemapBackground();
    CameraRequests& cameraRequests();
    VideoPackingState& videoPackingState();
    BandwidthMode& bandwidthMode();
    // The camera makers' SDK libraries and their function tables (a table is null when its SDK is
    // missing); never empty in an engine created with it.
    LibraryManager& libraryManager();
    SceneManager& sceneManager();
    InputSync& inputSync();
    GlAsyncWorker& glAsyncWorker();
    ComChannelManager& comChannelManager();
    // Answers peers' requests for the configuration of the panorama videos.
    RemoteEntityServer& remoteEntityServer();
    // The plug-in host: loaded plug-in libraries and what they registered.
    PluginManager& pluginManager();
    PlaybackControls& playbackControls();
    // The audio devices (an empty service in an engine without it).
    AudioSystem& audioSystem();
    RecordingManager& recordingManager();
    // The scenes' entities and their raw recorders as the recording manager walks them.
    RecordingScenesApi& recordingScenes();
    FaultHandler& faultHandler();
    Statistics& statistics();
    UndoHistory& undoHistory();
    // The editing interface: menu bar, sidebar panels, quit requests.
    GuiManager& guiManager();
    PrintScreen& printScreen();
    UuidStringMap& uuidStringMap();
    UuidPriorityTable& uuidPriorityTable();
    EntityRegister& entityRegister();
    // The entity and capture kinds the factories make; the built-in kinds are registered when
    // the engine is assembled, plug-in kinds when their library is loaded.
    EntityKindRegistry& entityKinds();
    CaptureKindRegistry& captureKinds();
    // The render thread's CUDA context (empty without an NVIDIA GPU and driver).
    CudaDevice& cudaDevice();
    bool hasCudaDevice();
    // The inference service (empty without CUDA and TensorRT).
    TensorRt& tensorRt();
    // Local capture devices, NDI sources and IDS cameras; never empty.
    DshowDeviceList& dshowDeviceList();
    NdiDeviceList& ndiDeviceList();
    IdsDeviceList& idsDeviceList();
    // Machine-vision cameras on demand: GigE Vision and the Spinnaker wrapper's.
    DeviceDiscover& deviceDiscover();
    // The network managers of the entities that talk to streamers over peer links, by owner.
    Transport::NetworkManagers& networkManagers();
    // Gamepads and joysticks; other threads read them through its threaded interface.
    SdlManager& sdlManager();
    // The force-feedback wheel: empty unless the project's force feedback is on and its device open.
    std::unique_ptr<ForceFeedback>& forceFeedback();
    // The 3D mouse; may be empty (no daemon or device).
    CadPuckManager& cadPuckManager();
    // The 3D mouse's motion for its readers (gizmo, desktop camera); null when it is empty.
    const CadPuckMotionSource* cadPuckMotion();

private:
    Impl& impl() const;
    // What opening does once the file is read: the record becomes the live and saved project,
    // the previous project's plug-ins go and the new one's come (the caller rebuilds the scenes).
    // `kept`: what the file holds that this build does not know, written back by its saves.
    void installProject(const std::string& path, Config::ProjectSettings record, const FileContent& content,
                        const Config::KeptSettings& kept);
    ProjectSaveResult writeProject(const std::string& path, bool unlessChanged);

    std::unique_ptr<Core> core_;
};

// The process-wide quit flag: set by SIGINT/SIGTERM, never cleared. Any thread.
bool engine_quit_requested();
// The quit of the program itself (async-signal-safe: one atomic store and a semaphore post).
void request_engine_quit();
// The first signal that asked for the end (SIGINT, SIGTERM, SIGHUP); 0 before one, or when the
// program quit by itself. Any thread.
int engine_stop_signal();
// What ended the program without asking anyone, for the log ("SIGTERM", "the loss of the X display
// \":0\""): the loss of the display, else the first stop signal; empty when it quit by itself.
std::string engine_stop_cause();
// The status an orderly end exits with: 0, or kDisplayLostStatus once the X display went away (the
// shutdown ran without it; docs/running.md).
inline constexpr int kDisplayLostStatus = 3;
int engine_exit_status();

}  // namespace Mirn
