// Plug-ins loaded through the engine: program plug-ins from the program's folder, the version
// check, duplicate ids, the callbacks of a plug-in entity, unloading, the allowed-folder rule for
// project plug-ins, and project plug-ins replaced at the next project load.

#include <unistd.h>

#include <algorithm>

#include "entity/plugin_entity/plugin_entity.h"
#include "generated_settings/project_settings.h"
#include "modules/video_capture/capture_kind_info.h"
#include "services/plugin_manager/plugin_fixture.h"

namespace Mirn {
namespace {

using TestUtil::place_plugin;

class PluginLoading : public TestUtil::PluginEngine {};

TEST_F(PluginLoading, ProgramPluginsLoadRegisterAndTheWrongVersionIsRefused) {
    TestUtil::LogCapture log;
    place_plugin("test_minimal", programDir_);
    place_plugin("test_full", programDir_);
    const std::string wrong = place_plugin("test_wrong_version", programDir_);
    loadProgramPlugins();

    ASSERT_EQ(plugins().programPlugins().size(), 2u) << log.dump();
    EXPECT_TRUE(log.has("libtest_wrong_version.so version does not match mirn version, mirn needs: 13, plugin has: 12",
                        "warn"))
        << log.dump();
    EXPECT_EQ(plugins().lookupEntityType(TEST_WRONG_VERSION_ENTITY), nullptr);
    EXPECT_FALSE(TestUtil::library_mapped(wrong));  // the probe was unloaded at once

    // The full plug-in registered through the table and logged through the global functions.
    EXPECT_TRUE(log.has("full test plugin build 1 registers", "info")) << log.dump();
    const RegisteredEntityType* full = plugins().lookupEntityType(TEST_FULL_ENTITY);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->name, "Full");
    EXPECT_EQ(full->stateSize, 16u);
    EXPECT_NE(full->init, nullptr);
    EXPECT_NE(full->saveState, nullptr);
    EXPECT_NE(full->loadState, nullptr);
    EXPECT_EQ(full->generation, 0u);
    ASSERT_NE(plugins().lookupGlobalEntityType(TEST_FULL_GLOBAL), nullptr);
    EXPECT_EQ(plugins().lookupEntityType(TEST_FULL_GLOBAL), nullptr);  // global types are looked up apart
    ASSERT_NE(plugins().lookupVideoCaptureType(TEST_FULL_CAPTURE), nullptr);
    EXPECT_EQ(plugins().lookupVideoCaptureType(TEST_FULL_CAPTURE)->name, "Full Capture");
    const RegisteredEntityType* minimal = plugins().lookupEntityType(TEST_MINIMAL_ENTITY);
    ASSERT_NE(minimal, nullptr);
    EXPECT_EQ(minimal->init, nullptr);
    EXPECT_EQ(plugins().pluginPathOfEntityType(TEST_MINIMAL_ENTITY), programDir_ + "libtest_minimal.so");
    EXPECT_EQ(plugins().pluginPathOfEntityType("nope"), "(not found)");

    // The add-entity menu and the capture inputs list them through the engine's kind tables.
    ASSERT_NE(engine_.entityKinds().findPlugin(TEST_FULL_ENTITY), nullptr);
    EXPECT_EQ(engine_.entityKinds().findPlugin(TEST_FULL_ENTITY)->displayName, "Full");
    EXPECT_NE(engine_.captureKinds().findPlugin(TEST_FULL_CAPTURE), nullptr);
    EXPECT_EQ(counters("libtest_full.so")->registrations, 1);
}

TEST_F(PluginLoading, ADuplicateIdIsRefusedWithTheFirstRegistrationNamed) {
    TestUtil::LogCapture log;
    // Candidates load in name order: the minimal plug-in registers first, the duplicate plug-in's
    // copy of its id is refused.
    place_plugin("test_duplicate", programDir_, "libb_duplicate.so");
    place_plugin("test_minimal", programDir_, "liba_minimal.so");
    loadProgramPlugins();
    ASSERT_EQ(plugins().programPlugins().size(), 2u);
    EXPECT_TRUE(log.has("Plugin \"Minimal\" (" TEST_MINIMAL_ENTITY ") already registered", "error")) << log.dump();
    const RegisteredEntityType* found = plugins().lookupEntityType(TEST_MINIMAL_ENTITY);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Minimal");  // the first registration stays the one looked up
    const RegisteredPlugin* duplicate = plugin("libb_duplicate.so");
    ASSERT_NE(duplicate, nullptr);
    // Its own id twice (both kept, the first found), and a capture id equal to an entity id.
    const auto& types = duplicate->current().entityTypes;
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].name, "Own First");
    EXPECT_EQ(types[1].name, "Own Second");
    EXPECT_EQ(plugins().lookupEntityType(TEST_DUPLICATE_OWN)->name, "Own First");
    ASSERT_NE(plugins().lookupVideoCaptureType(TEST_MINIMAL_ENTITY), nullptr);
}

