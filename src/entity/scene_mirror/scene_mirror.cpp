/*
 * Draws another scene's entity tree and draw list from inside the scene that holds the mirror. The
 * settings record links the steps: the update turns an old scene index into a Uuid, the panel
 * offers a picker for that Uuid, and the draw looks the scene up by it again each time. One
 * recursive walk serves both static queries for mirrors, and the draw runs it on the target first,
 * which is what keeps drawing from recursing without end.
 */
#include "entity/scene_mirror/scene_mirror.h"

#include <algorithm>

#include "engine/engine.h"
#include "generated_settings/entity_settings.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/checked_cast.h"

namespace Mirn {

namespace {

// With firstOnly, `out` must be empty on entry: a non-empty list is the signal that makes each
// level of the recursion stop. Without it the walk also goes on below a mirror, so nested ones are
// found.
void collect(Entity* entity, std::vector<SceneMirror*>* out, bool firstOnly) {
    if (auto* mirror = dynamic_cast<SceneMirror*>(entity)) {
        out->push_back(mirror);
        if (firstOnly) return;
    }
    for (const std::unique_ptr<Entity>& child : entity->getChildren()) {
        if (!child) continue;
        collect(child.get(), out, firstOnly);
        if (firstOnly && !out->empty()) return;
    }
}

}  // namespace

std::unique_ptr<Entity> SceneMirror::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<SceneMirror>(engine, settings);
}

SceneMirror::SceneMirror(Engine* engine, Config::EntitySettings* settings) : Entity(engine, settings) {}

SceneMirror::~SceneMirror() = default;

const char* SceneMirror::getTypeName() const { return "Scene Mirror"; }
const char* SceneMirror::getIcon() const { return "\xEE\xA3\x80"; }  // U+E8C0

std::vector<SceneMirror*> SceneMirror::collectMirrors(Entity* entity) {
    std::vector<SceneMirror*> out;
    if (Entity* root = get_root_entity(entity)) collect(root, &out, false);
    return out;
}

bool SceneMirror::treeHoldsMirror(Entity* entity) {
    std::vector<SceneMirror*> out;
    if (Entity* root = get_root_entity(entity)) collect(root, &out, true);
    return !out.empty();
}

void SceneMirror::doUpdate(UpdateContext*, Mat4*) {
    Config::EntitySettings* s = getSettings();
    Engine* engine = getEngine();
    if (s == nullptr || engine == nullptr || !*engine || !engine->sceneManager()) return;
    SceneManager& manager = engine->sceneManager();
    const auto& scenes = manager.getScenes();
    // Leaving early keeps the old index for a later update, and it guarantees that the upper bound
    // of the clamp below is not negative.
    if (scenes.empty()) return;
    Config::SceneMirrorSettings& m = s->typeData.scene_mirror();
    const Scene* mirrored = manager.findSceneByUuid(m.master);
    // A Uuid that is already set wins over the index. An index past the end takes the last scene:
    // 7 with three scenes becomes 2.
    if (m.master.isNil() && m.scene >= 0) {
        const int32_t count = MIRN_CAST(int32_t, scenes.size());
        const int32_t index = std::clamp(m.scene, 0, count - 1);
        const Scene* atIndex = scenes[static_cast<size_t>(index)].get();
        if (atIndex != nullptr && mirrored == nullptr) m.master = atIndex->getUuid();
        // Cleared even when the slot held no scene, so the conversion is tried only once.
        m.scene = -1;
    }
}

void SceneMirror::doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) {
    const Config::EntitySettings* s = getSettings();
    Engine* engine = getEngine();
    if (s == nullptr || engine == nullptr || !*engine || !engine->sceneManager()) return;
    SceneManager& manager = engine->sceneManager();
    Scene* mirrored = manager.findSceneByUuid(s->typeData.scene_mirror().master);
    if (mirrored == nullptr) return;
    Entity* root = mirrored->getRootEntity();
    // This also catches a mirror aimed at its own scene, since that tree holds the mirror itself.
    // The test runs at every draw, so a mirror added to the target later takes effect at once.
    if (root == nullptr || treeHoldsMirror(root)) return;
    root->drawRecursive(context, model, viewProjection);
    ImDraw& list = mirrored->getImDraw();
    ImDrawContext& imDraw = manager.getImDrawContext();
    if (list.isValid() && imDraw.valid()) {
        const Vec4i v = context->viewport;
        list.draw(imDraw, viewProjection, ImDrawViewport{0, v.x, v.y, v.z, v.w});
    }
}

// Only narrows the choice in the picker; doDraw does its own test and draws nothing for the
// mirror's own scene.
bool SceneMirror::offersScene(const Uuid& scene) const {
    Engine* engine = getEngine();
    const Scene* own = engine != nullptr && *engine ? engine->entityRegister().findScene(getUuid()) : nullptr;
    return own == nullptr || scene != own->getUuid();
}

void SceneMirror::doDrawGuiProperties(GuiParameters*) {
    Config::EntitySettings* s = getSettings();
    Engine* engine = getEngine();
    if (s == nullptr || engine == nullptr || !*engine) return;
    engine->entityRegister().drawSceneCombo("Scene To Mirror", s->typeData.scene_mirror().master,
                                            [this](const Uuid& scene) { return offersScene(scene); });
}

}  // namespace Mirn
