// The scene manager: its life, the per-frame update, loading and replacing projects, the scene
// list and the active scene.

#include "scene/scene_manager.h"

#include <algorithm>
#include <set>

#include "common/scene_events.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/im_draw/im_draw_environment.h"
#include "graphics/texture/image_filter.h"
#include "scene/outside_changes.h"
#include "scene/scene.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"
#include "window/window.h"

namespace Mirn {

namespace {

// Sizes the table in scene_shortcut and bounds the shortcut loop in update. The table must name
// exactly this many shortcuts: a shorter list would leave null entries that scene_shortcut
// dereferences.
constexpr int32_t kSceneShortcutCount = 10;

}  // namespace
namespace scene_manager_detail {
// What the shared drawing contexts read of the program around them.
class EngineDrawEnvironment final : public ImDrawEnvironment {
public:
    explicit EngineDrawEnvironment(Engine& engine) : engine_(engine) {}
    // Asks the engine on each call instead of keeping a copy, so a project replaced by
    // applyProjectChange takes effect without rebuilding the drawing contexts.
    bool automaticVideoPacking() const override { return engine_.projectSettings().automatic_video_packing; }
    Vec2i cursorPosition() const override { return engine_.window().cursorPosition(); }
    Vec2i framebufferSize() const override { return engine_.window().framebufferSize(); }
    // The GUI sidebar offset joins with the user interface; until then the 3D view starts at 0.
    int32_t viewLeftOffset() const override { return 0; }
    bool isMouseButtonDown(int32_t button) const override { return engine_.window().isMouseButtonDown(button); }
    bool wasMouseButtonPressed(int32_t button) const override {
        return engine_.window().isMouseButtonPressed(button);
    }

private:
    Engine& engine_;
};
}  // namespace scene_manager_detail
using scene_manager_detail::EngineDrawEnvironment;
namespace {

// No range check: `i` must lie in 0 to kSceneShortcutCount - 1. It counts from zero while the
// settings count from one, so 0 gives scene_1 and 9 gives scene_10.
const Config::KeyboardShortcut& scene_shortcut(const Config::ShortcutSettings& s, int32_t i) {
    const Config::KeyboardShortcut* all[kSceneShortcutCount] = {&s.scene_1, &s.scene_2, &s.scene_3, &s.scene_4,
                                                                &s.scene_5, &s.scene_6, &s.scene_7, &s.scene_8,
                                                                &s.scene_9, &s.scene_10};
    return *all[i];
}

}  // namespace

// `scenes` and the project's records are parallel lists: position i in one belongs to position i
// in the other. Each root entity also holds a raw pointer to its record's root_entity, so code
// that inserts, erases or reorders records must do the same to `scenes` and then correct those
// pointers.
struct SceneManager::Impl {
    std::vector<Entity*> globalEntities;
    Engine* engine = nullptr;
    // Set at construction so that the first update measures the time since then, not since the
    // clock's zero.
    double lastTime = time_now_s();
    double frameDt = 1.0 / 60.0;
    std::vector<std::unique_ptr<Scene>> scenes;
    // A scene index, not a list position, so the same scene stays active when the list is
    // reordered or an earlier scene is removed.
    SceneId activeScene;
    bool streamSceneEnabled = false;
    // May name a scene that has since been removed; getStreamScene checks it when it is used.
    SceneId streamScene;
    // Declared before both contexts, which receive its address. Members are destroyed in reverse
    // order, so the contexts go first.
    std::unique_ptr<EngineDrawEnvironment> environment;
    ImDrawContext imDrawContext;
    ImDrawContext overlayImDrawContext;
    // Stands in when no scene is active, so callers of getActiveSceneEvents get a usable reference
    // without a null check.
    SceneEvents defaultEvents;
    bool inhibitChange = false;
    bool headerOpen = false;
    // A single slot: of several requests before the next update, the last one wins.
    std::optional<SceneId> pendingActiveScene;
    std::vector<int32_t> pendingRemovals;

    // The explicit clear is needed because `scenes` is declared before the contexts: the default
    // reverse order would destroy the contexts while draw lists made from them still exist.
    ~Impl() {
        // The scenes' draw lists were made from the main context: scenes first.
        scenes.clear();
    }

    Config::ProjectSettings& project() { return engine->projectSettings(); }
    std::vector<Config::SceneSettings>& records() { return project().scene_manager.scenes; }

