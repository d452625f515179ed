// Undo and redo over project settings, driven frame by frame with a controlled clock.

#include <gtest/gtest.h>

#include <vector>

#include "config/entity_settings_helpers.h"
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
    // One update of a station with an operator: `acted` the operator pressed, scrolled, typed or
    // touched since the last one, `held` a pointer button is down; `undos` Ctrl+Z presses.
    void operatorFrame(double t, bool acted, bool held = false, int32_t undos = 0, bool pending = false,
                       bool settling = false) {
        UndoHistory::Input input;
        input.undo = undos;
        input.now_s = t;
        input.replacementPending = pending;
        input.settling = settling;
        input.operatorActed = acted;
        input.pointerHeld = held;
        history_.update(live_, input, [this](const Config::ProjectSettings& s) { replaced_.push_back(s); });
    }
    std::vector<Config::EntitySettings>& children() { return live_.scene_manager.scenes[0].root_entity.children; }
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
    // A step closed at about 4 s and 8 s into the drag and a new one began: three steps, each
    // going back to where its part of the drag began, the first to the value before it.
    ASSERT_EQ(history_.undoCount(), 3);
    frame(111.1, true);
    EXPECT_GT(live_.fog_start, 75.0f);
    EXPECT_LT(live_.fog_start, 85.0f);
    frame(111.2, true);
    EXPECT_GT(live_.fog_start, 35.0f);
    EXPECT_LT(live_.fog_start, 45.0f);
    frame(111.3, true);
    EXPECT_EQ(live_.fog_start, Config::ProjectSettings().fog_start);
}

// The operator edits field A, then field B in the next frame: each is a step of its own (B's
// step once took A's place, and A's edit could no longer be undone).
TEST_F(Undo, AnotherFieldInTheNextFrameIsAStepOfItsOwn) {
    frame(0.0);
    live_.fog_start = 5.0f;  // field A
    frame(1.0);
    live_.fog_end = 500.0f;  // field B, no pause
    frame(1.1);
    frame(1.2);
    ASSERT_EQ(history_.undoCount(), 2);
    frame(1.3, true);
    EXPECT_EQ(live_.fog_start, 5.0f);  // B's snapshot holds A's new value
    EXPECT_EQ(live_.fog_end, Config::ProjectSettings().fog_end);
    frame(1.4, true);
    EXPECT_EQ(live_.fog_start, Config::ProjectSettings().fog_start);
    EXPECT_EQ(history_.redoCount(), 2);
}

