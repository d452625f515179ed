// glTF models in the real mirn_ui process, on an X server of the test's own: a project with a
// model entity whose file is a dark red cube (written here as .glb, turned to show three faces) in
// front of the desktop camera loads, and the window shows the cube shaded: red pixels of clearly
// different brightness on its faces under the default lights. No load error is logged.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "entity/gltf_model/gltf_test_files.h"
#include "generated_settings/entity_settings.h"
#include "math/quat.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using TestUtil::GltfWriter;
using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

std::string write_red_cube(const std::string& dir) {
    GltfWriter w;
    TestUtil::add_cube_mesh(w, "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.3,0,0,1],\"metallicFactor\":0}}");
    // Turned 35 degrees about x (the top towards the eye), then 45 degrees about y: three faces show.
    const Quat q = quat_multiply(quat_from_angle_axis(0.785398f, Vec3{0, 1, 0}), quat_from_angle_axis(0.610865f, Vec3{1, 0, 0}));
    w.set("nodes", "[{\"mesh\":0,\"rotation\":[" + std::to_string(q.x) + "," + std::to_string(q.y) + "," +
                       std::to_string(q.z) + "," + std::to_string(q.w) + "]}]");
    return w.writeGlb(dir, "red_cube");
}

TEST_F(MirnUi, AGltfModelLoadsAndDrawsShaded) {
    const std::string model = write_red_cube(root_);
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    Config::EntitySettings cube;
    cube.id = "Cube";
    cube.type = Config::EntityType::gltf_model;
    cube.position = Vec3{0, 0, -2.5f};
    cube.typeData.gltf_model.file = "red_cube.glb";  // beside the project file
    scene.root_entity.children.push_back(cube);
    project.scene_manager.scenes.push_back(scene);
    const std::string path = root_ + "/model.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));

    std::filesystem::create_directories(path_directory(conf()));
    Config::MirnSettings settings;
    ASSERT_TRUE(settings.save(conf().c_str(), false));
    ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; }, 60))
        << log_text(data_);

    std::string report;
    auto shaded = [&] {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < 800 || image.height < 200) return false;
        int32_t red = 0, bright = 0, dim = 0;
        int32_t histogram[8] = {};
        for (int32_t y = 0; y < image.height; y += 2) {
            for (int32_t x = 0; x < image.width; x += 2) {
                const uint8_t* p = image.at(x, y);
                if (p[0] > 40 && p[0] > 2 * p[1] && p[0] > 2 * p[2]) {  // red, grey background excluded
                    ++red;
                    ++histogram[p[0] / 32];
                    if (p[0] > 160) ++bright;
                    if (p[0] < 140) ++dim;
                }
            }
        }
        std::ostringstream out;
        out << red << " red samples (" << bright << " bright, " << dim << " dim) in " << image.width << " x "
            << image.height << "; red by 32s:";
        for (int32_t h : histogram) out << " " << h;
        report = out.str();
        return red > 1000 && bright > 100 && dim > 100;
    };
    EXPECT_TRUE(wait_for(shaded, 60)) << report << "\n" << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("GLTF"), std::string::npos) << log;
    EXPECT_EQ(log.find("[critical]"), std::string::npos) << log;
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
