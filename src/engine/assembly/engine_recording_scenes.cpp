/*
 * Presents the engine's live scenes to the recording code in two ways: as trees of nodes paired
 * with entity records, and as flat lists of entities gathered by one shared depth-first walk.
 * Nothing is cached between calls except the node trees, which are rebuilt for a scene each time
 * its root is requested. An empty scene manager slot gives zero scenes, a null root and empty
 * lists.
 */
#include "engine/assembly/engine_recording_scenes.h"

#include <functional>

#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/entity_settings.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/checked_cast.h"

namespace Mirn {

namespace {

// Null means either that the entity has no HasRawRecorder mixin or that its owner currently
// returns no recorder; recordableEntities repeats the cast to tell the two apart.
RawRecorder* recorder_of(Entity* entity) {
    auto* owner = dynamic_cast<HasRawRecorder*>(entity);
    return owner != nullptr ? owner->getRawRecorder() : nullptr;
}

// Every entity of the trees, scenes in order, depth first, parent before children.
void for_each_entity(SceneManager& scenes, const std::function<void(Entity&)>& visit) {
    if (!scenes) return;
    // Held in a named std::function so that the lambda can call itself through the reference
    // capture.
    std::function<void(Entity&)> walk = [&](Entity& entity) {
        visit(entity);
        for (const std::unique_ptr<Entity>& child : entity.getChildren()) {
            if (child) walk(*child);
        }
    };
    for (const std::unique_ptr<Scene>& scene : scenes.getScenes()) {
        if (scene && scene->getRootEntity() != nullptr) walk(*scene->getRootEntity());
    }
}

}  // namespace

// Wraps a live entity by reference, so a node must not outlive it, and settings() hands out the
// entity's own record, not a copy. That dereference relies on nodes being made only for entities
// with a record, which sceneRoot and the constructor both check.
class EngineRecordingScenes::Node final : public RecordingEntityNode {
public:
    explicit Node(Mirn::Entity& entity) : entity_(entity) {
        // One slot per child record: the entity built from that record, or none.
        const Config::EntitySettings* record = entity.getSettings();
        if (record == nullptr) return;
        children_.resize(record->children.size());
        for (const std::unique_ptr<Mirn::Entity>& child : entity.getChildren()) {
            if (!child || child->getSettings() == nullptr) continue;
            for (size_t i = 0; i < record->children.size(); ++i) {
                // Matched by address, not content, so two identical records still get their own
                // entities. With records A, B, C and entities for A and C only, the slots become
                // A, null, C.
                if (&record->children[i] == child->getSettings()) {
                    children_[i] = std::make_unique<Node>(*child);
                    break;
                }
            }
        }
    }
    Config::EntitySettings& settings() override { return *entity_.getSettings(); }
    RawRecorder* rawRecorder() override { return recorder_of(&entity_); }
    int32_t childCount() override { return MIRN_CAST(int32_t, children_.size()); }
    RecordingEntityNode* child(int32_t index) override {
        // Null stands for an index out of range as well as for a record without an entity.
        return index >= 0 && static_cast<size_t>(index) < children_.size() ? children_[static_cast<size_t>(index)].get()
                                                                           : nullptr;
    }

private:
    Mirn::Entity& entity_;
    std::vector<std::unique_ptr<Node>> children_;
};

EngineRecordingScenes::EngineRecordingScenes(SceneManager& scenes, EntityRegister& entityRegister)
    : scenes_(scenes), register_(entityRegister) {}
// Defined here because destroying roots_ needs the complete Node type, which the header only
// declares.
EngineRecordingScenes::~EngineRecordingScenes() = default;

int32_t EngineRecordingScenes::sceneCount() {
    SceneManager& scenes = scenes_;
    return scenes ? MIRN_CAST(int32_t, scenes.getScenes().size()) : 0;
}

RecordingEntityNode* EngineRecordingScenes::sceneRoot(int32_t index) {
    SceneManager& scenes = scenes_;
    if (!scenes || index < 0 || static_cast<size_t>(index) >= scenes.getScenes().size()) return nullptr;
    Scene* scene = scenes.getScenes()[static_cast<size_t>(index)].get();
    Mirn::Entity* root = scene != nullptr ? scene->getRootEntity() : nullptr;
    // A root without a record has nothing to copy into the recording's project.
    if (root == nullptr || root->getSettings() == nullptr) return nullptr;
    // Asking for scene 2 first grows the list to three slots, with 0 and 1 null. Growing moves the
    // owning pointers, not the nodes, so roots handed out for other scenes stay valid.
    if (roots_.size() <= static_cast<size_t>(index)) roots_.resize(static_cast<size_t>(index) + 1);
    roots_[static_cast<size_t>(index)] = std::make_unique<Node>(*root);
    return roots_[static_cast<size_t>(index)].get();
}

std::vector<RecordingScenesApi::Entity> EngineRecordingScenes::recordableEntities() {
    // Inside this class plain Entity is the API's result struct; the scene's class needs the
    // Mirn:: prefix.
    std::vector<Entity> out;
    for_each_entity(scenes_, [&](Mirn::Entity& entity) {
        if (dynamic_cast<HasRawRecorder*>(&entity) == nullptr) return;
        const Config::EntitySettings* settings = entity.getSettings();
        out.push_back({entity.getUuid(), register_.getCaptureDisplayName(entity.getUuid()), recorder_of(&entity),
                       settings == nullptr || RawRecorder::recordsAnything(*settings)});
    });
    return out;
}

std::vector<RecordingScenesApi::Entity> EngineRecordingScenes::remoteStreamers() {
    std::vector<Entity> out;
    for_each_entity(scenes_, [&](Mirn::Entity& entity) {
        const Config::EntitySettings* settings = entity.getSettings();
        if (settings == nullptr || settings->type != Config::EntityType::remote_streamer) return;
        out.push_back({entity.getUuid(), register_.getCaptureDisplayName(entity.getUuid()),
                       recorder_of(&entity)});
    });
    return out;
}

}  // namespace Mirn
