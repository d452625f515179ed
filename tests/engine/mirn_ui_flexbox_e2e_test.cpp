// A Flexbox in the real mirn_ui process, on an X server of the test's own: three flat videos
// (clones of red, green and blue video compositions, 64 x 48 each) side by side in a Flexbox with
// the interface hidden. Three 4:3 items grow equally in the window's row, each a third of the
// width and three quarters of that high, centred; the window shows each colour inside its third
// (near both inner edges too) and the background above them. Generous waits: CI may have two
// loaded cores.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

Config::EntitySettings composition(const char* name, Vec4 colour) {
    Config::EntitySettings e;
    e.id = name;
    e.type = Config::EntityType::video_composition;
    e.typeData.video_composition.composition_size_px = Vec2i{64, 48};
    e.typeData.video_composition.clear_color = colour;
    return e;
}

Config::EntitySettings flat_clone(const char* name, const Config::EntitySettings& source) {
    Config::EntitySettings e;
    e.id = name;
    e.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& pv = e.typeData.panorama_video.pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    Config::PanoramaVideoStream clone;
    clone.id = 1;
    clone.type = Config::PanoramaVideoStreamType::video;
    clone.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::clone;
    clone.typeData.video.capture.implData.clone.clone_stream = source.typeData.video_composition.capture_uuid.toString();
    clone.typeData.video.capture.implData.clone.use_texture = true;
    pv.streams.push_back(clone);
    return e;
}

enum class Seen { red, green, blue, other };

Seen classify(const uint8_t* p) {
    if (p[0] > 180 && p[1] < 70 && p[2] < 70) return Seen::red;
    if (p[1] > 180 && p[0] < 70 && p[2] < 70) return Seen::green;
    if (p[2] > 180 && p[0] < 70 && p[1] < 70) return Seen::blue;
    return Seen::other;
}

TEST_F(MirnUi, FlexboxLaysThreeFlatVideosSideBySide) {
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    const Config::EntitySettings red = composition("Red", Vec4{1, 0, 0, 1});
    const Config::EntitySettings green = composition("Green", Vec4{0, 1, 0, 1});
    const Config::EntitySettings blue = composition("Blue", Vec4{0, 0, 1, 1});
    scene.root_entity.children.push_back(red);
    scene.root_entity.children.push_back(green);
    scene.root_entity.children.push_back(blue);
    Config::EntitySettings flexbox;
    flexbox.id = "Layout";
    flexbox.type = Config::EntityType::flexbox;
    flexbox.children.push_back(flat_clone("Left", red));
    flexbox.children.push_back(flat_clone("Middle", green));
    flexbox.children.push_back(flat_clone("Right", blue));
    scene.root_entity.children.push_back(flexbox);

    Config::ProjectSettings project;
    project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    const std::string path = root_ + "/flexbox.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));

    std::filesystem::create_directories(path_directory(conf()));
    Config::MirnSettings settings;
    settings.window.hide_gui = true;
    ASSERT_TRUE(settings.save(conf().c_str(), false));
    ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; }, 60))
        << log_text(data_);

    std::string report;
    auto laid_out = [&] {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < 300 || image.height < 200) return false;
        const int32_t w = image.width, h = image.height;
        const int32_t third = w / 3;
        const int32_t itemHeight = third * 3 / 4;
        const int32_t cy = h / 2;
        struct Probe {
            int32_t x, y;
            Seen want;
        };
        const Probe probes[] = {
            {third / 2, cy, Seen::red},          {third - 6, cy, Seen::red},
            {third + 6, cy, Seen::green},        {w / 2, cy, Seen::green},
            {2 * third - 6, cy, Seen::green},    {2 * third + 6, cy, Seen::blue},
            {w - third / 2, cy, Seen::blue},     {w / 2, cy - itemHeight / 2 + 6, Seen::green},
            {w / 2, cy + itemHeight / 2 - 6, Seen::green},
            {w / 2, std::max(2, cy - itemHeight / 2 - 10), Seen::other},  // the background above
        };
        std::ostringstream out;
        out << w << " x " << h << ":";
        bool all = true;
        for (const Probe& p : probes) {
            const uint8_t* px = image.at(p.x, p.y);
            const Seen seen = classify(px);
            out << " (" << p.x << ", " << p.y << ") " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
            all &= seen == p.want;
        }
        report = out.str();
        return all;
    };
    EXPECT_TRUE(wait_for(laid_out, 90)) << report << "\n" << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("Failed to calculate video layout"), std::string::npos) << log;
    EXPECT_EQ(log.find("[critical]"), std::string::npos) << log;
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
