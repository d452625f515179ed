#include "scene/entity_reference.h"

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

Entity* find_by_name(Entity* start, const std::string& name) {
    std::vector<Entity*> stack{start};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        if (e == nullptr) continue;
        if (e->getName() == name) return e;
        const auto& children = e->getChildren();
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

Entity* find_entity_by_reference(const char* text, Entity* context) {
    if (text == nullptr || text[0] == '\0') return nullptr;
    Engine* engine = context != nullptr ? context->getEngine() : nullptr;
    Uuid id;
    if (Uuid::parse(text, &id)) {
        return engine != nullptr ? engine->entityRegister().findEntity(id) : nullptr;
    }
    std::string sceneName, entityName;
    if (!parse_entity_reference(text, &sceneName, &entityName)) return nullptr;
    Entity* start = get_root_entity(context);
    if (!sceneName.empty() && engine != nullptr && engine->sceneManager()) {
        if (Scene* scene = engine->sceneManager().findSceneByName(sceneName)) start = scene->getRootEntity();
    }
    return start != nullptr ? find_by_name(start, entityName) : nullptr;
}

}  // namespace Mirn