    // Every scene's root points at the record at its position (after the records moved).
    void repointRoots() {
        // The loop indexes the records by scene position, so a shorter record list would be read
        // past its end.
        MIRN_ASSERT(records().size() == scenes.size());
        for (size_t i = 0; i < scenes.size(); ++i) {
            if (Entity* root = scenes[i]->getRootEntity()) root->setSettings(&records()[i].root_entity);
        }
    }

    // Whenever a scene exists one is active: the first, when the active index names none.
    void ensureActiveScene() {
        // With scenes 2 and 7 left and 4 active, 2 becomes active. With no scene left the index
        // becomes invalid.
        if (findByIndex(activeScene) == nullptr) activeScene = scenes.empty() ? SceneId() : scenes.front()->getIndex();
    }

    Scene* findByIndex(SceneId index) const {
        for (const std::unique_ptr<Scene>& s : scenes) {
            if (s->getIndex() == index) return s.get();
        }
        return nullptr;
    }

    // Record ids must be valid and unique, and next_scene_id above all of them: a hand-edited
    // or merged project could bring an invalid or repeated id, which would make two scenes
    // answer to one index.
    void makeSceneIdsUnique() {
        Config::SceneManagerSettings& sm = project().scene_manager;
        std::set<int32_t> seen;
        for (const Config::SceneSettings& r : sm.scenes) {
            // This pass finishes before any id is handed out, so a fresh id cannot collide with a
            // valid one further down the list. INT32_MAX is left out because adding 1 to it would
            // overflow.
            if (r.scene_id >= 0 && r.scene_id < INT32_MAX) sm.next_scene_id = std::max(sm.next_scene_id, r.scene_id + 1);
        }
        for (Config::SceneSettings& r : sm.scenes) {
            // The first record with an id keeps it and later ones are renumbered. For ids 3, 3, -1
            // and next_scene_id 1, the first pass raises the counter to 4; the records then become
            // 3, 4, 5 and the counter ends at 6.
            if (r.scene_id < 0 || !seen.insert(r.scene_id).second) {
                const int32_t fresh = sm.next_scene_id++;
                MIRN_LOG_WARN("Scene %s has the scene id %d of another scene or none; it gets %d",
                              r.uuid.toString().c_str(), r.scene_id, fresh);
                r.scene_id = fresh;
                seen.insert(fresh);
            }
        }
    }

    // One scene per record, in order, each with its tree.
    void buildScenes() {
        Engine& e = *engine;
        // By reference, since each tree keeps pointers into its record: a copy would dangle, and
        // so would the pointers if the record list grew afterwards. Scenes are appended, so
        // callers empty `scenes` first.
        for (Config::SceneSettings& r : records()) {
            // No settings are passed here because loadEntities replaces the root anyway and builds
            // the tree from the record.
            std::unique_ptr<Scene> scene = Scene::create(e, SceneId(r.scene_id), r.uuid, nullptr);
            scene->loadEntities(&r.root_entity);
            scenes.push_back(std::move(scene));
        }
    }
};

// Leaves impl_ null, as does moving from a manager. Only setGlobalEntities and globalEntities
// tolerate that here; the other methods dereference it. Use New::create for a working manager.
SceneManager::SceneManager() = default;
SceneManager::SceneManager(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SceneManager::~SceneManager() = default;
SceneManager::SceneManager(SceneManager&&) noexcept = default;
SceneManager& SceneManager::operator=(SceneManager&&) noexcept = default;

SceneManager SceneManager::New::create() { return SceneManager(std::make_unique<Impl>()); }

// Must run before any method that reaches the project, since the engine pointer is null until
// then. The engine is kept by address and must outlive the manager's use of it.
void SceneManager::initRenderThread(Engine& engine) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = *impl_;
    m.engine = &engine;
    if (engine.window().valid()) {
        m.environment = std::make_unique<EngineDrawEnvironment>(engine);
        // A factory rather than one object, because each context takes its own filter.
        auto filter = [&engine] { return ImageFilter::create(engine.meshFactory(), engine.shaderFactory()); };
        m.imDrawContext = ImDrawContext::createWithFontSize(filter(), m.environment.get(), 64.0f);
        m.overlayImDrawContext = ImDrawContext::createWithFontSize(filter(), m.environment.get(), 128.0f);
    }
    addScene();
    // Taken after addScene, which writes a record into the project: with the opposite order the
    // untouched first scene would count as an unsaved change.
    engine.savedProjectSettings() = engine.projectSettings();
}

// The order of steps matters. Removals come first, so a request to activate a removed scene is
// dropped; shortcuts come after the pending request and so override it in the same frame. Only
// then are the scenes updated, and the calls they deferred run last, when no scene is in the
// middle of its update.
void SceneManager::update(const Ray* mouseRay, const Ray* pointerRay, uint16_t pointerButtons) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = *impl_;
    Engine& engine = *m.engine;
    Window& window = engine.window();
    if (engine.settings().window.inhibit_mouse_look) getActiveSceneEvents().raise(1);

