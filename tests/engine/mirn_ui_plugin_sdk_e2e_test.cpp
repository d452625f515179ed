// Plug-ins built with the plug-in SDK in the real mirn_ui process: the control pipeline plug-in
// (mcp.so), switched on in its settings file, starts its global entity in the operator role, and the SDK probe's entity calls every
// typed accessor against the program's own host functions, frame after frame, without a crash;
// both shut down with the program.

#include <gtest/gtest.h>

#include <string>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "switched_on_plugins.h"
#include "mirn_ui_process.h"
#include "plugin_sdk/support/child_process.h"
#include "plugin_sdk/support/tcp_client.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

using TestUtil::count_of;

// mcp.so in the program's plug-in folder `plugins`, switched on: an operator station starts the
// control pipeline only when its settings file says so.
void enable_mcp(const std::string& plugins, const std::string& conf) {
    ASSERT_NO_FATAL_FAILURE(TestUtil::switch_on_mcp(plugins));
    Config::MirnSettings settings;
    settings.additional_plugin_path = plugins;
    ASSERT_TRUE(create_directories(path_directory(conf)));
    ASSERT_TRUE(settings.save(conf.c_str(), true));
}

TEST_F(MirnUi, SdkPluginsLoadAndRunTheirCallbacksInTheProgram) {
    const std::string plugins = root_ + "/plugins/";
    ASSERT_TRUE(create_directories(plugins));
    ASSERT_TRUE(copy_file(MIRN_SDK_PROBE, plugins + "sdk_probe.so"));
    ASSERT_NO_FATAL_FAILURE(enable_mcp(plugins, conf()));

    Config::ProjectSettings project;
    Config::SceneSettings scene;
    Config::EntitySettings entity;
    entity.id = "probe";
    entity.type = Config::EntityType::plugin_entity;
    entity.typeData.plugin_entity().type_id = "5d3b9c2e-7a41-4f0e-9b6d-2c8e1f4a7b90";
    scene.root_entity.children.push_back(entity);
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    const std::string path = root_ + "/sdk.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));

    start({path});
    ASSERT_TRUE(wait_for(
        [this] {
            const std::string log = log_text(data_);
            return count_of(log, "probe update done") >= 3 &&
                   log.find("Control pipeline starts in the operator role") != std::string::npos;
        },
        60))
        << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Loaded plugin " + plugins + "mcp.so"), std::string::npos) << log;
    EXPECT_NE(log.find("probe init done"), std::string::npos) << log;
    EXPECT_NE(log.find("application type 0"), std::string::npos) << log;
    // An operator station has no links of its own: the host answers 2 (no such remote streamer).
    EXPECT_NE(log.find("links error 2"), std::string::npos) << log;
    EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;
    EXPECT_EQ(log.find("too old"), std::string::npos) << log;

    ASSERT_EQ(terminate(), 0);
    const std::string end = log_text(data_);
    EXPECT_NE(end.find("probe shuts down"), std::string::npos) << end;
    EXPECT_EQ(end.find("Panic occurred"), std::string::npos) << end;
}

// The operator role in the program: with its port given by --plugin-param it serves a local TCP
// client the vehicle records it publishes every frame.
TEST_F(MirnUi, TheControlPipelineOperatorServesItsLocalPort) {
    const std::string plugins = root_ + "/plugins/";
    ASSERT_TRUE(create_directories(plugins));
    ASSERT_NO_FATAL_FAILURE(enable_mcp(plugins, conf()));
    Config::ProjectSettings project;
    project.scene_manager.scenes.emplace_back();
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    const std::string path = root_ + "/mcp.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));

    const int port = Mirn::Test::free_tcp_port();
    start({"--plugin-param", "mcp_player_tcp_port", std::to_string(port), path});
    int records = 0;
    ASSERT_TRUE(wait_for(
        [&] {
            Mirn::Test::TcpClient client("127.0.0.1", port);
            while (client.connected() && records < 3) {
                const auto body = client.readFrame(2000);
                if (!body) break;
                records += body->find("\"vehicle_feedback\":{}") != std::string::npos ? 1 : 0;
            }
            return records >= 3;
        },
        60))
        << log_text(data_);
    ASSERT_EQ(terminate(), 0);
    EXPECT_EQ(log_text(data_).find("Panic occurred"), std::string::npos) << log_text(data_);
}

}  // namespace
}  // namespace Mirn
