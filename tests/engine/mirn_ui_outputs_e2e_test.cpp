// The dome and cylindrical outputs in the real mirn_ui on an X server of the test's own: a
// project whose view would show only its green background colour (no sky) is drawn through the
// cylinder, which puts the sky of its cube faces there instead, and through a dome whose
// calibration file (in the program data folder) gives directions to the left projector only.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "processing/dome_calibration.h"
#include "support/media_tools.h"
#include "support/test_support.h"
#include "utils/path.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::wait_for;

// One scene in front of a pure green background, the sky switched off; with `image`, a 2D video
// of that still picture straight ahead of the default camera.
Config::ProjectSettings green_project(const std::string& image = "") {
    Config::ProjectSettings project;
    project.background_color = Vec3{0, 1, 0};
    project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    if (!image.empty()) {
        Config::EntitySettings video;
        video.id = "Picture";
        video.type = Config::EntityType::panorama_video;
        video.position = Vec3{0, 0, -8};  // the default camera looks along -z
        Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
        pv.type = Config::PanoramaVideoType::flat_video_config;
        Config::PanoramaVideoStream stream;
        stream.id = 1;
        stream.type = Config::PanoramaVideoStreamType::video;
        stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::image;
        stream.typeData.video.capture.implData.image().image_path = image;
        pv.streams.push_back(stream);
        scene.root_entity.children.push_back(video);
    }
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    return project;
}

struct OutputCounts {
    int green = 0, black = 0, red = 0, other = 0;
};

// Pixels of the window's columns [x0, x1), every 4th pixel.
OutputCounts count(const TestUtil::WindowPixels& image, int32_t x0, int32_t x1) {
    OutputCounts c;
    for (int32_t y = 0; y < image.height; y += 4) {
        for (int32_t x = x0; x < x1 && x < image.width; x += 4) {
            const uint8_t* p = image.at(x, y);
            if (p[0] < 40 && p[1] > 200 && p[2] < 40) ++c.green;
            else if (p[0] > 200 && p[1] < 40 && p[2] < 40) ++c.red;
            else if (p[0] < 8 && p[1] < 8 && p[2] < 8) ++c.black;
            else ++c.other;
        }
    }
    return c;
}

class MirnUiOutputs : public TestUtil::MirnUi {
protected:
    // Starts the program with the settings on its own display and waits for frames.
    bool run(const Config::MirnSettings& settings, const std::string& image = "") {
        const std::string project = root_ + "/green.tproj";
        if (!green_project(image).save(project.c_str(), false)) return false;
        create_directories(path_directory(conf()));
        if (!settings.save(conf().c_str(), false)) return false;
        if (!startOnOwnDisplay({project})) return false;
        return wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60);
    }

    // Waits until a grab of the window satisfies `ok`.
    bool grabUntil(const std::function<bool(const TestUtil::WindowPixels&)>& ok, TestUtil::WindowPixels& image) {
        return wait_for([&] { return grabWindow(image) && image.width > 0 && ok(image); }, 30);
    }
};

TEST_F(MirnUiOutputs, CylindricalModeDrawsTheViewThroughTheCube) {
    Config::MirnSettings settings;
    settings.window.hide_gui = true;
    settings.window.rendering_mode = Config::RenderingMode::cylindrical;
    settings.window.cylindrical_projection.cubemap_resolution = 64;
    ASSERT_TRUE(run(settings)) << log_text(data_);
    TestUtil::WindowPixels image;
    // The cube faces carry the sky, drawn whatever the project says of it: no background colour.
    const bool sky = grabUntil([](const TestUtil::WindowPixels& i) {
        const OutputCounts c = count(i, 0, i.width);
        return c.green == 0 && c.other > 10 * (c.black + 1);
    }, image);
    const OutputCounts c = count(image, 0, image.width);
    EXPECT_TRUE(sky) << "green " << c.green << " black " << c.black << " other " << c.other;
    EXPECT_EQ(terminate(), 0);
    ownDisplay_.reset();

    // The same project through the camera's own view shows the background colour.
    settings.window.rendering_mode = Config::RenderingMode::single_projection;
    ASSERT_TRUE(run(settings)) << log_text(data_);
    EXPECT_TRUE(grabUntil([](const TestUtil::WindowPixels& i) {
        const OutputCounts g = count(i, 0, i.width);
        return g.green > g.other;
    }, image));
    EXPECT_EQ(terminate(), 0);
}

