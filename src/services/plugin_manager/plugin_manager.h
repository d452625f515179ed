#pragma once
// Mirn::PluginManager: the engine service that finds plug-in libraries, checks that each speaks
// this program's plug-in interface (mirn_plugin_version 13), loads it and lets it register its
// entity types, global entity types and video-capture types (plugin_api/mirn_plugin_api.h). Two
// lists live side by side: program plug-ins, loaded once at render-thread start from the
// program's own folder and the configured additional folder, and project plug-ins, loaded at
// every project load from the project's plug-in folders and its own folder and dropped at the
// next one. The manager owns the one global function table every plug-in receives.
//
// Safety: a plug-in is native code run with the user's rights, so libraries load only from
// allowed folders: the program's folder, the application setting `additional_plugin_path` and
// the folders of `allowed_plugin_paths`. A folder a project names (and the project's own folder)
// is scanned only when it lies inside one of them; every refusal is logged with the path.
//
// Hot reload (application setting `hot_reloading_enabled`, read at start): each plug-in's file is
// watched; a changed file is copied, probed and opened on a worker while the frames go on
// (plugin_opening.h), and at the start of the frame after it passed it becomes a new library
// generation and registers again; entities notice the new generation and re-initialise with their
// saved state (PluginTypedEntity), and an older generation is unloaded once no entity in a scene
// uses it.
//
// Loading: the files of the folders are probed side by side, a few at a time, and then opened and
// registered on the render thread one by one in their folder order.
//
// Threads: render thread only, except where a function says otherwise. The registration context
// is thread-local. The trap: pointers to registered types (lookups) last only until the next
// load, unload, reload or prune.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/application_type.h"
#include "entity/entity_kind_info.h"
#include "modules/video_capture/capture_kind_info.h"
#include "plugin_api/mirn_plugin_api.h"
#include "services/plugin_manager/plugin_opening_probe.h"
#include "utils/dynamic_library.h"
#include "utils/mutex.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
class FileWatcher;
class PluginOpening;
class ComChannelManager;
class PluginManager;
class Entity;
class RecordingPluginsApi;
struct Frame;
struct RawRecordingStart;
namespace Config {
struct CameraRigSettings;
struct CameraRigSettingsView;
struct EntitySettings;
struct MirnSettings;
struct PanoramaVideoSettings;
}

// The host's copy of one accepted MirnPluginRegistration (entity types and global entity types).
struct RegisteredEntityType {
    std::string uuid;
    std::string name;
    void (*init)(MirnPluginInitParams*) = nullptr;
    void (*shutdown)(MirnPluginShutdownParams*) = nullptr;
    void (*update)(MirnPluginUpdateParams*) = nullptr;
    void (*draw)(MirnPluginDrawParams*) = nullptr;
    void (*gui)(MirnPluginGuiParams*) = nullptr;
    void (*playbackData)(MirnPluginPlaybackData*) = nullptr;
    void (*saveState)(MirnPluginStateBuffer*) = nullptr;
    void (*loadState)(MirnPluginStateBuffer*) = nullptr;
    uint32_t stateSize = 0;
    uint32_t generation = 0;  // of the library that registered it
};

struct RegisteredVideoCaptureType {
    std::string uuid;
    std::string name;
    void (*init)(void*) = nullptr;
    void (*shutdown)(void*) = nullptr;
    void (*update)(void*) = nullptr;
    void (*gui)(void*) = nullptr;
    uint32_t generation = 0;
};

// One loaded library of a plug-in and what it registered.
struct PluginLibraryGeneration {
    uint32_t generation = 0;
    DynamicLibrary library;
    std::vector<RegisteredEntityType> entityTypes;
    std::vector<RegisteredEntityType> globalEntityTypes;
    std::vector<RegisteredVideoCaptureType> captureTypes;

    PluginLibraryGeneration() = default;
    PluginLibraryGeneration(PluginLibraryGeneration&&) noexcept = default;
    PluginLibraryGeneration& operator=(PluginLibraryGeneration&&) noexcept;
    // The types go before their library (their callbacks point into it).
    ~PluginLibraryGeneration();
};

