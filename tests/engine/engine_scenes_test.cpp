// Projects opened, replaced and closed through the engine become scenes: several scenes from a
// project file with its startup scene active, switching, the project events, scene files imported
// as scenes, undo through a settings replacement and templates placed on entities.

#include <gtest/gtest.h>

#include "common/scene_events.h"
#include "generated_settings/template_settings.h"
#include "scene/entity_register.h"
#include "scene/scene_fixture.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using TestUtil::child_names;
using TestUtil::entity_record;

class EngineScenes : public TestUtil::EngineFixture {
protected:
    // A project file of three scenes (ids 4, 1, 9) with a startup scene.
    std::string writeProject(const std::string& name, int startupPosition) {
        Config::ProjectSettings p;
        const char* names[3] = {"Front", "Back", "Top"};
        const int32_t ids[3] = {4, 1, 9};
        for (int i = 0; i < 3; ++i) {
            Config::SceneSettings s;
            s.scene_id = ids[i];
            s.root_entity = entity_record(names[i], EntityType::entity,
                                          {entity_record(std::string(names[i]) + " camera", EntityType::virtual_camera),
                                           entity_record(std::string(names[i]) + " thing")});
            p.scene_manager.scenes.push_back(s);
        }
        p.scene_manager.next_scene_id = 2;
        p.startup_scene = p.scene_manager.scenes[static_cast<size_t>(startupPosition)].uuid;
        const std::string path = dir_ + name;
        EXPECT_TRUE(p.save(path.c_str(), false));
        return path;
    }
    std::vector<std::string> sceneNames() {
        std::vector<std::string> out;
        for (const auto& s : scenes().getScenes()) out.push_back(s->getName());
        return out;
    }
};

TEST_F(EngineScenes, AProjectWithSeveralScenesOpensWithItsStartupScene) {
    const std::string path = writeProject("three.tproj", 1);
    engine_.requestProjectChange(path.c_str());
    frame();
    EXPECT_EQ(engine_.projectPath(), path);
    EXPECT_EQ(sceneNames(), (std::vector<std::string>{"Front", "Back", "Top"}));
    // The startup scene is requested at the project requests and switched to by the scene
    // update of the same frame (until then the last scene is active).
    EXPECT_EQ(scenes().getActiveSceneIndex(), SceneId(1));
    EXPECT_EQ(activeScene().getName(), "Back");
    EXPECT_EQ(engine_.projectSettings().scene_manager.next_scene_id, 10);
    EXPECT_FALSE(engine_.hasUnsavedChanges());  // what the load adjusted counts as loaded
    // Every entity of every scene is in the register.
    const Uuid topThing = engine_.projectSettings().scene_manager.scenes[2].root_entity.children[1].uuid;
    ASSERT_NE(engine_.entityRegister().findEntity(topThing), nullptr);
    EXPECT_EQ(engine_.entityRegister().findEntity(topThing)->getName(), "Top thing");
    // Switching.
    scenes().requestActiveScene(4);
    frame();
    EXPECT_EQ(activeScene().getName(), "Front");
    ASSERT_TRUE(scenes().selectSceneByIndex(2));
    frame();
    EXPECT_EQ(activeScene().getName(), "Top");
}

TEST_F(EngineScenes, ProjectEventsBecomeVisibleInTheFrameAfter) {
    const std::string path = writeProject("three.tproj", 0);
    engine_.requestProjectChange(path.c_str());
    // The open happens at the frame's project requests; the scene's update that follows ends the
    // events' frame, so event 0 (restore the camera) is visible from that frame's update on.
    frame();
    EXPECT_TRUE(engine_.sceneEventRaised(0));
    frame();
    EXPECT_FALSE(engine_.sceneEventRaised(0));
    engine_.saveProject(dir_ + "saved");
    EXPECT_FALSE(engine_.sceneEventRaised(11));
    frame();
    EXPECT_TRUE(engine_.sceneEventRaised(11));
    frame();
    EXPECT_FALSE(engine_.sceneEventRaised(11));
}

