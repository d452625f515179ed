// The real mirn_ui process with plug-ins: a plug-in in the configured plug-in folder is loaded at
// start, a project's plug-in entity of its type is initialised and shut down with the program,
// and a plug-in folder that only the project names is refused. A plug-in entity goes through
// update and draw every frame, a fault in its update is contained while the program runs on, a
// plug-in video source's frames reach the window, and a screenshot it asks for shows the interface.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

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
    entity.typeData.plugin_entity().type_id = TEST_FULL_ENTITY;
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

    // The orderly end of a running station. The render loop answers a quit at its next frame,
    // and the first frame builds the interface's font atlas (the whole case takes 4 s idle): beside
    // busy loops (a load of 60 on four cores) it took longer than the 5 s that the station gives
    // an orderly end before it exits, and a SIGTERM sent during it ended the process before the
    // plug-in was shut down. That bound is the station's promise to whoever stops it (a frame
    // that never ends must not keep it running), so the quit is sent to a station that draws.
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);
    ASSERT_EQ(terminate(), 0);
    const std::string end = log_text(data_);
    EXPECT_NE(end.find("full test plugin build 1 saves its state"), std::string::npos) << end;
    EXPECT_NE(end.find("full test plugin build 1 shuts down"), std::string::npos) << end;
    EXPECT_NE(end.find("Engine services shut down"), std::string::npos) << end;
}

// The host-calls plug-in in the configured plug-in folder; a project with one entity of its
// entity type (with `options`) and, when `withSource`, a 2D video fixed to the view whose stream
// is the plug-in's video source.
class MirnUiPluginHost : public MirnUi {
protected:
    std::string writeProject(std::vector<Config::PluginEntitySettingsEntry> options, bool withSource,
                             std::vector<Config::PluginEntitySettingsEntry> sourceOptions = {}) {
        const std::string plugins = root_ + "/plugins/";
        EXPECT_TRUE(create_directories(plugins));
        EXPECT_TRUE(copy_file(std::string(MIRN_TEST_PLUGIN_DIR) + "/test_host_calls/libtest_host_calls.so",
                              plugins + "libtest_host_calls.so"));
        Config::MirnSettings settings;
        settings.additional_plugin_path = plugins;
        EXPECT_TRUE(create_directories(path_directory(conf())));
        EXPECT_TRUE(settings.save(conf().c_str(), true));

        Config::ProjectSettings project;
        project.background_color = Vec3{0.25f, 0.25f, 0.25f};
        project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
        Config::SceneSettings scene;
        scene.scene_id = 0;
        Config::EntitySettings entity;
        entity.id = "host";
        entity.type = Config::EntityType::plugin_entity;
        entity.typeData.plugin_entity().type_id = TEST_HOST_ENTITY;
        entity.typeData.plugin_entity().options = std::move(options);
        scene.root_entity.children.push_back(entity);
        if (withSource) {
            Config::PanoramaVideoStream stream;
            stream.id = 1;
            stream.type = Config::PanoramaVideoStreamType::video;
            stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::plugin;
            stream.typeData.video.capture.implData.plugin().type_id = TEST_HOST_CAPTURE;
            stream.typeData.video.capture.implData.plugin().options = std::move(sourceOptions);
            Config::EntitySettings video;
            video.id = "Video";
            video.type = Config::EntityType::panorama_video;
            video.position = Vec3{0, 0, -8};
            Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
            pv.type = Config::PanoramaVideoType::flat_video_config;
            pv.typeData.flat_video_config.view_fixed = true;
            pv.streams.push_back(stream);
            scene.root_entity.children.push_back(video);
        }
        project.scene_manager.scenes.push_back(scene);
        project.startup_scene = project.scene_manager.scenes[0].uuid;
        const std::string path = root_ + "/host.tproj";
        EXPECT_TRUE(project.save(path.c_str(), false));
        return path;
    }
    // `logLine`: a line the log must show before the picture is looked at.
    void expectPictureOf(const std::string& project, const std::string& logLine = "host plugin draws");
};

