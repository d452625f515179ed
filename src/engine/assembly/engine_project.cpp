// Projects: requests queued by any render-thread code and applied once per frame by the render
// loop, loading, saving, the recently-opened list and templates. The files that open requests
// name are read by the project loader's thread; the render thread swaps in what it read.

#include <chrono>
#include <optional>
#include <string_view>

#include "common/scene_events.h"
#include "config/application_settings.h"
#include "config/entity_settings_helpers.h"
#include "config/project_paths.h"
#include "config/settings_document.h"
#include "config/settings_engine.h"
#include "engine/assembly/engine_impl.h"
#include "engine/assembly/project_file_lock.h"
#include "entity/entity.h"
#include "platform/platform.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/template_settings.h"
#include "scene/scene.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"
#include "utils/thread.h"
#include "utils/wake_counter.h"

namespace Mirn {

namespace {
// How long the start-up project may keep the first frame waiting.
constexpr std::chrono::milliseconds kStartUpProjectWait{5000};

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A project save that a killed station left unfinished leaves its temporary file beside the
// project: each open and save of a project clears its folder of those, off the render thread.
// A project reached through a link is written beside the file the link names: that folder.
void remove_abandoned_project_writes(Engine::Impl& m, const std::string& projectPath) {
    const std::string written = Platform::link_target(path_resolve(projectPath, current_directory()));
    if (!written.empty()) m.writeSweeper.sweep(path_directory(written), "project");
}

void remember(Engine::Impl& m, const std::string& path) {
    if (path.empty()) return;
    Config::remember_opened_project(&m.settings.recently_opened_projects, path, local_time_iso());
}

void export_entity(const Config::EntitySettings& e, Config::TemplateSceneSettings* scene) {
    if (e.is_template) {
        Config::TemplateEntitySettings t;
        t.name = e.id.empty() ? e.uuid.toString() : e.id;
        t.position = e.position;
        t.rotation = e.rotation;
        t.rotation_order = e.rotation_order;
        t.pre_rotation = e.pre_rotation;
        t.pre_rotation_order = e.pre_rotation_order;
        t.scale = e.scale;
        t.lock_scale = e.lock_scale;
        t.disabled = e.disabled;
        scene->entities.push_back(std::move(t));
    }
    for (const Config::EntitySettings& child : e.children) export_entity(child, scene);
}
// The first entity, depth first and pre-order, that a template entry names: by Uuid when the
// name is one (nil names none), else by `id` (empty names none).
Entity* find_template_entity(Entity* root, const std::string& name) {
    Uuid id;
    const bool byUuid = Uuid::parse(name.c_str(), &id);
    if ((byUuid && id.isNil()) || name.empty()) return nullptr;
    std::vector<Entity*> stack{root};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        if (e == nullptr) continue;
        if (byUuid ? e->getUuid() == id : e->getName() == name) return e;
        const auto& children = e->getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
    return nullptr;
}

// The input a stream played before a raw recording replaced it by its stream file.
void restore_live_capture(Config::PanoramaVideoStreamVideo& video) {
    video.capture = video.capture_src;
    video.capture_src = Config::PanoramaVideoStreamCaptureVideo();
}

// Puts back the inputs that a raw recording replaced by its stream files, in the entity and its
// children. Only streams that play a recording are touched: the recorder leaves clones, images
// and test patterns live (their capture_src stays empty), and those must keep their input. A
// remote streamer and a plug-in entity replay while their recording paths are set: cleared,
// they receive live again (a streamer's video from its LLTP link).
void restore_live_inputs(Config::EntitySettings& entity) {
    using Capture = Config::PanoramaVideoStreamCaptureVideoType;
    switch (entity.type) {
        case Config::EntityType::panorama_video:
            for (Config::PanoramaVideoStream& stream : entity.typeData.panorama_video().pv.streams) {
                if (stream.type != Config::PanoramaVideoStreamType::video) continue;
                if (stream.typeData.video.capture.impl == Capture::raw_recording) restore_live_capture(stream.typeData.video);
            }
            break;
        case Config::EntityType::remote_streamer: {
            Config::RemoteStreamerSettings& streamer = entity.typeData.remote_streamer();
            streamer.recording_path.clear();
            streamer.audio_recording_path.clear();
            streamer.extended_stats_recording_path.clear();
            Config::PanoramaVideoStreamVideo& video = streamer.stream.typeData.video;
            if (video.capture.impl == Capture::raw_recording) {
                restore_live_capture(video);
                video.capture.impl = Capture::lltp;  // its live video only ever comes over its link
            }
            break;
        }
        case Config::EntityType::plugin_entity: entity.typeData.plugin_entity().recording_path.clear(); break;
        default: break;
    }
    for (Config::EntitySettings& child : entity.children) restore_live_inputs(child);
}

// A template's placements given to the entities it names, scene by scene. With `outside` (a
// template a plug-in applies) they are given in every state the undo history keeps as well: no
// edit of the operator's, which no undo takes back.
void apply_template(SceneManager& scenes, const Config::TemplateProjectSettings& templ, Engine* outside) {
    if (!scenes) return;
    for (const Config::TemplateSceneSettings& entry : templ.scenes) {
        Uuid sceneId;
        Scene* scene = Uuid::parse(entry.name.c_str(), &sceneId) ? scenes.findSceneByUuid(sceneId)
                                                                : scenes.findSceneByName(entry.name);
        if (scene == nullptr || scene->getRootEntity() == nullptr) continue;
        for (const Config::TemplateEntitySettings& placement : entry.entities) {
            Entity* e = find_template_entity(get_root_entity(scene->getRootEntity()), placement.name);
            if (e == nullptr) continue;
            e->applyTemplate(placement);
            if (outside == nullptr) continue;
            change_entity_from_outside(*outside, e->getUuid(), [&placement](Config::EntitySettings& record, Config::ProjectSettings&) {
                if (record.is_template) write_template_placement(record, placement);
            });
        }
    }
}
}  // namespace

void Engine::requestProjectChange(const char* path, const std::string& source) {
    impl().openRequest = true;
    impl().requestedPath = path ? path : "";
    impl().requestedSource = source.empty() ? "a caller of the engine" : source;
    render_wake().notify();  // an idle render loop takes the request at once
}

void Engine::requestCloseProject() {
    impl().closeRequest = true;
    render_wake().notify();
}

void Engine::requestSceneImport(const std::string& path, const std::string& source) {
    impl().requestedImports.push_back(
        {path, source.empty() ? "a caller of the engine" : source, ProjectLoader::Kind::ImportScene});
    render_wake().notify();
}

void Engine::requestTemplateImport(const std::string& path, const std::string& source) {
    // Taken against the folder of the project open when it was asked for.
    impl().requestedImports.push_back({path_resolve(path, projectDirectory()),
                                       source.empty() ? "a caller of the engine" : source,
                                       ProjectLoader::Kind::ImportTemplate});
    render_wake().notify();
}

namespace {

// What every replacement of the project does before the new one comes in: no recording runs on
// into another project (its recorders belong to the old scenes), the scenes go, then the
// caller's before-clear step and the com channels' reset.
void clear_for_new_project(Engine::Impl& m, const std::function<void()>& beforeClear) {
    if (m.recordingManager) m.recordingManager.stopRecording();
    if (m.sceneManager) m.sceneManager.clear();
    if (beforeClear) beforeClear();
    if (m.comChannelManager) m.comChannelManager.reset();
}

// The end of every open that was applied or refused for its type.
void finish_open(Engine& engine, Engine::Impl& m, bool applied) {
    SceneManager& scenes = m.sceneManager;
    if (applied) {
        m.savedProjectSettings = m.projectSettings;
        m.undoHistory = UndoHistory::New::create();
    }
    if (scenes && scenes.selectSceneByUuid(m.projectSettings.startup_scene)) {
        // The load raised "restore the camera" on the scene active then (the last); the
        // scene that becomes active at the next update needs it as well.
        scenes.findSceneByUuid(m.projectSettings.startup_scene)->getEvents().raise(kSceneEventProjectLoaded);
    }
    if (!m.settings.auto_apply_template_path.empty()) engine.importTemplate(m.settings.auto_apply_template_path.c_str());
    if (applied) m.beginProjectSettle();
}

// A scene or template read for an import, applied to the open project; false for an open.
bool apply_import(Engine& engine, Engine::Impl& m, ProjectLoader::Result& loaded) {
    const ProjectLoader::Request& request = loaded.request;
    if (request.kind == ProjectLoader::Kind::ImportScene) {
        // The reader said why a file was refused; the project stays as it is.
        if (!loaded.loaded()) {
            MIRN_LOG_WARN("Failed to import scene \"%s\" asked for by %s", request.path.c_str(), request.source.c_str());
        } else if (m.sceneManager) {
            Scene::importEntityRecord(engine, std::move(loaded.scene));
        }
        return true;
    }
    if (request.kind == ProjectLoader::Kind::ImportTemplate) {
        if (!loaded.loaded()) {
            MIRN_LOG_ERROR("Failed to load template from: %s", request.path.c_str());
        } else {
            apply_template(m.sceneManager, loaded.templateRecord.value, nullptr);
        }
        return true;
    }
    return false;
}

}  // namespace

void Engine::processProjectChangeRequest(const std::function<void()>& beforeClear,
                                         const std::function<void(bool)>& afterLoad,
                                         const std::function<void()>& projectReplaced, bool flag,
                                         ProjectLoadWait wait) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = impl();
    SceneManager& scenes = m.sceneManager;
    if (m.settingsChangeRequest) {
        m.settingsChangeRequest = false;
        if (m.recordingManager) m.recordingManager.stopRecording();
        if (scenes) {
            // (Recordings and inference, stopped and renewed first, join with their services.)
            scenes.applyProjectChange(
                m.requestedProjectSettings, nullptr, [&m, &beforeClear] {
                    if (beforeClear) beforeClear();
                    if (m.comChannelManager) m.comChannelManager.reset();
                },
                [&afterLoad, flag] { if (afterLoad) afterLoad(flag); });
        } else {
            if (beforeClear) beforeClear();
            if (m.comChannelManager) m.comChannelManager.reset();
            m.projectSettings = m.requestedProjectSettings;
            if (afterLoad) afterLoad(flag);
        }
        m.beginSettingsChangeSettle();
    }
    if (m.closeRequest) {
        m.closeRequest = false;
        // A file still being read was asked for before this close: it never opens.
        m.projectLoader.cancel();
        clear_for_new_project(m, beforeClear);
        resetProject();
        m.recreateInference();
        if (projectReplaced) projectReplaced();
        if (scenes) scenes.loadFromProject();
        if (afterLoad) afterLoad(false);
        m.savedProjectSettings = m.projectSettings;
        m.undoHistory = UndoHistory::New::create();
        m.beginProjectSettle();
        if (scenes) scenes.selectSceneByIndex(0);
    }
    if (m.openRequest) {
        m.openRequest = false;
        std::string path = std::move(m.requestedPath);
        if (ends_with(path, ".tproj") || ends_with(path, ".tscene") || ends_with(path, ".tolage")) {
            MIRN_LOG_INFO("Reading \"%s\" asked for by %s", path.c_str(), m.requestedSource.c_str());
        }
        if (ends_with(path, ".tproj")) {
            m.projectLoader.start({std::move(path), std::move(m.requestedSource), ProjectLoader::Kind::Project});
        } else if (ends_with(path, ".tscene") || ends_with(path, ".tolage")) {
            m.projectLoader.start({std::move(path), std::move(m.requestedSource), ProjectLoader::Kind::SceneFile});
        } else {
            MIRN_LOG_WARN("Attempt to load unrecognized file type: %s", path.c_str());
            finish_open(*this, m, false);
        }
    }
    for (ProjectLoader::Request& request : m.requestedImports) {
        MIRN_LOG_INFO("Reading \"%s\" asked for by %s", request.path.c_str(), request.source.c_str());
        m.projectLoader.start(std::move(request));
    }
    m.requestedImports.clear();
    if (wait == ProjectLoadWait::Wait) m.projectLoader.wait();
    // Before the first frame there is no picture to keep, but a file that a stalled share holds
    // must not keep the window blank: past the bound it opens in a later frame.
    if (wait == ProjectLoadWait::StartUp) m.projectLoader.wait(kStartUpProjectWait);
    // One file a frame, in the order asked: an import asked after an open comes after it.
    std::optional<ProjectLoader::Result> loaded = m.projectLoader.take();
    if (!loaded) return;
    if (apply_import(*this, m, *loaded)) return;
    const ProjectLoader::Request& request = loaded->request;
    if (!loaded->loaded()) {
        // Nothing was cleared yet: the open project, its scenes and its unsaved changes stay.
        MIRN_LOG_WARN("Failed to load project \"%s\" asked for by %s; the open project stays", request.path.c_str(),
                      request.source.c_str());
        return;
    }
    clear_for_new_project(m, beforeClear);
    if (request.kind == ProjectLoader::Kind::Project) {
        installProject(request.path, std::move(loaded->project.value), loaded->content, loaded->kept);
        m.recreateInference();
        if (scenes) scenes.loadFromProject();
        if (afterLoad) afterLoad(true);
    } else {
        resetProject();
        if (projectReplaced) projectReplaced();
        if (scenes) scenes.loadFromProject();
        if (afterLoad) afterLoad(false);
        // Named after the scene file; not written until the project is saved.
        m.projectPath = path_directory(request.path) + path_stem(request.path) + "_converted_" + local_time_file_stamp() +
                        ".tproj";
        if (scenes) Scene::importEntityRecord(*this, std::move(loaded->scene));
    }
    finish_open(*this, m, true);
}

