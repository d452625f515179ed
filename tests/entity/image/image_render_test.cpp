// 2D and equirectangular pictures on llvmpipe: PNG files written here, loaded through the texture
// factory's worker, drawn into a target and read back: the quad keeps the picture's aspect, fully
// transparent texels leave holes (colour and depth untouched) and half-transparent ones blend as
// premultiplied colour; the panorama shows its centre texel along -Z, its edges behind (+Z) and its
// top row straight up; relative paths are taken in the project's folder.

#include <gtest/gtest.h>

#include <array>

#include "entity/image/image.h"
#include "generated_settings/entity_settings.h"
#include "graphics/image_files.h"
#include "scene_kind_fixture.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using TestUtil::near_colour;

class ImageRender : public TestUtil::SceneKindRender {
protected:
    void SetUp() override {
        SceneKindRender::SetUp();
        dir_ = TestUtil::make_temp_dir("image_entities");
    }
    // Rows top-down, RGBA.
    std::string writePng(const std::string& name, int w, int h, const std::vector<uint8_t>& rgba) {
        const std::string path = dir_ + "/" + name;
        TestUtil::write_bytes(path, TestUtil::encode_png(w, h, 4, rgba));
        return path;
    }
    static std::vector<uint8_t> solid(int w, int h, std::array<uint8_t, 4> c) {
        std::vector<uint8_t> out;
        out.reserve(static_cast<size_t>(w) * h * 4);
        for (int i = 0; i < w * h; ++i) out.insert(out.end(), c.begin(), c.end());
        return out;
    }

    std::string dir_;
};

TEST_F(ImageRender, AFullHdPictureKeepsItsAspectAtOneQuadWidth) {
    Config::EntitySettings record;
    record.type = Config::EntityType::image;
    record.typeData.image().texture = writePng("hd.png", 1920, 1080, solid(1920, 1080, {255, 0, 0, 255}));
    auto image = Image::create(&engine_, &record);
    finishLoads();
    ASSERT_EQ(static_cast<Image&>(*image).texture().size(), (Vec2i{1920, 1080}));
    // 200 pixels span 2 m: the quad's width (2 m) fills the target, its height 2 * 0.5625 m.
    const std::vector<uint8_t> px = render(*image, ortho(1.0f), 200, Vec4{0, 0, 0, 1});
    int32_t rows = 0, columns = 0;
    for (int32_t y = 0; y < 200; ++y) rows += near_colour(at(px, 100, y), 255, 0, 0) ? 1 : 0;
    for (int32_t x = 0; x < 200; ++x) columns += near_colour(at(px, x, 100), 255, 0, 0) ? 1 : 0;
    EXPECT_EQ(columns, 200);
    EXPECT_NEAR(rows, 112.5, 1.0);
    EXPECT_NEAR(static_cast<double>(rows) / columns, 0.5625, 0.006);
}

TEST_F(ImageRender, TransparentTexelsLeaveHolesAndHalfTransparentOnesBlendPremultiplied) {
    // Three blocks of three texels: opaque red, transparent blue, half-transparent white; over a
    // green background. Each block's middle texel is sampled at its centre.
    std::vector<uint8_t> texels;
    for (std::array<uint8_t, 4> c : {std::array<uint8_t, 4>{255, 0, 0, 255}, std::array<uint8_t, 4>{0, 0, 255, 0},
                                     std::array<uint8_t, 4>{255, 255, 255, 128}}) {
        for (int i = 0; i < 3; ++i) texels.insert(texels.end(), c.begin(), c.end());
    }
    Config::EntitySettings record;
    record.type = Config::EntityType::image;
    record.typeData.image().texture = writePng("holes.png", 9, 1, texels);
    auto image = Image::create(&engine_, &record);
    finishLoads();
    const std::vector<uint8_t> px = render(*image, ortho(1.0f), 240, Vec4{0, 1, 0, 1});
    const int32_t y = 120;
    EXPECT_TRUE(near_colour(at(px, 40, y), 255, 0, 0)) << int(at(px, 40, y)[0]) << " " << int(at(px, 40, y)[1]) << " " << int(at(px, 40, y)[2]);
    EXPECT_TRUE(near_colour(at(px, 120, y), 0, 255, 0)) << int(at(px, 120, y)[2]);  // the background
    EXPECT_TRUE(near_colour(at(px, 200, y), 128, 255, 128, 4)) << int(at(px, 200, y)[0]);
    EXPECT_EQ(depthAt(120, y), 0.0f);  // the hole wrote no depth
    EXPECT_GT(depthAt(40, y), 0.0f);
}

TEST_F(ImageRender, AnEquirectangularPictureShowsItsCentreAheadItsEdgesBehindAndItsTopAbove) {
    // 3 x 3 texels: the top row cyan, the middle row yellow | magenta | yellow, the bottom grey.
    const std::vector<uint8_t> texels = {
        0, 255, 255, 255, 0,   255, 255, 255, 0,   255, 255, 255,  //
        255, 255, 0, 255, 255, 0,   255, 255, 255, 255, 0,   255,  //
        90,  90,  90, 255, 90,  90,  90,  255, 90,  90,  90,  255};
    Config::EntitySettings record;
    record.type = Config::EntityType::equirectangular_image;
    record.typeData.equirectangular_image().texture = writePng("pano.png", 3, 3, texels);
    auto pano = EquirectangularImage::create(&engine_, &record);
    finishLoads();
    struct Case {
        Vec3 forward;
        Vec3 up;
        int r, g, b;
    };
    const Case cases[] = {
        {{0, 0, -1}, {0, 1, 0}, 255, 0, 255},  // the centre texel along -Z
        {{0, 0, 1}, {0, 1, 0}, 255, 255, 0},   // u = 0 and u = 1 behind
        {{0, 1, 0}, {0, 0, -1}, 0, 255, 255},  // v = 1 straight up
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> px = render(*pano, looking(c.forward, c.up, 10.0f), 32, Vec4{0, 0, 0, 1});
        const uint8_t* p = at(px, 16, 16);
        EXPECT_TRUE(near_colour(p, c.r, c.g, c.b, 6))
            << c.forward.x << "," << c.forward.y << "," << c.forward.z << ": " << int(p[0]) << " " << int(p[1]) << " "
            << int(p[2]);
    }
}

TEST_F(ImageRender, ARelativePathIsTakenInTheProjectFolderAndAMissingFileDrawsNothing) {
    writePng("in_project.png", 2, 2, solid(2, 2, {0, 0, 255, 255}));
    engine_.setProjectPath(dir_ + "/project.tproj");
    Config::EntitySettings record;
    record.type = Config::EntityType::image;
    record.typeData.image().texture = "in_project.png";
    auto image = Image::create(&engine_, &record);
    Config::EntitySettings missing = record;
    missing.typeData.image().texture = "no_such_picture.png";
    auto nothing = Image::create(&engine_, &missing);
    finishLoads();
    std::vector<uint8_t> px = render(*image, ortho(1.0f), 64, Vec4{0, 0, 0, 1});
    EXPECT_TRUE(near_colour(at(px, 32, 32), 0, 0, 255));
    px = render(*nothing, ortho(1.0f), 64, Vec4{0, 0, 0, 1});
    EXPECT_TRUE(near_colour(at(px, 32, 32), 0, 0, 0));
}

}  // namespace
}  // namespace Mirn
