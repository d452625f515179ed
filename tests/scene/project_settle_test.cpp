// What the station fills in by itself after a project is opened belongs to the opened state,
// however long the machine takes between the open and the frames that fill it in: a loaded machine
// drew its first frame after the seconds the settling once lasted, and the untouched project was
// then marked changed.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "generated_settings/project_settings.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

class ProjectSettle : public TestUtil::EngineFixture {};

// A project of every entity kind, the way an operator writes it: ids and defaults left out. The
// update after the one that opens it fills in more (a stitched video the streamer it follows).
TEST_F(ProjectSettle, WhatTheFramesFillInLongAfterTheOpenIsNoUnsavedChange) {
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    for (int32_t value = 1; value <= 26; ++value) {
        if (value == 19) continue;  // realtime_audio_receiver: no entity
        scene.root_entity.children.push_back(
            TestUtil::entity_record("kind " + std::to_string(value), static_cast<Config::EntityType>(value)));
    }
    project.scene_manager.scenes.push_back(scene);
    const std::string path = dir_ + "site.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));
    engine_.requestProjectChange(path.c_str());
    for (int i = 0; i < 2000 && engine_.projectPath() != path; ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(engine_.projectPath(), path);
    const Config::ProjectSettings opened = engine_.projectSettings();
    // A machine that takes longer than the settling's seconds to draw the next frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(15500));
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_NE(engine_.projectSettings(), opened) << "nothing was filled in after the open: the case proves nothing";
    EXPECT_FALSE(engine_.hasUnsavedChanges());
}

}  // namespace
}  // namespace Mirn
