#pragma once
// What the recording manager sees of the engine's scenes: one node per entity record of each
// scene's tree, in the order of the records (a record whose entity kind is not built here gets an
// empty slot, so the i-th child stays paired with the i-th child record), and the recordable
// entities and remote streamers of the trees in scene order, depth first.
//
// Render thread only. Nodes handed out by sceneRoot stay valid until the next sceneRoot call for
// that scene; the recording manager uses one scene's nodes within one pass.

#include <memory>
#include <vector>

#include "processing/raw_recorder/recording_manager.h"

namespace Mirn {

class EntityRegister;
class SceneManager;

class EngineRecordingScenes final : public RecordingScenesApi {
public:
    // The engine's slots (a slot stays where it is when a new service is moved into it).
    EngineRecordingScenes(SceneManager& scenes, EntityRegister& entityRegister);
    ~EngineRecordingScenes() override;

    int32_t sceneCount() override;
    RecordingEntityNode* sceneRoot(int32_t scene) override;
    std::vector<Entity> recordableEntities() override;
    std::vector<Entity> remoteStreamers() override;

    class Node;

private:
    SceneManager& scenes_;
    EntityRegister& register_;
    std::vector<std::unique_ptr<Node>> roots_;
};

}  // namespace Mirn