bool Engine::isProjectLoading() const {
    const Impl& m = impl();
    return m.openRequest || !m.requestedImports.empty() || m.projectLoader.busy();
}

std::string Engine::projectReadingStatus() const {
    const std::optional<ProjectLoader::Request> reading = impl().projectLoader.reading();
    if (!reading) return {};
    const char* what = "project";
    switch (reading->kind) {
        case ProjectLoader::Kind::Project: what = "project"; break;
        case ProjectLoader::Kind::SceneFile: what = "scene file"; break;
        case ProjectLoader::Kind::ImportScene: what = "scene file to import"; break;
        case ProjectLoader::Kind::ImportTemplate: what = "template"; break;
    }
    return std::string("Reading ") + what + " \"" + path_file_name(reading->path) + "\" for " + reading->source + "...";
}

bool Engine::loadProject(const std::string& path) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    const std::optional<Config::SettingsText> text = Config::SettingsDocument::read(path.c_str());
    Option<Config::ProjectSettings> loaded;
    Config::KeptSettings kept;
    if (text) {
        const Config::SettingsDocument document = Config::SettingsDocument::parse(*text);
        loaded = document.record<Config::ProjectSettings>();
        if (loaded) kept = Config::KeptSettings::ofProject(document);
    }
    if (!loaded) {
        MIRN_LOG_WARN("Failed to load project \"%s\"", path.c_str());
        return false;
    }
    installProject(path, std::move(loaded.value), content_of(text->bytes.get(), text->size), kept);
    return true;
}

