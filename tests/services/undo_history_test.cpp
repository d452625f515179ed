// Undo and redo over project settings, driven frame by frame with a controlled clock.

#include <gtest/gtest.h>

#include <vector>

#include "generated_settings/project_settings.h"
#include "services/undo_history.h"

namespace Mirn {
namespace {

class Undo : public ::testing::Test {
protected:
    // One engine update at time t (seconds); `pending`: a replacement asked for is not applied
    // yet; `settling`: an applied one's entities are filling in.
    void frame(double t, bool undo = false, bool redo = false, bool pending = false, bool settling = false) {
        history_.update(live_, UndoHistory::Input{undo, redo, t, pending, settling},
                        [this](const Config::ProjectSettings& s) { replaced_.push_back(s); });
    }
    // A list edit made from t = 0 and closed, then undone at t = 1.2: the engine is asked for the
    // settings before it (replaced_[0]).
    void undoAListEdit() {
        frame(0.0);
        live_.plugin_dll_paths.push_back("plugin.so");
        frame(1.0);
        frame(1.1);
        ASSERT_EQ(history_.undoCount(), 1);
        frame(1.2, true);
        ASSERT_EQ(replaced_.size(), 1u);
    }
    UndoHistory history_ = UndoHistory::New::create();
    Config::ProjectSettings live_;
    std::vector<Config::ProjectSettings> replaced_;
};

TEST_F(Undo, ADragBecomesOneStepThatRestoresTheValueBeforeIt) {
    frame(0.0);  // first update: snapshot only
    EXPECT_FALSE(history_.canUndo());
    const float before = live_.fog_start;  // an in-place field
    for (int i = 1; i <= 20; ++i) {
        live_.fog_start = before + static_cast<float>(i);
        frame(10.0 + i * 0.1);  // 2 s of dragging
    }
    EXPECT_FALSE(history_.canUndo());  // still moving
    frame(12.2);                       // released
    EXPECT_EQ(history_.undoCount(), 1);
    frame(12.3, true);
    EXPECT_EQ(live_.fog_start, before);
    EXPECT_TRUE(replaced_.empty());  // in place: copied, not replaced
    EXPECT_TRUE(history_.canRedo());
    frame(12.4);
    frame(12.5, false, true);
    EXPECT_EQ(live_.fog_start, before + 20.0f);
}

TEST_F(Undo, ALongDragSplitsEveryFourSeconds) {
    frame(0.0);
    for (int i = 1; i <= 100; ++i) {  // 10 s without pause
        live_.fog_start = static_cast<float>(i);
        frame(100.0 + i * 0.1);
    }
    frame(111.0);
    ASSERT_EQ(history_.undoCount(), 1);
    frame(111.1, true);
    // The pending step was renewed at about 4 s and 8 s into the drag: it holds the value
    // from just before the last renewal.
    EXPECT_GT(live_.fog_start, 75.0f);
    EXPECT_LT(live_.fog_start, 85.0f);
}

TEST_F(Undo, AnotherFieldInTheNextFrameReplacesThePendingStep) {
    frame(0.0);
    live_.fog_start = 5.0f;  // field A
    frame(1.0);
    live_.fog_end = 500.0f;  // field B, no pause
    frame(1.1);
    frame(1.2);
    ASSERT_EQ(history_.undoCount(), 1);
    frame(1.3, true);
    EXPECT_EQ(live_.fog_start, 5.0f);  // B's snapshot holds A's new value
    EXPECT_EQ(live_.fog_end, Config::ProjectSettings().fog_end);
}

TEST_F(Undo, ListChangesAreStructuralAndRestoredThroughTheEngine) {
    ASSERT_NO_FATAL_FAILURE(undoAListEdit());
    EXPECT_TRUE(replaced_[0].plugin_dll_paths.empty());
    EXPECT_EQ(live_.plugin_dll_paths.size(), 1u);  // the engine applies it next frame
    live_ = replaced_[0];
    frame(1.3);
    EXPECT_EQ(history_.undoCount(), 0);  // applying the undo is not a new step
}

// Entities point into the live records: an in-place restore writes into them, so every record
// keeps its address (a whole copy moved over the project gave each list new storage).
TEST_F(Undo, AnInPlaceRestoreKeepsEveryRecordWhereItWas) {
    live_.scene_manager.scenes.resize(2);
    live_.scene_manager.scenes[1].root_entity.children.resize(3);
    frame(0.0);
    const Config::EntitySettings* held = &live_.scene_manager.scenes[1].root_entity.children[2];
    live_.scene_manager.scenes[1].root_entity.children[2].position.x = 5.0f;
    frame(1.0);
    frame(1.1);
    ASSERT_EQ(history_.undoCount(), 1);
    for (int i = 0; i < 4; ++i) {
        frame(2.0 + i, i % 2 == 0, i % 2 == 1);
        EXPECT_EQ(&live_.scene_manager.scenes[1].root_entity.children[2], held);
        EXPECT_EQ(held->position.x, i % 2 == 0 ? 0.0f : 5.0f);
    }
    EXPECT_TRUE(replaced_.empty());
}

// A structural step is applied by the engine in a later frame. Until then the live settings
// still differ from the restored ones, and once applied the rebuilt entities may fill in what the
// records leave open: neither is a new step, and the undone step can be redone.
TEST_F(Undo, AnUndoneStructuralStepCanBeRedoneOnceTheEngineAppliedIt) {
    ASSERT_NO_FATAL_FAILURE(undoAListEdit());
    const Config::ProjectSettings edited = live_;  // the engine applies the undo later
    frame(1.3, false, false, true);  // handed over, not applied yet
    frame(1.4, false, false, true);
    EXPECT_TRUE(history_.canRedo());
    live_ = replaced_[0];
    live_.scene_manager.next_scene_id = 7;  // cleared by the rebuilt scenes
    frame(1.5, false, false, false, true);
    live_.scene_manager.next_scene_id = 3;  // filled in, frames later
    frame(1.6, false, false, false, true);
    // The operator's next input ends the settling; the value the rebuild cleared comes back
    // later still, as it was restored.
    live_.scene_manager.next_scene_id = replaced_[0].scene_manager.next_scene_id;
    frame(1.65);
    frame(1.7);
    EXPECT_EQ(history_.undoCount(), 0);
    ASSERT_TRUE(history_.canRedo());
    frame(1.8, false, true);
    ASSERT_EQ(replaced_.size(), 2u);
    EXPECT_EQ(replaced_[1], edited);
    live_ = replaced_[1];
    frame(1.9);
    frame(2.0);
    EXPECT_EQ(history_.undoCount(), 1);
    EXPECT_FALSE(history_.canRedo());
    // A new edit still clears the redo.
    frame(2.1, true, false);
    live_ = replaced_[2];
    frame(2.2);
    live_.fog_start = 1.0f;
    frame(2.3);
    frame(2.4);
    EXPECT_FALSE(history_.canRedo());
}

// The rebuilt entities may fill in what they cleared only after the operator's next input (a
// save between undo and redo) and one by one (three cameras reading their pictures): each piece
// gives a field back its restored value, so none is an edit and the redo stays. A change to
// another value after that is an edit.
TEST_F(Undo, WhatTheRebuiltEntitiesFillInAfterTheSettlingInPiecesKeepsTheRedo) {
    live_.fog_start = 3.0f;
    live_.fog_end = 4.0f;
    ASSERT_NO_FATAL_FAILURE(undoAListEdit());
    live_ = replaced_[0];
    live_.fog_start = 0.0f;  // cleared by the rebuilt entities while they settle
    live_.fog_end = 0.0f;
    frame(1.3, false, false, false, true);
    frame(1.4);  // the operator saved: the settling is over
    frame(1.5);
    live_.fog_start = 3.0f;  // the first entity fills in
    frame(1.6);
    frame(1.7);
    live_.fog_end = 4.0f;  // the second, later
    frame(1.8);
    frame(1.9);
    EXPECT_EQ(history_.undoCount(), 0);
    ASSERT_TRUE(history_.canRedo());
    live_.fog_start = 5.0f;  // an edit
    frame(2.0);
    frame(2.1);
    EXPECT_EQ(history_.undoCount(), 1);
    EXPECT_FALSE(history_.canRedo());
}

// A source's picture size is what the source fills in, not an edit: a rebuilt camera that
// clears it until its picture is read again, after the settling, neither makes a step nor takes
// the redo away, and the snapshots keep it.
TEST_F(Undo, APictureSizeClearedAndFilledInAgainIsNoEdit) {
    live_.scene_manager.scenes.resize(1);
    Config::EntitySettings rig;
    rig.type = Config::EntityType::panorama_video;
    rig.typeData.panorama_video().pv.streams.resize(1);
    live_.scene_manager.scenes[0].root_entity.children.push_back(rig);
    auto size = [this]() -> int32_t& {
        return live_.scene_manager.scenes[0].root_entity.children[0].typeData.panorama_video().pv.streams[0].typeData.video.width;
    };
    size() = 64;
    ASSERT_NO_FATAL_FAILURE(undoAListEdit());
    live_ = replaced_[0];
    frame(1.3);  // applied, and the settling is over
    size() = 0;  // the rebuilt camera has not read its picture yet
    frame(1.4);
    frame(1.5);
    size() = 64;
    frame(1.6);
    frame(1.7);
    EXPECT_EQ(history_.undoCount(), 0);
    ASSERT_TRUE(history_.canRedo());
    frame(1.8, false, true);
    ASSERT_EQ(replaced_.size(), 2u);
    EXPECT_EQ(replaced_[1].scene_manager.scenes[0].root_entity.children[0].typeData.panorama_video().pv.streams[0].typeData.video.width, 64);
}

TEST_F(Undo, OnlyTheNewest64StepsAndNewEditsClearRedo) {
    frame(0.0);
    double t = 1.0;
    for (int i = 1; i <= 70; ++i) {
        live_.background_color.x = static_cast<float>(i) / 100.0f;
        frame(t += 0.1);
        frame(t += 0.1);
    }
    EXPECT_EQ(history_.undoCount(), 64);
    frame(t += 0.1, true);
    EXPECT_EQ(history_.redoCount(), 1);
    live_.background_color.y = 0.5f;  // a new edit
    frame(t += 0.1);
    frame(t += 0.1);
    EXPECT_EQ(history_.redoCount(), 0);
}

TEST_F(Undo, ChangingTheSameFieldTwiceInAListElementStillMakesASignature) {
    // Two list elements whose same leaf changes: the set of changed fields is one field, not
    // "no field" as an exclusive-or of the two equal descriptor addresses would say.
    live_.scene_manager.scenes.resize(2);
    frame(0.0);
    live_.scene_manager.scenes[0].scene_id = 7;
    live_.scene_manager.scenes[1].scene_id = 8;
    frame(1.0);
    frame(1.1);
    EXPECT_EQ(history_.undoCount(), 1);
}

}  // namespace
}  // namespace Mirn