// One plug-in library file as the folder scan found it, with its current library and the older
// generations hot reload replaced.
class RegisteredPlugin {
public:
    RegisteredPlugin(PluginManager* manager, Engine* engine, FileWatcher* watcher, std::string path,
                     DynamicLibrary library, bool hotReload);
    // Older generations first, then the current one; the watch on the file is removed.
    ~RegisteredPlugin();
    RegisteredPlugin(const RegisteredPlugin&) = delete;
    RegisteredPlugin& operator=(const RegisteredPlugin&) = delete;

    // The file watcher's callback: starts opening a fresh copy on a worker (the probe process
    // first, then this process); updateReload takes it over. While an opening runs, a new change
    // stops it (a running probe is killed) and the file is opened again once it has ended: one
    // opening at a time, and never an older build after a newer one.
    void reload();
    // At the start of each frame: an opened copy becomes the current generation and registers
    // again ("Reloaded: <path>"). A copy that fails the library check, does not load, crashes or
    // hangs while it is opened, crashes while it registers, or answers another interface version
    // changes nothing; the refusal is logged once until a reload loads ("Hot reload of <path>
    // refused: <reason>; ..."). One the file's next change overtook is not refused.
    void updateReload();
    // Why the last reload was refused, until a reload loads; empty otherwise.
    const std::string& reloadRefusal() const { return reloadRefusal_; }

    const std::string& path() const { return path_; }
    PluginLibraryGeneration& current() { return current_; }
    const PluginLibraryGeneration& current() const { return current_; }
    std::vector<PluginLibraryGeneration>& olderGenerations() { return older_; }
    const std::vector<PluginLibraryGeneration>& olderGenerations() const { return older_; }
    uint32_t generationCounter() const { return counter_; }
    // The generation of that number (current or older), or null.
    const PluginLibraryGeneration* generation(uint32_t number) const;
    // Stops watching the file (project plug-ins before they are unloaded).
    void stopWatching();

private:
    // The opened copy of a reload becomes the current generation (registered), or is refused.
    void adopt(DynamicLibrary library);
    void refuseReload(const std::string& reason);

    PluginManager* manager_;
    Engine* engine_;
    FileWatcher* watcher_;
    PluginLibraryGeneration current_;
    std::vector<PluginLibraryGeneration> older_;
    uint32_t counter_ = 0;
    std::string path_;
    bool watching_ = false;
    // Why a reload was refused (said once); cleared by the next reload that loads.
    std::string reloadRefusal_;
    // The opening of the changed file, and whether it changed again since it started.
    std::unique_ptr<PluginOpening> reloading_;
    bool changedAgain_ = false;
};

// A value of the plug-in parameter map: the text and a NUL byte, when and in which frame it was
// last written.
struct PluginParam {
    // Bytes, held in a string because its storage always ends in a zero: a plug-in that asks for
    // any size reads up to the first zero byte and so never runs past a value without one.
    std::string value;
    uint64_t time = 0;
    int32_t frame = 0;
};
using PluginParamMap = std::unordered_map<std::string, PluginParam>;

// An image callback a plug-in entity registered (register_image_callback): `filter` is
// "<video entity id>:<stream index>"; the callback gets every new frame of that stream on the
// thread that delivers it. Shared by the entity and the manager's dispatch list, each record in
// its own lock ("PluginApiState::registeredImageCallback"), held while the callback runs, so an
// entity that disconnects a record (callback set to null) waits for a running call.
struct RegisteredImageCallback {
    std::string filter;
    void (*callback)(MirnPluginImageCallbackData*) = nullptr;
    void* userData = nullptr;
};
// A shutdown callback (register_shutdown_callback), lock "PluginApiState::registeredShutdownCallback".
struct RegisteredShutdownCallback {
    void (*callback)(void*) = nullptr;
    void* userData = nullptr;
};
using SharedImageCallback = std::shared_ptr<Mutex<RegisteredImageCallback>>;
using SharedShutdownCallback = std::shared_ptr<Mutex<RegisteredShutdownCallback>>;

// What the manager needs to know of a plug-in entity (the entity class sits above).
class PluginTypedEntity {
public:
    virtual ~PluginTypedEntity() = default;
    virtual const std::string& typeId() const = 0;
    virtual uint32_t pluginGeneration() const = 0;
    virtual const std::vector<SharedImageCallback>& registeredImageCallbacks() const = 0;
    virtual const std::vector<SharedShutdownCallback>& registeredShutdownCallbacks() const = 0;
    // Replays the recorded plug-in data named by the settings' recording_path (global instances).
    virtual void startRecordedDataPlayback(const Config::EntitySettings& settings,
                                           const RegisteredEntityType* registration) = 0;
};

