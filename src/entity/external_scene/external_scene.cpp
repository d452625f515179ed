/*
 * Keeps the children of an entity in step with a linked scene file. Creating the entity or editing
 * its path reads the file into a pending root record; doUpdate then clears the old children and,
 * in a later update, hands the pending records to the scene's queue. The same update writes the
 * children back after a project save, but only while they are known to be the file's own. Impl
 * carries the state between these steps: the pending record, the path that auto save must not
 * touch, and the message shown on the entity.
 */
#include "entity/external_scene/external_scene.h"

#include <imgui.h>

#include <filesystem>
#include <system_error>

#include "common/scene_events.h"
#include "engine/engine.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "scene/stream_walks.h"
#include "services/uuid_string_map.h"
#include "utils/log.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {

namespace {

constexpr const char* kSceneExtension = ".tscene";

// The form two paths of one file share (links and "." / ".." resolved as far as they exist).
std::string canonical_path(const std::string& path) {
    // With an error code the call reports file system failures here instead of throwing; the path
    // is then used as it was given.
    std::error_code error;
    const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    return error ? path : p.generic_string();
}

// An empty path stays empty, which callers test for; otherwise the extension would turn it into a
// file name. With the project folder /p, "rooms/hall" becomes /p/rooms/hall.tscene.
std::string resolve_scene_path(Engine* engine, const std::string& scenePath) {
    if (scenePath.empty()) return std::string();
    const std::string base = engine != nullptr && *engine ? engine->projectDirectory() : std::string();
    return with_scene_extension(path_resolve(scenePath, base));
}

}  // namespace

// Appends rather than replaces: "hall.json" becomes "hall.json.tscene".
std::string with_scene_extension(const std::string& path) {
    return ends_with(path.c_str(), kSceneExtension) ? path : path + kSceneExtension;
}

// State that outlives a single update. pendingPath is meaningful only while `pending` is set, and
// blockedPath holds one path at a time.
struct ExternalScene::Impl {
    Engine* engine = nullptr;
    GuiOpenFile dialog;
    // The root record of a loaded file whose children wait to become this entity's.
    std::unique_ptr<Config::EntitySettings> pending;
    std::string pendingPath;  // canonical
    // Auto save leaves this file (canonical) alone: its load failed or was refused.
    std::string blockedPath;
    std::string message;
    // Covers the gap between handing the records to the scene's queue and their attachment, when
    // `pending` is already null but the children are still absent.
    bool queuedThisUpdate = false;
    // Remembers a project save that came while the children were not ready, so the file is written
    // in a later update.
    bool saveDue = false;

    // The file becomes the pending scene; a failure leaves nothing pending and blocks the path.
    void load(const std::string& path) {
        pending.reset();
        Option<Config::EntitySettings> loaded = Config::EntitySettings::New::load(path.c_str());
        if (!loaded) {
            blockedPath = canonical_path(path);
            message = "Could not load the scene file " + path +
                      "; auto save leaves it alone until it loads or \"Save Scene\" is pressed";
            return;
        }
        pending = std::make_unique<Config::EntitySettings>(std::move(loaded.value));
        pendingPath = canonical_path(path);
        // A successful load lifts the block even if it was set for another path.
        blockedPath.clear();
        message.clear();
    }
};

// The file is read before the entity exists, since loading needs only Impl. If the empty file
// can't be written, the load that follows fails too, which blocks the path and sets the message.
std::unique_ptr<Entity> ExternalScene::create(Engine* engine, Config::EntitySettings* settings) {
    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    const std::string path =
        settings != nullptr ? resolve_scene_path(engine, settings->typeData.external_scene().scene_path) : std::string();
    if (!path.empty()) {
        if (!file_exists(path)) {
            const Config::EntitySettings emptyScene;
            if (emptyScene.save(path.c_str(), false)) MIRN_LOG_INFO("Created the empty scene file %s", path.c_str());
        }
        impl->load(path);
    }
    return std::make_unique<ExternalScene>(engine, settings, std::move(impl));
}

ExternalScene::ExternalScene(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl)
    : Entity(engine, settings), impl_(std::move(impl)) {}