// Runs the project and waits for the entity's first update and draw and for the source's green
// picture in the window.
void MirnUiPluginHost::expectPictureOf(const std::string& project, const std::string& logLine) {
    ASSERT_TRUE(startOnOwnDisplay({project})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for(
        [this, &logLine] {
            const std::string log = log_text(data_);
            return log.find("host plugin updates") != std::string::npos &&
                   log.find("host plugin draws") != std::string::npos && log.find(logLine) != std::string::npos;
        },
        60))
        << log_text(data_);
    // The source's thread writes solid green frames: green must fill a good part of the window.
    TestUtil::WindowPixels image;
    int32_t green = 0;
    const bool seen = wait_for(
        [&] {
            if (!grabWindow(image)) return false;
            green = 0;
            for (int32_t y = 0; y < image.height; y += 4) {
                for (int32_t x = 0; x < image.width; x += 4) {
                    const uint8_t* p = image.at(x, y);
                    green += p[0] < 40 && p[1] > 215 && p[2] < 40;
                }
            }
            return green > 1000;
        },
        40);
    if (!seen) {
        const std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
        std::vector<unsigned char> bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
        write_entire_file(root_ + "/window.ppm", bytes);
    }
    EXPECT_TRUE(seen) << "green samples: " << green << "; window in " << root_ << "/window.ppm\n" << log_text(data_);
    EXPECT_NE(log_text(data_).find("host plugin capture starts"), std::string::npos);
    EXPECT_EQ(terminate(), 0);
    ownDisplay_.reset();
}

TEST_F(MirnUiPluginHost, APluginEntityUpdatesAndDrawsAndItsVideoSourceReachesTheWindow) {
    expectPictureOf(writeProject({}, true));
}

// The plug-in changes the frame size every tenth frame while its thread writes frames.
TEST_F(MirnUiPluginHost, AVideoSourceWhoseFormatChangesWhileItsThreadWritesKeepsShowing) {
    expectPictureOf(writeProject({}, true, {int_option("reformat", 1)}), "host plugin capture reformatted 3 times");
}

// A screenshot is the frame as the operator sees it: the interface drawn over the scene. The
// plug-in asks for one and counts the sidebar's grey in the left 300 columns of its pixels.
TEST_F(MirnUiPluginHost, AScreenshotShowsTheInterfaceOverTheScene) {
    const std::string project = writeProject({int_option("screenshot", 1)}, false);
    ASSERT_TRUE(startOnOwnDisplay({project})) << "Xvfb could not be started";
    std::smatch match;
    const std::regex line("host plugin screenshot ([0-9]+)x([0-9]+), sidebar grey ([0-9]+) of ([0-9]+) pixels");
    std::string log;
    ASSERT_TRUE(wait_for([&] { return std::regex_search(log = log_text(data_), match, line); }, 60)) << log;
    EXPECT_GT(std::stoi(match[1]), 300);
    const int32_t grey = std::stoi(match[3]);
    const int32_t all = std::stoi(match[4]);
    // The sidebar fills those columns from top to bottom; its text and headers take a part.
    EXPECT_GT(grey, all / 2) << match[0];
    EXPECT_EQ(terminate(), 0);
}

TEST_F(MirnUiPluginHost, AFaultInAPluginUpdateIsContainedAndTheProgramRunsOn) {
    const std::string project = writeProject({int_option("crash", 1)}, false);
    start({project});
    ASSERT_TRUE(wait_for(
        [this] {
            return log_text(data_).find("Exception ocurred in plugin Host Calls:update()") != std::string::npos;
        },
        60))
        << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Plugin \"Host Calls\" has crashed (ACCESS_VIOLATION)"), std::string::npos) << log;
    // Still running a while later, and it ends normally.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(terminate(), 0);
    EXPECT_NE(log_text(data_).find("Engine services shut down"), std::string::npos);
}

}  // namespace
}  // namespace Mirn
