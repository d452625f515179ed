/*
 * Splits reference texts into a scene and an entity name and resolves them to live entities.
 * find_entity_by_reference tries the text as a Uuid first and parses it as a name only when that
 * fails, so it cannot find an entity by a name that reads as a Uuid. The context entity supplies
 * both the engine, needed for register and scene look-ups, and the default tree to search.
 */
#include "scene/entity_reference.h"

#include <functional>
#include <vector>

#include "engine/engine.h"
#include "entity/entity.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/str.h"
#include "utils/uuid.h"

namespace Mirn {

namespace {

// Pre-order; an entity of the name that `accepts` refuses ends the search of its branch.
Entity* find_by_name(Entity* start, const std::string& name, const std::function<bool(Entity*)>& accepts) {
    std::vector<Entity*> stack{start};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        if (e == nullptr) continue;
        if (e->getName() == name) {
            if (!accepts || accepts(e)) return e;
            continue;
        }
        const auto& children = e->getChildren();
        // Pushed in reverse because the stack pops from its end: children A, B go in as B, A, so A
        // and its whole branch are visited before B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
    return nullptr;
}

}  // namespace

bool parse_entity_reference(const char* text, std::string* sceneName, std::string* entityName) {
    if (text == nullptr || text[0] == '\0') return false;
    std::string scene;
    std::string entity = text;
    const std::vector<std::string> atParts = split(text, '@');
    // Text with two '@', as in "a@b@c", splits into three parts and stays one entity name with an
    // empty scene name.
    if (atParts.size() == 2) {
        scene = atParts[0];
        entity = atParts[1];
    }
    // The stream index belongs to the entity part only: "Scene 2@Camera:1" names Camera.
    const std::vector<std::string> colonParts = split(entity.c_str(), ':');
    if (colonParts.size() == 2) entity = colonParts[0];
    *sceneName = scene;
    *entityName = entity;
    return true;
}

Entity* find_entity_by_reference(const char* text, Entity* context) { return find_entity_by_reference(text, context, {}); }

Entity* find_entity_by_reference(const char* text, Entity* context, const std::function<bool(Entity*)>& accepts) {
    if (text == nullptr || text[0] == '\0') return nullptr;
    Engine* engine = context != nullptr ? context->getEngine() : nullptr;
    Uuid id;
    if (Uuid::parse(text, &id)) {
        Entity* found = engine != nullptr ? engine->entityRegister().findEntity(id) : nullptr;
        return found != nullptr && (!accepts || accepts(found)) ? found : nullptr;
    }
    std::string sceneName, entityName;
    if (!parse_entity_reference(text, &sceneName, &entityName)) return nullptr;
    Entity* start = get_root_entity(context);
    if (!sceneName.empty() && engine != nullptr && engine->sceneManager()) {
        // A scene name that matches no scene leaves `start` as it is, so the search then runs in
        // the context entity's own tree.
        if (Scene* scene = engine->sceneManager().findSceneByName(sceneName)) start = scene->getRootEntity();
    }
    return start != nullptr ? find_by_name(start, entityName, accepts) : nullptr;
}

}  // namespace Mirn