// Defined here because deleting the unique_ptr's Impl needs the complete type, which the header
// only declares.
ExternalScene::~ExternalScene() = default;

const char* ExternalScene::getTypeName() const { return "External Scene"; }
const char* ExternalScene::getIcon() const { return "\xEE\xA2\x84"; }  // U+E884

// Worked out anew on each call, so an edit of scene_path counts at once.
std::string ExternalScene::resolvedPath() const {
    const Config::EntitySettings* s = getSettings();
    return s != nullptr ? resolve_scene_path(impl_->engine, s->typeData.external_scene().scene_path) : std::string();
}

bool ExternalScene::hasPendingScene() const { return impl_->pending != nullptr; }

// The block belongs to a path, not to the entity: pointing scene_path at another file ends it for
// that file, and pointing back brings it into force again unless a load or "Save Scene" cleared
// it.
bool ExternalScene::isAutoSaveBlocked() const {
    const std::string path = resolvedPath();
    return !impl_->blockedPath.empty() && !path.empty() && canonical_path(path) == impl_->blockedPath;
}

const std::string& ExternalScene::message() const { return impl_->message; }

// `path` must be canonical, as it is compared with canonical paths. The walk starts at the parent,
// so this entity's own link doesn't count, and it passes through entities of other kinds up to the
// root.
const ExternalScene* ExternalScene::ancestorLinking(const std::string& path) const {
    for (const Entity* p = getParent(); p != nullptr; p = p->getParent()) {
        const auto* above = dynamic_cast<const ExternalScene*>(p);
        if (above == nullptr) continue;
        const std::string linked = above->resolvedPath();
        if (!linked.empty() && canonical_path(linked) == path) return above;
    }
    return nullptr;
}

// Needs a pending scene and an entity without children. A refused file is dropped for good, while
// the other early returns keep it pending, so the next update tries again.
void ExternalScene::queueChildren(UpdateContext*) {
    Impl& m = *impl_;
    // Checked here and not while loading, because an entity under creation has no parent yet.
    if (const ExternalScene* above = ancestorLinking(m.pendingPath)) {
        m.message = "The scene file " + m.pendingPath + " is already linked by the external scene \"" +
                    above->getName() + "\" above this one: not loaded";
        m.blockedPath = m.pendingPath;
        m.pending.reset();
        return;
    }
    if (m.engine == nullptr || !*m.engine || !m.engine->sceneManager()) return;
    // The queue finds the parent through the entity register, which learns of an entity made
    // this frame only at the frame's end: until then the scene waits here, not in the queue.
    if (m.engine->entityRegister().findEntity(getUuid()) != this) return;
    SceneManager& manager = m.engine->sceneManager();
    Scene* scene = manager.findSceneContainingEntity(this);
    if (scene == nullptr) scene = manager.getActiveScene();
    if (scene == nullptr) return;
    EntityCopyOptions options;
    options.cloneLiveStreams = true;
    options.queuedEntitiesInUse = true;
    // Runs once over the whole root, before its children are moved out one by one.
    prepare_entity_copy(*m.engine, m.pending.get(), options);
    const std::string parent = getUuid().toString();
    // The file's entities come of the path the record names: they go with the edit that named it.
    for (Config::EntitySettings& child : m.pending->children) {
        scene->addPluginEntity(parent.c_str(), std::move(child), ChangeOrigin::fillIn);
    }
    // The children have been moved from, so the root is of no further use. With `pending` null,
    // queuedThisUpdate is what holds back auto save for the rest of this update.
    m.pending.reset();
    m.queuedThisUpdate = true;
}

