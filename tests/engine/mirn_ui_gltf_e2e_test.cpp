// glTF models in the real mirn_ui process, on an X server of the test's own: a project with a
// model entity whose file is a dark red cube (written here as .glb, turned to show three faces) in
// front of the desktop camera loads, and the window shows the cube shaded: red pixels of clearly
// different brightness on its faces under the default lights, and its two clones beside it. A GLB
// texture shows its first row on top. No load error is logged.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "entity/gltf_model/gltf_test_files.h"
#include "generated_settings/entity_settings.h"
#include "math/quat.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"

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

TEST_F(MirnUi, AGltfModelAndItsClonesLoadAndDrawShaded) {
    const std::string model = write_red_cube(root_);
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    Config::EntitySettings cube;
    cube.id = "Cube";
    cube.type = Config::EntityType::gltf_model;
    cube.position = Vec3{0, 0, -2.5f};
    cube.typeData.gltf_model().file = "red_cube.glb";  // beside the project file
    scene.root_entity.children.push_back(cube);
    // Two clones left and right: the cube draws them as more instances of its primitive.
    for (float x : {-1.3f, 1.3f}) {
        Config::EntitySettings clone;
        clone.id = x < 0 ? "Left" : "Right";
        clone.type = Config::EntityType::gltf_model;
        clone.position = Vec3{x, 0, -2.5f};
        clone.typeData.gltf_model().clone_model = cube.uuid;
        scene.root_entity.children.push_back(clone);
    }
    project.scene_manager.scenes.push_back(scene);
    ASSERT_TRUE(startWithProject(project, "model.tproj"));

    std::string report;
    auto shaded = [&] {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < 800 || image.height < 200) return false;
        int32_t red = 0, bright = 0, dim = 0;
        int32_t histogram[8] = {};
        std::vector<int32_t> columns;
        for (int32_t y = 0; y < image.height; y += 2) {
            for (int32_t x = 0; x < image.width; x += 2) {
                const uint8_t* p = image.at(x, y);
                if (p[0] > 40 && p[0] > 2 * p[1] && p[0] > 2 * p[2]) {  // red, grey background excluded
                    ++red;
                    ++histogram[p[0] / 32];
                    columns.push_back(x);
                    if (p[0] > 160) ++bright;
                    if (p[0] < 140) ++dim;
                }
            }
        }
        std::ostringstream out;
        out << red << " red samples (" << bright << " bright, " << dim << " dim) in " << image.width << " x "
            << image.height << "; red by 32s:";
        for (int32_t h : histogram) out << " " << h;
        // The three cubes: red left of, at and right of the middle of all red samples.
        double mean = 0;
        for (int32_t x : columns) mean += x;
        mean /= columns.empty() ? 1.0 : static_cast<double>(columns.size());
        int32_t left = 0, middle = 0, right = 0;
        for (int32_t x : columns) {
            left += x < mean - 150;
            middle += x > mean - 60 && x < mean + 60;
            right += x > mean + 150;
        }
        out << "; left " << left << ", middle " << middle << ", right " << right;
        report = out.str();
        return red > 1000 && bright > 100 && dim > 100 && left > 300 && middle > 300 && right > 300;
    };
    EXPECT_TRUE(wait_for(shaded, 60)) << report << "\n" << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("GLTF"), std::string::npos) << log;
    EXPECT_EQ(log.find("[critical]"), std::string::npos) << log;
    ASSERT_EQ(terminate(), 0);
}

// A 2 x 2 PNG: red, green in its first row, blue, white in its second.
const std::vector<uint8_t> kQuadrants = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xC0, 0x00, 0xC2, 0x0C, 0xFF, 0x81, 0x00, 0x00, 0x1F, 0xEE,
    0x05, 0xFB, 0x0B, 0xD9, 0x68, 0x8B, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The texture of a GLB's embedded image is decoded by the program's texture factory and shown the
