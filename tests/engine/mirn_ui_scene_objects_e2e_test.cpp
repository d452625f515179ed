// Pictures, OBJ models, video compositions and the test entities in the real mirn_ui process, on
// an X server of the test's own: one project holds a blue equirectangular panorama around the
// camera, a red 2D picture, a green textured OBJ quad, a magenta video composition shown by a flat
// video that clones its capture, a calibration sphere, an encoder test ball and an ImDraw test
// bench. The window shows the panorama's blue, the picture's red, the model's green and the
// composition's magenta, and no entity logs an error. Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/image_files.h"
#include "mirn_ui_process.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

void write_solid_png(const std::string& path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    TestUtil::write_bytes(path, TestUtil::encode_png(w, h, 4, rgba));
}

Config::EntitySettings entity(const char* name, Config::EntityType type, Vec3 position, float scale = 1.0f) {
    Config::EntitySettings e;
    e.id = name;
    e.type = type;
    e.position = position;
    e.scale = Vec3{scale, scale, scale};
    return e;
}

TEST_F(MirnUi, PicturesModelsAndACompositionLoadAndDraw) {
    write_solid_png(root_ + "/pano.png", 64, 32, 0, 0, 255);
    write_solid_png(root_ + "/picture.png", 160, 90, 255, 0, 0);
    write_solid_png(root_ + "/green.png", 4, 4, 0, 255, 0);
    std::ofstream(root_ + "/quad.obj") << "v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
                                          "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";

    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    Config::EntitySettings pano = entity("Panorama", Config::EntityType::equirectangular_image, Vec3{0, 0, 0});
    pano.typeData.equirectangular_image().texture = "pano.png";  // relative: in the project's folder
    scene.root_entity.children.push_back(pano);
    Config::EntitySettings picture = entity("Picture", Config::EntityType::image, Vec3{-0.7f, 0.5f, -3}, 0.6f);
    picture.typeData.image().texture = "picture.png";
    scene.root_entity.children.push_back(picture);
    Config::EntitySettings model = entity("Model", Config::EntityType::model, Vec3{0.7f, 0.5f, -3});
    model.typeData.model().mesh = "quad.obj";
    model.typeData.model().texture = "green.png";
    scene.root_entity.children.push_back(model);
    Config::EntitySettings comp = entity("Comp", Config::EntityType::video_composition, Vec3{});
    comp.typeData.video_composition().composition_size_px = Vec2i{64, 48};
    comp.typeData.video_composition().clear_color = Vec4{1, 0, 1, 1};
    scene.root_entity.children.push_back(comp);
    Config::EntitySettings screen = entity("Screen", Config::EntityType::panorama_video, Vec3{0, -0.9f, -5});
    Config::PanoramaVideoSettings& pv = screen.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    Config::PanoramaVideoStream clone;
    clone.id = 1;
    clone.type = Config::PanoramaVideoStreamType::video;
    clone.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::clone;
    clone.typeData.video.capture.implData.clone().clone_stream = comp.typeData.video_composition().capture_uuid.toString();
    clone.typeData.video.capture.implData.clone().use_texture = true;
    pv.streams.push_back(clone);
    scene.root_entity.children.push_back(screen);
    scene.root_entity.children.push_back(entity("Grid", Config::EntityType::calibration_sphere, Vec3{0, 0, -6}));
    scene.root_entity.children.push_back(entity("Encoder", Config::EntityType::encoder_test, Vec3{0, 1.5f, -4}, 0.3f));
    scene.root_entity.children.push_back(entity("Bench", Config::EntityType::im_draw_test, Vec3{0, 0, -40}));

    Config::ProjectSettings project;
    project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    ASSERT_TRUE(startWithProject(project, "objects.tproj"));

    std::string report;
    auto all_shown = [&] {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < 800 || image.height < 200) return false;
        int32_t red = 0, green = 0, blue = 0, magenta = 0;
        for (int32_t y = 0; y < image.height; y += 2) {
            for (int32_t x = 0; x < image.width; x += 2) {
                const uint8_t* p = image.at(x, y);
                if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++red;
                if (p[1] > 150 && p[1] > p[0] + 80 && p[1] > p[2] + 80) ++green;
                if (p[2] > 200 && p[0] < 60 && p[1] < 60) ++blue;
                if (p[0] > 200 && p[2] > 200 && p[1] < 60) ++magenta;
            }
        }
        std::ostringstream out;
        out << red << " red, " << green << " green, " << blue << " blue and " << magenta << " magenta samples in "
            << image.width << " x " << image.height;
        report = out.str();
        return red > 300 && green > 300 && blue > 5000 && magenta > 100;
    };
    EXPECT_TRUE(wait_for(all_shown, 90)) << report << "\n" << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("Failed to load model"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to load image"), std::string::npos) << log;
    EXPECT_EQ(log.find("[critical]"), std::string::npos) << log;
    ASSERT_EQ(terminate(), 0);
}