void Engine::installProject(const std::string& path, Config::ProjectSettings record, const FileContent& content,
                            const Config::KeptSettings& kept) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = impl();
    // The scenes point into the settings being replaced: they go first (the caller builds the
    // new ones).
    if (m.sceneManager) m.sceneManager.clear();
    m.projectSettings = std::move(record);
    m.savedProjectSettings = m.projectSettings;
    m.projectPath = path_normalize(path.c_str());
    m.projectFileContent = content;
    m.projectKept = kept;
    if (!kept.empty()) {
        MIRN_LOG_WARN("The project %s holds fields this build does not know, kept as they stand and written back by "
                      "its saves: %s",
                      m.projectPath.c_str(), kept.describe().c_str());
    }
    raiseSceneEvent(kSceneEventProjectLoaded);
    if (m.pluginManager) m.pluginManager.unloadProjectPlugins(*this);
    // A recording's playbacks start from the beginning of the new project's range.
    if (m.playbackControls) m.playbackControls.reset();
    // Older projects name one plug-in library; newer ones a list.
    Config::migrate_plugin_dll_path(&m.projectSettings);
    // The project's wheel replaces the previous project's (none when its force feedback is off).
    m.forceFeedback = ForceFeedback::create(m.projectSettings.force_feedback);
    // A project file comes from anywhere: the plug-in host loads from the folders it names only
    // where they lie inside a folder the application settings allow.
    if (m.pluginManager) {
        m.pluginManager.loadProjectPlugins(*this, path_directory(m.projectPath), m.projectSettings.plugin_dll_paths,
                                           &m.fileWatcher, m.hotReload);
        // A recorded project replays what the global plug-in instances wrote into the recording.
        if (m.projectSettings.is_recorded) m.pluginManager.startRecordedDataPlayback(path_directory(m.projectPath));
    }
    remember(m, m.projectPath);
    remove_abandoned_project_writes(m, m.projectPath);
}

