#pragma once
// The check every writer from outside the operator's hand takes: on a fresh undo history of the
// engine, the operator's click (the fog start), with or without a key after it, then the writer's
// change. The change makes no step, and the click's undo and redo leave what it wrote.

#include <gtest/gtest.h>

#include <functional>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "services/undo_history.h"

namespace Mirn::TestUtil {

// Makes `project` a project of one scene holding one panorama video entity (with a fresh Uuid);
// that entity's video settings, which the project holds.
inline Config::PanoramaVideoSettings& one_video_project(Config::ProjectSettings& project) {
    project.scene_manager.scenes.resize(1);
    std::vector<Config::EntitySettings>& entities = project.scene_manager.scenes[0].root_entity.children;
    entities.assign(1, Config::EntitySettings());
    entities[0].uuid = Uuid::generate();
    entities[0].type = Config::EntityType::panorama_video;
    return entities[0].typeData.panorama_video().pv;
}

// One update of `history` on `project` at t += 0.1 s, as a station's with an operator: `acted`
// the operator acted since the last one; `undos`, `redos` presses of Ctrl+Z and Ctrl+Shift+Z.
inline void undo_frame(UndoHistory& history, Config::ProjectSettings& project, double& t, bool acted,
                       int32_t undos = 0, int32_t redos = 0) {
    UndoHistory::Input input;
    input.now_s = t += 0.1;
    input.operatorActed = acted;
    input.undo = undos;
    input.redo = redos;
    history.update(project, input, [&project](const Config::ProjectSettings& restored) { project = restored; });
}

// `write` makes the change from outside; `held` tells that it is in the project.
inline void expect_outside_change_kept(Engine& engine, bool keyBetween, double& t, const std::function<void()>& write,
                                       const std::function<bool()>& held) {
    Config::ProjectSettings& project = engine.projectSettings();
    engine.undoHistory() = UndoHistory::New::create();
    UndoHistory& history = engine.undoHistory();
    undo_frame(history, project, t, false);
    const float fogBefore = project.fog_start;
    project.fog_start = fogBefore + 1;  // the operator's click
    undo_frame(history, project, t, true);
    undo_frame(history, project, t, false);
    ASSERT_EQ(history.undoCount(), 1);
    if (keyBetween) undo_frame(history, project, t, true);

    write();
    ASSERT_TRUE(held()) << "the writer did not write";
    undo_frame(history, project, t, false);
    undo_frame(history, project, t, false);
    EXPECT_EQ(history.undoCount(), 1) << "the outside change made a step";

    undo_frame(history, project, t, true, 1);
    EXPECT_EQ(project.fog_start, fogBefore) << "the click was not undone";
    EXPECT_TRUE(held()) << "the undo took the outside change back";
    EXPECT_FALSE(history.canUndo());
    undo_frame(history, project, t, true, 0, 1);
    EXPECT_EQ(project.fog_start, fogBefore + 1) << "the click was not redone";
    EXPECT_TRUE(held()) << "the redo lost the outside change";
    engine.undoHistory() = UndoHistory();
}

}  // namespace Mirn::TestUtil
