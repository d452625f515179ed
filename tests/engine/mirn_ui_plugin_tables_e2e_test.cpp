// The real mirn_ui with the host-table plug-in (host_tables.c): its tables of valid and invalid
// calls of the input, viewport, camera, key, drawing, entity and scene host functions run inside
// the program's phases with a window on its own X display, and what it draws with the host's
// immediate drawing (a red rectangle, the text "MIRN" in white and the green frames of a plug-in
// video source as a stream image, in screen space) is read back from the window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "services/plugin_manager/plugin_options.h"
#include "services/plugin_manager/plugins/test_plugin.h"
#include "utils/file.h"
#include "utils/path.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::int_option;
using TestUtil::text_option;
using TestUtil::wait_for;

Config::SavedCameraState saved_state(float x, float fov) {
    Config::SavedCameraState state;
    state.position = Vec3{x, 0, 0};
    state.fov = fov;
    return state;
}

TEST_F(MirnUi, APluginsHostCallTablesPassAndItsImmediateDrawingShowsInTheWindow) {
    const std::string plugins = root_ + "/plugins/";
    ASSERT_TRUE(create_directories(plugins));
    ASSERT_TRUE(copy_file(TestUtil::test_plugin_library("test_host_tables"), plugins + "libtest_host_tables.so"));
    // The video source type of the host-calls plug-in writes green frames.
    ASSERT_TRUE(copy_file(TestUtil::test_plugin_library("test_host_calls"), plugins + "libtest_host_calls.so"));
    Config::MirnSettings settings;
    settings.additional_plugin_path = plugins;
    settings.window.hide_gui = true;  // the scene fills the window
    ASSERT_TRUE(create_directories(path_directory(conf())));
    ASSERT_TRUE(settings.save(conf().c_str(), true));

    Config::EntitySettings added;
    added.id = "Added";
    added.type = Config::EntityType::entity;
    std::string addedText;
    ASSERT_TRUE(added.saveToMemory(&addedText, false));

    Config::ProjectSettings project;
    project.background_color = Vec3{0.1f, 0.1f, 0.1f};
    project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
    project.grid_behaviour = Config::CameraGridBehaviour::hide;
    project.saved_camera_states = {saved_state(0, 70), saved_state(4, 50)};
    Config::SceneSettings scene;
    scene.scene_id = 0;
    Config::EntitySettings entity;
    entity.id = "host";
    entity.type = Config::EntityType::plugin_entity;
    entity.typeData.plugin_entity().type_id = TEST_HOST_TABLES_ENTITY;
    entity.typeData.plugin_entity().options = {int_option("tables", 1 | 2 | 4), int_option("window", 1),
                                                  text_option("add", addedText), text_option("stream", "Video")};
    scene.root_entity.children.push_back(entity);
    // A video of the plug-in source, placed behind the camera: only the plug-in's stream image shows it.
    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::plugin;
    stream.typeData.video.capture.implData.plugin().type_id = TEST_HOST_CAPTURE;
    Config::EntitySettings video;
    video.id = "Video";
    video.type = Config::EntityType::panorama_video;
    video.position = Vec3{0, 0, 50};
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    pv.streams.push_back(stream);
    scene.root_entity.children.push_back(video);
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    const std::string path = root_ + "/tables.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));

    ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for(
        [this] {
            const std::string log = log_text(data_);
            return log.find("host table view done") != std::string::npos &&
                   log.find("host table draw done") != std::string::npos &&
                   log.find("host table scene done") != std::string::npos;
        },
        60))
        << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("host table failure"), std::string::npos) << log;

    // The rectangle covers window pixels (40..200, 40..120); "MIRN" stands right of it, its
    // letters 60 pixels high in the band above y = 120; the stream's green frames fill
    // (40..200, 160..240).
    TestUtil::WindowPixels image;
    int32_t red = 0, white = 0, green = 0;
    const bool seen = wait_for(
        [&] {
            if (!grabWindow(image) || image.width < 500 || image.height < 200) return false;
            red = white = green = 0;
            for (int32_t y = 50; y < 110; y += 2) {
                for (int32_t x = 50; x < 190; x += 2) {
                    const uint8_t* p = image.at(x, y);
                    red += p[0] > 200 && p[1] < 50 && p[2] < 50;
                    const uint8_t* q = image.at(x, y + 120);
                    green += q[0] < 60 && q[1] > 200 && q[2] < 60;
                }
            }
            for (int32_t y = 50; y < 130; ++y) {
                for (int32_t x = 250; x < 500; ++x) {
                    const uint8_t* p = image.at(x, y);
                    white += p[0] > 200 && p[1] > 200 && p[2] > 200;
                }
            }
            return red == 70 * 30 && white > 300 && green > 70 * 30 * 9 / 10;
        },
        20);
    if (!seen) {
        const std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
        std::vector<unsigned char> bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
        write_entire_file(root_ + "/window.ppm", bytes);
        if (const char* keep = std::getenv("MIRN_TEST_KEEP_WINDOW")) write_entire_file(keep, bytes);
    }
    EXPECT_TRUE(seen) << "red samples " << red << " of 2100, green " << green << ", white pixels " << white
                      << "; window in " << root_ << "\n" << log_text(data_)
                      << "/window.ppm";
    // Nothing red outside the rectangle: the text is white, the rest is background.
    if (seen) {
        const uint8_t* outside = image.at(220, 80);
        EXPECT_FALSE(outside[0] > 200 && outside[1] < 50) << "red right of the rectangle";
    }
    EXPECT_EQ(terminate(), 0);
    ownDisplay_.reset();
}

}  // namespace
}  // namespace Mirn