void Engine::resetProject() {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = impl();
    if (m.sceneManager) m.sceneManager.clear();  // the scenes point into the settings
    m.projectSettings = Config::ProjectSettings();
    // A copy, not a second default record: defaults draw fresh identifiers.
    m.savedProjectSettings = m.projectSettings;
    m.projectPath.clear();
    m.projectFileContent = FileContent();
    m.projectKept = Config::KeptSettings();
    if (m.pluginManager) m.pluginManager.unloadProjectPlugins(*this);
    if (m.playbackControls) m.playbackControls.reset();
}

bool Engine::saveProject(const std::string& path) { return writeProject(path, false) == ProjectSaveResult::saved; }

ProjectSaveResult Engine::saveProjectUnlessChanged() { return writeProject("", true); }

ProjectSaveResult Engine::writeProject(const std::string& path, bool unlessChanged) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = impl();
    raiseSceneEvent(kSceneEventProjectSaved);
    const std::string target = projectSaveTarget(path);
    // Saved into another folder, the relative paths of the project are written so that they
    // name the same files from there; the open project takes them over once the file is written.
    const std::string from = Config::project_file_folder(m.projectPath);
    const std::string to = Config::project_file_folder(target);
    Config::ProjectSettings rebased;
    int changed = 0;
    if (!from.empty() && from != to) {
        rebased = m.projectSettings;
        changed = Config::rebase_project_paths(&rebased, from, to);
    }
    const Config::ProjectSettings& written = changed > 0 ? rebased : m.projectSettings;
    // The text is kept to know the bytes written: a later save asks first only when the file
    // no longer holds them.
    std::string text;
    if (!written.saveToMemory(&text, m.settings.create_full_project_files) || !m.projectKept.restoreInto(&text)) {
        MIRN_LOG_ERROR("Failed to save project file to path %s", target.c_str());
        return ProjectSaveResult::failed;
    }
    // Another station's save of the same file comes wholly before or after this one: under the
    // lock, what is on disk is what the last save wrote. Without a lock the look just before the
    // rename narrows the gap to the rename itself.
    bool changedOnDisk = false;
    const auto unchanged = [&]() {
        changedOnDisk = unlessChanged && projectChangedOnDisk();
        return !changedOnDisk;
    };
    bool saved = false;
    {
        const ProjectFileLock lock(target);
        saved = unchanged() &&
                Config::detail::write_record_text(target.c_str(), text, Config::ProjectSettings::kInfo, unchanged);
    }
    remove_abandoned_project_writes(m, target);
    if (changedOnDisk) {
        MIRN_LOG_WARN("The project file %s changed on disk since it was read or saved here: it was not written over",
                      target.c_str());
        return ProjectSaveResult::changedOnDisk;
    }
    if (!saved) {
        MIRN_LOG_ERROR("Failed to save project file to path %s", target.c_str());
        return ProjectSaveResult::failed;
    }
    if (changed > 0) {
        const auto rebase = [&from, &to](Config::ProjectSettings& project) {
            Config::rebase_project_paths(&project, from, to);
        };
        rebase(m.projectSettings);
        if (m.undoHistory) m.undoHistory.rewriteSnapshots(rebase);
        if (m.projectSettle.active) rebase(m.projectSettle.settled);
        MIRN_LOG_INFO("The project was saved into another folder: %d of its paths now name the same files from %s",
                      changed, to.c_str());
    }
    m.projectPath = target;
    m.projectFileContent = content_of(text.data(), text.size());
    m.savedProjectSettings = m.projectSettings;
    remember(m, target);
    return ProjectSaveResult::saved;
}