void ExternalScene::doUpdate(UpdateContext* context, Mat4*) {
    Config::EntitySettings* s = getSettings();
    if (s == nullptr) return;
    Impl& m = *impl_;
    // The queue filled in the previous update has been worked off since then, so its records no
    // longer hold back a save.
    m.queuedThisUpdate = false;
    if (m.pending) {
        // A switch of files passes here twice: the first update finds the old children and queues
        // their removal, which happens after doUpdate returns; the next finds none and queues the
        // new ones.
        if (!getChildren().empty()) {
            // The file's entities follow once these are gone (at the end of this update).
            for (const std::unique_ptr<Entity>& child : getChildren()) queueChildRemoval(child.get(), ChangeOrigin::fillIn);
        } else {
            queueChildren(context);
        }
    }
    // The saved event reaches the active scene's set; an entity of another scene reads it there.
    Engine* engine = m.engine != nullptr && *m.engine ? m.engine : nullptr;
    const bool saved = (context != nullptr && context->events != nullptr && context->events->has(kSceneEventProjectSaved)) ||
                       (engine != nullptr && engine->sceneManager() && engine->sceneEventRaised(kSceneEventProjectSaved));
    // Only a flag is set, so an event seen through both sources still leads to one write.
    // auto_save is read when the event arrives.
    if (saved && s->typeData.external_scene().auto_save) m.saveDue = true;
    // Not while the children are not yet the file's (pending, or queued and not attached).
    if (m.saveDue && !m.pending && !m.queuedThisUpdate) {
        // Cleared before the path is tested: a save that meets an empty or blocked path is
        // dropped, not kept for later.
        m.saveDue = false;
        const std::string path = resolvedPath();
        if (!path.empty() && !isAutoSaveBlocked()) saveScene(path, *s);
    }
    // Repeated in each update for as long as the message stands; a successful load or "Save Scene"
    // clears it.
    if (!m.message.empty() && engine != nullptr && engine->uuidStringMap()) {
        engine->uuidStringMap().addError(getUuid(), m.message);
    }
}

// Only the children are copied into the new root, so the linking entity's own settings, such as
// its position, don't reach the file.
bool ExternalScene::saveScene(const std::string& path, const Config::EntitySettings& settings) {
    if (path.empty()) return false;
    Config::EntitySettings root;
    root.children = settings.children;
    return root.save(with_scene_extension(path).c_str(), false);
}

bool ExternalScene::saveSceneNow() {
    Config::EntitySettings* s = getSettings();
    if (s == nullptr) return false;
    Impl& m = *impl_;
    // A reference into the settings record, so the extension added below stays in the project's
    // scene_path. resolvedPath reads that same field and so has to be called after the change.
    std::string& scenePath = s->typeData.external_scene().scene_path;
    if (scenePath.empty()) {
        m.message = "Save Scene: no scene file path is set, nothing was saved";
        return false;
    }
    scenePath = with_scene_extension(scenePath);
    const std::string path = resolvedPath();
    // An explicit save overrides the block: the children are meant to become the file's content.
    m.blockedPath.clear();
    if (!saveScene(path, *s)) {
        m.message = "Save Scene: could not write " + path;
        return false;
    }
    m.message.clear();
    return true;
}

// A path without a file is only recorded: nothing is created or loaded and the present children
// stay, so "Save Scene" can then write them to a new file.
void ExternalScene::setScenePath(const std::string& scenePath) {
    Config::EntitySettings* s = getSettings();
    if (s == nullptr) return;
    s->typeData.external_scene().scene_path = scenePath;
    const std::string path = resolvedPath();
    if (!path.empty() && file_exists(path)) impl_->load(path);
}

void ExternalScene::doDrawGuiProperties(GuiParameters*) {
    Config::EntitySettings* s = getSettings();
    Engine* engine = getEngine();
    if (s == nullptr || engine == nullptr || !*engine) return;
    Config::ExternalSceneSettings& e = s->typeData.external_scene();
    // The widget edits a copy, so that a change reaches the record through setScenePath, which
    // also loads the file.
    std::string path = e.scene_path;
    if (MirnFilePathInput(engine->widgetServices(), "External Scene File", "tscene", impl_->dialog, path)) {
        setScenePath(path);
    }
    tooltip_if_last_item_hovered("Loads a Scene file. To create a new scene, provide it with a path.");
    if (ImGui::Button("Save Scene")) saveSceneNow();
    checkbox("Auto Save", &e.auto_save);
    tooltip_if_last_item_hovered("If checked changes will be saved to the external scene file when the main project is saved");
    // The message goes through "%s" because it can contain a file path, in which a percent sign
    // would be read as a format.
    if (!impl_->message.empty()) ImGui::TextColored(im_color(color_red()), "%s", impl_->message.c_str());
}

}  // namespace Mirn