    // The removals a plug-in asked for: no edits of the operator's, so the scenes go from the
    // states the undo history keeps as well.
    std::vector<int32_t> removals = std::move(m.pendingRemovals);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly. Requests made
    // while the removals run land in this list and wait for the next update.
    m.pendingRemovals.clear();
    for (int32_t index : removals) {
        const Scene* scene = m.findByIndex(SceneId(index));
        // Covers unknown indices and a scene requested twice: the second entry no longer finds it.
        if (scene == nullptr) continue;
        // Copied before removeScene destroys the scene, since the call after it still needs the
        // value.
        const Uuid uuid = scene->getUuid();
        removeScene(index);
        keep_scene_removed_from_outside(engine, uuid);
    }

    if (m.pendingActiveScene) {
        // Checked now, not when asked: the scene may have gone meanwhile.
        if (m.findByIndex(*m.pendingActiveScene) != nullptr) m.activeScene = *m.pendingActiveScene;
        m.pendingActiveScene.reset();
    }

    if (window.valid() && engine.isKeyboardFreeForShortcuts() && !getActiveSceneEvents().has(13)) {
        const Config::ShortcutSettings& shortcuts = engine.settings().shortcut_settings;
        for (int32_t i = 0; i < kSceneShortcutCount; ++i) {
            // Shortcuts go by list position, not scene index: the third picks m.scenes[2],
            // whatever its index. With four scenes the fifth shortcut does nothing. If several are
            // pressed in one frame, the last one in the loop wins.
            if (window.isShortcutPressed(scene_shortcut(shortcuts, i)) && MIRN_CAST(size_t, i) < m.scenes.size()) {
                m.activeScene = m.scenes[MIRN_CAST(size_t, i)]->getIndex();
            }
        }
    }
    // Escape clears every selection while the user interface is shown: the interface does that
    // (gui/manager), since only it knows whether it is shown.

    const double now = time_now_s();
    // Measured before the early return below, so a stretch without an active scene does not add up
    // to one huge step later.
    m.frameDt = now - m.lastTime;
    m.lastTime = now;

    Scene* active = getActiveScene();
    if (active == nullptr) return;
    // The active scene is updated first and the others follow in list order: for scenes 5, 8, 9
    // with 8 active, the order is 8, 5, 9. These are raw pointers, so no scene may be destroyed
    // during the loop; requestRemoveScene queues for that reason.
    std::vector<Scene*> order{active};
    for (const std::unique_ptr<Scene>& s : m.scenes) {
        if (s->getIndex() != m.activeScene) order.push_back(s.get());
    }
    // The rays count only as a pair: if either is missing, both fall back to a default Ray.
    const bool bothRays = mouseRay != nullptr && pointerRay != nullptr;
    const Ray mouse = bothRays ? *mouseRay : Ray();
    const Ray pointer = bothRays ? *pointerRay : Ray();
    ImDrawContext* context = m.imDrawContext.valid() ? &m.imDrawContext : nullptr;
    std::vector<DeferredCall> deferred;
    for (Scene* scene : order) scene->update(m.frameDt, m.lastTime, mouse, context, pointerButtons, pointer, &deferred);
    // By index: a deferred call may add further calls, which run in this pass too.
    for (size_t i = 0; i < deferred.size(); ++i) {
        // Copied, because the called function may append to `deferred`, and a reallocation would
        // leave a reference dangling.
        const DeferredCall call = deferred[i];
        if (call.function != nullptr) call.function(call.argument);
    }
}

void SceneManager::applyPendingEntityAdditions() {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    // By index: attaching may make a plug-in add a scene.
    for (size_t i = 0; i < impl_->scenes.size(); ++i) impl_->scenes[i]->addEntitiesToScene();
}

// Leaves the project's records in place, so the two lists no longer match. Rebuild with
// loadFromProject, or replace the project, before calling addScene, whose repointRoots asserts
// equal sizes.
void SceneManager::clear() {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    impl_->scenes.clear();
    impl_->activeScene = SceneId::invalid();
}