bool Engine::projectChangedOnDisk() const {
    const Impl& m = impl();
    if (m.projectPath.empty() || !m.projectFileContent.known()) return false;
    // The bytes, not the times: a touch, a sync tool's copy of the same bytes or a remount is no
    // change, and an edit within one tick of a coarse clock (FAT's 2 s) of the same size is one.
    const FileContent now = file_content(m.projectPath);
    return now.known() && now != m.projectFileContent;
}

namespace {
// The recording plays with the plug-in copies in its "bin"; the live project loads the recorded
// project's own folders again, those that are there: a recording copied to another machine or
// layout names folders that are not. Where one is missing, the folders the recording plays with
// ("bin") are named after those that are there, and one line names what is missing; with every
// recorded folder there they are left out (the same plug-in from two folders would register
// twice). A recording that did not keep its folders keeps its copies. `recordingFolder` ends
// in '/'.
void live_plugin_folders(Config::ProjectSettings& live, const std::string& recordingFolder) {
    if (live.recorded_plugin_dll_paths.empty()) return;
    std::vector<std::string> kept;
    std::string missing;
    for (const std::string& folder : live.recorded_plugin_dll_paths) {
        if (directory_exists(path_resolve(folder, recordingFolder))) {
            kept.push_back(folder);
        } else {
            missing += (missing.empty() ? "" : ", ") + folder;
        }
    }
    if (!missing.empty()) {
        // The folders the recording plays with ("bin").
        std::string copies;
        for (const std::string& folder : live.plugin_dll_paths) {
            if (!directory_exists(path_resolve(folder, recordingFolder))) continue;
            kept.push_back(folder);
            copies += (copies.empty() ? "" : ", ") + folder;
        }
        MIRN_LOG_WARN("Convert to Live: no plug-in folder %s from %s; %s", missing.c_str(), recordingFolder.c_str(),
                      copies.empty() ? "its plug-ins are not loaded"
                                     : ("the live project loads the recording's copies in " + copies).c_str());
    }
    live.plugin_dll_paths = std::move(kept);
    live.recorded_plugin_dll_paths.clear();
}
}  // namespace

