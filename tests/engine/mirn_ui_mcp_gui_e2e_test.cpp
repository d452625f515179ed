// The GUI plug-in of the control pipeline (mcp_gui.so) in the real mirn_ui on its own X display:
// with a vehicle status published every frame (by the feeder test plug-in, standing in for the
// operator role) an "MCP Gui" entity draws its latency panel at the bottom centre of the window in
// its stored frame style (an opaque blue frame with white text, read back from the window), and
// draws none when its "disable_latency_gui" setting is 0. Its two shader snippets compile in the
// host's template (init would report the entity as crashed otherwise).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "services/plugin_manager/plugin_options.h"
#include "utils/file.h"
#include "utils/path.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using TestUtil::int_option;
using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::text_option;
using TestUtil::wait_for;

// The stored style: the default with frame colour (0, 0, 1, 1) and text colour (1, 1, 1, 1).
constexpr const char* kBlueStyle =
    "tWtmcmFtZV9zdHlsZWlSZWN0YW5nbGVrZnJhbWVfY29sb3KE+QAA+QAA+TwA+TwAbGZyYW1lX3NoYWRlcvZrZ2xhc3NfZnJhbWX2bGJvcmRlcl93"
    "aWR0aPkAAGxib3JkZXJfY29sb3KE+j7MzM36PszMzfo+zMzN+TwAanRleHRfY29sb3KE+TwA+TwA+TwA+TwAbmluYWN0aXZlX2NvbG9yhPo+zMzN"
    "+j7MzM36PszMzfk8AG1ob3ZlcmVkX2NvbG9y9mZtYXJnaW6kY3RvcPkAAGZib3R0b235AABkbGVmdPkAAGVyaWdodPkAAGdwYWRkaW5npGN0b3D5"
    "AABmYm90dG9t+QAAZGxlZnT5AABlcmlnaHT5AABrdGV4dF9oZWlnaHT5TQBlYWxpZ272anZlcnRfYWxpZ25jVG9wZGZvbnT2aWljb25fZm9udPZm"
    "c2hhZGVy9mpzaGFkb3dfZGly9mxzaGFkb3dfc2NhbGX5PABsc2hhZG93X2NvbG9yhPo9zMzN+j3MzM36PczMzfo/ZmZmZWRlYnVn9A";

struct Counts {
    int32_t blue = 0, white = 0, width = 0, height = 0;
};

class McpGuiInProgram : public MirnUi {
protected:
    // Starts the program with a feeder and an "MCP Gui" entity (extra settings `options`) and
    // counts the blue and white pixels near the bottom centre once frames have been drawn.
    Counts run(std::vector<Config::PluginEntitySettingsEntry> options, bool expectPanel) {
        const std::string plugins = root_ + "/plugins/";
        EXPECT_TRUE(create_directories(plugins));
        EXPECT_TRUE(copy_file(MIRN_MCP_GUI_PLUGIN, plugins + "mcp_gui.so"));
        EXPECT_TRUE(copy_file(MIRN_MCP_GUI_FEEDER, plugins + "mcp_gui_feeder.so"));
        Config::MirnSettings settings;
        settings.additional_plugin_path = plugins;
        settings.window.hide_gui = true;  // the scene fills the window
        EXPECT_TRUE(create_directories(path_directory(conf())));
        EXPECT_TRUE(settings.save(conf().c_str(), true));

        Config::ProjectSettings project;
        project.background_color = Vec3{0.1f, 0.1f, 0.1f};
        project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
        project.grid_behaviour = Config::CameraGridBehaviour::hide;
        Config::SceneSettings scene;
        Config::EntitySettings feeder;
        feeder.id = "feeder";
        feeder.type = Config::EntityType::plugin_entity;
        feeder.typeData.plugin_entity().type_id = "4b0f6a52-3c1d-4e8a-9f27-6d5e8c1b2a90";
        scene.root_entity.children.push_back(feeder);
        Config::EntitySettings gui;
        gui.id = "status";
        gui.type = Config::EntityType::plugin_entity;
        gui.typeData.plugin_entity().type_id = "896d6170-b8b8-497b-879b-f71b8d46ca78";
        options.push_back(text_option("style", kBlueStyle));
        gui.typeData.plugin_entity().options = options;
        scene.root_entity.children.push_back(gui);
        project.scene_manager.scenes.push_back(scene);
        project.startup_scene = project.scene_manager.scenes[0].uuid;
        const std::string path = root_ + "/mcp_gui.tproj";
        EXPECT_TRUE(project.save(path.c_str(), false));

        EXPECT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
        // An unpainted window is dark too: count only once the program drew its first frame.
        EXPECT_TRUE(wait_for([&] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
            << log_text(data_);
        Counts c;
        TestUtil::WindowPixels image;
        auto count = [&] {
            if (!grabWindow(image) || image.width < 400 || image.height < 200) return false;
            c = Counts{0, 0, image.width, image.height};
            for (int32_t y = image.height - 120; y < image.height; ++y) {
                for (int32_t x = image.width / 2 - 250; x < image.width / 2 + 250; ++x) {
                    const uint8_t* p = image.at(x, y);
                    c.blue += p[0] < 40 && p[1] < 40 && p[2] > 200;
                    c.white += p[0] > 200 && p[1] > 200 && p[2] > 200;
                }
            }
            const uint8_t* corner = image.at(5, 5);
            return corner[0] < 60 && corner[2] < 60;  // the scene's dark background is drawn
        };
        // The panel's frame is opaque blue, its text white, within 120 pixels above the bottom
        // edge's centre. Without a panel: frames drawn for a while show none.
        if (expectPanel) {
            wait_for([&] { return count() && c.blue > 2000 && c.white > 100; }, 20);
        } else {
            EXPECT_TRUE(wait_for(count, 20));
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            count();
        }
        const std::string log = log_text(data_);
        EXPECT_NE(log.find("Loaded plugin " + plugins + "mcp_gui.so"), std::string::npos) << log;
        EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;
        EXPECT_EQ(log.find("too old"), std::string::npos) << log;
        return c;
    }
};

TEST_F(McpGuiInProgram, LatencyPanelIsDrawnAtTheBottomCentre) {
    const Counts c = run({}, true);
    EXPECT_GT(c.blue, 2000) << "window " << c.width << "x" << c.height << "\n" << log_text(data_);
    EXPECT_GT(c.white, 100);
    ASSERT_EQ(terminate(), 0);
}

TEST_F(McpGuiInProgram, SettingZeroDrawsNoPanel) {
    const Counts c = run({int_option("disable_latency_gui", 0)}, false);
    EXPECT_EQ(c.blue, 0);
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
