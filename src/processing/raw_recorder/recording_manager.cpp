/*
 * Starts, watches, stops and deletes raw recordings of the engine's scenes, and writes beside the
 * stream files a project that replays them. A start fixes one folder and one start time, hands
 * both to the recorders of all scene trees and to the global plug-ins, and fills a copy of the
 * project with the playback settings the recorders return. The recording flag is set last and ties
 * the parts together: a stop lists the folder only while it is set, and the data rate and the
 * check for a self-ended recording do nothing without it. Deletion passes a chain of path checks
 * and waits for pending writes first.
 */
#include "processing/raw_recorder/recording_manager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "config/project_paths.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "processing/raw_recorder/detail/recording_manager_impl.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"

namespace Mirn {

namespace {

namespace fs = std::filesystem;

// Names new recording folders and is also what recording_folder_deletable looks for: with another
// prefix here, folders made under the old one would be refused for deletion.
constexpr const char* kRecordingPrefix = "raw_recording_";

// Starts the recorders of an entity's tree, entity before children, and puts what each returns
// (the entity set up for playback) into the copy at the same place.
void start_tree(const Config::ProjectSettings& project, RecordingEntityNode& node, Config::EntitySettings& copy,
                const RawRecordingStart& base, const std::string& scenePrefix, int32_t& counter) {
    // Counts only entities that have a recorder, so the names run without gaps: a root without one
    // whose two children have one gives e0 and e1.
    if (RawRecorder* recorder = node.rawRecorder(); recorder && *recorder) {
        RawRecordingStart start = base;
        start.name = scenePrefix + "e" + std::to_string(counter);
        // Replaces the whole copy, children included. That is why the parent goes before its
        // children: done afterwards, it would overwrite what they returned.
        copy = recorder->startRecording(project, node.settings(), start);
        counter += 1;
    }
    // The i-th child entity goes with the i-th child record; a tree that does not match the
    // settings is left out rather than paired wrongly.
    if (static_cast<size_t>(node.childCount()) != copy.children.size()) return;
    for (int32_t i = 0; i < node.childCount(); ++i) {
        // A missing child is skipped but keeps its index, so the later children still meet their
        // own records.
        if (RecordingEntityNode* child = node.child(i)) {
            start_tree(project, *child, copy.children[static_cast<size_t>(i)], base, scenePrefix, counter);
        }
    }
}

void stop_tree(RecordingEntityNode& node) {
    // Asks nothing about whether the recorder is recording, so a stop while idle reaches it too.
    if (RawRecorder* recorder = node.rawRecorder(); recorder && *recorder) recorder->stopRecording();
    for (int32_t i = 0; i < node.childCount(); ++i) {
        if (RecordingEntityNode* child = node.child(i)) stop_tree(*child);
    }
}

bool has_dot_dot_step(const std::string& path) {
    // Compares whole path steps, so "/rec/../x" is caught while a folder named "a..b" is not.
    for (const auto& part : fs::path(path)) {
        if (part == "..") return true;
    }
    return false;
}

}  // namespace

// ---- deletion -----------------------------------------------------------------------------

bool recording_folder_deletable(const std::string& root, const std::string& folder, std::string* why) {
    // Each refusal goes through here; `why` may be null and is left as it was when the folder is
    // accepted.
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (folder.empty()) return refuse("no folder");
    if (root.empty()) return refuse("no recording root");
    // Tested on the text as given, since fs::canonical below would resolve such a step and hide
    // it.
    if (has_dot_dot_step(folder)) return refuse("the path has a \"..\" step");
    // "/rec/raw_recording_1//" becomes "/rec/raw_recording_1". With the slash left on, the last
    // step would have no name to test, and a link to a folder would be followed instead of seen as
    // a link.
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // rfind from position 0 is a starts-with test: the prefix in the middle of a name does not
    // count.
    if (path_file_name(trimmed).rfind(kRecordingPrefix, 0) != 0) return refuse("not a raw_recording_ folder");
    std::error_code error;
    // symlink_status looks at the last step itself, where status would report the folder that a
    // link leads to.
    const fs::file_status status = fs::symlink_status(trimmed, error);
    if (error || status.type() == fs::file_type::not_found) return refuse("the folder does not exist");
    if (status.type() == fs::file_type::symlink) return refuse("the folder is a link");
    if (status.type() != fs::file_type::directory) return refuse("not a folder");
    // Both paths are resolved before they are compared, so links among the parent folders cannot
    // make a folder elsewhere look as if it lay in the root.
    const fs::path canonicalRoot = fs::canonical(root, error);
    if (error) return refuse("the recording root does not exist");
    const fs::path canonicalFolder = fs::canonical(trimmed, error);
    if (error) return refuse("the folder cannot be resolved");
    if (canonicalFolder == canonicalRoot) return refuse("the folder is the recording root");
    // Component-wise prefix: "/rec2" does not lie in "/rec".
    auto r = canonicalRoot.begin();
    auto f = canonicalFolder.begin();
    for (; r != canonicalRoot.end(); ++r, ++f) {
        // The end test comes first, as a folder path shorter than the root's must not be read past
        // its end. With root "/rec", "/rec/raw_recording_1" matches on "/" and "rec" and is
        // accepted; "/rec2/raw_recording_1" fails at the second step.
        if (f == canonicalFolder.end() || *r != *f) return refuse("the folder lies outside the recording root");
    }
    return true;
}

void RecordingManager::Impl::waitForStoppedRecorders() {
    // The recorders are reached through the scenes as they stand now, and the call blocks until
    // each has answered.
    if (RecordingScenesApi* scenes = sceneSource()) {
        for (const RecordingScenesApi::Entity& entity : scenes->recordableEntities()) {
            if (entity.recorder && *entity.recorder) entity.recorder->waitUntilWritten();
        }
    }
    if (plugins) plugins->waitForGlobalRawRecordings();
}

bool RecordingManager::Impl::deleteListed(const std::string& path) {
    if (path.empty()) return false;
    // The current root serves for a folder this manager did not make. For one it made, the root
    // noted at its start replaces it, so a recording path changed in the settings since then does
    // not block the deletion.
    std::string root = recordingRoot();
    for (const Made& m : made) {
        if (m.folder == path) root = m.root;
    }
    std::string why;
    if (!recording_folder_deletable(root, path, &why)) {
        MIRN_LOG_WARN("Refused to delete recording \"%s\": %s (recording root \"%s\")", path.c_str(), why.c_str(),
                      root.c_str());
        return false;
    }
    // The record threads of a stopped recording may still write out what was queued at the
    // stop: the folder goes once its files are closed, not from under them.
    waitForStoppedRecorders();
    std::error_code error;
    // remove_all deletes links inside the folder, never what they point to.
    fs::remove_all(fs::path(path), error);
    if (error) MIRN_LOG_WARN("Deleting recording \"%s\": %s", path.c_str(), error.message().c_str());
    std::erase(recordings, path);
    std::erase_if(made, [&](const Made& m) { return m.folder == path; });
    MIRN_LOG_INFO("Deleted recording \"%s\"", path.c_str());
    return true;
}

// ---- service ------------------------------------------------------------------------------

RecordingScenesApi* RecordingManager::Impl::sceneSource() const {
    // Scenes set by setScenes take precedence over the engine's; null when there is neither, which
    // callers have to check.
    if (scenes) return scenes;
    return engine ? &engine->recordingScenes() : nullptr;
}

ApplicationType RecordingManager::Impl::appKind() const { return engine ? engine->appKind() : ApplicationType::Player; }

std::string RecordingManager::Impl::recordingRoot() const {
    // The order is the configured path, then the open project's folder, then the videos folder,
    // which also serves when no engine is set.
    if (!engine) return videos_dir();
    const std::string& configured = engine->projectSettings().default_recording_path;
    if (!configured.empty()) return configured;
    std::string directory = engine->projectDirectory();
    return directory.empty() ? videos_dir() : directory;
}

RecordingManager RecordingManager::New::create() {
    RecordingManager manager;
    // The other methods use impl_ unchecked, so a manager has to come from here, and one that was
    // moved from must not be called.
    manager.impl_ = std::make_unique<Impl>();
    return manager;
}

// Defaulted here, where the Impl header is included, because destroying an Impl needs its complete
// type.
RecordingManager::RecordingManager() = default;
RecordingManager::~RecordingManager() = default;
RecordingManager::RecordingManager(RecordingManager&&) noexcept = default;
RecordingManager& RecordingManager::operator=(RecordingManager&&) noexcept = default;

void RecordingManager::setEngine(Engine* engine) { impl_->engine = engine; }
void RecordingManager::setScenes(RecordingScenesApi* scenes) { impl_->scenes = scenes; }
void RecordingManager::setPlugins(RecordingPluginsApi* plugins) { impl_->plugins = plugins; }

bool RecordingManager::isRecording() const { return impl_->recording; }

bool RecordingManager::isSoloRecording(const Uuid& id, bool* isThis) const {
    // The result says whether some entity is solo, `isThis` whether it is this one. With none
    // solo, `isThis` is false even for a nil id.
    const bool solo = !impl_->soloEntity.isNil();
    if (isThis) *isThis = solo && impl_->soloEntity == id;
    return solo;
}

void RecordingManager::setSoloEntity(bool on, const Uuid& id) { impl_->soloEntity = on ? id : Uuid(); }
std::string RecordingManager::lastRecordingFolder() const { return impl_->lastRecordingFolder; }
std::string RecordingManager::recordingRoot() const { return impl_->recordingRoot(); }
const std::vector<std::string>& RecordingManager::recordings() const { return impl_->recordings; }
bool RecordingManager::deleteRecording(const std::string& path) { return impl_->deleteListed(path); }
bool RecordingManager::streamerRecording() const { return impl_->streamerRecording; }
const std::vector<std::string>& RecordingManager::streamerRecordings() const { return impl_->streamerRecordings; }
Uuid RecordingManager::streamerLink() const { return impl_->streamerLink; }

double RecordingManager::Impl::freeDiskSpace() const {
    uint64_t bytes = 0;
    // Measured at the root a next recording would use, in units of 1e9 bytes: 5,000,000,000 bytes
    // give 5.0. -1 means that the space could not be read.
    if (!disk_free_space(recordingRoot(), bytes)) return -1.0;
    return static_cast<double>(bytes) / 1e9;
}

double RecordingManager::freeDiskSpace() const { return impl_->freeDiskSpace(); }

double RecordingManager::recordedSeconds() const { return impl_->recording ? impl_->recordingTimer.elapsed() : 0.0; }

std::vector<RecordingScenesApi::Entity> RecordingManager::recordableEntities() const {
    RecordingScenesApi* scenes = impl_->sceneSource();
    return scenes ? scenes->recordableEntities() : std::vector<RecordingScenesApi::Entity>{};
}

double RecordingManager::Impl::rate() const {
    RecordingScenesApi* scenes = sceneSource();
    if (!recording || !scenes) return 0.0;
    double sum = 0.0;
    for (const RecordingScenesApi::Entity& entity : scenes->recordableEntities()) {
        if (entity.recorder && *entity.recorder) sum += entity.recorder->dataRate();
    }
    return sum;
}

double RecordingManager::recordingRate() const { return impl_->rate(); }
void RecordingManager::startRecording() { impl_->start(); }
void RecordingManager::stopRecording() { impl_->stop(); }

void RecordingManager::Impl::start() {
    Impl& m = *this;
    MIRN_ASSERT(m.engine);
    Engine& engine = *m.engine;
    RecordingScenesApi* sceneSource = m.sceneSource();
    if (!sceneSource || sceneSource->sceneCount() == 0) {
        MIRN_LOG_WARN("No scenes, cannot start recording");
        return;
    }
    const Config::ProjectSettings& project = engine.projectSettings();
    const std::string root = m.recordingRoot();
    const std::string stamp = local_time_file_stamp();
    std::string folder = root;
    if (project.raw_rec_create_new_folder) {
        // Roots the program supplies end with '/'; a typed one may not, and the folder goes
        // inside it all the same.
        if (!folder.empty() && folder.back() != '/') folder += '/';
        folder += kRecordingPrefix + stamp;
        if (!create_directories(folder)) {
            MIRN_LOG_ERROR("Failed to create directory for raw recording");
            return;
        }
    }
    // Noted only after the folder exists, so a start that fails above leaves the previous
    // recording's folder in place. The root is kept with it for a later deletion.
    m.lastRecordingFolder = folder;
    m.lastRecordingRoot = root;
    m.ended.reset();

    // Every recorder and the global plug-ins get a copy of this one start, so all streams count
    // from the same moment.
    RawRecordingStart base;
    base.startSeconds = time_now_s();
    base.wallStart = wall_clock_now();
    base.frameskip = project.raw_rec_frameskip;
    base.folder = folder;
    base.relativePaths = engine.settings().create_full_project_files;
    base.projectFolder = Config::project_file_folder(engine.projectPath());
    RawRecorderRingOverride ring;
    ring.use_ring_buffer = project.raw_rec_use_ring_buffer;
    ring.time_based_ring_buffer = project.raw_rec_time_based;
    ring.size_based_ring_buffer = project.raw_rec_size_based;
    // Without the ring buffer both limits go out as -1, whatever sizes the project still holds.
    ring.size_limit_mb = project.raw_rec_use_ring_buffer ? project.raw_rec_ring_buffer_size_mb : -1;
    ring.time_limit_sec = project.raw_rec_use_ring_buffer ? project.raw_rec_ring_buffer_limit_sec : -1;
    base.ring = ring;
    m.recordingTimer.reset();

    if (m.plugins) {
        std::vector<std::string> folders;
        for (const std::string& path : project.plugin_dll_paths) {
            folders.push_back(path_resolve(path, engine.projectDirectory()));
        }
        // The project's own folder is searched as well, after the folders it names.
        folders.push_back(engine.projectDirectory());
        const std::vector<std::string> libraries = m.plugins->listPluginCandidates(folders, m.appKind());
        if (!libraries.empty()) {
            const std::string bin = folder + "/bin";
            if (!create_directories(bin)) MIRN_LOG_ERROR("Failed to create directory for raw recording plugins!");
            for (const std::string& library : libraries) {
                // A plug-in that cannot be copied is logged and the recording goes on without it.
                if (!copy_file(library, bin + "/" + path_file_name(library))) {
                    MIRN_LOG_ERROR("Could not copy plugin %s", path_file_name(library).c_str());
                }
            }
        }
    }

    // Without a folder of its own, a recording shares the root with others, and the stamp keeps
    // their files apart: "s0_e0" in a new folder, "<stamp>_s0_e0" in the root.
    const std::string prefix = project.raw_rec_create_new_folder ? std::string() : stamp + "_";
    Config::ProjectSettings recordingProject = project;
    std::vector<Config::SceneSettings> scenes;
    for (int32_t i = 0; i < sceneSource->sceneCount(); ++i) {
        RecordingEntityNode* root_node = sceneSource->sceneRoot(i);
        // A scene without a root is left out, but file names keep the live index: if scene 0 has
        // none, scene 1 is stored first and its files still begin with "s1_".
        if (!root_node) continue;
        Config::SceneSettings scene;
        // A live scene beyond those in the project settings starts from default scene settings.
        if (static_cast<size_t>(i) < project.scene_manager.scenes.size()) {
            scene = project.scene_manager.scenes[static_cast<size_t>(i)];
        }
        // The live tree's settings go in first; start_tree then replaces those of each entity that
        // has a recorder.
        scene.root_entity = root_node->settings();
        // Starts again for each scene; the scene number in the prefix keeps the names distinct.
        int32_t counter = 0;
        start_tree(project, *root_node, scene.root_entity, base, prefix + "s" + std::to_string(i) + "_", counter);
        scenes.push_back(std::move(scene));
    }
    if (m.plugins) {
        RawRecordingStart global = base;
        global.name.clear();
        m.plugins->startGlobalRawRecordings(global);
    }

    recordingProject.scene_manager.scenes = std::move(scenes);
    recordingProject.unix_epoc_anchor_time_sec = static_cast<int64_t>(base.wallStart.seconds);
    recordingProject.unix_epoc_anchor_time_relative_nsec = static_cast<int32_t>(base.wallStart.nanoseconds);
    const std::string projectFile = project.raw_rec_create_new_folder
                                        ? folder + "/raw_recording.tproj"
                                        : folder + (folder.empty() || folder.back() == '/' ? "" : "/") +
                                              kRecordingPrefix + stamp + ".tproj";
    // The recording's project lies in another folder than the project: its pictures, clips and
    // the other files it names by relative paths are named from there, as a Save As would. The
    // stream files, named by the recorders from the recording's folder, name nothing from the
    // project's folder and stay as they are.
    const std::string to = Config::project_file_folder(projectFile);
    if (!base.projectFolder.empty() && base.projectFolder != to) {
        Config::rebase_project_paths(&recordingProject, base.projectFolder, to);
    }
    // It plays with the plug-in copies; the project's own folders are kept for the live project
    // made from the recording.
    recordingProject.recorded_plugin_dll_paths = std::move(recordingProject.plugin_dll_paths);
    // Has to follow the move above, which keeps the old list, and the rebase, so that "bin" stays
    // relative to the recording's folder.
    recordingProject.plugin_dll_paths = {"bin"};
    // Opening the recording replays it, the global plug-in instances' data included.
    recordingProject.is_recorded = true;
    // The recorders are already running, so a failed save is logged and does not end the
    // recording.
    if (!recordingProject.save(projectFile.c_str(), false)) {
        MIRN_LOG_ERROR("Could not save the recording's project %s", projectFile.c_str());
    }

    m.recording = true;
    m.statusTimer.reset();
    if (m.appKind() == ApplicationType::Streamer) m.sendRecordingState(true);
    MIRN_LOG_INFO("Raw recording started in %s", folder.c_str());
}

void RecordingManager::Impl::endIfRecordersEnded() {
    RecordingScenesApi* scenes = sceneSource();
    if (!recording || !scenes) return;
    // The recording has ended when a recorder stopped on a failure (a full disk fails the others
    // at their next write, and a recorder that writes nothing, a test pattern's, never would), or
    // when no recorder of an entity that is recorded records any more.
    // Each frame of a recording: only the states are asked; the figures once it has ended.
    Ended end;
    bool failed = false;
    bool running = false;
    bool recorded = false;
    const std::vector<RecordingScenesApi::Entity> entities = scenes->recordableEntities();
    for (const RecordingScenesApi::Entity& entity : entities) {
        if (!entity.recorder || !*entity.recorder) continue;
        RawRecorder& recorder = *entity.recorder;
        recorded = recorded || entity.recorded;
        // A recorder that runs for an entity not marked as recorded does not keep the recording
        // alive.
        if (recorder.state()) {
            running = running || entity.recorded;
        } else if (recorder.openFailed()) {
            failed = true;
            // The first failure found gives the reason; later ones do not replace it.
            if (end.reason.empty()) end.reason = recorder.lastError();
        }
    }
    // With two recorded entities, one failed recorder ends the recording though the other still
    // runs. If no entity is marked as recorded, only a failure ends it.
    if (!failed && (running || !recorded)) return;
    for (const RecordingScenesApi::Entity& entity : entities) {
        if (!entity.recorder || !*entity.recorder) continue;
        end.entities.push_back({entity.id, entity.recorder->recordedBytes(), entity.recorder->droppedFrames()});
    }
    end.seconds = recordingTimer.elapsed();
    if (end.reason.empty()) end.reason = "its recorders stopped";
    MIRN_LOG_WARN("Raw recording in %s ended by itself after %.1f s: %s", lastRecordingFolder.c_str(), end.seconds,
                  end.reason.c_str());
    // Called with the recording flag still set, so that stop() lists the folder.
    stop();
    ended = std::move(end);
}

void RecordingManager::Impl::stop() {
    Impl& m = *this;
    // Only a recording that was made is listed: a stop while idle (every project load stops)
    // adds nothing.
    if (m.recording && !m.lastRecordingFolder.empty() &&
        std::find(m.recordings.begin(), m.recordings.end(), m.lastRecordingFolder) == m.recordings.end()) {
        m.recordings.push_back(m.lastRecordingFolder);
        m.made.push_back({m.lastRecordingFolder, m.lastRecordingRoot});
    }
    if (RecordingScenesApi* scenes = m.sceneSource()) {
        for (int32_t i = 0; i < scenes->sceneCount(); ++i) {
            if (RecordingEntityNode* root = scenes->sceneRoot(i)) stop_tree(*root);
        }
    }
    if (m.plugins) m.plugins->stopGlobalRawRecordings();
    // Kept for the log line below, so that a stop while idle logs nothing.
    const bool was = m.recording;
    m.recording = false;
    if (m.appKind() == ApplicationType::Streamer && m.engine) m.sendRecordingState(false);
    if (was) MIRN_LOG_INFO("Raw recording stopped: %s", m.lastRecordingFolder.c_str());
}

}  // namespace Mirn
