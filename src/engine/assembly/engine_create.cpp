// Engine creation (the program's on the main thread, and from a record of the services wanted),
// the termination signals and the settings-file reload.

#include <cerrno>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "camera/hmd/oculus_runtime.h"
#include "crash_client/crash_handling.h"
#include "crash_client/crash_log.h"
#include "engine/assembly/crash_reporting.h"
#include "config/application_settings.h"
#include "engine/assembly/engine_impl.h"
#include "engine/assembly/builtin_kinds.h"
#include "engine/assembly/plugin_upper_hooks.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "services/plugin_manager/plugin_global_devices.h"
#include "modules/video_capture/video_capture_factory.h"
#include "modules/video_capture/video_capture.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/gl/global.h"
#include "init/libraries.h"
#include "platform/descriptor_limit.h"
#include "platform/file_owner.h"
#include "platform/native_file_dialog.h"
#include "platform/platform.h"
#include "platform/x_display_loss.h"
#include "utils/log.h"
#include "utils/path.h"
#include "utils/thread.h"
#include "utils/version.h"

namespace Mirn {

namespace {
constexpr unsigned kGracePeriodS = 5;

std::atomic<bool> g_quit{false};
// The first signal that asked for the end (0: none, or a quit from inside the program).
std::atomic<int> g_stopSignal{0};
// Who sent it (its si_pid and si_code, and its name as the handler read it): a station ended by a
// signal nobody meant to send to it says where the signal came from.
std::atomic<pid_t> g_stopSender{0};
std::atomic<int> g_stopSenderCode{0};
char g_stopSenderName[32];
std::atomic<int> g_stopSenderNameLength{0};
// Whether /proc shows the station's own pid namespace, so that /proc/<si_pid> is the sender.
// A station started in a pid namespace of its own without a /proc of its own (unshare --pid
// without --mount-proc) reads the host's /proc, where the sender's number names another process.
bool g_procIsOwn = false;
sem_t g_graceStart;
// How long the grace period's thread waits for the log that another thread holds.
constexpr int32_t kLogWaitMs = 500;
// The X display that went away (its name), set once before g_displayLost.
char g_lostDisplay[128];
std::atomic<bool> g_displayLost{false};

// Told by /proc/self/status: its NSpid line gives this process's number in /proc's pid namespace
// first and in its own last, so it is one number, getpid()'s, only when the two are the same.
// Without that line (an old kernel), /proc/self must at least be this process.
bool proc_shows_own_pid_namespace() {
    const std::string own = std::to_string(::getpid());
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::strncmp(line, "NSpid:", 6) != 0) continue;
            std::fclose(status);
            char first[32] = "", second[32] = "";
            const int fields = std::sscanf(line + 6, "%31s %31s", first, second);
            return fields == 1 && own == first;
        }
        std::fclose(status);
    }
    char self[32] = "";
    const ssize_t length = ::readlink("/proc/self", self, sizeof self - 1);
    return length > 0 && own == std::string_view(self, static_cast<size_t>(length));
}

// Whether si_pid names the process that sent the signal: kill(2), sigqueue(3), tkill(2). For a
// timer's or an asynchronous I/O's signal the field holds something else.
bool sent_by_a_process(int code) { return code == SI_USER || code == SI_QUEUE || code == SI_TKILL; }

// The sender's name from /proc, read while the signal is handled: a sender that ends at once may
// see its pid taken by another process before any thread could read it later. Plain open, read
// and close only (async-signal-safe), errno kept.
void note_sender_name(pid_t sender) {
    const int savedErrno = errno;
    char path[48] = "/proc/";
    char digits[16];
    int n = 0;
    for (unsigned long v = static_cast<unsigned long>(sender); v > 0 && n < 15; v /= 10) digits[n++] = char('0' + v % 10);
    size_t at = 6;
    while (n > 0) path[at++] = digits[--n];
    const char tail[] = "/comm";
    for (size_t i = 0; i < sizeof tail; ++i) path[at + i] = tail[i];
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    ssize_t got = fd >= 0 ? ::read(fd, g_stopSenderName, sizeof g_stopSenderName - 1) : -1;
    if (fd >= 0) ::close(fd);
    while (got > 0 && (g_stopSenderName[got - 1] == '\n' || g_stopSenderName[got - 1] == '\0')) --got;
    g_stopSenderNameLength.store(got > 0 ? static_cast<int>(got) : 0);
    errno = savedErrno;
}