void SceneManager::loadFromProject() {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = *impl_;
    m.scenes.clear();  // a rebuild: never two scenes for one record
    if (m.records().empty()) {
        // A project without records still ends up with one scene, which addScene also makes
        // active.
        addScene();
        m.inhibitChange = false;
        return;
    }
    // Must precede buildScenes, which copies each record's id into its scene.
    m.makeSceneIdsUnique();
    m.buildScenes();
    MIRN_LOG_INFO("Loaded %zu scenes from the project", m.scenes.size());
    // The last scene becomes active, and this is set before the event below so that the event
    // reaches that scene.
    m.activeScene = m.scenes.back()->getIndex();
    getActiveSceneEvents().raise(0);
    m.inhibitChange = false;
}

// The callbacks see three distinct states: beforeClear the old scenes and old project, afterClear
// no scenes but still the old project, afterReplace the new project without scenes. The active
// index is not reset, so the same scene stays active if the new project still has it.
void SceneManager::applyProjectChange(const Config::ProjectSettings& project, const std::function<void()>& beforeClear,
                                      const std::function<void()>& afterClear,
                                      const std::function<void()>& afterReplace) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = *impl_;
    Uuid selected = Uuid::generate();  // matches nothing
    if (Scene* active = getActiveScene()) {
        // The Uuid is remembered rather than the pointer, because the entity is destroyed with its
        // scene and rebuilt from the new records.
        if (Entity* e = active->getSelectedEntity()) selected = e->getUuid();
    }
    if (beforeClear) beforeClear();
    // Before the assignment below, since the old trees point into the records it overwrites.
    m.scenes.clear();
    if (afterClear) afterClear();
    m.engine->projectSettings() = project;
    if (afterReplace) afterReplace();
    m.makeSceneIdsUnique();
    m.buildScenes();
    m.ensureActiveScene();

    Scene* active = getActiveScene();
    if (active == nullptr || active->getRootEntity() == nullptr) return;
    // A depth-first search with its own stack, limited to the active scene. If the entity no
    // longer exists there, nothing is selected.
    std::vector<Entity*> stack{active->getRootEntity()};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        if (e->getUuid() == selected) {
            active->setSelectedEntity(e);
            return;
        }
        const auto& children = e->getChildren();
        // Pushed in reverse so that the first child is popped first, which visits the tree in its
        // normal order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (*it) stack.push_back(it->get());
        }
    }
}

int32_t SceneManager::addScene() {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = *impl_;
    Config::SceneManagerSettings& sm = m.project().scene_manager;
    const int32_t index = sm.next_scene_id;
    // Added in 64 bits, so the sum itself cannot overflow; MIRN_CAST then narrows it.
    sm.next_scene_id = MIRN_CAST(int32_t, static_cast<int64_t>(index) + 1);
    Config::SceneSettings record;
    record.scene_id = index;
    record.uuid = Uuid::generate();
    record.root_entity = Config::EntitySettings();
    sm.scenes.push_back(std::move(record));
    // Reads from the stored record, not the local one, which has been moved from and goes away on
    // return.
    m.scenes.push_back(Scene::create(*m.engine, SceneId(index), sm.scenes.back().uuid, &sm.scenes.back().root_entity));
    m.activeScene = SceneId(index);
    // The push_back above may have reallocated the records, leaving every earlier root with a
    // dangling pointer.
    m.repointRoots();
    return index;
}

void SceneManager::removeScene(int32_t index) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = *impl_;
    int32_t position = 0;
    if (!findScenePosition(SceneId(index), &position)) return;  // unknown: nothing changes
    const auto at = MIRN_CAST(size_t, position);
    m.scenes.erase(m.scenes.begin() + MIRN_CAST(std::ptrdiff_t, at));  // the tree goes while its records exist
    m.records().erase(m.records().begin() + MIRN_CAST(std::ptrdiff_t, at));
    // The active index is reset only if it named the removed scene. The first scene in the list
    // then takes over, not a neighbour of the removed one.
    if (m.activeScene == SceneId(index)) m.activeScene = SceneId::invalid();
    m.ensureActiveScene();
    // Erasing shifts the later records down one place, so their roots would otherwise point at the
    // wrong record.
    m.repointRoots();
}

void SceneManager::requestRemoveScene(int32_t index) { impl_->pendingRemovals.push_back(index); }

namespace {
bool swap_with_neighbour(SceneManager::Impl& m, int32_t offset);
}

