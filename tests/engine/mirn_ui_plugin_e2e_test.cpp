// The real mirn_ui process with plug-ins: a plug-in in the configured plug-in folder is loaded at
// start, a project's plug-in entity of its type is initialised and shut down with the program,
// and a plug-in folder that only the project names is refused.

#include <gtest/gtest.h>

#include <string>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "services/plugin_manager/plugins/test_plugin.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

TEST_F(MirnUi, LoadsAPluginFromItsPluginFolderAndRefusesOneTheProjectNames) {
    const std::string allowed = root_ + "/plugins/";
    const std::string foreign = root_ + "/foreign/";
    const std::string projectDir = root_ + "/projects/";
    for (const std::string& dir : {allowed, foreign, projectDir}) ASSERT_TRUE(create_directories(dir));
    const std::string built = std::string(MIRN_TEST_PLUGIN_DIR) + "/";
    ASSERT_TRUE(copy_file(built + "test_full/libtest_full.so", allowed + "libtest_full.so"));
    ASSERT_TRUE(copy_file(built + "test_minimal/libtest_minimal.so", foreign + "libtest_minimal.so"));

    Config::MirnSettings settings;
    settings.additional_plugin_path = allowed;
    ASSERT_TRUE(create_directories(path_directory(conf())));
    ASSERT_TRUE(settings.save(conf().c_str(), true));

    Config::ProjectSettings project;
    project.plugin_dll_paths.push_back("../foreign");
    Config::SceneSettings scene;
    Config::EntitySettings entity;
    entity.id = "plug";
    entity.type = Config::EntityType::plugin_entity;
    entity.typeData.plugin_entity.type_id = TEST_FULL_ENTITY;
    scene.root_entity.children.push_back(entity);
    project.scene_manager.scenes.push_back(scene);
    ASSERT_TRUE(project.save((projectDir + "site.tproj").c_str(), false));

    start({"site.tproj"}, projectDir);
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("full test plugin build 1 initialises") != std::string::npos; },
                         60))
        << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Loaded plugin " + allowed + "libtest_full.so"), std::string::npos) << log;
    EXPECT_NE(log.find("Plugin folder " + path_normalize(foreign.c_str())), std::string::npos) << log;
    EXPECT_EQ(log.find("libtest_minimal.so"), std::string::npos) << log;  // never probed

    ASSERT_EQ(terminate(), 0);
    const std::string end = log_text(data_);
    EXPECT_NE(end.find("full test plugin build 1 saves its state"), std::string::npos) << end;
    EXPECT_NE(end.find("full test plugin build 1 shuts down"), std::string::npos) << end;
    EXPECT_NE(end.find("Engine services shut down"), std::string::npos) << end;
}

}  // namespace
}  // namespace Mirn
