// Text labels and particle systems in the real mirn_ui process, on an X server of the test's own:
// a project with a large red text and a blue particle system in front of the desktop camera loads,
// and the window shows the text's red and the particles' blue; neither entity logs an error. Generous waits: CI may have two
// loaded cores.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

TEST_F(MirnUi, ATextAndAParticleSystemLoadAndDraw) {
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    Config::EntitySettings text;
    text.id = "Sign";
    text.type = Config::EntityType::text;
    text.position = Vec3{0, 0, -1};
    text.typeData.text().text = "\xE2\x96\x88\xE2\x96\x88";  // two full blocks: a solid red bar
    text.typeData.text().font_size = 0.6f;
    text.typeData.text().color = Vec4{1, 0, 0, 1};
    text.typeData.text().glow_size = 0;
    scene.root_entity.children.push_back(text);
    Config::EntitySettings sparks;
    sparks.id = "Sparks";
    sparks.type = Config::EntityType::particle_system;
    sparks.position = Vec3{0.45f, 0, 0};  // its cloud right of the text
    sparks.typeData.particle_system().max_particle_count = 2000;
    sparks.typeData.particle_system().quad_texture_type = Config::ParticleQuadTextureType::feathered_circle;
    sparks.typeData.particle_system().spawn_color = {Vec4{0, 0.2f, 1, 1}};
    sparks.typeData.particle_system().lifetime_color = {Vec4{1, 1, 1, 1}, Vec4{1, 1, 1, 1}};
    scene.root_entity.children.push_back(sparks);
    project.scene_manager.scenes.push_back(scene);
    ASSERT_TRUE(startWithProject(project, "fx.tproj"));

    std::string report;
    auto red_shown = [&] {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < 800 || image.height < 200) return false;
        int32_t red = 0, blue = 0;
        for (int32_t y = 0; y < image.height; y += 2) {
            for (int32_t x = image.width / 3; x < image.width; x += 2) {
                const uint8_t* p = image.at(x, y);
                if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++red;
                if (p[2] > 120 && p[2] > p[0] + 60 && p[2] > p[1] + 40) ++blue;
            }
        }
        std::ostringstream out;
        out << red << " red and " << blue << " blue samples in " << image.width << " x " << image.height;
        report = out.str();
        return red > 2000 && blue > 30;
    };
    EXPECT_TRUE(wait_for(red_shown, 60)) << report << "\n" << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("Failed to load font"), std::string::npos) << log;
    EXPECT_EQ(log.find("does not fit into a texture"), std::string::npos) << log;
    EXPECT_EQ(log.find("[critical]"), std::string::npos) << log;
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
