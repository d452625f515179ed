// External scenes, scene mirrors and follow-HMD groups in the real mirn_ui process, on an X server
// of the test's own. One project: an external scene links a scene file holding a red sign, a
// second one names a file that does not exist yet (it is created empty), a scene mirror shows a
// green sign that lives in another scene, and a follow-HMD group placed far behind the camera
// keeps its blue sign in front of the viewer. The window shows all three colours, and the missing
// scene file exists afterwards. Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

Config::EntitySettings sign(const char* name, Vec4 color, Vec3 position) {
    Config::EntitySettings text;
    text.id = name;
    text.type = Config::EntityType::text;
    text.position = position;
    text.typeData.text().text = "\xE2\x96\x88\xE2\x96\x88";  // two full blocks: a solid bar
    text.typeData.text().font_size = 0.3f;
    text.typeData.text().color = color;
    text.typeData.text().glow_size = 0;
    return text;
}

TEST_F(MirnUi, LinkedMirroredAndHeadFollowingEntitiesDraw) {
    // The linked file: a red sign left of the view's centre.
    Config::EntitySettings file;
    file.children.push_back(sign("Linked sign", Vec4{1, 0, 0, 1}, Vec3{-0.55f, 0, -1.5f}));
    ASSERT_TRUE(file.save((root_ + "/parts.tscene").c_str(), false));

    Config::ProjectSettings project;
    Config::SceneSettings main;
    main.scene_id = 0;
    Config::EntitySettings linked;
    linked.id = "Parts";
    linked.type = Config::EntityType::external_scene;
    linked.typeData.external_scene().scene_path = "parts";
    main.root_entity.children.push_back(linked);
    Config::EntitySettings fresh = linked;
    fresh.uuid = Uuid::generate();
    fresh.id = "Fresh";
    fresh.typeData.external_scene().scene_path = "made_by_mirn";
    main.root_entity.children.push_back(fresh);
    Config::SceneSettings other;
    other.scene_id = 1;
    other.root_entity.children.push_back(sign("Mirrored sign", Vec4{0, 1, 0, 1}, Vec3{0, 0, -1.5f}));
    Config::EntitySettings mirror;
    mirror.id = "Mirror";
    mirror.type = Config::EntityType::scene_mirror;
    mirror.typeData.scene_mirror().master = other.uuid;
    main.root_entity.children.push_back(mirror);
    Config::EntitySettings follow;
    follow.id = "Head";
    follow.type = Config::EntityType::follow_hmd;
    follow.position = Vec3{0, 0, 50};  // behind the camera: only following brings the sign into view
    follow.children.push_back(sign("Head sign", Vec4{0, 0.2f, 1, 1}, Vec3{0.75f, 0, -2}));
    main.root_entity.children.push_back(follow);
    project.scene_manager.scenes = {main, other};
    project.startup_scene = main.uuid;
    const std::string path = root_ + "/links.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));

    std::filesystem::create_directories(path_directory(conf()));
    Config::MirnSettings settings;
    ASSERT_TRUE(settings.save(conf().c_str(), false));
    ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Loaded 2 scenes from the project") != std::string::npos; }, 60))
        << log_text(data_);

    std::string report;
    auto all_shown = [&] {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < 800 || image.height < 200) return false;
        int32_t red = 0, green = 0, blue = 0;
        for (int32_t y = 0; y < image.height; y += 2) {
            for (int32_t x = 0; x < image.width; x += 2) {
                const uint8_t* p = image.at(x, y);
                if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++red;
                if (p[1] > 200 && p[0] < 60 && p[2] < 60) ++green;
                if (p[2] > 200 && p[0] < 60 && p[1] < 120) ++blue;
            }
        }
        std::ostringstream out;
        out << red << " red, " << green << " green and " << blue << " blue samples in " << image.width << " x "
            << image.height;
        report = out.str();
        return red > 300 && green > 300 && blue > 300;
    };
    EXPECT_TRUE(wait_for(all_shown, 60)) << report << "\n" << log_text(data_);
    EXPECT_TRUE(file_exists(root_ + "/made_by_mirn.tscene"));
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("[critical]"), std::string::npos) << log;
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