// A drag closed as a step, then a click whose edit comes in the very frame of a Ctrl+Z (the
// checkbox changes on the release the press follows): the undo takes back the click alone, the
// drag stays and is a step of its own, and the redo brings the click back alone. The press once
// restored the drag's step and dropped the click's, so both went back, and came back as one.
TEST_F(Undo, AnEditInTheFrameOfAnUndoIsTakenBackAlone) {
    frame(0.0);
    const Config::ProjectSettings defaults;
    live_.fog_start = 5.0f;  // the drag
    frame(1.0);
    frame(1.1);
    ASSERT_EQ(history_.undoCount(), 1);
    live_.fog_end = 500.0f;  // the click, and Ctrl+Z in the same frame
    frame(1.2, true);
    EXPECT_EQ(live_.fog_end, defaults.fog_end) << "the click stayed";
    EXPECT_EQ(live_.fog_start, 5.0f) << "the undo took the drag back with the click";
    frame(1.3);
    EXPECT_EQ(history_.undoCount(), 1);
    EXPECT_EQ(history_.redoCount(), 1);
    frame(1.4, false, true);
    EXPECT_EQ(live_.fog_end, 500.0f);
    EXPECT_EQ(live_.fog_start, 5.0f);
    frame(1.5);
    frame(1.6, true);
    frame(1.7, true);
    EXPECT_EQ(live_.fog_start, defaults.fog_start) << "the drag has no step of its own";
    EXPECT_EQ(live_.fog_end, defaults.fog_end);

    // A redo in the frame of an edit finds nothing to redo: the edit ends what could be redone,
    // and it stays.
    live_.fog_start = 7.0f;
    frame(1.8, false, true);
    EXPECT_EQ(live_.fog_start, 7.0f);
    EXPECT_EQ(live_.fog_end, defaults.fog_end);
    EXPECT_FALSE(history_.canRedo());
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

// What a source reports into its own settings (a picture's size, written once when it changes)
// after the operator's edit stays through the undo and the redo of that edit, with and without
// an operator act between: the source would not write it again.
TEST_F(Undo, APictureSizeASourceReportsAfterAnEditStaysThroughItsUndoAndRedo) {
    for (const bool actBetween : {false, true}) {
        SCOPED_TRACE(actBetween ? "an act between" : "no act between");
        history_ = UndoHistory::New::create();
        live_ = Config::ProjectSettings();
        live_.scene_manager.scenes.resize(1);
        Config::EntitySettings video;
        video.type = Config::EntityType::panorama_video;
        video.typeData.panorama_video().pv.streams.resize(1);
        children().push_back(video);
        auto size = [this]() -> int32_t& {
            return children()[0].typeData.panorama_video().pv.streams[0].typeData.video.width;
        };
        size() = 64;
        operatorFrame(0.0, false);
        const float fogBefore = live_.fog_start;
        live_.fog_start = fogBefore + 1;  // the operator's edit
        operatorFrame(0.1, true);
        operatorFrame(0.2, false);
        if (actBetween) operatorFrame(0.3, true);
        size() = 128;  // the source's new picture
        operatorFrame(0.4, false);
        operatorFrame(0.5, false);
        EXPECT_EQ(history_.undoCount(), 1) << "the reported size made a step";
        operatorFrame(0.6, true, false, 1);
        EXPECT_EQ(live_.fog_start, fogBefore) << "the edit was not undone";
        EXPECT_EQ(size(), 128) << "the undo took the reported size back";
        UndoHistory::Input redo;
        redo.now_s = 0.7;
        redo.redo = 1;
        history_.update(live_, redo, [this](const Config::ProjectSettings& s) { replaced_.push_back(s); });
        EXPECT_EQ(live_.fog_start, fogBefore + 1) << "the edit was not redone";
        EXPECT_EQ(size(), 128) << "the redo lost the reported size";
        EXPECT_TRUE(replaced_.empty()) << "an in-place step went through the engine";
    }
}

TEST_F(Undo, OnlyTheNewest64StepsAndNewEditsClearRedo) {
    frame(0.0);
    double t = 1.0;
    for (int i = 1; i <= 70; ++i) {  // edits of one field, each longer after the last than a drag
        live_.background_color.x = static_cast<float>(i) / 100.0f;
        frame(t += UndoHistory::kMergeWindowS + 1);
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

// Add Child, clicked: the press comes a frame before the addition (made at the release), and in
// the frames after it the engine fills in what the new entity's record left open (a stitched
// video fills in a new streamer's id), a field that is no value of its own. That is part of the
// addition's step: one undo asks the engine for the project before the addition, exactly.
TEST_F(Undo, WhatIsFilledInAfterAnAdditionJoinsItsStep) {
    live_.scene_manager.scenes.resize(1);
    children().resize(1);
    operatorFrame(0.0, false);
    const Config::ProjectSettings before = live_;
    operatorFrame(1.0, true);  // the press on "Add Child > ..."
    children().emplace_back();  // the addition, at the release
    operatorFrame(1.1, false);
    children()[0].id = "filled in";  // the engine, next frame
    operatorFrame(1.2, false);
    children()[1].id = "and the new one's";  // and a frame later still, after the step closed
    operatorFrame(1.3, false);
    operatorFrame(1.4, false);
    operatorFrame(1.5, false);
    ASSERT_EQ(history_.undoCount(), 1);
    operatorFrame(2.0, true, false, 1);
    ASSERT_EQ(replaced_.size(), 1u);
    EXPECT_EQ(replaced_[0], before);
    EXPECT_FALSE(history_.canUndo());
    EXPECT_TRUE(history_.canRedo());
}

// Two list edits, then Ctrl+Z twice: the second press comes while the first restore is still on
// its way to the engine, or in the same frame as the first. Both are applied, in order.
TEST_F(Undo, AnUndoPressedDuringAHandOverIsAppliedAfterIt) {
    for (const bool sameFrame : {false, true}) {
        SCOPED_TRACE(sameFrame ? "both presses in one frame" : "the second during the hand-over");
        history_ = UndoHistory::New::create();
        live_ = Config::ProjectSettings();
        replaced_.clear();
        operatorFrame(0.0, false);
        const Config::ProjectSettings before = live_;
        live_.plugin_dll_paths.push_back("a.so");
        operatorFrame(1.0, true);
        operatorFrame(1.1, false);
        const Config::ProjectSettings afterFirst = live_;
        live_.plugin_dll_paths.push_back("b.so");
        operatorFrame(1.2, true);
        operatorFrame(1.3, false);
        ASSERT_EQ(history_.undoCount(), 2);
        operatorFrame(2.0, true, false, sameFrame ? 2 : 1);
        ASSERT_EQ(replaced_.size(), 1u);
        EXPECT_EQ(replaced_[0], afterFirst);
        operatorFrame(2.1, !sameFrame, false, sameFrame ? 0 : 1, true);  // handed over, not applied yet
        EXPECT_EQ(replaced_.size(), 1u);
        live_ = replaced_[0];  // applied
        operatorFrame(2.2, false, false, 0, false, true);
        ASSERT_EQ(replaced_.size(), 2u);
        EXPECT_EQ(replaced_[1], before);
        live_ = replaced_[1];
        operatorFrame(2.3, false, false, 0, false, true);
        operatorFrame(2.4, false);
        EXPECT_EQ(history_.undoCount(), 0);
        EXPECT_EQ(history_.redoCount(), 2);
    }
}

// The operator clicks (an in-place field changes), then a peer's rig comes in from outside, with
// or without a key pressed between: Ctrl+Z takes back the click and keeps the peer's rig, and
// the rig is never a step of its own.
TEST_F(Undo, AChangeFromOutsideIsNeverAStepNorUndone) {
    for (const bool keyBetween : {false, true}) {
        SCOPED_TRACE(keyBetween ? "a key between the click and the peer's change" : "nothing between");
        history_ = UndoHistory::New::create();
        live_ = Config::ProjectSettings();
        replaced_.clear();
        operatorFrame(0.0, false);
        const float fogBefore = live_.fog_start;
        operatorFrame(1.0, true);  // the press
        live_.fog_start = fogBefore + 5;  // the click's change, at the release
        operatorFrame(1.1, true);
        operatorFrame(1.2, false);
        ASSERT_EQ(history_.undoCount(), 1);
        if (keyBetween) operatorFrame(1.5, true);
        history_.changeFromOutside(live_, [](Config::ProjectSettings& p) { p.fog_end = 123.0f; });
        for (double t = 2.0; t < 2.5; t += 0.1) operatorFrame(t, false);
        EXPECT_EQ(history_.undoCount(), 1) << "the peer's change made a step";
        operatorFrame(3.0, true, false, 1);
        EXPECT_EQ(live_.fog_start, fogBefore) << "the click was not undone";
        EXPECT_EQ(live_.fog_end, 123.0f) << "the undo took the peer's change back";
        EXPECT_FALSE(history_.canUndo());
        operatorFrame(3.1, false);
        UndoHistory::Input redo;
        redo.redo = 1;
        redo.now_s = 3.2;
        history_.update(live_, redo, [this](const Config::ProjectSettings& s) { replaced_.push_back(s); });
        EXPECT_EQ(live_.fog_start, fogBefore + 5);
        EXPECT_EQ(live_.fog_end, 123.0f);
    }
}

// An entity added, the operator acting (Ctrl+S) before the station fills in an id for it from
// outside, frames later: the addition stays one step, and its undo is the project before it.
TEST_F(Undo, AnIdFilledInFromOutsideFramesAfterAnAdditionKeepsItOneStep) {
    live_.scene_manager.scenes.resize(1);
    children().resize(1);
    children()[0].uuid = Uuid::generate();
    operatorFrame(0.0, false);
    const Config::ProjectSettings before = live_;
    operatorFrame(1.0, true);
    children().emplace_back();
    const Uuid added = Uuid::generate();
    children()[1].uuid = added;
    operatorFrame(1.1, true);
    for (double t = 1.2; t < 3.0; t += 0.5) operatorFrame(t, true);  // saves, no change
    // The first child names the added one, only where it exists.
    const Uuid first = children()[0].uuid;
    history_.changeFromOutside(live_, [&](Config::ProjectSettings& p) {
        Config::EntitySettings* naming = find_entity_settings(p, first);
        if (naming != nullptr && find_entity_settings(p, added) != nullptr) naming->id = "names the added one";
    });
    ASSERT_EQ(children()[0].id, "names the added one");
    operatorFrame(3.5, false);
    operatorFrame(4.0, true);
    ASSERT_EQ(history_.undoCount(), 1);
    operatorFrame(5.0, true, false, 1);
    ASSERT_EQ(replaced_.size(), 1u);
    EXPECT_EQ(replaced_[0], before);
}

// A drag of a field that only the engine can restore (a Vec3 without merge, as a Vec4 padding or
// a Vec2i resolution are): a changed value every frame for ten frames, the button held, then
// released. One step, restored once, to the value before the drag.
TEST_F(Undo, ADragOfAFieldRestoredThroughTheEngineIsOneStep) {
    operatorFrame(0.0, false);
    const Config::ProjectSettings before = live_;
    operatorFrame(1.0, true, true);  // the press
    for (int i = 1; i <= 10; ++i) {
        live_.background_color.x = 0.1f * static_cast<float>(i);
        operatorFrame(1.0 + 0.3 * i, false, true);  // a frame of 300 ms each
    }
    operatorFrame(4.5, true);  // released
    operatorFrame(4.8, false);
    ASSERT_EQ(history_.undoCount(), 1);
    operatorFrame(5.0, true, false, 1);
    ASSERT_EQ(replaced_.size(), 1u);
    EXPECT_EQ(replaced_[0], before);
    EXPECT_FALSE(history_.canUndo());
}

// A drag held down while Ctrl+Z undoes a list edit: its moves after the restore are no press, and
// the restored entities are still settling, but it is the operator's edit, a step of its own.
TEST_F(Undo, ADragHeldAcrossAStructuralUndoIsAStep) {
    operatorFrame(0.0, false);
    live_.plugin_dll_paths.push_back("a.so");
    operatorFrame(1.0, true);
    operatorFrame(1.1, false);
    ASSERT_EQ(history_.undoCount(), 1);
    operatorFrame(2.0, true, true);  // the press on the field
    operatorFrame(2.1, false, true);
    operatorFrame(2.2, true, true, 1);  // Ctrl+Z with the button down
    ASSERT_EQ(replaced_.size(), 1u);
    operatorFrame(2.3, false, true, 0, true);
    live_ = replaced_[0];  // applied: the drag goes on from the restored value
    const Config::ProjectSettings restored = live_;
    operatorFrame(2.4, false, true, 0, false, true);
    for (int i = 1; i <= 5; ++i) {
        live_.fog_start = 1.0f + static_cast<float>(i);
        operatorFrame(2.4 + i * 0.1, false, true, 0, false, true);
    }
    operatorFrame(3.0, false, false, 0, false, true);  // released
    operatorFrame(3.1, false, false, 0, false, true);
    ASSERT_EQ(history_.undoCount(), 1);
    EXPECT_FALSE(history_.canRedo());  // a new edit
    operatorFrame(4.0, true, false, 1);
    EXPECT_EQ(live_, restored);
    EXPECT_EQ(live_.fog_start, Config::ProjectSettings().fog_start);
    EXPECT_TRUE(live_.plugin_dll_paths.empty());
    operatorFrame(4.1, false);
    live_.plugin_dll_paths.clear();
    operatorFrame(4.2, true);  // Ctrl+Shift+Z brings the dragged value back
    UndoHistory::Input redo;
    redo.redo = 1;
    redo.now_s = 4.3;
    history_.update(live_, redo, [this](const Config::ProjectSettings& s) { replaced_.push_back(s); });
    EXPECT_EQ(live_.fog_start, 6.0f);
}

}  // namespace
}  // namespace Mirn
