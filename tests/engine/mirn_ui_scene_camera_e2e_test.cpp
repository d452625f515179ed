// The scene cameras in the real mirn_ui process, on an X server of the test's own: a virtual
// camera looks backwards at a red text block over its blue background, and a 2D video ahead of
// the desktop camera plays the camera's capture (a clone of its "capture_uuid"); a cubemap camera
// and a persistence map render beside it. The window shows the picture; Ctrl+S saves the project
// (every camera keeps its capture id), and the saved project, opened again, shows the picture
// again through the same capture id. Spout sharing, which does not exist here, is said to be
// unavailable once per run, without errors. Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

class MirnUiSceneCamera : public MirnUi {
protected:
    bool xdotool(const std::string& args) const {
        const std::string command = "DISPLAY=" + ownDisplay_->display() + " xdotool " + args + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    // Waits until the window shows the camera's picture: red and blue in the 2D video.
    bool pictureShown(std::string& report) {
        return wait_for(
            [&] {
                TestUtil::WindowPixels image;
                if (!grabWindow(image) || image.width < 800 || image.height < 200) return false;
                int32_t red = 0, blue = 0;
                for (int32_t y = 0; y < image.height; y += 2) {
                    for (int32_t x = image.width / 3; x < image.width; x += 2) {
                        const uint8_t* p = image.at(x, y);
                        if (p[0] > 180 && p[1] < 70 && p[2] < 70) ++red;
                        if (p[2] > 180 && p[0] < 70 && p[1] < 70) ++blue;
                    }
                }
                std::ostringstream out;
                out << red << " red and " << blue << " blue samples in " << image.width << " x " << image.height;
                report = out.str();
                return red > 200 && blue > 2000;
            },
            60);
    }
};

TEST_F(MirnUiSceneCamera, AVirtualCamerasCaptureFeedsA2dVideoAlsoAfterSaveAndReopen) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    Config::SceneSettings scene;
    scene.scene_id = 0;
    Config::EntitySettings text;
    text.id = "Subject";
    text.type = Config::EntityType::text;
    text.position = Vec3{0, 0, 4};  // behind the desktop camera
    text.typeData.text().text = "\xE2\x96\x88\xE2\x96\x88";
    text.typeData.text().font_size = 0.8f;
    text.typeData.text().color = Vec4{1, 0, 0, 1};
    text.typeData.text().glow_size = 0;
    scene.root_entity.children.push_back(text);
    Config::EntitySettings camera;
    camera.id = "Rear View";
    camera.type = Config::EntityType::virtual_camera;
    camera.pre_rotation = Rotation::fromEulerDegrees(Vec3{0, 180, 0});  // looking along +z
    camera.typeData.virtual_camera().clear_color = Vec4{0, 0, 1, 1};
    const Uuid captureId = camera.typeData.virtual_camera().capture_uuid;
    scene.root_entity.children.push_back(camera);
    // A cubemap camera and a persistence map render beside it every frame.
    Config::EntitySettings cube;
    cube.id = "Cube";
    cube.type = Config::EntityType::cubemap;
    scene.root_entity.children.push_back(cube);
    Config::EntitySettings map;
    map.id = "Map";
    map.type = Config::EntityType::persistence_map;
    scene.root_entity.children.push_back(map);
    Config::EntitySettings video;
    video.id = "Monitor";
    video.type = Config::EntityType::panorama_video;
    video.position = Vec3{0, 0, -6};
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::clone;
    stream.typeData.video.capture.implData.clone().clone_stream = captureId.toString();
    stream.typeData.video.capture.implData.clone().use_texture = true;
    pv.streams.push_back(stream);
    scene.root_entity.children.push_back(video);
    Config::ProjectSettings project;
    project.background_color = Vec3{0.5f, 0.5f, 0.5f};
    project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    const std::string path = root_ + "/camera.tproj";
    ASSERT_TRUE(startWithProject(project, "camera.tproj"));
    std::string report;
    EXPECT_TRUE(pictureShown(report)) << report << "\n" << log_text(data_);

    // Ctrl+S: the saved camera keeps its capture id and now stores its resolved ImDraw choice.
    ASSERT_TRUE(xdotool("mousemove 60 700"));
    std::this_thread::sleep_for(500ms);  // keyboard focus follows the pointer; a frame sees it there
    const auto saved_camera = [&](Config::EntitySettings* out) {
        Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(path.c_str());
        if (!saved || saved.value.scene_manager.scenes.empty()) return false;
        for (const Config::EntitySettings& e : saved.value.scene_manager.scenes[0].root_entity.children) {
            if (e.type == Config::EntityType::virtual_camera && e.typeData.virtual_camera().draw_im_draw) {
                *out = e;
                return true;
            }
        }
        return false;
    };
    Config::EntitySettings savedCamera;
    Option<Config::ProjectSettings> saved;
    ASSERT_TRUE(wait_for(
        [&] {
            xdotool("keydown ctrl+s");
            std::this_thread::sleep_for(300ms);
            xdotool("keyup ctrl+s");
            std::this_thread::sleep_for(700ms);
            return saved_camera(&savedCamera);
        },
        30))
        << log_text(data_);
    EXPECT_EQ(savedCamera.typeData.virtual_camera().capture_uuid, captureId);
    saved = Config::ProjectSettings::New::load(path.c_str());
    ASSERT_TRUE(saved);
    // The ids the written records hold: their kinds' settings were never made, so they read (and
    // were written with) the defaults' ids. A non-const access here would make them afresh.
    const Uuid cubeId = std::as_const(cube).typeData.cubemap().capture_uuid;
    const Uuid mapId = std::as_const(map).typeData.persistence_map().capture_uuid;
    int kept = 0;
    for (const Config::EntitySettings& e : saved.value.scene_manager.scenes[0].root_entity.children) {
        if (e.type == Config::EntityType::cubemap) kept += e.typeData.cubemap().capture_uuid == cubeId;
        if (e.type == Config::EntityType::persistence_map) kept += e.typeData.persistence_map().capture_uuid == mapId;
    }
    EXPECT_EQ(kept, 2) << "the cubemap and the map keep their capture ids";
    ASSERT_EQ(terminate(), 0);
    ownDisplay_.reset();
    // Spout does not exist here: said once for the run at info level, no error for cameras whose
    // sharing nobody switched on.
    {
        const std::string log = log_text(data_);
        EXPECT_EQ(log.find("Failed to init Spout"), std::string::npos) << log;
        const std::string said = "Spout sharing is not available on this platform";
        const size_t first = log.find(said);
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find(said, first + 1), std::string::npos) << "once per run\n" << log;
        const size_t lineStart = log.rfind('\n', first) + 1;
        EXPECT_NE(log.substr(lineStart, first - lineStart).find("[info]"), std::string::npos) << log;
    }

    ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
    EXPECT_TRUE(pictureShown(report)) << "reopened: " << report << "\n" << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("[critical]"), std::string::npos) << log;
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
