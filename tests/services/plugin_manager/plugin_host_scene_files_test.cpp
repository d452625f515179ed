// Scenes a plug-in loads from files into the running project: every scene of a project file, or
// one scene file, added as scenes (the single empty scene of a fresh project reused), the range
// of their indices returned; paths with environment variables or relative to the project's
// folder; Uuids the project already uses renewed, so no two entities share one.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>

#include "entity/entity_factory.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "plugin_fixture.h"
#include "plugin_options.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/file.h"

namespace Mirn {
namespace {

using TestUtil::int_option;
using TestUtil::text_option;

Config::EntitySettings named(const std::string& name) {
    Config::EntitySettings entity;
    entity.id = name;
    entity.type = Config::EntityType::entity;
    return entity;
}

// A scene root holding one plain entity of that name.
Config::EntitySettings root_with(const std::string& name) {
    Config::EntitySettings root;
    root.children.push_back(named(name));
    return root;
}

// The names of the children of every scene's root, one text per scene ("A" or "A,B").
std::vector<std::string> scene_contents(SceneManager& scenes) {
    std::vector<std::string> out;
    for (const auto& scene : scenes.getScenes()) {
        std::string names;
        for (const auto& child : scene->getRootEntity()->getChildren()) {
            if (!names.empty()) names += ",";
            names += child->getSettings() != nullptr ? child->getSettings()->id : "?";
        }
        out.push_back(names);
    }
    return out;
}

// Every entity Uuid in the project's records, counted once per occurrence.
void collect_uuids(const Config::EntitySettings& e, std::multiset<std::string>& out) {
    out.insert(e.uuid.toString());
    for (const Config::EntitySettings& child : e.children) collect_uuids(child, out);
}

class PluginHostSceneFiles : public TestUtil::PluginEngine {
protected:
    // A project file of three scenes ("First", "Second", "Third"); "Second" carries `sharedUuid`.
    std::string writeProject(const std::string& path, const Uuid& sharedUuid) {
        Config::ProjectSettings project;
        for (const char* name : {"First", "Second", "Third"}) {
            Config::SceneSettings scene;
            scene.root_entity = root_with(name);
            if (std::string(name) == "Second") scene.root_entity.children[0].uuid = sharedUuid;
            project.scene_manager.scenes.push_back(scene);
        }
        EXPECT_TRUE(project.save(path.c_str(), false));
        return path;
    }
    std::string writeScene(const std::string& path, const std::string& name) {
        EXPECT_TRUE(root_with(name).save(path.c_str(), false));
        return path;
    }
};

TEST_F(PluginHostSceneFiles, APluginAddsTheScenesOfAProjectFileAndOfASceneFile) {
    // The running project: one scene with the plug-in entity and an entity "Kept".
    Config::ProjectSettings running;
    Config::SceneSettings only;
    only.root_entity = root_with("Kept");
    running.scene_manager.scenes.push_back(only);
    engine_.requestProjectSettingsChange(running);
    frame();
    engine_.setProjectPath(dir_ + "project/main.tproj");
    ASSERT_TRUE(create_directories(dir_ + "project/"));
    ASSERT_TRUE(create_directories(dir_ + "scenes/"));
    Entity* kept = scenes().getActiveScene()->getRootEntity()->getChildren().front().get();
    const Uuid keptUuid = kept->getUuid();
    writeProject(dir_ + "project/three.tproj", keptUuid);
    writeScene(dir_ + "scenes/one.tscene", "Single");
    setenv("MIRN_TEST_SCENE_FOLDER", (dir_ + "scenes").c_str(), 1);
    const int32_t next = engine_.projectSettings().scene_manager.next_scene_id;

    TestUtil::place_plugin("test_host_tables", programDir_);
    loadProgramPlugins();
    ASSERT_NE(addPluginEntity(TEST_HOST_TABLES_ENTITY, "host",
                              {int_option("tables", 256), text_option("project_file", "three.tproj"),
                               text_option("scene_file", "%MIRN_TEST_SCENE_FOLDER%/one.tscene"),
                               int_option("project_first", next), int_option("project_last", next + 2),
                               int_option("scene_index", next + 3)}),
              nullptr);
    for (int i = 0; i < 4; ++i) frame();
    TestHostTableReport* r = tableReport("libtest_host_tables.so");
    ASSERT_NE(r, nullptr);
    std::string failed;
    for (int32_t i = 0; i < std::min(r->failures, 16); ++i) failed += std::string(r->failed[i]) + "\n";
    EXPECT_EQ(r->tablesDone & 256, 256) << r->updates;
    EXPECT_EQ(r->failures, 0) << failed;

    EXPECT_EQ(scene_contents(scenes()), (std::vector<std::string>{"Kept,host", "First", "Second", "Third", "Single"}));
    ASSERT_EQ(engine_.projectSettings().scene_manager.scenes.size(), 5u);
    // "Second" came with the Uuid of "Kept": it got a fresh one, no Uuid is in the project twice.
    EXPECT_EQ(kept->getUuid(), keptUuid);
    std::multiset<std::string> uuids;
    for (const Config::SceneSettings& scene : engine_.projectSettings().scene_manager.scenes) {
        for (const Config::EntitySettings& child : scene.root_entity.children) collect_uuids(child, uuids);
    }
    for (const std::string& id : uuids) EXPECT_EQ(uuids.count(id), 1u) << id;
}

TEST_F(PluginHostSceneFiles, TheOnlyEmptySceneOfAFreshProjectTakesTheFirstLoadedScene) {
    // A fresh project: one scene without entities. The caller is a plug-in entity of no scene.
    Config::ProjectSettings fresh;
    fresh.scene_manager.scenes.emplace_back();
    engine_.requestProjectSettingsChange(fresh);
    frame();
    ASSERT_EQ(scenes().getScenes().size(), 1u);
    const int32_t only = scenes().getScenes().front()->getIndex().value;
    Config::EntitySettings record;
    record.id = "caller";
    record.type = Config::EntityType::plugin_entity;
    record.typeData.plugin_entity().type_id = TEST_HOST_TABLES_ENTITY;
    std::unique_ptr<Entity> made = instantiate_entity(&engine_, &record, engine_.appKind());
    auto* caller = dynamic_cast<PluginEntity*>(made.get());
    ASSERT_NE(caller, nullptr);
    const std::string project = writeProject(dir_ + "three.tproj", Uuid::generate());

    PluginCallContext context;
    context.entity = caller;
    context.engine = &engine_;
    {
        PluginCallScope scope(context);
        int32_t range[2] = {-1, -1};
        ASSERT_TRUE(plugin_host::load_scenes_from_file(project.c_str(), range));
        EXPECT_EQ(range[0], only);
        EXPECT_EQ(range[1], only + 2) << "the empty scene is reused, two more are added";
        // A file that is neither a project nor a scene: false, nothing added.
        ASSERT_TRUE(write_entire_file((dir_ + "junk.tproj").c_str(), std::string("this is not a settings file {")));
        range[0] = range[1] = -1;
        EXPECT_FALSE(plugin_host::load_scenes_from_file((dir_ + "junk.tproj").c_str(), range));
        EXPECT_EQ(range[0], -1);
    }
    EXPECT_EQ(scene_contents(scenes()), (std::vector<std::string>{"First", "Second", "Third"}));
    for (int i = 0; i < 2; ++i) frame();  // the added scenes run
    EXPECT_EQ(scenes().getScenes().size(), 3u);
}

}  // namespace
}  // namespace Mirn
