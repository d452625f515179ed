// The encoder test sphere on llvmpipe, seen from its centre: the pattern stands still at speed 0
// without noise and moves at any other speed; noise adds a random pattern whose weight follows
// cos(2 pi f t) * 0.5 + 0.5, so at 0.25 Hz it is gone after 2 s; the accumulated time only grows.

#include <gtest/gtest.h>

#include "entity/encoder_test/encoder_test.h"
#include "entity/image/scene_kind_fixture.h"
#include "generated_settings/entity_settings.h"

namespace Mirn {
namespace {

class EncoderTestRender : public TestUtil::SceneKindRender {
protected:
    void SetUp() override {
        SceneKindRender::SetUp();
        record_.type = Config::EntityType::encoder_test;
        entity_ = std::make_unique<EncoderTest>(&engine_, &record_);
    }
    void TearDown() override {
        entity_.reset();  // before the engine
        SceneKindRender::TearDown();
    }
    void advance(double seconds) {
        UpdateContext context;
        context.deltaTime = seconds;
        entity_->doUpdate(&context, nullptr);
    }
    std::vector<uint8_t> picture() {
        return render(*entity_, looking(Vec3{0, 0, -1}, Vec3{0, 1, 0}, 120.0f), 64, Vec4{0, 0, 0, 0});
    }
    static int32_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int32_t n = 0;
        for (size_t i = 0; i < a.size(); i += 4) n += (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ? 1 : 0;
        return n;
    }

    Config::EntitySettings record_;
    std::unique_ptr<EncoderTest> entity_;
};

TEST_F(EncoderTestRender, SpeedZeroWithoutNoiseFreezesThePatternAndSpeedMovesIt) {
    record_.typeData.encoder_test().speed = 0;
    record_.typeData.encoder_test().noise = 0;
    advance(5.0);
    const std::vector<uint8_t> first = picture();
    advance(3.0);
    EXPECT_DOUBLE_EQ(entity_->accumulatedTime(), 8.0);
    const std::vector<uint8_t> later = picture();
    EXPECT_EQ(differing(first, later), 0);
    // Colourful: the whole view is covered and opaque, hues vary.
    int32_t opaque = 0;
    for (size_t i = 3; i < first.size(); i += 4) opaque += first[i] == 255 ? 1 : 0;
    EXPECT_EQ(opaque, 64 * 64);

    record_.typeData.encoder_test().speed = 100;
    const std::vector<uint8_t> moving = picture();
    advance(0.5);
    EXPECT_GT(differing(moving, picture()), 64 * 64 / 4);
}

TEST_F(EncoderTestRender, NoiseIsAddedWithTheFlickerWeightOfItsFrequency) {
    record_.typeData.encoder_test().speed = 0;
    record_.typeData.encoder_test().noise = 0;
    const std::vector<uint8_t> clean = picture();
    record_.typeData.encoder_test().noise = 100;
    record_.typeData.encoder_test().noise_frequency = 0.25f;
    EXPECT_GT(differing(clean, picture()), 64 * 64 / 4);  // t = 0: full weight
    advance(2.0);                                          // cos(pi) * 0.5 + 0.5 = 0
    EXPECT_LT(differing(clean, picture()), 64 * 64 / 50);
}

}  // namespace
}  // namespace Mirn