// The handler may only do async-signal-safe things: the flag, the sender's name and a semaphore
// post. The thread that waits on the semaphore is made before any signal can arrive.
void on_signal(int signal, siginfo_t* info, void*) {
    int none = 0;
    if (g_stopSignal.compare_exchange_strong(none, signal) && info != nullptr) {
        g_stopSenderCode.store(info->si_code);
        const pid_t sender = sent_by_a_process(info->si_code) ? info->si_pid : 0;
        if (sender > 0 && g_procIsOwn) note_sender_name(sender);
        g_stopSender.store(sender);
    }
    g_quit.store(true);
    sem_post(&g_graceStart);
}

// "Signal 15 from process 1234 (name) asks the station to end", through the log like any other
// line, so that it stands whole and in time order in the log's file. The sender's name is the one
// read as the signal came: "gone" when it had ended by then, and none when /proc shows another
// pid namespace than the station's. Only when another thread holds the log for longer (a hang
// inside it) does the line go around it with plain writes, between two of the file's lines.
void say_stop_sender(int signal) {
    std::string text = "Signal " + std::to_string(signal);
    const pid_t sender = g_stopSender.load();
    if (sender > 0 && !g_procIsOwn) {
        text += " from process " + std::to_string(sender) +
                " (not named: /proc shows another pid namespace than the station's)";
    } else if (sender > 0) {
        const int length = g_stopSenderNameLength.load();
        text += " from process " + std::to_string(sender) + " (" +
                (length > 0 ? std::string(g_stopSenderName, static_cast<size_t>(length)) : std::string("gone")) + ")";
    } else {
        text += g_stopSenderCode.load() > 0 ? " from the kernel" : " from an unknown sender";
    }
    text += " asks the station to end";
    if (MIRN_LOG_WITHIN(kLogWaitMs, LogLevel::info, "%s", text.c_str())) return;
    (Mirn::CrashClient::CrashLogLine("src/engine/assembly/engine_create say_stop_sender()", "info") << text).write();
}

// The grace period's forced end, from its own thread while others may hold any lock: through
// the log (an error line, which writes out what the log holds) when it is free within a moment,
// else with plain writes; then the status.
[[noreturn]] void end_cut_short(int status, unsigned graceSeconds) {
    if (mirn_rs::crash_handling::crash_in_progress()) {
        mirn_rs::crash_handling::end_after_crash(status, "the orderly shutdown did not end within the grace period");
    }
    const bool logged = MIRN_LOG_WITHIN(kLogWaitMs, LogLevel::error,
                                        "The orderly shutdown did not end within %u s: the station ends at once, "
                                        "exit status %d",
                                        graceSeconds, status);
    if (!logged) {
        Mirn::CrashClient::CrashLogLine line("src/engine/assembly/engine_create exit_after_grace_period()");
        (line << "The orderly shutdown did not end within " << static_cast<unsigned long>(graceSeconds)
              << " s: the station ends at once, exit status " << static_cast<unsigned long>(status))
            .write();
    }
    _exit(status);
}

// The status of an end that the grace period forces: after the display's loss the one its
// orderly end has, else the one a shell gives an end by the signal (128 + its number).
int status_when_cut_short() {
    if (g_displayLost.load()) return kDisplayLostStatus;
    const int signal = g_stopSignal.load();
    return signal > 0 ? 128 + signal : 1;
}

// From Xlib's I/O error handler, on the thread that found the display gone: said, then the same
// orderly end as a signal's, which shuts the services down without the display (its calls fail at
// once from now on). The error line writes out what the log holds.
void on_display_lost(const char* name) {
    std::snprintf(g_lostDisplay, sizeof g_lostDisplay, "%s", name);
    g_displayLost.store(true);
    MIRN_LOG_ERROR("The X display \"%s\" went away: the station shuts down and ends with exit status %d", name,
                   kDisplayLostStatus);
    request_engine_quit();
}

// Ends the process when the orderly shutdown that the signal started takes too long: a failure,
// with the status a shell gives an end by that signal (128 + its number); after a crash the
// crash path says so in the log.
void exit_after_grace_period() {
    while (sem_wait(&g_graceStart) != 0) {
    }
    const int asked = g_stopSignal.load();
    // The system file dialog holds the main thread while it is up: ended first, so that the
    // orderly shutdown can run.
    Platform::end_native_file_dialogs();
    if (asked > 0) say_stop_sender(asked);
    sleep(kGracePeriodS);
    end_cut_short(status_when_cut_short(), kGracePeriodS);
}