TEST_F(PluginLoading, APluginEntityIsInitialisedUpdatedSavedAndShutDown) {
    const std::string path = place_plugin("test_full", programDir_);
    loadProgramPlugins();
    TestPluginCounters* c = counters("libtest_full.so");
    ASSERT_NE(c, nullptr);

    Entity* entity = addPluginEntity(TEST_FULL_ENTITY);
    ASSERT_NE(entity, nullptr);
    auto* pluginEntity = dynamic_cast<PluginEntity*>(entity);
    ASSERT_NE(pluginEntity, nullptr);
    EXPECT_STREQ(entity->getTypeName(), "Full");
    EXPECT_EQ(entity->getSettings()->typeData.plugin_entity().type_name, "Full");  // filled at the first init
    EXPECT_EQ(c->inits, 1);
    EXPECT_NE(pluginEntity->instance(), nullptr);
    EXPECT_EQ(c->loads, 0);  // nothing saved yet

    entity->getSettings()->position = Vec3{2.5f, 0, 0};
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(c->updates, 3);
    EXPECT_FLOAT_EQ(c->lastWorldX, 2.5f);
    EXPECT_GE(c->lastFrameTime, 0.0);

    scenes().clear();  // the entity goes: save_state, then shutdown
    EXPECT_EQ(c->saves, 1);
    EXPECT_EQ(c->shutdowns, 1);
    EXPECT_EQ(c->instanceMismatches, 0);
    EXPECT_TRUE(TestUtil::library_mapped(path));
    engine_ = Engine();  // the manager unloads its libraries
    EXPECT_FALSE(TestUtil::library_mapped(path));
}

TEST_F(PluginLoading, AnEntityOfATypeNotLoadedKeepsItsSettings) {
    Entity* entity = addPluginEntity("77777777-7777-4777-8777-777777777777");
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->getTypeName(), "Unknown Plugin Entity");
    frame();
    EXPECT_EQ(entity->getSettings()->typeData.plugin_entity().type_name, "");
}

// A project names a folder with a plug-in: loaded only once that folder is allowed.
class ProjectPlugins : public TestUtil::PluginEngine {
protected:
    std::string writeProject(const std::string& folder, const std::string& pluginFolder) {
        EXPECT_TRUE(create_directories(folder));
        Config::ProjectSettings project;
        if (!pluginFolder.empty()) project.plugin_dll_paths.push_back(pluginFolder);
        Config::SceneSettings scene;
        Config::EntitySettings e;
        e.id = "from project";
        e.type = Config::EntityType::plugin_entity;
        e.typeData.plugin_entity().type_id = TEST_FULL_ENTITY;
        scene.root_entity.children.push_back(e);
        project.scene_manager.scenes.push_back(scene);
        const std::string path = folder + "project.tproj";
        EXPECT_TRUE(project.save(path.c_str(), false));
        return path;
    }
};

