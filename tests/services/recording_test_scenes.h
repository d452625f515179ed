#pragma once
// Scenes for the recording manager's tests: entity trees whose nodes hold their settings and,
// for the recordable kinds, a real raw recorder; and an engine without window that the manager
// can work with (project, application kind, com channels).

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/entity_settings.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "processing/raw_recorder/recording_manager.h"
#include "services/sources/playback_controls.h"

namespace Mirn::TestUtil {

class TestEntity final : public RecordingEntityNode {
public:
    explicit TestEntity(Config::EntitySettings s, bool withRecorder) : settings_(std::move(s)) {
        if (withRecorder) recorder_ = RawRecorder::create(nullptr, {});
    }
    Config::EntitySettings& settings() override { return settings_; }
    RawRecorder* rawRecorder() override { return recorder_ ? &recorder_ : nullptr; }
    int32_t childCount() override { return static_cast<int32_t>(children_.size()); }
    RecordingEntityNode* child(int32_t index) override { return children_[static_cast<size_t>(index)].get(); }

    // Adds a child entity, its settings record in this entity's settings too.
    TestEntity& add(Config::EntitySettings s, bool withRecorder) {
        settings_.children.push_back(s);
        children_.push_back(std::make_unique<TestEntity>(std::move(s), withRecorder));
        return *children_.back();
    }
    RawRecorder& recorder() { return recorder_; }

private:
    Config::EntitySettings settings_;
    RawRecorder recorder_;
    std::vector<std::unique_ptr<TestEntity>> children_;
};

class TestScenes final : public RecordingScenesApi {
public:
    TestEntity& addScene() {
        roots.push_back(std::make_unique<TestEntity>(Config::EntitySettings(), false));
        return *roots.back();
    }
    int32_t sceneCount() override { return static_cast<int32_t>(roots.size()); }
    RecordingEntityNode* sceneRoot(int32_t scene) override { return roots[static_cast<size_t>(scene)].get(); }
    std::vector<Entity> recordableEntities() override {
        std::vector<Entity> out;
        for (auto& root : roots) collect(*root, out);
        return out;
    }
    std::vector<Entity> remoteStreamers() override { return streamers; }

    std::vector<std::unique_ptr<TestEntity>> roots;
    std::vector<Entity> streamers;

private:
    static void collect(RecordingEntityNode& node, std::vector<Entity>& out) {
        if (RawRecorder* r = node.rawRecorder()) {
            out.push_back({node.settings().uuid, node.settings().id, r, RawRecorder::recordsAnything(node.settings())});
        }
        for (int32_t i = 0; i < node.childCount(); ++i) collect(*node.child(i), out);
    }
};

// An engine with its project and settings, com channels, playback controls and recording manager.
// The caller gives the manager the engine's final address (setEngine) once it holds it.
inline Engine make_recording_engine(ApplicationType kind, const std::string& projectPath = "") {
    EngineConfig config;
    config.appKind = kind;
    config.projectPath = projectPath;
    config.services.comChannelManager = config.services.playbackControls = config.services.recordingManager = true;
    return Engine::New::createWith(config);
}

}  // namespace Mirn::TestUtil