bool install_signal_handlers() {
    static bool installed = false;
    if (installed) return true;
    if (sem_init(&g_graceStart, 0, 0) != 0) return false;
    g_procIsOwn = proc_shows_own_pid_namespace();
    std::thread(exit_after_grace_period).detach();
    struct sigaction action {};
    action.sa_sigaction = &on_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // A closed terminal or a service manager's hangup (SIGHUP): the same orderly end, not the
    // default action's kill that leaves the settings, the log's last lines and the crash server
    // behind. A signal that the starter left ignored stays ignored: nohup ignores SIGHUP, a
    // script's background job SIGINT, and each means the station to outlive that signal.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) != 0) return false;
        if (before.sa_handler == SIG_IGN) continue;
        if (sigaction(signal, &action, nullptr) != 0) return false;
    }
    Platform::watch_x_display_loss(&on_display_lost);
    installed = true;
    return true;
}

// "MirnVR" -> "mirnvr", "Mirn Streamer" -> "mirn_streamer".
std::string log_name(ApplicationType type) {
    std::string name = app_kind_name(type);
    for (char& c : name) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Run by the file watcher once the settings file has been quiet for 300 ms. A file that does
// not parse (half written, or a broken edit) never replaces the settings in use.
void reload_settings(Engine::Impl* impl, const std::string& path) {
    Option<Config::MirnSettings> loaded = Config::read_application_settings(path);
    if (!loaded) return;
    auto slot = impl->reloaded.lock();
    slot->settings = std::move(loaded.value);
    slot->pending = true;
}

void log_descriptor_limit(const Platform::DescriptorLimit& limit) {
    if (limit.error != 0) {
        MIRN_LOG_WARN("The open file limit stays at %llu: %s", static_cast<unsigned long long>(limit.before),
                      std::strerror(limit.error));
    } else if (limit.after != limit.before) {
        MIRN_LOG_INFO("Open file limit raised from %llu to %llu", static_cast<unsigned long long>(limit.before),
                      static_cast<unsigned long long>(limit.after));
    }
}

// A settings file that is a link naming a file in a folder that does not exist yet (a synced
// folder not made on this machine yet) is written through once that folder is made: every write
// of the run would fail otherwise. False, said, where it cannot be made.
bool make_linked_settings_folder(const std::string& settingsPath) {
    const std::string target = Platform::link_target(settingsPath);
    if (target.empty() || target == settingsPath) return true;
    const std::string folder = path_directory(target);
    if (folder.empty() || folder == target || directory_exists(folder)) return true;
    if (!create_directories(folder)) {
        MIRN_LOG_ERROR("Not starting: the settings file %s is a link to %s, whose folder cannot be made", settingsPath.c_str(),
                       target.c_str());
        return false;
    }
    MIRN_LOG_INFO("The settings file %s is a link to %s: its folder %s is made", settingsPath.c_str(), target.c_str(),
                  folder.c_str());
    return true;
}

// Fills the slots the record asks for, in the engine's creation order. False when a service
// that the engine cannot run without failed; the print-screen service and the two uuid tables
// are tolerated when empty.
bool create_services(Engine::Impl& m, const EngineConfig::Services& want,
                     const std::vector<std::string>& cameraSdkFolders) {
    if (want.meshFactory && !(m.meshFactory = MeshFactory::New::create())) return false;
    if (want.shaderFactory && !(m.shaderFactory = ShaderFactory::New::create())) return false;
    if (want.textureFactory && !(m.textureFactory = TextureFactory::create(m.glAsyncWorker)).valid()) return false;
    if (want.cubemapBackground && !(m.cubemapBackground = CubemapBackground::New::create()).valid()) return false;
    if (want.cameraRequests) m.cameraRequests = CameraRequests::New::create();
    if (want.videoPackingState && !(m.videoPackingState = VideoPackingState::New::create())) return false;
    if (want.bandwidthMode && !(m.bandwidthMode = BandwidthMode::New::create())) return false;
    if (want.libraryManager && !(m.libraryManager = LibraryManager::New::create({cameraSdkFolders, {}}))) return false;
    if (want.guiManager && !(m.guiManager = GuiManager::New::create(m.window, m.console))) return false;
    if (want.inputSync && !(m.inputSync = InputSync::New::create())) return false;
    if (want.sceneManager) m.sceneManager = SceneManager::New::create();
    if (want.glAsyncWorker && !(m.glAsyncWorker = GlAsyncWorker::create()).valid()) return false;
    if (want.comChannelManager) m.comChannelManager = ComChannelManager::New::create();
    if (want.sdlManager && !(m.sdlManager = SdlManager::New::create())) return false;
    if (want.pluginManager) {
        m.pluginManager = PluginManager::New::create(m.comChannelManager ? &m.comChannelManager : nullptr,
                                                     m.switches.plugin_params);
        if (!m.pluginManager) return false;
        m.pluginManager.setEntityFactory(&make_plugin_entity);
        m.pluginManager.setGlobalEntityFactory([](Engine* engine, Config::EntitySettings* settings) {
            return PluginEntity::New::create(engine, settings, true);
        });
        m.pluginManager.setCaptureFactory(&make_plugin_video_capture);
        if (m.sdlManager) set_plugin_gamepads(m.sdlManager.threadedApi());
        GuiManager* gui = &m.guiManager;
        PluginHostHooks hooks;
        hooks.requestQuit = [gui] { if (*gui) gui->requestQuit(); };
        hooks.quitWithoutPrompt = [gui] { if (*gui) gui->quitWithoutPrompt(); };
        hooks.lockGuiHidden = [gui](bool locked) { if (*gui) gui->lockGuiHidden(locked); };
        hooks.guiVisible = [gui] { return *gui && gui->isGuiVisible(); };
        hooks.setGuiHidden = [gui](bool hidden) { if (*gui) gui->setGuiHidden(hidden); };
        hooks.shuttingDown = [] { return engine_quit_requested(); };
        // A plug-in's open asks the operator first, as the menu's does, when it would drop unsaved
        // changes.
        hooks.requestProjectChange = [gui](Engine& engine, const char* path, const std::string& source) {
            if (!(*gui && gui->openProject(path != nullptr ? path : "", source))) engine.requestProjectChange(path, source);
        };
        hooks.requestCloseProject = [](Engine& engine) { engine.requestCloseProject(); };
        hooks.saveProject = [](Engine& engine, const std::string& path) { engine.saveProject(path); };
        hooks.hasUnsavedChanges = [](Engine& engine) { return engine.hasUnsavedChanges(); };
        hooks.importTemplate = [](Engine& engine, const char* path) { engine.importTemplate(path); };
        add_upper_plugin_hooks(hooks);
        m.pluginManager.setHostHooks(std::move(hooks));
    }
    if (want.playbackControls && !(m.playbackControls = PlaybackControls::New::create())) return false;
    if (want.audioSystem && !(m.audioSystem = AudioSystem::New::create())) return false;
    if (want.recordingManager && !(m.recordingManager = RecordingManager::New::create())) return false;
    // The global plug-in instances record with every recording.
    if (m.recordingManager && m.pluginManager) m.recordingManager.setPlugins(m.pluginManager.recordingApi());
    if (want.faultHandler && !(m.faultHandler = FaultHandler::New::create())) return false;
    if (want.statistics && !(m.statistics = Statistics::New::create(m.appKind))) return false;
    if (want.undoHistory && !(m.undoHistory = UndoHistory::New::create())) return false;
    if (want.remoteEntityServer) m.remoteEntityServer = RemoteEntityServer::New::create();
    // Without a 3D mouse the program runs on; its readers test the motion source.
    if (want.cadPuckManager) m.cadPuckManager = CadPuckManager::New::create(app_kind_name(m.appKind));
    m.slots.cadPuckMotion = m.cadPuckManager ? &m.cadPuckManager : nullptr;
    // Capture devices, NDI sources and IDS cameras; the IDS list and the machine-vision discovery
    // use the SDK tables of the library manager (null without it or without the SDK).
    if (want.deviceLists) {
        m.dshowDeviceList = DshowDeviceList::New::create();
        m.ndiDeviceList = NdiDeviceList::New::create();
        m.idsDeviceList = IdsDeviceList::New::create(m.libraryManager ? m.libraryManager.getIdsInterface() : nullptr);
        if (!m.dshowDeviceList || !m.ndiDeviceList || !m.idsDeviceList) return false;
        const SpinnakerInterface* spinnaker = m.libraryManager ? m.libraryManager.getSpinnakerInterface() : nullptr;
        if (!(m.deviceDiscover = DeviceDiscover::New::create(spinnaker))) return false;
    }
    // The Oculus runtime starts only when it is the headset asked for; a missing runtime is
    // logged and the station goes on.
    if (m.appKind == ApplicationType::Player && m.settings.window.hmd_selection == Config::HmdSelection::oculus) {
        oculus_runtime_initialize();
    }
    if (want.printScreen) m.printScreen = PrintScreen::New::create();
    if (want.uuidStringMap) m.uuidStringMap = UuidStringMap::New::create();
    if (want.uuidPriorityTable) m.uuidPriorityTable = UuidPriorityTable::New::create();
    if (want.networkManagers) {
        // Only a streamer sends LLTP frames; the station's managers receive them.
        m.networkManagers = Transport::NetworkManagers::New::create(
            {m.appKind == ApplicationType::Streamer, [&m] { return path_directory(m.projectPath); }});
    }
    return true;
}
}  // namespace

