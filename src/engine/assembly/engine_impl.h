#pragma once
// The engine's implementation object: the assembly of every service, over the state and slot
// addresses of Engine::Core that the engine's accessors read. Members are destroyed in reverse declaration order: the
// service slots from the last to the first, so the GL worker goes before the texture factory
// whose lists its jobs fill, and the window goes last but for the configurator server it reads.
// Most slots are already empty by then: the render thread's shutdown emptied them.

#include <optional>
#include <string>

#include "common/cuda/cuda_device.h"
#include "common/dshow_common.h"
#include "configurator/configurator_server.h"
#include "configurator/link/configurator_link.h"
#include "engine/assembly/abandoned_writes.h"
#include "engine/assembly/engine_recording_scenes.h"
#include "engine/assembly/project_loader.h"
#include "engine/assembly/settings_writer.h"
#include "engine/engine.h"
#include "engine/engine_core.h"
#include "entity/entity_kind_info.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/gl_async_worker.h"
#include "graphics/mesh/cubemap_background.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture.h"
#include "graphics/texture/texture_factory.h"
#include "gui/manager/gui_manager.h"
#include "gui/widget_services.h"
#include "modules/audio/audio_system.h"
#include "init/command_line.h"
#include "modules/inference/tensorrt/tensorrt.h"
#include "modules/video_capture/capture_kind_info.h"
#include "network/com_channel_manager.h"
#include "processing/raw_recorder/recording_manager.h"
#include "scene/camera_requests.h"
#include "scene/entity_register.h"
#include "scene/scene_manager.h"
#include "services/cadpuck_manager.h"
#include "services/fault_handler.h"
#include "services/force_feedback.h"
#include "services/file_watcher.h"
#include "services/input_sync.h"
#include "services/plugin_manager/plugin_manager.h"
#include "services/print_screen.h"
#include "services/remote_entity/remote_entity_server.h"
#include "services/sdl_manager.h"
#include "services/sources/device_discover.h"
#include "services/sources/ids_device_list.h"
#include "services/sources/library_manager.h"
#include "services/sources/ndi_device_list.h"
#include "services/sources/playback_controls.h"
#include "services/sources/uuid_priority_table.h"
#include "services/statistics.h"
#include "services/undo_history.h"
#include "services/uuid_string_map.h"
#include "services/video_packing_state.h"
#include "transport/network_managers.h"
#include "utils/mutex.h"
#include "window/window.h"

namespace Mirn {

// The settings file as the watcher last read it, waiting for the next update to take it over.
struct ReloadedSettings {
    Config::MirnSettings settings;
    bool pending = false;
};

struct Engine::Impl : Engine::Core {
    CommandLineSwitches switches;
    Config::MirnSettings savedSettings;  // as last written to or read from the file
    Mutex<ReloadedSettings> reloaded{"configWatcher"};
    SettingsWriter settingsWriter;
    AbandonedWriteSweeper writeSweeper;  // unfinished writes beside the settings and projects
    bool settingsReset = false;  // reported on the first frame, once logging is up
    bool settingsReadOnly = false;  // the file may not be replaced by this station: nothing is written
    bool openRequest = false;
    bool closeRequest = false;
    std::string requestedPath;
    std::string requestedSource;  // who asked for requestedPath, for the log
    std::vector<ProjectLoader::Request> requestedImports;  // in the order asked, after the open
    // The project files asked for, read and parsed on a thread of their own.
    ProjectLoader projectLoader;
    bool librariesInitialised = false;  // the destructor ends them only when creation started them
    // The kind tables, filled with the built-in kinds by the constructor.
    EntityKindRegistry entityKinds;
    CaptureKindRegistry captureKinds;

