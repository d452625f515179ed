/*
 * Puts everything the spawned program reads at start on disk under the test's root, and builds the
 * project it opens. Credentials, folders and plug-ins come first, and the settings file naming the
 * plug-in folder is saved last. The environment is only stored in spawnOptions_, so preparation
 * has to precede the spawn.
 */
#include "halvo_operator_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "services/plugin_manager/plugin_options.h"
#include "plugins/halvo/halvo_plugin/plugin_env.h"
#include "switched_on_plugins.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn::TestUtil {

void HalvoOperatorProgram::prepareOperatorProgram(const std::string& serviceAddress, bool hideGui) {
    halvo_test::PluginEnv::write_credentials(data_ + "/mirn/halvo");
    // The XDG convention wants a runtime folder that its owner alone can access, hence mode 0700.
    ASSERT_TRUE(create_directories(root_ + "/run"));
    ::chmod((root_ + "/run").c_str(), 0700);
    ASSERT_TRUE(create_directories(root_ + "/tmp"));
    // This assignment replaces the whole list, so a test's extra variables must be appended after
    // this call.
    spawnOptions_.env = {"XDG_RUNTIME_DIR=" + root_ + "/run", "TMPDIR=" + root_ + "/tmp",
                         "HALVO_SERVER_ADDRESS_OVERRIDE=" + serviceAddress};

    const std::string plugins = pluginFolder();
    ASSERT_TRUE(create_directories(plugins));
    // The Halvo client starts switched off on an operator station that never stored its settings.
    put_plugin_switched_on(plugins, MIRN_HALVO_PLUGIN, "4a1e4382-1d26-445a-8218-b320ed56ed69");
    ASSERT_TRUE(copy_file(MIRN_HALVO_DRIVER, plugins + "halvo_driver.so"));
    Config::MirnSettings settings;
    settings.additional_plugin_path = plugins;
    settings.window.hide_gui = hideGui;
    window_.applyTo(settings, kInterfaceWindow);  // the overlay is found where it lies at the program's size
    ASSERT_TRUE(create_directories(path_directory(conf())));
    ASSERT_TRUE(settings.save(conf().c_str(), true));
}

Config::ProjectSettings HalvoOperatorProgram::driverProject(const std::optional<Uuid>& streamer) {
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    Config::EntitySettings driver;
    driver.id = "driver";
    driver.type = Config::EntityType::plugin_entity;
    driver.typeData.plugin_entity().type_id = "7d4c2b1a-0f9e-4d8c-b7a6-95e4d3c2b1a0";
    driver.typeData.plugin_entity().options = {TestUtil::text_option("vehicle", "Zeta")};
    scene.root_entity.children.push_back(driver);
    if (streamer) {
        Config::EntitySettings remote;
        remote.id = "vehicle";
        // The caller's id replaces the record's own, so the test can address this entity later.
        remote.uuid = *streamer;
        remote.type = Config::EntityType::remote_streamer;
        remote.typeData.remote_streamer().net_settings.links.emplace_back();
        scene.root_entity.children.push_back(remote);
    }
    project.scene_manager.scenes.push_back(scene);
    // The id is read from the scene stored in the project, so it matches whatever the list holds
    // after the copy.
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    return project;
}

}  // namespace Mirn::TestUtil