EngineConfig::Services EngineConfig::allServices() {
    Services all;
    for (bool* slot : {&all.meshFactory, &all.shaderFactory, &all.textureFactory, &all.cubemapBackground,
                       &all.cameraRequests, &all.videoPackingState, &all.bandwidthMode, &all.libraryManager, &all.guiManager, &all.inputSync,
                       &all.sceneManager, &all.glAsyncWorker, &all.comChannelManager, &all.pluginManager, &all.playbackControls, &all.audioSystem,
                       &all.recordingManager, &all.faultHandler, &all.statistics, &all.undoHistory, &all.remoteEntityServer,
                       &all.deviceLists, &all.printScreen, &all.uuidStringMap, &all.uuidPriorityTable,
                       &all.networkManagers, &all.sdlManager, &all.cadPuckManager}) {
        *slot = true;
    }
    return all;
}

Engine Engine::New::createWith(const EngineConfig& config) {
    auto impl = std::make_unique<Impl>();
    Impl& m = *impl;
    m.applicationName = config.applicationName;
    m.windowTitle = config.windowTitle;
    m.appKind = config.appKind;
    m.programDirectory = config.programDirectory;
    m.settingsFilePath = config.settingsFilePath;
    m.projectPath = config.projectPath;
    if (!create_services(m, config.services, config.cameraSdkFolders)) {
        MIRN_LOG_ERROR("Failed to create the engine's services");
        return Engine();
    }
    if (config.placeholderTextures) {
        m.defaultTexture = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                           TextureWrap::ClampToEdge);
        const uint8_t black[4] = {0, 0, 0, 255};
        m.defaultTexture.upload(Slice<const uint8_t>(black, 4));
        m.defaultIdTexture = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA16UI,
                                             TextureFilter::Nearest, TextureWrap::ClampToEdge);
    }
    if (config.defaultTexture.valid()) m.defaultTexture = config.defaultTexture;
    return Engine(std::move(impl));
}