bool SceneManager::moveActiveSceneUp() { return swap_with_neighbour(*impl_, -1); }
bool SceneManager::moveActiveSceneDown() { return swap_with_neighbour(*impl_, +1); }

namespace {
// Returns false with nothing changed when there is no active scene or it already stands at that
// end; the list does not wrap around. The active index needs no update, since it travels with the
// scene.
bool swap_with_neighbour(SceneManager::Impl& m, int32_t offset) {
    size_t at = m.scenes.size();
    for (size_t i = 0; i < m.scenes.size(); ++i) {
        if (m.scenes[i]->getIndex() == m.activeScene) at = i;
    }
    if (at == m.scenes.size()) return false;
    // Signed and 64 bits wide, so position 0 with offset -1 gives -1, which the next check
    // rejects, instead of wrapping to a huge size_t.
    const int64_t other = static_cast<int64_t>(at) + offset;
    if (other < 0 || other >= static_cast<int64_t>(m.scenes.size())) return false;
    const auto o = static_cast<size_t>(other);
    std::swap(m.scenes[at], m.scenes[o]);
    std::swap(m.records()[at], m.records()[o]);
    // The records were swapped whole: each root follows its own record.
    Entity* a = m.scenes[at]->getRootEntity();
    Entity* b = m.scenes[o]->getRootEntity();
    // Swapping the records moved their contents but not their addresses, so each root still points
    // at its old slot, which now holds the other scene's record.
    if (a != nullptr && b != nullptr) a->swapSettings(b);
    return true;
}
}  // namespace

// ---- Active scene ---------------------------------------------------------------------------------

void SceneManager::requestActiveScene(int32_t index) {
    // While changes are inhibited the request is dropped, not postponed. Whether the scene exists
    // is checked in update.
    if (!impl_->inhibitChange) impl_->pendingActiveScene = SceneId(index);
}

// Takes a list position and translates it to a scene index. True means the position exists; the
// change itself waits for the next update and is dropped while changes are inhibited.
bool SceneManager::selectSceneByIndex(int32_t position) {
    if (position < 0 || MIRN_CAST(size_t, position) >= impl_->scenes.size()) return false;
    requestActiveScene(impl_->scenes[MIRN_CAST(size_t, position)]->getIndex().value);
    return true;
}

bool SceneManager::selectSceneByUuid(const Uuid& uuid) {
    Scene* scene = findSceneByUuid(uuid);
    if (scene == nullptr) return false;
    requestActiveScene(scene->getIndex().value);
    return true;
}

// Takes effect at once and ignores the inhibit flag, unlike requestActiveScene. An unknown index
// leaves the active scene as it was.
void SceneManager::setActiveScene(SceneId index) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    if (impl_->findByIndex(index) != nullptr) impl_->activeScene = index;
}

Scene* SceneManager::getActiveScene() const { return impl_->findByIndex(impl_->activeScene); }

// The manager does not own these entities; the caller must replace the list before any of them is
// destroyed.
void SceneManager::setGlobalEntities(std::vector<Entity*> entities) {
    if (impl_) impl_->globalEntities = std::move(entities);
}

const std::vector<Entity*>& SceneManager::globalEntities() const {
    static const std::vector<Entity*> none;
    return impl_ ? impl_->globalEntities : none;
}
SceneId SceneManager::getActiveSceneIndex() const { return impl_->activeScene; }
// Points into the heap-allocated Impl, so it survives a move of the manager and shows every later
// change, but dies with the Impl.
const SceneId* SceneManager::activeSceneIndexAddress() const { return &impl_->activeScene; }

Uuid SceneManager::getActiveSceneUuid() const {
    Scene* active = getActiveScene();
    return active != nullptr ? active->getUuid() : Uuid();
}

// Fetch it anew for each use: the reference belongs to whichever scene is active now and dangles
// once that scene is destroyed.
SceneEvents& SceneManager::getActiveSceneEvents() {
    Scene* active = getActiveScene();
    return active != nullptr ? active->getEvents() : impl_->defaultEvents;
}

Scene* SceneManager::getStreamScene() {
    Impl& m = *impl_;
    if (m.engine->appKind() == ApplicationType::Streamer && m.streamSceneEnabled) {
        if (Scene* s = m.findByIndex(m.streamScene)) return s;
        // The chosen scene is gone, so the active one is remembered in its place. Later changes of
        // the active scene then no longer affect the stream.
        m.streamScene = m.activeScene;
    }
    return getActiveScene();
}

