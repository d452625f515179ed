// Plug-ins share a map and a channel through the host's named data (the SDK's named shared data
// and named channel): a project plug-in creates and fills them, a program plug-in reads them
// frame by frame, and keeps reading after the project change has unloaded the creator.
#include "plugin_fixture.h"
#include "plugin_sdk/plugins/probe_values.h"

namespace Mirn {
namespace {

using Sdk::test::long_text;

class PluginSharedData : public TestUtil::PluginEngine {
protected:
    std::string writeProject(const std::string& folder) {
        EXPECT_TRUE(create_directories(folder));
        Config::ProjectSettings project;
        project.scene_manager.scenes.emplace_back();
        const std::string path = folder + "project.tproj";
        EXPECT_TRUE(project.save(path.c_str(), false));
        return path;
    }
    std::string published(const std::string& key) {
        auto it = plugins().pluginParams().find(key);
        if (it == plugins().pluginParams().end()) return "";
        return std::string(it->second.value.begin(), it->second.value.end());
    }
};

TEST_F(PluginSharedData, AReaderKeepsTheMapAndTheMessagesOfACreatorThatWasUnloaded) {
    using TestUtil::place_plugin;
    place_plugin("sdk_host_reader", programDir_);
    loadProgramPlugins();
    const std::string withCreator = dir_ + "with_creator/";
    const std::string without = dir_ + "without/";
    engine_.settings().allowed_plugin_paths = {withCreator, without};
    const std::string creatorProject = writeProject(withCreator);
    const std::string creatorPath = place_plugin("sdk_host_creator", withCreator);
    const std::string emptyProject = writeProject(without);

    engine_.requestProjectChange(creatorProject.c_str());
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(TestUtil::library_mapped(creatorPath));
    // The channel holds 2: the creator's third message came back to it.
    EXPECT_EQ(published("sdk_probe_creator_log"), "m1 sent\nm2 sent\nm3 full\n");
    const std::string map = "map " + long_text("uuid-1") + "\n";
    const std::string seen = map + "recv " + long_text("m1") + "\nrecv " + long_text("m2") + "\nempty\n";
    EXPECT_EQ(published("sdk_probe_reader_log"), seen);

    // The creator's project is replaced: its image is unloaded, its sender gone. The reader still
    // holds the map the creator made and hears that the channel is disconnected.
    engine_.requestProjectChange(emptyProject.c_str());
    for (int i = 0; i < 2; ++i) frame();
    EXPECT_FALSE(TestUtil::library_mapped(creatorPath));
    EXPECT_EQ(published("sdk_probe_reader_log"), seen + "disconnected\n");
}

}  // namespace
}  // namespace Mirn
