// The matte key: when a matte is active, which picture it gives, when an image is loaded again,
// and a capture's picture keying out part of the equirectangular video on llvmpipe.

#include <gtest/gtest.h>

#include <cmath>

#include "entity/entity_context.h"
#include "entity/panorama/equirectangular_video.h"
#include "entity/panorama/matte_key.h"
#include "panorama_fixture.h"
#include "scene/entity_register.h"

namespace Mirn {
namespace {

using Config::MatteKeyType;

TEST(MatteKey, ActiveWhenItHasASource) {
    struct Case {
        const char* name;
        MatteKeyType type;
        bool uuid;
        const char* path;
        bool active;
    } cases[] = {
        {"none", MatteKeyType::none, true, "m.png", false},
        {"video without a capture", MatteKeyType::video, false, "m.png", false},
        {"video with a capture", MatteKeyType::video, true, "", true},
        {"image without a path", MatteKeyType::image, true, "", false},
        {"image with a path", MatteKeyType::image, false, "m.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::MatteKeySettings settings;
        settings.matte_type = c.type;
        if (c.uuid) settings.matte_video_uuid = Uuid::generate();
        settings.matte_image_path = c.path;
        EXPECT_EQ(MatteKey::isActive(settings), c.active);
        std::unique_ptr<MatteKey> key = MatteKey::create(nullptr);
        key->update(settings);
        EXPECT_FALSE(key->texture(settings).valid());  // nothing registered, nothing loaded
    }
}

TEST(MatteKey, AnImageIsLoadedOncePerPath) {
    std::unique_ptr<MatteKey> key = MatteKey::create(nullptr);
    Config::MatteKeySettings settings;
    settings.matte_image_path = "a.png";
    key->update(settings);  // type none: nothing
    EXPECT_EQ(key->loads(), 0);
    settings.matte_type = MatteKeyType::image;
    key->update(settings);
    key->update(settings);
    EXPECT_EQ(key->loads(), 1);
    EXPECT_EQ(key->loadedPath(), "a.png");
    settings.matte_type = MatteKeyType::video;  // away and back with the same path
    key->update(settings);
    settings.matte_type = MatteKeyType::image;
    key->update(settings);
    EXPECT_EQ(key->loads(), 1);
    settings.matte_image_path = "b.png";
    key->update(settings);
    EXPECT_EQ(key->loads(), 2);
    settings.matte_image_path.clear();  // an empty path keeps what was loaded
    key->update(settings);
    EXPECT_EQ(key->loads(), 2);
    EXPECT_EQ(key->loadedPath(), "b.png");
}

class MatteRenderTest : public TestUtil::PanoramaRenderTest {};

TEST_F(MatteRenderTest, ACapturesPictureKeysOutTheVideo) {
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::equirectangular_video_config;
    settings.streams.push_back(TestUtil::test_stream(1));
    TestUtil::StillCapture video(engine_, 1, TestUtil::solid_texture(200, 100, 50));
    TestUtil::StillCapture matte(engine_, 7, TestUtil::half_red_texture(64, 32));
    engine_.entityRegister().registerCapture(matte.captureId(), &matte.transfer());
    EquirectangularVideo renderer = EquirectangularVideo::create(&engine_, settings.streams[0], &settings, nullptr, nullptr);
    ASSERT_TRUE(renderer.isValid());
    const VideoCaptureList captures{&video};

    struct Case {
        const char* name;
        MatteKeyType type;
        int source;        // 0: no capture named, 1: the registered capture, 2: one not registered
        float longitude;   // radians to the right of straight ahead (u = 0.5)
        bool drawn;
    } cases[] = {
        {"no matte, left", MatteKeyType::none, 1, -0.8f, true},
        {"no matte, right", MatteKeyType::none, 1, 0.8f, true},
        {"matte, left half black: keyed out", MatteKeyType::video, 1, -0.8f, false},
        {"matte, right half red: drawn", MatteKeyType::video, 1, 0.8f, true},
        // Right after the red half was drawn: the missing picture must not be the stale one.
        {"matte without its picture yet: keyed out", MatteKeyType::video, 2, 0.8f, false},
    };
    const Uuid unknown = Uuid::generate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.matte_key.matte_type = c.type;
        settings.matte_key.matte_video_uuid = c.source == 1 ? matte.captureId() : c.source == 2 ? unknown : Uuid();
        clear();
        UpdateContext update;
        renderer.update(&update, mat4_identity(), nullptr, &settings, TestUtil::frame_pictures(captures, settings));
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        const Vec3 direction{std::sin(c.longitude), 0.0f, -std::cos(c.longitude)};
        renderer.draw(&context, mat4_identity(), TestUtil::view_projection_towards(direction), &settings, TestUtil::pictures_of(captures, settings));
        const std::vector<uint8_t> p = centre();
        expectColourOrBackground(p, c.drawn, 200, 100, 50);
    }
    engine_.entityRegister().unregisterCapture(matte.captureId());
}

}  // namespace
}  // namespace Mirn