// way glTF places it: the image's first row at the top (v = 0), nearest filtering from the sampler.
TEST_F(MirnUi, AGltfTextureShowsItsFirstRowOnTop) {
    GltfWriter w;
    TestUtil::add_quad_mesh(w, "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}},"
                               "\"extensions\":{\"KHR_materials_unlit\":{}}}");
    const int image = w.view(kQuadrants.data(), kQuadrants.size());
    w.set("images", "[{\"bufferView\":" + std::to_string(image) + ",\"mimeType\":\"image/png\"}]");
    w.set("samplers", "[{\"magFilter\":9728,\"minFilter\":9728}]");
    w.set("textures", "[{\"source\":0,\"sampler\":0}]");
    w.set("nodes", "[{\"mesh\":0}]");
    w.writeGlb(root_, "quadrants");
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    Config::EntitySettings quad;
    quad.id = "Quad";
    quad.type = Config::EntityType::gltf_model;
    quad.position = Vec3{0, 0, -1.5f};
    quad.typeData.gltf_model().file = "quadrants.glb";
    scene.root_entity.children.push_back(quad);
    project.scene_manager.scenes.push_back(scene);
    ASSERT_TRUE(startWithProject(project, "textured.tproj"));

    std::string report;
    auto placed = [&] {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < 800 || image.height < 200) return false;
        // Centroids of the four colours, right of the side panel.
        double sx[4] = {}, sy[4] = {}, n[4] = {};
        for (int32_t y = 0; y < image.height; y += 2) {
            for (int32_t x = image.width / 4; x < image.width; x += 2) {
                const uint8_t* p = image.at(x, y);
                int k = -1;
                if (p[0] > 220 && p[1] < 40 && p[2] < 40) k = 0;
                if (p[1] > 220 && p[0] < 40 && p[2] < 40) k = 1;
                if (p[2] > 220 && p[0] < 40 && p[1] < 40) k = 2;
                if (p[0] > 240 && p[1] > 240 && p[2] > 240) k = 3;
                if (k < 0) continue;
                sx[k] += x;
                sy[k] += y;
                n[k] += 1;
            }
        }
        std::ostringstream out;
        for (int k = 0; k < 4; ++k) {
            if (n[k] > 0) {
                sx[k] /= n[k];
                sy[k] /= n[k];
            }
            out << n[k] << " at (" << sx[k] << ", " << sy[k] << ") ";
        }
        report = out.str();
        for (int k = 0; k < 4; ++k) {
            if (n[k] < 500) return false;
        }
        // Red top left, green top right, blue bottom left, white bottom right (window rows grow down).
        return sx[0] < sx[1] && sy[0] < sy[2] && sx[2] < sx[3] && sy[1] < sy[3];
    };
    EXPECT_TRUE(wait_for(placed, 60)) << report << "\n" << log_text(data_);
    EXPECT_EQ(log_text(data_).find("[critical]"), std::string::npos);
    ASSERT_EQ(terminate(), 0);
}


// A model written with its buffer beside it, whose .bin went missing: the log says at warning
// level which file is missing and where it was looked for (the program runs on without the model).
TEST_F(MirnUi, AGltfModelWhoseBinIsMissingSaysWhichFile) {
    GltfWriter w;
    TestUtil::add_cube_mesh(w, "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.3,0,0,1]}}");
    w.set("nodes", "[{\"mesh\":0}]");
    const std::string folder = root_ + "/models";
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    w.writeWithBin(folder, "cube_parts");
    ASSERT_TRUE(std::filesystem::remove(folder + "/cube_parts.bin"));
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    Config::EntitySettings cube;
    cube.id = "Cube";
    cube.type = Config::EntityType::gltf_model;
    cube.position = Vec3{0, 0, -2.5f};
    cube.typeData.gltf_model().file = "models/cube_parts.gltf";
    scene.root_entity.children.push_back(cube);
    project.scene_manager.scenes.push_back(scene);
    ASSERT_TRUE(startWithProject(project, "model.tproj"));
    const std::string expected = "cube_parts.gltf\" not loaded: the file \"cube_parts.bin\" is missing from the model's "
                                 "folder " + std::filesystem::canonical(folder).string();
    std::string line;
    EXPECT_TRUE(wait_for(
        [&] {
            const std::string log = log_text(data_);
            const size_t at = log.find(expected);
            if (at == std::string::npos) return false;
            line = log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at) - 1);
            return true;
        },
        30))
        << log_text(data_);
    EXPECT_NE(line.find("[warning] "), std::string::npos) << line;
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
