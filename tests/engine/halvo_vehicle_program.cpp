/*
 * Runs a streamer-kind engine inside the test process and steps it by hand. start() lays out the
 * folders, sets the environment, creates the engine and link manager, loads the plug-ins and
 * queues a project, which the first frame() applies. Each later frame() carries the project's
 * current links to links_ and keeps their com channel registered. The engine must outlive links_,
 * which is created from it.
 */
#include "halvo_vehicle_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "engine/engine_config.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/network_manager_settings.h"
#include "generated_settings/project_settings.h"
#include "network/com_channel_manager.h"
#include "plugins/halvo/halvo_plugin/plugin_env.h"
#include "services/file_watcher.h"
#include "services/plugin_manager/plugin_manager.h"
#include "support/test_support.h"
#include "utils/path.h"

namespace Mirn::TestUtil {
namespace {

// Callers fetch this reference anew each time, since a project change may replace the settings
// behind it.
std::vector<Config::LinkSettings>& stream_links(Engine& engine) {
    return engine.projectSettings().stream_settings.typeData.realtime_nvenc_gstreamer.net_settings.links;
}

}  // namespace

// Fatal gtest assertions return from the enclosing function and need it to return void, which a
// constructor cannot satisfy. The object is complete even if start() stops early, so the
// destructor still runs.
HalvoVehicleProgram::HalvoVehicleProgram(const Options& options) { start(options); }

void HalvoVehicleProgram::start(const Options& options) {
    ensure_render_thread();
    const std::string program = options.root + "program/";
    const std::string data = options.root + "data/";
    const std::string run = options.root + "run";
    ASSERT_TRUE(create_directories(program));
    ASSERT_TRUE(create_directories(run));
    ::chmod(run.c_str(), 0700);
    halvo_test::PluginEnv::write_credentials(data + "mirn/halvo");
    // The plug-ins read these when they start: the vehicle's own folders and service.
    ::setenv("LOCALAPPDATA", data.c_str(), 1);
    ::setenv("ProgramData", data.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    ::setenv("HALVO_SERVER_ADDRESS_OVERRIDE", options.serviceAddress.c_str(), 1);
    ASSERT_TRUE(copy_file(MIRN_HALVO_PLUGIN, program + "halvo_plugin.so"));
    ASSERT_TRUE(copy_file(MIRN_MCP_PLUGIN, program + "mcp.so"));

    EngineConfig config;
    config.applicationName = "MirnVR";
    config.appKind = ApplicationType::Streamer;
    config.programDirectory = program;
    config.settingsFilePath = options.root + "mirn.conf";
    config.services.sceneManager = config.services.cameraRequests = config.services.pluginManager = true;
    config.services.comChannelManager = config.services.networkManagers = true;
    // The file watcher is assigned before the services are connected, and its address is passed to
    // the plug-in loader below.
    engine_ = Engine::New::createWith(config);
    ASSERT_TRUE(engine_);
    engine_.fileWatcher() = FileWatcher::New::create();
    engine_.connectServices();
    links_ = NetworkManager::New::create(engine_, programId_);
    ASSERT_TRUE(links_);

    PluginManager& plugins = engine_.pluginManager();
    plugins.setProbeProgram(MIRN_PLUGIN_PROBE);
    // The port has to be in the parameters before the load call below.
    plugins.pluginParams()["tcp_port"] = PluginParam{std::to_string(options.computerPort), 0, 0};
    plugins.loadProgramPlugins(engine_, &engine_.fileWatcher(), false, engine_.settings());
    // Two libraries were copied, so two global instances are expected; any other count leaves ok_
    // false.
    ASSERT_EQ(plugins.globalInstanceCount(), 2u);

    Config::ProjectSettings project;
    project.scene_manager.scenes.emplace_back();
    Config::LinkSettings link;
    link.p2p_settings.stun_server.clear();  // no public STUN server from a test
    project.stream_settings.typeData.realtime_nvenc_gstreamer.net_settings.links.push_back(link);
    // The change is only requested here; the frame() that follows processes it, so the project is
    // open before ok_ becomes true.
    engine_.requestProjectSettingsChange(project);
    frame();
    ok_ = true;
}

HalvoVehicleProgram::~HalvoVehicleProgram() {
    // Unregistering needs both the engine and the id of links_, so it comes before either is
    // released.
    if (engine_ && registered_) engine_.comChannelManager().unregisterLink(links_.id());
    links_ = NetworkManager();
    engine_ = Engine();
    ::unsetenv("HALVO_SERVER_ADDRESS_OVERRIDE");
}

size_t HalvoVehicleProgram::streamLinkCount() { return stream_links(engine_).size(); }

void HalvoVehicleProgram::frame() {
    engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
    engine_.update(Ray(), Ray(), PointerButtons());
    // What the streamer pipeline does with each frame: the plug-ins' frame metadata goes with it.
    engine_.pluginManager().takeStreamerFrameMetadata();
    // Running after the engine's update lets link changes made by a plug-in in this frame take
    // effect in the same frame.
    links_.update(stream_links(engine_));
    // A project change resets the com channels with their registrations: register again then.
    ComChannelManager& channels = engine_.comChannelManager();
    if (!channels.hasLink(programId_)) {
        channels.registerLink(links_.id(), links_.comChannelPort(), programId_);
        registered_ = true;
    }
    engine_.endComChannelFrame();
}

}  // namespace Mirn::TestUtil
