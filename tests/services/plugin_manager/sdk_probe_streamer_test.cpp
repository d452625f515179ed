// The SDK's link accessors against the program's own host functions on a streamer: the SDK probe
// entity (links only: this engine draws nothing) in a streamer-kind engine reads the count and the
// bind addresses of the project's links.

#include <gtest/gtest.h>

#include "plugin_fixture.h"
#include "plugin_options.h"

namespace Mirn {
namespace {

class SdkProbeStreamer : public TestUtil::PluginEngine {
protected:
    void configure(EngineConfig& config) override { config.appKind = ApplicationType::Streamer; }
};

TEST_F(SdkProbeStreamer, TheProbeReadsTheStreamersLinks) {
    ASSERT_TRUE(copy_file(MIRN_SDK_PROBE, programDir_ + "sdk_probe.so"));
    loadProgramPlugins();
    Config::ProjectSettings project;
    project.scene_manager.scenes.emplace_back();
    auto& links = project.stream_settings.typeData.realtime_nvenc_gstreamer.net_settings.links;
    links.resize(2);
    links[0].bind_ip = "10.0.0.5";
    links[1].bind_ip = std::string(100, '9');  // longer than the SDK's first buffer
    engine_.requestProjectSettingsChange(project);
    frame();
    TestUtil::LogCapture log;
    ASSERT_NE(addPluginEntity("5d3b9c2e-7a41-4f0e-9b6d-2c8e1f4a7b90", "probe", {TestUtil::int_option("links_only", 1)}), nullptr);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(log.has("links 2 10.0.0.5," + std::string(100, '9'))) << log.dump();
    EXPECT_TRUE(log.has("update application type 2")) << log.dump();
    EXPECT_FALSE(log.has("too old")) << log.dump();
}

}  // namespace
}  // namespace Mirn