// What the plug-in host asks of the parts above it (the editing interface), set by the assembly.
// An empty hook does nothing; an empty crash question answers "no" (the program goes on without
// the plug-in), which is also what a run without anybody to ask gets.
struct PluginHostHooks {
    std::function<void()> requestQuit;        // asks the user first
    std::function<void()> quitWithoutPrompt;
    std::function<void(bool)> lockGuiHidden;  // locking also hides the interface
    std::function<bool()> guiVisible;          // the editing interface is shown
    std::function<void(bool)> setGuiHidden;
    // The project operations of the engine's assembly (above the plug-in host), for the host
    // functions that open, save, close and merge projects.
    // `source` names the plug-in that asked, for the log line of a file that is refused.
    std::function<void(Engine&, const char* path, const std::string& source)> requestProjectChange;
    std::function<void(Engine&)> requestCloseProject;
    std::function<void(Engine&, const std::string& path)> saveProject;
    std::function<bool(Engine&)> hasUnsavedChanges;
    std::function<void(Engine&, const char* path)> importTemplate;
    // True once the program is ending (a quit signal): the shutdown callbacks go out then.
    std::function<bool()> shuttingDown;
    // After a plug-in crashed: true closes the program (the fault then ends it as an uncaught
    // one would), false marks the plug-in crashed and goes on.
    std::function<bool(const std::string& caption, const std::string& text)> askCloseAfterCrash;

    // The entity kinds above the host that host functions reach (the assembly fills them; an
    // empty hook answers false: the kind is not in this program). Each takes the entity the
    // plug-in's reference resolved to and checks its class itself.
    // A panorama video's settings replaced as a whole and its video rebuilt from them.
    std::function<bool(Entity&, const Config::PanoramaVideoSettings&)> replacePanoramaVideoSettings;
    // A triangle list (9 floats per triangle) for the external geometry of a video cube.
    std::function<bool(Entity&, const float* floats, int64_t count)> setExternalGeometry;
    // A remote streamer's feedback summary (24 bytes: a u32 then five f32).
    std::function<bool(Entity&, void* out24)> remoteStreamerStatistics;
    // Starts (with the entity's audio settings) or stops a remote streamer's audio sending, or
    // its receiving; a direction already in the asked state is left alone. False when the entity
    // is no remote streamer.
    std::function<bool(Entity&, bool sending, bool enable)> setRemoteStreamerAudio;
    // Scene requests on entity kinds above the host: `kind` is the request kind, `record` the
    // caller's request record; the answer is the request's status (2 when the hook does not
    // know the kind).
    std::function<int32_t(Engine&, Entity* caller, int32_t kind, bool write, uint8_t* record)> sceneRequest;
    // A double-sphere camera description (JSON text) as one rig view of the program's lens model
    // (every other field of `view` at its default); false, with the reason logged, when it does
    // not convert.
    std::function<bool(const char* json, Config::CameraRigSettingsView& view)> convertDoubleSphere;
};

// The engine's plug-in image callbacks as a video entity's frame listener; empty without an
// engine or plug-in manager.
std::function<void(const std::string& id, int32_t index, const Frame& frame)> plugin_image_listener(Engine* engine);

// Whether a plug-in library or folder lies inside one of the allowed folders (or is one): both
// normalised first, so ".." cannot climb out; empty folders allow nothing.
bool plugin_folder_allowed(const std::string& path, const std::vector<std::string>& allowedFolders);

// The names that ship beside the program and are never plug-ins.
bool is_denied_plugin_file_name(const std::string& fileName);

class PluginManager {
public:
    struct Impl;
    using PluginList = std::vector<std::unique_ptr<RegisteredPlugin>>;

