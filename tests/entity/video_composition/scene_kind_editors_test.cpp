// The property editors of the composition, the calibration sphere and the encoder test in real
// Dear ImGui frames: "Add Source" appends a source of 960 x 540 with a Uuid of its own,
// "Delete" removes it, the geometry combo switches to the cylinder, a show switch toggles, and the
// panels of every kind draw without settings of their own in reach.

#include <gtest/gtest.h>

#include "entity/calibration_sphere/calibration_sphere.h"
#include "entity/encoder_test/encoder_test.h"
#include "entity/im_draw_test/im_draw_test.h"
#include "entity/image/scene_kind_fixture.h"
#include "entity/video_composition/video_composition.h"
#include "engine/engine.h"
#include "generated_settings/entity_settings.h"
#include "gui/imgui_harness.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// The composition's capture holds a texture from the start: a GL context is needed, and the
// render thread's role.
class CompositionEditor : public TestUtil::SceneKindRender {};

TEST_F(CompositionEditor, AddSourceAppendsAFreshSourceAndDeleteRemovesIt) {
    onRender([&] {
        Config::EntitySettings record;
        record.type = Config::EntityType::video_composition;
        VideoComposition composition(&engine_, &record);
        std::vector<Config::VideoCompositionSource>& sources = record.typeData.video_composition().sources;
        ImGuiHarness gui;
        const auto body = [&] { composition.doDrawGuiProperties(nullptr); };
        gui.frame(body);
        const ImGuiID add = ImGuiHarness::idInWindow("test", {"Add Source"});
        gui.activate(add, body);
        gui.activate(add, body);
        ASSERT_EQ(sources.size(), 2u);
        EXPECT_EQ(sources[0].size_px, (Vec2i{960, 540}));
        EXPECT_EQ(sources[0].origin_px, (Vec2i{0, 0}));
        EXPECT_TRUE(sources[0].video_src_uuid.isNil());
        EXPECT_NE(sources[0].uuid, sources[1].uuid);
        // Each source's node is named by its Uuid; open the second and delete it.
        const Uuid kept = sources[0].uuid;
        const std::string node = "###_src_" + sources[1].uuid.toString();
        gui.activate(ImGuiHarness::idInWindow("test", {node.c_str()}), body);  // opens the node
        gui.activate(ImGuiHarness::idInWindow("test", {node.c_str(), "Delete##_src"}), body);
        ASSERT_EQ(sources.size(), 1u);
        EXPECT_EQ(sources[0].uuid, kept);
    });
}

TEST_F(CompositionEditor, TheGeometryComboAndShowSwitchesEditTheCalibrationSphere) {
    onRender([&] {
        Config::EntitySettings record;
        record.type = Config::EntityType::calibration_sphere;
        CalibrationSphere sphere(nullptr, &record);
        ImGuiHarness gui;
        const auto body = [&] { sphere.doDrawGuiProperties(nullptr); };
        gui.frame(body);
        gui.activate(ImGuiHarness::idInWindow("test", {"Show Coarse Grid", "##checkbox"}), body);
        EXPECT_FALSE(record.typeData.calibration_sphere().show_coarse_grid);
        gui.chooseComboItem(ImGuiHarness::idInWindow("test", {"Geometry", "##combo"}), 1, "Cylinder", body);
        EXPECT_EQ(record.typeData.calibration_sphere().geometry_type, Config::CalibrationSphereType::cylinder);

        // The other panels draw (the ImDraw test bench has no settings of its own to show).
        Config::EntitySettings encoderRecord;
        encoderRecord.type = Config::EntityType::encoder_test;
        EncoderTest encoder(nullptr, &encoderRecord);
        ImDrawTest bench(nullptr, nullptr);
        gui.frames(2, [&] {
            encoder.doDrawGuiProperties(nullptr);
            bench.doDrawGuiProperties(nullptr);
        });
    });
}

}  // namespace
}  // namespace Mirn