TEST_F(ProjectPlugins, AFolderOutsideTheAllowedFoldersIsRefusedWithItsPath) {
    TestUtil::LogCapture log;
    const std::string pluginDir = dir_ + "elsewhere/";
    ASSERT_TRUE(create_directories(pluginDir));
    place_plugin("test_full", pluginDir);
    const std::string project = writeProject(dir_ + "project/", "../elsewhere");

    engine_.requestProjectChange(project.c_str());
    frame();
    EXPECT_TRUE(plugins().projectPlugins().empty());
    EXPECT_TRUE(log.has("Plugin folder " + path_normalize(pluginDir.c_str()), "warn")) << log.dump();
    EXPECT_FALSE(TestUtil::library_mapped(pluginDir + "libtest_full.so"));

    // Allowed in the application settings: the next load of the project takes it.
    engine_.settings().allowed_plugin_paths.push_back(pluginDir);
    log.clear();
    engine_.requestProjectChange(project.c_str());
    frame();
    ASSERT_EQ(plugins().projectPlugins().size(), 1u) << log.dump();
    EXPECT_FALSE(log.has("Plugin folder", "warn")) << log.dump();
    // The project's plug-in entity found its type: initialised and updated by the frame.
    TestPluginCounters* c = counters("libtest_full.so");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->inits, 1);
    frame();
    EXPECT_GE(c->updates, 1);
}

TEST_F(ProjectPlugins, ALinkInsideAnAllowedFolderDoesNotAllowItsTarget) {
    TestUtil::LogCapture log;
    const std::string outside = dir_ + "outside/";
    const std::string projectDir = dir_ + "allowed/project/";
    ASSERT_TRUE(create_directories(outside));
    place_plugin("test_full", outside);
    const std::string project = writeProject(projectDir, "linked");
    ASSERT_EQ(symlink(outside.c_str(), (projectDir + "linked").c_str()), 0);
    engine_.settings().allowed_plugin_paths.push_back(dir_ + "allowed");
    engine_.requestProjectChange(project.c_str());
    frame();
    EXPECT_TRUE(plugins().projectPlugins().empty());
    EXPECT_TRUE(log.has("Plugin folder " + projectDir + "linked is outside the allowed plugin folders", "warn"))
        << log.dump();
}

TEST_F(ProjectPlugins, TheProjectFolderIsScannedAndTheNextProjectDropsItsPlugins) {
    const std::string first = dir_ + "first/";
    const std::string second = dir_ + "second/";
    engine_.settings().allowed_plugin_paths = {first, second};
    const std::string firstProject = writeProject(first, "");
    place_plugin("test_full", first);
    const std::string secondProject = writeProject(second, "");
    place_plugin("test_minimal", second);

    engine_.requestProjectChange(firstProject.c_str());
    frame();
    ASSERT_EQ(plugins().projectPlugins().size(), 1u);
    EXPECT_NE(plugins().lookupEntityType(TEST_FULL_ENTITY), nullptr);

    engine_.requestProjectChange(secondProject.c_str());
    frame();
    ASSERT_EQ(plugins().projectPlugins().size(), 1u);
    EXPECT_EQ(plugins().lookupEntityType(TEST_FULL_ENTITY), nullptr);
    EXPECT_NE(plugins().lookupEntityType(TEST_MINIMAL_ENTITY), nullptr);
    EXPECT_FALSE(TestUtil::library_mapped(first + "libtest_full.so"));
    EXPECT_EQ(engine_.entityKinds().findPlugin(TEST_FULL_ENTITY), nullptr);
    // The second project names a type that is no longer loaded: its entity stays, unresolved.
    Scene* scene = scenes().getActiveScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->getRootEntity()->getChildren().size(), 1u);
    EXPECT_STREQ(scene->getRootEntity()->getChildren()[0]->getTypeName(), "Unknown Plugin Entity");
}

TEST_F(ProjectPlugins, AProgramFolderNamedByTheProjectIsNotScannedTwice) {
    place_plugin("test_minimal", programDir_);
    loadProgramPlugins();
    const std::string project = writeProject(dir_ + "p/", programDir_);
    engine_.requestProjectChange(project.c_str());
    frame();
    EXPECT_EQ(plugins().programPlugins().size(), 1u);
    EXPECT_TRUE(plugins().projectPlugins().empty());
}

}  // namespace
}  // namespace Mirn