    // Service slots, in the order creation fills them (subsystems not in this build yet keep
    // their place in the order by a comment and get their slot with their issue).
    ConfiguratorServer configuratorServer;
    Window window;
    FileWatcher fileWatcher;
    MeshFactory meshFactory;
    ShaderFactory shaderFactory;
    TextureFactory textureFactory;
    CubemapBackground cubemapBackground;
    // audio system
    CameraRequests cameraRequests;
    VideoPackingState videoPackingState;
    BandwidthMode bandwidthMode;
    LibraryManager libraryManager;
    GuiManager guiManager;
    // The plug-in manager is created after the com channels but declared before the scenes: a
    // handle let go of without shutdown destroys the plug-in entities before their libraries.
    PluginManager pluginManager;
    SceneManager sceneManager;
    GlAsyncWorker glAsyncWorker;
    ComChannelManager comChannelManager;
    SdlManager sdlManager;
    PlaybackControls playbackControls;
    AudioSystem audioSystem;
    RecordingManager recordingManager;
    FaultHandler faultHandler;
    Statistics statistics;
    UndoHistory undoHistory;
    InputSync inputSync;
    RemoteEntityServer remoteEntityServer;
    CadPuckManager cadPuckManager;  // may be empty
    DshowDeviceList dshowDeviceList;
    NdiDeviceList ndiDeviceList;
    IdsDeviceList idsDeviceList;
    DeviceDiscover deviceDiscover;
    CudaDevice cudaDevice;  // NVIDIA GPUs only; current on the render thread
    TensorRt tensorRt;      // with a CUDA device and TensorRT; remade with every project
    EntityRegister entityRegister;  // never empty
    // The scenes as the recording manager walks them (it asks the engine unless given others).
    EngineRecordingScenes recordingScenes{sceneManager, entityRegister};
    // output renderers
    PrintScreen printScreen;
    UuidStringMap uuidStringMap;
    UuidPriorityTable uuidPriorityTable;
    Transport::NetworkManagers networkManagers;  // peer links of remote streamers, by owner
    // --configurator: the players' datagrams on those links drive the interface too.
    std::unique_ptr<ConfiguratorLinkDrains> configuratorLinks;
    std::unique_ptr<ForceFeedback> forceFeedback;  // while the project's wheel is open

    // Fills the slot addresses and the records of Engine::Core (this object never moves).
    Impl();
    ~Impl() override;
    bool sceneEventRaised(int32_t id) override;
    void raiseSceneEvent(int32_t id) override;
    void changeStreamFromOutside(
        Engine& engine, Config::PanoramaVideoSettings* video, Config::PanoramaVideoStream& stream,
        const std::function<void(Config::PanoramaVideoSettings*, Config::PanoramaVideoStream&)>& write) override;
    void changeProjectFromOutside(Engine& engine, const std::function<void(Config::ProjectSettings&)>& write) override;
    void fillInProject(Engine& engine, const std::function<void(Config::ProjectSettings&)>& write) override;
    // Empties every slot but the window and the configurator server, in the order of shutdown
    // (scenes before the services they use, the GL worker before the factories it fills).
    void releaseServices();
    // The inference service anew (a project was opened or closed), when the machine has it.
    void recreateInference();

    // Right after a project is put in place (opened, closed, a scene file imported) the station
    // fills in what the file left open: a source's picture size once it delivers, the streamer a
    // calibration follows, ids and defaults. Those changes are made inside the engine's updates;
    // while the project settles, the saved copy takes over what an update changed, so a project
    // nobody touched has nothing unsaved. The settling ends for good with the first sign of an
    // edit: the operator's first input (a press, a scroll, a typed character or a touch, in the
    // window or from a remote player; it may act inside the same update, through a shortcut or a
    // queued scene event), a change found at the start of an update (made between updates: the
    // interface, a caller of the engine), or a saved copy that no longer matched the project
    // before the update (an automatic template applied at the open). Otherwise it ends once both
    // kProjectSettleS and kProjectSettleUpdates have passed: the sources fill in after frames of
    // their own, and a loaded machine may take longer than the seconds before it draws the first
    // frame, so the seconds alone would end the settling before anything was filled in.
    static constexpr double kProjectSettleS = 15.0;
    static constexpr int32_t kProjectSettleUpdates = 300;
    struct ProjectSettle {
        bool active = false;
        double startS = 0;
        int32_t updates = 0;             // the engine updates since it began
        uint64_t inputs = 0;             // the window's operator input count when it began
        Config::ProjectSettings settled;  // the live project as the last update left it
    } projectSettle;
    void beginProjectSettle();
    void endProjectSettle();
    // The same watch after an applied settings change (an undo or redo that rebuilt the
    // scenes), for the undo history: settingsChangeSettling until the operator's next input (or
    // the same bound as above); without a window, which has no operator, for the first update only.
    struct SettingsChangeSettle {
        double startS = 0;
        uint64_t inputs = 0;
        int32_t updates = 0;
    } settingsChangeSettle;
    void beginSettingsChangeSettle();
    void updateSettingsChangeSettle();
    // At the start and at the end of Engine::update.
    void settleBeforeUpdate();
    void settleAfterUpdate();
};

// The record Engine::transferServices hands out, over this assembly's services.
TransferServices make_transfer_services(Engine::Impl& m);

}  // namespace Mirn