    struct New {
        // The command-line `--plugin-param` pairs in order; the first value of a key wins.
        // `comChannels` may be null (no com-channel entries are offered then).
        static PluginManager create(ComChannelManager* comChannels,
                                    const std::vector<std::pair<std::string, std::string>>& params);
    };
    PluginManager();
    ~PluginManager();
    PluginManager(PluginManager&&) noexcept;
    PluginManager& operator=(PluginManager&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // -- Loading -------------------------------------------------------------------------------
    // Once at render-thread start (with the engine's start-up copy of hot_reloading_enabled).
    void loadProgramPlugins(Engine& engine, FileWatcher* watcher, bool hotReload, const Config::MirnSettings& settings);
    // At every project load, after unloadProjectPlugins: `projectFolder` is the project file's
    // folder, `folders` its plugin_dll_paths.
    void loadProjectPlugins(Engine& engine, const std::string& projectFolder, const std::vector<std::string>& folders,
                            FileWatcher* watcher, bool hotReload);
    void unloadProjectPlugins(Engine& engine);
    // At the start of each frame, after the file watcher: the hot reloads whose files passed are
    // swapped in (RegisteredPlugin::updateReload), before the scenes update.
    void updateReloads();
    // Per frame: runs the global entity instances, publishes the image callbacks of the plug-in
    // entities in scenes to the capture threads, calls their shutdown callbacks once the program
    // is ending, and unloads library generations no plug-in entity of a scene uses any more.
    void update(Engine& engine);
    // How entities of registered plug-in types are made (the assembly gives the plug-in entity).
    void setEntityFactory(EntityKindInfo::Create factory);
    // How global entity instances are made (a plug-in entity outside every scene).
    using GlobalEntityFactory = std::function<std::unique_ptr<Entity>(Engine* engine, Config::EntitySettings* settings)>;
    void setGlobalEntityFactory(GlobalEntityFactory factory);
    // How sources of registered video-capture types are made (the plug-in video source).
    void setCaptureFactory(CaptureKindInfo::Create factory);
    void setHostHooks(PluginHostHooks hooks);
    const PluginHostHooks& hostHooks() const;

    // -- Image callbacks (any thread) ----------------------------------------------------------
    // Hands a frame of the stream (`id` the video entity's id text, `index` the stream index) to
    // every registered callback whose filter names it, in registration order, each under its
    // record's lock. The list is the one of the last update.
    void dispatchImageCallbacks(const std::string& id, int32_t index, const Frame& frame);
    // The same as a callable for a video entity's frame cache; it refers to this manager without
    // owning it (the entities and their captures end before the manager).
    std::function<void(const std::string& id, int32_t index, const Frame& frame)> imageCallbackSink();

    // -- Values plug-ins leave for the streamer side (render thread) -----------------------------
    // False (the buffer dropped) while an earlier buffer is pending.
    bool setStreamerFrameMetadata(std::vector<uint8_t> metadata);
    std::vector<uint8_t> takeStreamerFrameMetadata();
    void setStreamerValue(float value);
    std::pair<bool, float> streamerValue() const;

    // -- Folders (no state) --------------------------------------------------------------------
    // The program's folder, then additional_plugin_path when set (not resolved).
    static std::vector<std::string> programPluginFolders(const std::string& programFolder,
                                                         const Config::MirnSettings& settings);
    // Every folder a plug-in may load from, resolved: the program folders and allowed_plugin_paths.
    static std::vector<std::string> allowedPluginFolders(const std::string& programFolder,
                                                         const Config::MirnSettings& settings);
    // %NAME% expanded, backslashes turned, joined to `base` when that names a directory, normalised.
    static std::string resolvePluginFolder(const std::string& folder, const std::string& base);
    // Each resolved against `base`; a non-empty base itself last.
    static std::vector<std::string> resolvePluginFolders(const std::vector<std::string>& folders,
                                                         const std::string& base);
    // The ".so" files of the folders, in folder order, without the deny-listed names (and, on the
    // streamer edition, without the web-view plug-in).
    static std::vector<std::string> listPluginCandidates(const std::vector<std::string>& folders, ApplicationType kind);

    // -- Look-ups (exact uuid text; program plug-ins, then project plug-ins) ---------------------
    const RegisteredEntityType* lookupEntityType(const std::string& id) const;
    const RegisteredEntityType* lookupEntityTypeVersion(const std::string& id, uint32_t generation) const;
    const RegisteredEntityType* lookupGlobalEntityType(const std::string& id) const;
    const RegisteredEntityType* lookupGlobalEntityTypeVersion(const std::string& id, uint32_t generation) const;
    const RegisteredVideoCaptureType* lookupVideoCaptureType(const std::string& id) const;
    const RegisteredVideoCaptureType* lookupVideoCaptureTypeVersion(const std::string& id, uint32_t generation) const;
    // The path of the plug-in whose current entity types hold the id, or "(not found)".
    std::string pluginPathOfEntityType(const std::string& id) const;
    std::vector<const RegisteredEntityType*> allEntityTypes() const;
    std::vector<const RegisteredEntityType*> allEntityAndGlobalTypes() const;
    std::vector<const RegisteredVideoCaptureType*> allVideoCaptureTypes() const;

    const PluginList& programPlugins() const;
    const PluginList& projectPlugins() const;
    // The plug-in files of the folders that were not loaded although they meant to be plug-ins
    // (a file cut short, a library that does not load or crashed while it was opened or
    // registered, another interface version), each once with its reason; those of the project
    // go with the project's plug-ins. Libraries without the exports are no plug-ins: not listed.
    struct RefusedPlugin {
        std::string path;
        std::string reason;  // "crashed while it was opened (ACCESS_VIOLATION)", ...
        bool fromProject = false;
    };
    const std::vector<RefusedPlugin>& refusedPlugins() const;
    PluginParamMap& pluginParams();
    MirnPluginGlobalFunctions_s* globalFunctions();
    bool hotReload() const;

    // -- Used by RegisteredPlugin and the registration table -----------------------------------
    // Runs the plug-in's mirn_plugin_register for its current generation; `knownEntityIds` and
    // `knownCaptureIds` are what other plug-ins registered before (empty on a hot reload). False
    // when the registration faulted, aborted or threw, with what happened in `failure`
    // ("crashed in mirn_plugin_register (ABORT)"; the caller reports it): the current generation
    // then holds no types and the caller lets go of the library without closing it.
    bool registerPlugin(RegisteredPlugin& plugin, Engine& engine, MirnPluginRegisterFn registerFn,
                        std::vector<RegisteredEntityType> knownEntityIds,
                        std::vector<RegisteredVideoCaptureType> knownCaptureIds, std::string* failure = nullptr);
    // Starts making a plug-in file ready to load on a worker with this manager's probe
    // (plugin_opening.h): copied with hot reload, checked, probed and, with `open`, opened.
    std::unique_ptr<PluginOpening> startOpening(const std::string& path, bool hotReload, bool open) const;
    // Where plug-in files are probed before they are opened (default: plugin_probe beside the
    // running program) and how long a probe may take.
    void setProbeProgram(std::string path, double timeoutS = kPluginProbeTimeoutS);
    // Unloads the older generations of the list that no entity needs: `inUse` maps an entity type
    // id to the smallest generation of any entity of that type in a scene.
    static void pruneOldGenerations(PluginList& list, const std::unordered_map<std::string, uint32_t>& inUse);
    // Brings the engine's entity and capture kind tables in step with the current types.
    void syncKinds(Engine& engine);

    // -- Global entity instances ---------------------------------------------------------------
    // One per global entity type for the whole run, created when the type first registers; its
    // settings live in "<library stem>_<uuid>.conf" beside the library when that file exists,
    // else in the program data folder under the application name. Started disabled on the
    // operator station for the vehicle-side services that must be switched on by the user.
    size_t globalInstanceCount() const;
    Entity* globalInstanceEntity(size_t index) const;
    Config::EntitySettings* globalInstanceSettings(size_t index) const;
    const std::string& globalInstanceSettingsFile(size_t index) const;
    // Writes their settings and destroys every instance (the manager's end does it too; an engine
    // that ends without its render thread's clean-up calls it first).
    void releaseGlobalInstances() { destroyGlobalInstances(false); }
    // Side-panel rows: a toggle header per instance with its entity's properties.
    void drawGlobalInstancesGui();
    // Replays "raw_recording_<type id>.traw" of a recorded project for the enabled instances.
    void startRecordedDataPlayback(const std::string& projectFolder);
    // The raw recorders of the enabled instances with an entity start (each writes
    // "raw_recording_<type id>.traw" into the recording's folder) and stop with the recording.
    void startGlobalRecordings(const RawRecordingStart& start);
    void stopGlobalRecordings();
    // What the recording manager calls for a recording (valid as long as this manager).
    RecordingPluginsApi* recordingApi();

private:
    void createGlobalInstances(Engine& engine, const RegisteredPlugin& plugin, bool fromProject);
    void updateGlobalInstances(Engine& engine);
    // Writes the settings and destroys the instances (all, or those of project plug-ins).
    void destroyGlobalInstances(bool projectOnly);
    // The ordered end of the held manager, for destruction and move assignment alike.
    void release();

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
