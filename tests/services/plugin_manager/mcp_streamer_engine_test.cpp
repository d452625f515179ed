// The control pipeline plug-in (mcp.so) in a streamer-kind engine: loaded by the plug-in manager
// as the program loads it, its global entity takes the vehicle role, listens on the port given as
// a plug-in parameter and drives a vehicle computer (a test socket) with commands; with no
// operator the commands carry "No Control Messages," and the neutral controller.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "plugin_fixture.h"
#include "plugin_sdk/support/child_process.h"
#include "plugin_sdk/support/tcp_client.h"

namespace Mirn {
namespace {

class McpStreamerEngine : public TestUtil::PluginEngine {
protected:
    void configure(EngineConfig& config) override {
        config.appKind = ApplicationType::Streamer;
        config.services.comChannelManager = true;
        setenv("ProgramData", (dir_ + "data").c_str(), 1);
    }
};

TEST_F(McpStreamerEngine, TheVehicleComputerGetsCommandsWithNoControlMessages) {
    ASSERT_TRUE(copy_file(MIRN_MCP_PLUGIN, programDir_ + "mcp.so"));
    const int port = Mirn::Test::free_tcp_port();
    plugins().pluginParams()["tcp_port"] = PluginParam{std::to_string(port), 0, 0};
    loadProgramPlugins();
    ASSERT_EQ(plugins().globalInstanceCount(), 1u);
    Config::ProjectSettings project;
    project.scene_manager.scenes.emplace_back();
    engine_.requestProjectSettingsChange(project);
    frame();

    std::optional<Mirn::Test::TcpClient> computer;
    std::optional<nlohmann::json> lost;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!lost && std::chrono::steady_clock::now() < end) {
        frame();
        if (!computer || !computer->connected()) computer.emplace("127.0.0.1", port);
        if (!computer->connected()) continue;
        while (auto body = computer->readFrame(5)) {
            nlohmann::json command = nlohmann::json::parse(*body);
            if (command["telemetry"]["fault_reason"].get<std::string>().find("No Control Messages,") != std::string::npos)
                lost = std::move(command);
        }
    }
    ASSERT_TRUE(lost.has_value()) << "no command reported the missing operator";
    EXPECT_EQ((*lost)["telemetry"]["fault"], true);
    EXPECT_EQ((*lost)["controller"]["axes"]["left_trigger"], -1.0);
    EXPECT_TRUE((*lost)["client_user_data"].is_null());
}

}  // namespace
}  // namespace Mirn