bool engine_quit_requested() { return g_quit.load(); }
int engine_stop_signal() { return g_stopSignal.load(); }
std::string engine_stop_cause() {
    if (g_displayLost.load()) return std::string("the loss of the X display \"") + g_lostDisplay + "\"";
    const int signal = g_stopSignal.load();
    if (signal <= 0) return std::string();
    const char* name = sigabbrev_np(signal);
    return std::string("SIG") + (name != nullptr ? name : "?");
}
int engine_exit_status() { return g_displayLost.load() ? kDisplayLostStatus : 0; }
void request_engine_quit() {
    g_quit.store(true);
    sem_post(&g_graceStart);
}

Engine Engine::New::create(const std::string& settingsPath, const std::string& appName, ApplicationType type,
                           CommandLineSwitches& switches) {
    setenv("CUDA_MODULE_LOADING", "LAZY", 1);
    if (!install_signal_handlers()) {
        MIRN_LOG_ERROR("Failed to set signal handler");
        return Engine();
    }
    // A project or scene where the settings file goes would be written over by the first
    // settings change: the station does not start.
    if (!Config::may_use_settings_file(settingsPath, false)) return Engine();
    const std::string exePath = executable_path();
    // The per-user data folder (settings, log, crash dumps, keys) and the dumps' folder, which
    // the crash-handler server would make under the umask the station was started with: this
    // user's alone, also under umask 0000.
    for (const std::string& folder : {app_data_dir(), app_data_dir() + "crashes/"}) Platform::make_private_folder(folder);
    start_crash_handling(type);

    if (!file_exists(settingsPath)) {
        const std::string dir = path_directory(settingsPath);
        if (!dir.empty() && dir != settingsPath && !create_directories(dir)) {
            MIRN_LOG_ERROR("Failed to create dir: %s", dir.c_str());
            return Engine();
        }
        if (!make_linked_settings_folder(settingsPath)) return Engine();
        Config::MirnSettings().save(settingsPath.c_str(), true);
    }
    const std::string programDir = path_directory(exePath);
    if (change_directory(programDir) != 0) {
        MIRN_LOG_ERROR("Failed to change working directory to: %s", programDir.c_str());
        return Engine();
    }

    auto impl = std::make_unique<Impl>();
    Impl& m = *impl;
    m.applicationName = appName;
    m.windowTitle = appName;
    m.programDirectory = programDir;
    m.appKind = type;
    m.switches = switches;
    m.settingsFilePath = settingsPath;

    Config::ApplicationSettingsFile opened = Config::open_application_settings(settingsPath);
    m.settings = std::move(opened.settings);
    m.savedSettings = m.settings;
    m.settingsReset = opened.reset;
    m.settingsReadOnly = !opened.read_only.empty();
    m.reloaded.lock()->settings = m.settings;

    init_logging(Config::to_log_setup(m.settings.log), log_name(type).c_str());
    m.console.attachToLog();
    if (!opened.kept_as.empty()) MIRN_LOG_WARN("Unreadable settings file kept as %s", opened.kept_as.c_str());
    if (!opened.refused.empty()) {
        MIRN_LOG_ERROR("Refusing the settings file %s: %s. The station runs on its defaults, loads no plug-in folder "
                       "named there and writes nothing to it",
                       settingsPath.c_str(), opened.refused.c_str());
    } else if (m.settingsReadOnly) {
        MIRN_LOG_WARN("The settings file %s stays as it is (%s): the settings of this run are not written",
                      settingsPath.c_str(), opened.read_only.c_str());
    }
    // Each start clears away what stations killed while they wrote their settings left beside
    // them: beside the file a link names, where the writes go.
    const std::string settingsFile = Platform::link_target(settingsPath);
    if (const std::string folder = path_directory(settingsFile); !settingsFile.empty() && folder != settingsFile) {
        m.writeSweeper.sweep(folder, "settings");
    }

    m.fileWatcher = FileWatcher::New::create();
    if (!m.fileWatcher) return Engine();
    Impl* raw = impl.get();
    m.fileWatcher.watch(settingsPath, [raw, settingsPath] { reload_settings(raw, settingsPath); });

    MIRN_LOG_INFO("%s %s", app_kind_name(type), kVersion);
    MIRN_LOG_INFO("GitHash: %s", kGitHash);
    log_descriptor_limit(Platform::raise_descriptor_limit());

    if (!init_libraries(m.settings, m.switches.headless)) return Engine();
    m.librariesInitialised = true;
    m.hotReload = m.settings.hot_reloading_enabled;
    // The recent list keeps projects that cannot be reached now (a share or a stick not mounted
    // at this start): the menu shows them greyed, and they go only when the user asks.

    m.configuratorServer = ConfiguratorServer::New::create();
    if (!m.configuratorServer) return Engine();
    m.window = Window(type, appName, m.settings.window, m.switches, &m.configuratorServer);
    if (!m.window.valid()) return Engine();
    mirn_graphics_init();
    if (type == ApplicationType::Streamer && gpu_vendor != kGpuNvidia) {
        MIRN_LOG_ERROR("Mirn Streamer requires an NVIDIA GPU");
        flush_log();
        std::exit(0);
    }
    if (gpu_vendor == kGpuNvidia) ensure_nvidia_driver_profile(exePath, appName);

    if (!create_services(m, EngineConfig::allServices(), {})) return Engine();
    // --configurator: players may operate this interface (TLS on the configurator port, announced
    // by mDNS, and type-6 datagrams on encrypted peer links).
    if (m.switches.configurator) {
        // The players on the peer links of its remote streamers too (encrypted links only).
        if (m.networkManagers && m.comChannelManager)
            m.configuratorLinks = std::make_unique<ConfiguratorLinkDrains>(m.comChannelManager);
        if (m.settings.configurator_port > 0 && m.settings.configurator_port <= 65535) {
            m.configuratorServer.start(static_cast<uint16_t>(m.settings.configurator_port));
        } else {
            MIRN_LOG_ERROR("configurator_port %d is no TCP port: the configurator server is not started",
                           m.settings.configurator_port);
        }
    }

    update_crash_info(type);
    return Engine(std::move(impl));
}

}  // namespace Mirn
