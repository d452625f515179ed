// The model list editor in real ImGui frames: adding shapes, a quad placed on the calibrated
// floor (only once a floor is known), a stored quaternion rewritten as Euler degrees when its
// node opens, and deleting a record.

#include "../../gui/imgui_harness.h"
#include "geometry_fixture.h"
#include "processing/geometry/model_geometry.h"

namespace Mirn {
namespace {

using Config::ModelGeometryType;
using TestUtil::ImGuiHarness;

class ModelGeometryGuiTest : public TestUtil::GeometryTest {
protected:
    // The ID of an item inside the tree node of record i, as the editor scopes it.
    ImGuiID recordItem(size_t i, const char* node, const char* item) {
        ImGui::PushID(&models()[i]);
        ImGui::PushID(node);
        const ImGuiID id = ImGui::GetID(item);
        ImGui::PopID();
        ImGui::PopID();
        return id;
    }
    ImGuiID recordNode(size_t i, const char* node) {
        ImGui::PushID(&models()[i]);
        const ImGuiID id = ImGui::GetID(node);
        ImGui::PopID();
        return id;
    }
    std::vector<Config::ModelGeometryModelSettings>& models() {
        return settings_.typeData.panorama_video_config.model_geometry_settings.models;
    }

    Config::PanoramaVideoSettings settings_;
};

TEST_F(ModelGeometryGuiTest, AddPlaceOnTheFloorAndDelete) {
    ImGuiHarness gui;
    ModelGeometry geometry = ModelGeometry::New::create(&engine_, settings_);
    ImGuiID quadNode = 0, floorButton = 0, deleteBox = 0;
    auto body = [&] {
        geometry.drawGui(&settings_);
        if (models().size() >= 2) {
            quadNode = recordNode(1, "Quad");
            floorButton = recordItem(1, "Quad", "Set As Calibrated Floor");
        }
        if (!models().empty()) deleteBox = recordItem(0, "Box", "Delete");
    };
    gui.frame(body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Add..."}), body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Add...", "Box"}), body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Add...", "Quad"}), body);
    ASSERT_EQ(models().size(), 2u);
    EXPECT_EQ(models()[0].type, ModelGeometryType::box);
    EXPECT_EQ(models()[1].type, ModelGeometryType::quad);
    EXPECT_FLOAT_EQ(models()[1].scale.x, 1.0f);
    EXPECT_TRUE(models()[1].lock_scale);

    // A quaternion is shown, and from then on stored, as Euler degrees.
    models()[1].rotation = Rotation::fromQuaternion(Quat{1, 0, 0, 0});
    gui.frame(body);
    gui.activate(quadNode, body);
    gui.frame(body);
    EXPECT_EQ(models()[1].rotation.kind, RotationKind::EulerDeg);

    // No floor measured yet: the button changes nothing.
    gui.activate(floorButton, body);
    EXPECT_FLOAT_EQ(models()[1].scale.x, 1.0f);
    settings_.typeData.panorama_video_config.camera_rig.distance_to_floor = -1.6f;
    gui.frame(body);
    gui.activate(floorButton, body);
    EXPECT_FLOAT_EQ(models()[1].position.y, -1.6f);
    EXPECT_FLOAT_EQ(models()[1].rotation.toEulerDeg().x, 90.0f);
    EXPECT_FLOAT_EQ(models()[1].scale.z, 100.0f);

    // Deleting the box moves the quad up.
    ImGuiID boxNode = 0;
    gui.frame([&] {
        body();
        boxNode = recordNode(0, "Box");
    });
    gui.activate(boxNode, body);
    gui.frame(body);
    gui.activate(deleteBox, body);
    ASSERT_EQ(models().size(), 1u);
    EXPECT_EQ(models()[0].type, ModelGeometryType::quad);
    EXPECT_FLOAT_EQ(models()[0].position.y, -1.6f);
}

}  // namespace
}  // namespace Mirn