void Engine::convertRecordingToLive(const std::string& path) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    MIRN_ASSERT(!path.empty());
    const std::string target = liveProjectTarget(path);
    if (isOpenProjectFile(target)) {
        MIRN_LOG_ERROR("Did not convert the recording to a live project: %s is the recording's own project, which "
                       "the recording needs to open as one; choose another file",
                       target.c_str());
        return;
    }
    Config::ProjectSettings live = impl().projectSettings;
    for (Config::SceneSettings& scene : live.scene_manager.scenes) restore_live_inputs(scene.root_entity);
    live.is_recorded = false;
    live_plugin_folders(live, projectDirectory());
    // The recording's paths name their files from its folder; the live project names them from
    // where it is written.
    const std::string from = Config::project_file_folder(impl().projectPath);
    const std::string to = Config::project_file_folder(target);
    if (!from.empty() && from != to) {
        const int changed = Config::rebase_project_paths(&live, from, to);
        MIRN_LOG_INFO("The live project is written into another folder than the recording: %d of its paths now name "
                      "the same files from %s",
                      changed, to.c_str());
    }
    // What the recording's project holds that this build does not know goes into the live one too.
    std::string text;
    if (!live.saveToMemory(&text, true) || !impl().projectKept.restoreInto(&text) ||
        !Config::detail::write_record_text(target.c_str(), text, Config::ProjectSettings::kInfo)) {
        MIRN_LOG_ERROR("Failed to save project file to path %s", target.c_str());
        return;
    }
    MIRN_LOG_INFO("Converted the recording to the live project %s", target.c_str());
}

