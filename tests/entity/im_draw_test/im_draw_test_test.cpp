// The ImDraw test bench under a synthetic mouse ray: the circle is added in the hover colour (and
// 0.001 towards -z) while the ray meets it and in white otherwise; the mouse marker lies where the
// ray meets the entity's plane; pillars mode draws none of the gallery but still the marker; every
// instance carries a calibration sphere child.

#include <gtest/gtest.h>

#include <cmath>

#include "entity/calibration_sphere/calibration_sphere.h"
#include "entity/im_draw_test/im_draw_test.h"
#include "entity/image/scene_kind_fixture.h"
#include "generated_settings/entity_settings.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/image_filter.h"
#include "math/vec_ops.h"

namespace Mirn {
namespace {

class ImDrawTestBench : public TestUtil::SceneKindRender {
protected:
    void SetUp() override {
        SceneKindRender::SetUp();
        context_ = ImDrawContext::createWithFontSize(ImageFilter(), nullptr, 16);
        ASSERT_TRUE(context_.valid());
        record_.type = Config::EntityType::im_draw_test;
        bench_ = std::make_unique<ImDrawTest>(&engine_, &record_);
    }
    void TearDown() override {
        bench_.reset();
        list_.destroy();  // the list refers to its context
        context_.destroy();
        SceneKindRender::TearDown();
    }
    // One update of the bench under the ray, its list kept for inspection.
    ImDraw& update(const Ray& ray) {
        list_ = ImDraw::create(context_, ray);
        UpdateContext context;
        context.imDraw = &list_;
        context.mouseRay = ray;
        Mat4 world = mat4_identity();
        bench_->doUpdate(&context, &world);
        return list_;
    }
    // Vertices on the circle (radius 0.5 +- the line width about the origin in the plane with the
    // normal (1, 1, 1)) whose colour is `colour`.
    int32_t circleVertices(const ImDraw& list, Vec4 colour) const {
        const Vec3 n = normalize(Vec3{1, 1, 1});
        int32_t count = 0;
        for (int32_t i = 0; i < list.vertexCount(); ++i) {
            const Vec3 p = list.positions().data[i];
            const Vec4 c = list.colors().data[i];
            if (std::fabs(dot(p, n)) > 0.01f) continue;
            if (std::fabs(length(p) - 0.5f) > 0.06f) continue;
            if (std::fabs(c.x - colour.x) < 1e-4f && std::fabs(c.y - colour.y) < 1e-4f && std::fabs(c.z - colour.z) < 1e-4f)
                ++count;
        }
        return count;
    }

    ImDrawContext context_;
    ImDraw list_;
    Config::EntitySettings record_;
    std::unique_ptr<ImDrawTest> bench_;
};

constexpr Vec4 kWhite{0.98f, 0.98f, 0.98f, 1};

TEST_F(ImDrawTestBench, TheCircleTurnsToTheHoverColourUnderTheMouseRay) {
    // A point of the circle off the XY plane, reached by a ray parallel to that plane (so the
    // rectangle in it cannot be hit).
    const Vec3 onCircle = normalize(Vec3{1, 1, -2}) * 0.5f;
    const Ray hit{onCircle + Vec3{5, 0, 0}, Vec3{-1, 0, 0}};
    const Ray miss{Vec3{5, 30, 0.3f}, Vec3{-1, 0, 0}};

    ImDraw& away = update(miss);
    EXPECT_GT(circleVertices(away, kWhite), 20);
    EXPECT_EQ(circleVertices(away, bench_->hoverColor), 0);

    ImDraw& over = update(hit);
    EXPECT_GT(circleVertices(over, bench_->hoverColor), 20);
    EXPECT_EQ(circleVertices(over, kWhite), 0);

    bench_->hoverColor = Vec4{0, 1, 0, 1};  // "Hover Color" edited
    EXPECT_GT(circleVertices(update(hit), Vec4{0, 1, 0, 1}), 20);
    EXPECT_GT(circleVertices(update(miss), kWhite), 20);  // the next frame restores it
}

TEST_F(ImDrawTestBench, TheMouseMarkerSitsWhereTheRayMeetsThePlaneAlsoInPillarsMode) {
    const Ray ray{Vec3{0.3f, -0.7f, 5}, Vec3{0, 0, -1}};
    auto marker_vertices = [&](const ImDraw& list) {
        int32_t n = 0;
        for (int32_t i = 0; i < list.vertexCount(); ++i) {
            const Vec3 p = list.positions().data[i];
            if (length(p - Vec3{0.3f, -0.7f, 0.001f}) < 0.03f) ++n;
        }
        return n;
    };
    const int32_t gallery = update(ray).vertexCount();
    EXPECT_GT(marker_vertices(list_), 16);
    bench_->pillars = true;
    const int32_t pillars = update(ray).vertexCount();
    EXPECT_GT(marker_vertices(list_), 16);
    EXPECT_LT(pillars, gallery);
    EXPECT_EQ(circleVertices(list_, kWhite), 0);
}

TEST_F(ImDrawTestBench, EveryBenchCarriesACalibrationSphere) {
    ASSERT_EQ(bench_->getChildren().size(), 1u);
    EXPECT_NE(dynamic_cast<CalibrationSphere*>(bench_->getChildren()[0].get()), nullptr);
    EXPECT_EQ(bench_->getChildren()[0]->getSettings(), nullptr);
}

}  // namespace
}  // namespace Mirn
