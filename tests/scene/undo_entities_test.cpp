// Undo and redo over a scene of every entity kind: the entities point into the live project's
// records while the history restores them, in place (a dragged value) or through the engine (a
// list that changed). Run under AddressSanitizer too, where an entity left on a freed record
// shows at its first read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scene_events.h"
#include "generated_settings/panorama_video_settings.h"
#include "scene/scene_fixture.h"
#include "services/undo_history.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using TestUtil::entity_record;

class UndoOverEntities : public TestUtil::EngineFixture {
protected:
    void configure(EngineConfig& config) override { config.services.undoHistory = true; }
    void SetUp() override {
        TestUtil::EngineFixture::SetUp();
        Config::ProjectSettings project;
        Config::SceneSettings scene;
        scene.scene_id = 0;
        for (int32_t value = 1; value <= 26; ++value) {
            if (value == 19) continue;  // realtime_audio_receiver: no entity
            scene.root_entity.children.push_back(entity_record("kind " + std::to_string(value), static_cast<EntityType>(value)));
        }
        // The stitched video of three cameras with a seam between the first two.
        Config::PanoramaVideoSettings& pv = scene.root_entity.children[0].typeData.panorama_video().pv;
        pv.streams.resize(3);
        Config::StitchAdjustment seam;
        seam.cam_id_1 = 0;
        seam.cam_id_2 = 1;
        pv.typeData.panorama_video_config.stitch_adjustments.push_back(seam);
        project.scene_manager.scenes.push_back(scene);
        engine_.requestProjectSettingsChange(project);
        settle();
    }
    // Frames enough for the history to close a step or for the engine to apply a restore.
    void settle() {
        for (int i = 0; i < 3; ++i) frame();
    }
    void undo() {
        engine_.raiseSceneEvent(kSceneEventUndo);
        settle();
    }
    void redo() {
        engine_.raiseSceneEvent(kSceneEventRedo);
        settle();
    }
    std::vector<EntitySettings>& records() { return engine_.projectSettings().scene_manager.scenes.at(0).root_entity.children; }
    // Every entity of the scene points at its own record of the live project and reads it back.
    void expectEntitiesOnLiveRecords() {
        ASSERT_EQ(root().getChildren().size(), records().size());
        for (size_t i = 0; i < records().size(); ++i) {
            const Entity* e = child(root(), i);
            EXPECT_EQ(e->getSettings(), &records()[i]) << records()[i].id;
            EXPECT_EQ(e->getSettings()->id, records()[i].id);
        }
    }
};

TEST_F(UndoOverEntities, DraggedValuesOfEveryKindUndoAndRedoOnTheRecordsTheEntitiesHold) {
    ASSERT_EQ(root().getChildren().size(), records().size());
    for (size_t i = 0; i < records().size(); ++i) {
        SCOPED_TRACE(records()[i].id);
        Entity* entity = child(root(), i);
        // The properties panel edits the record its entity holds: its position, or its colour
        // where a layout places it.
        const bool locked = entity->isTransformLocked();
        auto value = [&]() -> float& { return locked ? entity->getSettings()->entity_color.x : entity->getSettings()->position.x; };
        const float before = value();
        for (int step = 1; step <= 5; ++step) {
            value() = before + 0.1f * static_cast<float>(step);
            frame();
        }
        settle();
        for (int round = 0; round < 3; ++round) {
            undo();
            EXPECT_EQ(child(root(), i), entity) << "an in-place undo keeps the entity";
            expectEntitiesOnLiveRecords();
            EXPECT_EQ(value(), before);
            redo();
            EXPECT_EQ(child(root(), i), entity);
            expectEntitiesOnLiveRecords();
            EXPECT_FLOAT_EQ(value(), before + 0.5f);
        }
    }
}

TEST_F(UndoOverEntities, ASeamDragOfTheStitchedVideoUndoesInPlace) {
    Entity* pano = child(root(), 0);
    auto seam = [&]() -> Config::StitchAdjustment& {
        return pano->getSettings()->typeData.panorama_video().pv.typeData.panorama_video_config.stitch_adjustments.at(0);
    };
    const float before = seam().adjustment;
    seam().adjustment = 0.8f;
    frame();
    seam().adjustment = 0.9f;
    settle();
    for (int round = 0; round < 20; ++round) {
        undo();
        ASSERT_EQ(child(root(), 0), pano);
        expectEntitiesOnLiveRecords();
        EXPECT_EQ(seam().adjustment, before);
        redo();
        EXPECT_EQ(seam().adjustment, 0.9f);
    }
}

// An entity added and its addition undone and redone: the scene is built anew each time, and the
// project after the redo is the one after the addition.
TEST_F(UndoOverEntities, AnAddedEntityIsUndoneAndRedoneToTheSameProject) {
    add(root(), entity_record("added", EntityType::text));
    settle();
    std::string added;
    ASSERT_TRUE(engine_.projectSettings().saveToMemory(&added, false));
    for (int round = 0; round < 3; ++round) {
        undo();
        EXPECT_EQ(records().size(), 25u);
        expectEntitiesOnLiveRecords();
        ASSERT_TRUE(engine_.undoHistory().canRedo());
        redo();
        expectEntitiesOnLiveRecords();
        std::string redone;
        ASSERT_TRUE(engine_.projectSettings().saveToMemory(&redone, false));
        EXPECT_EQ(redone, added);
    }
    // A new edit after an undo clears the redo.
    undo();
    records().at(1).position.y = 2.0f;
    settle();
    EXPECT_FALSE(engine_.undoHistory().canRedo());
}

}  // namespace
}  // namespace Mirn
