#include "modules/video_capture/stream_reference.h"

#include <charconv>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/video_capture.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/uuid.h"

namespace Mirn {
namespace {

Entity* find_by_name(Entity* root, const std::string& name) {
    if (root == nullptr) return nullptr;
    if (root->getName() == name) return root;
    for (const auto& child : root->getChildren()) {
        if (Entity* found = find_by_name(child.get(), name)) return found;
    }
    return nullptr;
}

void fill_stream(StreamReference& ref) {
    if (ref.owner == nullptr || ref.capture == nullptr) return;
    for (Config::PanoramaVideoStream* stream : ref.owner->getStreams()) {
        if (stream != nullptr && stream->id == ref.capture->streamId()) {
            ref.stream = stream;
            return;
        }
    }
}

}  // namespace

StreamReference resolve_stream_reference(Engine& engine, const std::string& text, Entity* self) {
    StreamReference ref;
    Uuid id;
    if (Uuid::parse(text, &id)) {
        EntityRegister& reg = engine.entityRegister();
        ref.capture = reg.findVideoCapture(id);
        if (ref.capture == nullptr) return {};
        ref.entity = reg.findEntity(id);
        ref.owner = reg.findStream(id);
        fill_stream(ref);
        return ref;
    }
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return {};
    int32_t index = -1;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    const auto parsed = std::from_chars(first, last, index);
    if (parsed.ec != std::errc() || parsed.ptr != last || index < 0) return {};
    std::string entityName = text.substr(0, colon);
    std::string sceneName;
    if (const size_t at = entityName.find('@'); at != std::string::npos) {
        sceneName = entityName.substr(0, at);
        entityName = entityName.substr(at + 1);
    }
    Entity* entity = nullptr;
    if (entityName.empty() || entityName == "self") {
        entity = self;
    } else if (SceneManager& scenes = engine.sceneManager()) {
        Scene* scene = sceneName.empty() ? nullptr : scenes.findSceneByName(sceneName);
        if (scene == nullptr) scene = scenes.getActiveScene();
        if (scene != nullptr) entity = find_by_name(scene->getRootEntity(), entityName);
    }
    auto* owner = dynamic_cast<HasVideoCaptures*>(entity);
    if (owner == nullptr) return {};
    const std::vector<VideoCaptureBase*> captures = owner->getVideoCaptures();
    if (index >= static_cast<int32_t>(captures.size()) || captures[index] == nullptr) return {};
    ref.capture = captures[index];
    ref.entity = entity;
    ref.owner = owner;
    fill_stream(ref);
    return ref;
}

}  // namespace Mirn