// A project of one scene holding `entities` on a grey background (the card's black is told apart).
Config::ProjectSettings moved_project(const std::vector<Config::EntitySettings>& entities) {
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    scene.root_entity.children = entities;
    Config::ProjectSettings project;
    project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
    project.background_color = Vec3{0.25f, 0.25f, 0.25f};
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    return project;
}

// A recording moved away from the files its project names ("../pics/red.png" and
// "../models/quad.obj" beside the folder it was in): the picture's place (left) and the
// model's (right) each show the card that says it cannot be opened, naming the folder it was
// looked for in, instead of an empty view; the model's log line names that folder too.
TEST_F(MirnUi, APictureAndAModelMovedAwayShowTheirCannotOpenCards) {
    Config::EntitySettings picture = entity("Picture", Config::EntityType::image, Vec3{-0.8f, 0, -3}, 1.2f);
    picture.typeData.image().texture = "../pics/red.png";
    Config::EntitySettings model = entity("Model", Config::EntityType::model, Vec3{0.8f, 0, -3}, 1.2f);
    model.typeData.model().mesh = "../models/quad.obj";
    ASSERT_TRUE(startWithProject(moved_project({picture, model}), "moved.tproj", true));

    std::string report;
    auto cards_shown = [&] {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < 200 || image.height < 200) return false;
        int32_t black[2] = {0, 0}, red[2] = {0, 0};
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                const uint8_t* p = image.at(x, y);
                const int half = x < image.width / 2 ? 0 : 1;
                if (p[0] < 16 && p[1] < 16 && p[2] < 16) ++black[half];
                if (p[0] > 120 && p[1] < 80 && p[2] < 80) ++red[half];
            }
        }
        std::ostringstream out;
        out << "left: " << black[0] << " black, " << red[0] << " red; right: " << black[1] << " black, " << red[1]
            << " red pixels in " << image.width << " x " << image.height;
        report = out.str();
        const int32_t least = image.width * image.height / 200;
        return black[0] > least && red[0] > 100 && black[1] > least && red[1] > 100;
    };
    EXPECT_TRUE(wait_for(cards_shown, 60)) << report << "\n" << log_text(data_);
    const std::string folder = std::filesystem::weakly_canonical(root_ + "/../models").string() + "/";
    EXPECT_NE(log_text(data_).find("Failed to load model \"../models/quad.obj\" (looked in " + folder + ")"),
              std::string::npos)
        << folder << "\n" << log_text(data_);
    ASSERT_EQ(terminate(), 0);
}

// A glTF model moved away the same way ("../models/robot.glb"): its place shows the card, not
// an empty view.
TEST_F(MirnUi, AGltfModelMovedAwayShowsItsCannotOpenCard) {
    Config::EntitySettings model = entity("Robot", Config::EntityType::gltf_model, Vec3{0, 0, -3}, 1.2f);
    model.typeData.gltf_model().file = "../models/robot.glb";
    ASSERT_TRUE(startWithProject(moved_project({model}), "moved.tproj", true));

    std::string report;
    auto card_shown = [&] {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < 200 || image.height < 200) return false;
        int32_t black = 0, red = 0;
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                const uint8_t* p = image.at(x, y);
                if (p[0] < 16 && p[1] < 16 && p[2] < 16) ++black;
                if (p[0] > 120 && p[1] < 80 && p[2] < 80) ++red;
            }
        }
        report = std::to_string(black) + " black, " + std::to_string(red) + " red pixels";
        return black > image.width * image.height / 200 && red > 100;
    };
    EXPECT_TRUE(wait_for(card_shown, 60)) << report << "\n" << log_text(data_);
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