TEST_F(EngineScenes, ASceneFileOpensAsTheSceneOfANewProject) {
    EntitySettings file = entity_record("Imported", EntityType::entity,
                                        {entity_record("Video", EntityType::panorama_video), entity_record("Label", EntityType::text)});
    std::string text;
    ASSERT_TRUE(file.saveToMemory(&text, false));
    const std::string path = dir_ + "garage.tscene";
    TestUtil::write_text(path, text);
    engine_.requestProjectChange(path.c_str());
    frame();
    ASSERT_EQ(scenes().getScenes().size(), 1u);
    EXPECT_EQ(activeScene().getName(), "Imported");
    EXPECT_EQ(child_names(&root()), (std::vector<std::string>{"Video", "Label"}));
    EXPECT_EQ(engine_.projectPath().rfind(dir_ + "garage_converted_", 0), 0u);
    EXPECT_FALSE(file_exists(engine_.projectPath()));
    EXPECT_FALSE(engine_.hasUnsavedChanges());
    // The .tolage extension is the same kind of file; into an existing project the file is a
    // new scene (the engine opens it into a fresh project, the import adds it).
    Scene::importEntityFromFile(engine_, path);
    EXPECT_EQ(scenes().getScenes().size(), 2u);
    // The interface's import reads the file as an open does and adds it at the frame's requests.
    engine_.requestSceneImport(path, "the test");
    EXPECT_EQ(scenes().getScenes().size(), 2u);
    frame();
    EXPECT_EQ(scenes().getScenes().size(), 3u);
    const std::string old = dir_ + "old.tolage";
    TestUtil::write_text(old, text);
    engine_.requestProjectChange(old.c_str());
    frame();
    EXPECT_EQ(scenes().getScenes().size(), 1u);
    EXPECT_EQ(activeScene().getName(), "Imported");
}

TEST_F(EngineScenes, ClosingLeavesOneEmptyScene) {
    engine_.requestProjectChange(writeProject("three.tproj", 0).c_str());
    frame();
    engine_.requestCloseProject();
    frame();
    ASSERT_EQ(scenes().getScenes().size(), 1u);
    EXPECT_TRUE(root().getChildren().empty());
    EXPECT_EQ(engine_.projectPath(), "");
    EXPECT_FALSE(engine_.hasUnsavedChanges());
}

TEST_F(EngineScenes, ASettingsReplacementRebuildsTheScenes) {
    engine_.requestProjectChange(writeProject("three.tproj", 0).c_str());
    frame();
    frame();
    Entity* thing = child(root(), 1);
    activeScene().setSelectedEntity(thing);
    const Uuid thingId = thing->getUuid();
    // What the undo history does: a whole project replaced at the next frame's requests.
    Config::ProjectSettings before = engine_.projectSettings();
    add(root(), entity_record("added"));
    EXPECT_EQ(root().getChildren().size(), 3u);
    engine_.requestProjectSettingsChange(before);
    frame();
    EXPECT_EQ(root().getChildren().size(), 2u);
    EXPECT_EQ(activeScene().getName(), "Front");
    ASSERT_NE(activeScene().getSelectedEntity(), nullptr);
    EXPECT_EQ(activeScene().getSelectedEntity()->getUuid(), thingId);
    TestUtil::expect_trees_in_step(&root());
}

TEST_F(EngineScenes, TemplatesPlaceTheirEntities) {
    engine_.requestProjectChange(writeProject("three.tproj", 0).c_str());
    frame();
    Entity* camera = child(*scenes().getScenes()[1]->getRootEntity(), 0);
    camera->getSettings()->is_template = true;
    Config::TemplateProjectSettings templ;
    Config::TemplateSceneSettings sceneEntry;
    sceneEntry.name = "Back";
    Config::TemplateEntitySettings placement;
    placement.name = "Back camera";
    placement.position = Vec3{0, 2, -1};
    sceneEntry.entities.push_back(placement);
    placement.name = "Back thing";  // not a template entity: left alone
    sceneEntry.entities.push_back(placement);
    templ.scenes.push_back(sceneEntry);
    Config::TemplateSceneSettings missing;
    missing.name = "No such scene";
    missing.entities.push_back(placement);
    templ.scenes.push_back(missing);
    ASSERT_TRUE(templ.save((dir_ + "t.ttemplate").c_str(), true));
    // As the interface asks for it: read off the frame, applied at the next frame's requests.
    engine_.requestTemplateImport(dir_ + "t.ttemplate", "the test");
    EXPECT_EQ(camera->getSettings()->position, Vec3{});
    frame();
    EXPECT_EQ(camera->getSettings()->position, (Vec3{0, 2, -1}));
    camera->getSettings()->position = Vec3{};
    engine_.importTemplate((dir_ + "t.ttemplate").c_str());
    EXPECT_EQ(camera->getSettings()->position, (Vec3{0, 2, -1}));
    EXPECT_TRUE(camera->isTemplateApplied());
    EXPECT_EQ(child(*scenes().getScenes()[1]->getRootEntity(), 1)->getSettings()->position, Vec3{});
}

}  // namespace
}  // namespace Mirn