TEST_F(MirnUiOutputs, DomeModeShowsTheCalibratedProjectorsOnly) {
    // A red picture ahead of the camera (the dome's cube faces have no sky: without content its
    // outputs are black).
    const std::string image = root_ + "/red.png";
    ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1"}, image));
    // The program data folder of the started program, with a calibration for the 1920 x 1080
    // screen of the test's X server: directions on the left half (about 140 degrees across,
    // centred ahead), none on the right.
    const std::string programData = root_ + "/program_data/";
    spawnOptions_.env.push_back("ProgramData=" + programData);
    std::vector<Vec3> grid;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            if (x >= 960) {
                grid.push_back({});
                continue;
            }
            const float az = (x / 960.0f - 0.5f) * 2.5f, el = (0.5f - y / 1080.0f) * 1.5f;
            grid.push_back({std::sin(az) * std::cos(el), std::sin(el), -std::cos(az) * std::cos(el)});
        }
    }
    ASSERT_TRUE(save_calibration_data_to_disk(programData + "MirnVR/dome_calibration.bin", grid, {1920, 1080}));

    Config::MirnSettings settings;
    settings.window.hide_gui = true;
    settings.window.window_mode = Config::WindowMode::windowed_fullscreen;
    settings.window.rendering_mode = Config::RenderingMode::dome;
    settings.window.dome.cubemap_resolution = 256;
    settings.window.dome.monitor_res = {960, 1080};
    settings.window.dome.gui_monitor_index = -1;
    const bool started = run(settings, image);
    ASSERT_TRUE(started) << log_text(data_);
    TestUtil::WindowPixels image_;
    // The picture on the left projector, around its middle; nothing at all on the right one, and
    // the background colour nowhere (the camera's own view is not drawn).
    auto counts = [](const TestUtil::WindowPixels& i) {
        return std::pair{count(i, 0, i.width / 2), count(i, i.width / 2 + 8, i.width)};
    };
    const bool shown = grabUntil([&](const TestUtil::WindowPixels& i) {
        const auto [left, right] = counts(i);
        return left.red > 20 && left.green == 0 && right.red + right.green + right.other == 0;
    }, image_);
    const auto [left, right] = counts(image_);
    EXPECT_TRUE(shown) << image_.width << " x " << image_.height << ": left red " << left.red << " green "
                       << left.green << " black " << left.black << " other " << left.other << "; right red "
                       << right.red << " green " << right.green << " other " << right.other << "\n"
                       << log_text(data_);
    EXPECT_EQ(terminate(), 0);
}


// Without a calibration file every dome output pixel would be black: the outputs say instead what
// is missing and where it goes (a heading in the accent orange and white lines, over black).
TEST_F(MirnUiOutputs, DomeModeWithoutACalibrationSaysSoInTheView) {
    const std::string programData = root_ + "/empty_program_data/";
    ASSERT_TRUE(create_directories(programData));
    spawnOptions_.env.push_back("ProgramData=" + programData);
    Config::MirnSettings settings;
    settings.window.hide_gui = true;
    settings.window.window_mode = Config::WindowMode::windowed_fullscreen;
    settings.window.rendering_mode = Config::RenderingMode::dome;
    settings.window.dome.cubemap_resolution = 256;
    settings.window.dome.gui_monitor_index = -1;
    const bool started = run(settings);
    ASSERT_TRUE(started) << log_text(data_);
    struct Text {
        int orange = 0, white = 0, black = 0, other = 0;
    };
    auto text = [](const TestUtil::WindowPixels& i) {
        Text t;
        for (int32_t y = 0; y < i.height; ++y) {
            for (int32_t x = 0; x < i.width; ++x) {
                const uint8_t* p = i.at(x, y);
                if (p[0] > 150 && p[0] > p[2] + 80 && p[1] > 40) ++t.orange;
                else if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++t.white;
                else if (p[0] < 8 && p[1] < 8 && p[2] < 8) ++t.black;
                else ++t.other;
            }
        }
        return t;
    };
    TestUtil::WindowPixels image;
    const bool said = grabUntil([&](const TestUtil::WindowPixels& i) {
        const Text t = text(i);
        return t.orange > 200 && t.white > 500 && t.black > 10 * (t.orange + t.white + t.other);
    }, image);
    const Text t = text(image);
    EXPECT_TRUE(said) << image.width << " x " << image.height << ": orange " << t.orange << " white " << t.white
                      << " black " << t.black << " other " << t.other << "\n"
                      << log_text(data_);
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