bool SceneManager::isChangeInhibited() const { return impl_->inhibitChange; }
void SceneManager::setChangeInhibited(bool inhibited) { impl_->inhibitChange = inhibited; }

void SceneManager::setStreamSceneEnabled(bool enabled) {
    Impl& m = *impl_;
    // Only an actual switch, on or off, fills in a missing stream scene; a choice that still
    // exists is kept. The comparison needs the old flag, so the assignment comes last.
    if (enabled != m.streamSceneEnabled && m.findByIndex(m.streamScene) == nullptr) m.streamScene = m.activeScene;
    m.streamSceneEnabled = enabled;
}

void SceneManager::setStreamScene(SceneId index) { impl_->streamScene = index; }
bool SceneManager::isStreamSceneEnabled() const { return impl_->streamSceneEnabled; }
SceneId SceneManager::getStreamSceneIndex() const { return impl_->streamScene; }

// ---- Lookups --------------------------------------------------------------------------------------

const std::vector<std::unique_ptr<Scene>>& SceneManager::getScenes() const { return impl_->scenes; }

Scene* SceneManager::findSceneByIndex(SceneId index) const { return impl_->findByIndex(index); }

Scene* SceneManager::findSceneByUuid(const Uuid& uuid) const {
    for (const std::unique_ptr<Scene>& s : impl_->scenes) {
        if (s->getUuid() == uuid) return s.get();
    }
    return nullptr;
}

// Compares undecorated names, so an unnamed scene is found by its fallback such as "Scene 2". Of
// several scenes with one name the first in the list is returned.
Scene* SceneManager::findSceneByName(const std::string& name) const {
    for (const std::unique_ptr<Scene>& s : impl_->scenes) {
        if (getSceneName(s->getIndex(), false) == name) return s.get();
    }
    return nullptr;
}

Scene* SceneManager::findSceneContainingEntity(const Entity* entity) const {
    if (entity == nullptr) return nullptr;
    for (const std::unique_ptr<Scene>& s : impl_->scenes) {
        Entity* root = s->getRootEntity();
        if (root != nullptr && (root == entity || root->isDescendant(entity))) return s.get();
    }
    return nullptr;
}

// `position` is written only on success, so callers must check the result before relying on it.
bool SceneManager::findScenePosition(SceneId index, int32_t* position) const {
    for (size_t i = 0; i < impl_->scenes.size(); ++i) {
        if (impl_->scenes[i]->getIndex() == index) {
            *position = MIRN_CAST(int32_t, i);
            return true;
        }
    }
    return false;
}

std::string SceneManager::getSceneName(SceneId index, bool decorated) const {
    int32_t position = 0;
    if (!findScenePosition(index, &position)) return {};
    const Scene& scene = *impl_->scenes[MIRN_CAST(size_t, position)];
    const std::string name = scene.getRootEntity() != nullptr ? scene.getRootEntity()->getName() : std::string();
    // The third scene, named Intro, gives "3: Intro" decorated and "Intro" otherwise. Without a
    // name both forms give "Scene 3", which changes when the scene moves.
    if (!name.empty()) return decorated ? std::to_string(position + 1) + ": " + name : name;
    return "Scene " + std::to_string(position + 1);
}

std::string SceneManager::headerLabel() const {
    const Impl& m = *impl_;
    std::string label = "\xEE\x8F\x93Scenes";  // U+E3D3
    int32_t position = 0;
    if (m.inhibitChange) {
        label += " CHANGE INHIBITED";
    } else if (m.scenes.size() > 1 && findScenePosition(m.activeScene, &position)) {
        // The second of three scenes, named Intro, adds " (2/3: Intro)"; unnamed it adds " (2/3)".
        // A single scene gets no counter.
        label += " (" + std::to_string(position + 1) + "/" + std::to_string(m.scenes.size());
        const Entity* root = m.scenes[MIRN_CAST(size_t, position)]->getRootEntity();
        const std::string name = root != nullptr ? root->getName() : std::string();
        if (!name.empty()) label += ": " + name;
        label += ")";
    }
    // In Dear ImGui labels, the part from ### on is not displayed and alone determines the
    // widget's identity, so the header keeps its open state while the visible text changes.
    return label + "###_player_scenes";
}

double SceneManager::getFrameDt() const { return impl_->frameDt; }
ImDrawContext& SceneManager::getImDrawContext() { return impl_->imDrawContext; }
ImDrawContext& SceneManager::getOverlayImDrawContext() { return impl_->overlayImDrawContext; }

}  // namespace Mirn