namespace {
// At least one change record between the two (the generated diff).
bool differ(const Config::ProjectSettings& a, const Config::ProjectSettings& b) {
    std::vector<reflection::FieldChange> changes;
    a.diff(b, &changes);
    return !changes.empty();
}
// Whether a settling begun at `startS` that has seen `updates` engine updates is over without a
// sign of an edit: the seconds alone would end it on a machine that draws its first frames late.
bool settle_bound_passed(double startS, int32_t updates) {
    return time_now_s() - startS > Engine::Impl::kProjectSettleS && updates > Engine::Impl::kProjectSettleUpdates;
}
}  // namespace

bool Engine::hasUnsavedChanges() { return differ(impl().projectSettings, impl().savedProjectSettings); }

void Engine::Impl::beginProjectSettle() {
    projectSettle.active = true;
    projectSettle.startS = time_now_s();
    projectSettle.updates = 0;
    projectSettle.inputs = window.valid() ? window.operatorInputCount() : 0;
    projectSettle.settled = projectSettings;
}

void Engine::Impl::endProjectSettle() {
    projectSettle.active = false;
    projectSettle.settled = Config::ProjectSettings();
}

void Engine::Impl::beginSettingsChangeSettle() {
    settingsChangeSettling = true;
    settingsChangeSettle.startS = time_now_s();
    settingsChangeSettle.inputs = window.valid() ? window.operatorInputCount() : 0;
    settingsChangeSettle.updates = 0;
}

void Engine::Impl::updateSettingsChangeSettle() {
    if (!settingsChangeSettling) return;
    const bool touched = window.valid() ? window.operatorInputCount() != settingsChangeSettle.inputs
                                        : settingsChangeSettle.updates > 0;
    settingsChangeSettle.updates += 1;
    if (touched || settle_bound_passed(settingsChangeSettle.startS, settingsChangeSettle.updates)) {
        settingsChangeSettling = false;
    }
}

void Engine::Impl::settleBeforeUpdate() {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    if (projectSettle.active && differ(projectSettings, projectSettle.settled)) endProjectSettle();
}

void Engine::Impl::settleAfterUpdate() {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    ProjectSettle& settle = projectSettle;
    if (!settle.active) return;
    const bool touched = window.valid() && window.operatorInputCount() != settle.inputs;
    settle.updates += 1;
    if (touched || settle_bound_passed(settle.startS, settle.updates)) {
        endProjectSettle();
        return;
    }
    if (!differ(projectSettings, settle.settled)) return;
    if (differ(savedProjectSettings, settle.settled)) {
        endProjectSettle();  // taking the update's changes over would take the others too
        return;
    }
    savedProjectSettings = projectSettings;
    settle.settled = projectSettings;
    // Nor is it a step to undo: the history starts again from the filled-in project.
    undoHistory = UndoHistory::New::create();
}

void Engine::exportTemplate(const char* path) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    std::string target = path ? path : "";
    if (!ends_with(target, ".ttemplate")) target += ".ttemplate";
    Config::TemplateProjectSettings templ;
    for (const Config::SceneSettings& scene : impl().projectSettings.scene_manager.scenes) {
        Config::TemplateSceneSettings entry;
        entry.name = scene.root_entity.id.empty() ? scene.uuid.toString() : scene.root_entity.id;
        export_entity(scene.root_entity, &entry);
        if (!entry.entities.empty()) templ.scenes.push_back(std::move(entry));
    }
    templ.save(target.c_str(), true);
}

void Engine::importTemplate(const char* path) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    const std::string given = path ? path : "";
    const std::string resolved = path_resolve(given, projectDirectory());
    Option<Config::TemplateProjectSettings> templ = Config::TemplateProjectSettings::New::load(resolved.c_str());
    if (!templ) {
        MIRN_LOG_ERROR("Failed to load template from: %s", given.c_str());
        return;
    }
    apply_template(impl().sceneManager, templ.value, this);
}

}  // namespace Mirn
