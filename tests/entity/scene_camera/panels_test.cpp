// The property panels of the three scene cameras in real Dear ImGui frames: each draws its
// controls for its settings without a window around the program, and the Spout switch turns
// itself off again at the next render on this platform (no Spout library), saying why.

#include "config/log_capture.h"
#include "entity/scene_camera/cubemap.h"
#include "entity/scene_camera/persistence_map.h"
#include "entity/scene_camera/virtual_camera.h"
#include "gui/imgui_harness.h"
#include "scene_camera_fixture.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

class ScenePanels : public TestUtil::SceneCameraTest {};

TEST_F(ScenePanels, EachKindDrawsItsPanelAndSpoutStaysOff) {
    run([&] {
        Config::EntitySettings camera, cube, map;
        camera.type = Config::EntityType::virtual_camera;
        camera.typeData.virtual_camera().camera_position = Vec3{1, 0, 0};
        camera.typeData.virtual_camera().circular_crop = 0.8f;  // the pose and crop controls too
        cube.type = Config::EntityType::cubemap;
        cube.typeData.cubemap().flat_projection = Config::CubemapFlatProjection::cylindrical;
        map.type = Config::EntityType::persistence_map;
        map.typeData.persistence_map().width = 64;
        map.typeData.persistence_map().height = 64;
        auto* vc = addCamera<VirtualCamera>(VirtualCamera::create(&engine_, &camera));
        auto* cm = addCamera<Cubemap>(Cubemap::create(&engine_, &cube));
        auto* pm = addCamera<PersistenceMap>(PersistenceMap::create(&engine_, &map));
        frame({vc, cm, pm});

        TestUtil::LogCapture log;
        ImGuiHarness gui;
        gui.setWindowSize(ImVec2(800, 2000));
        gui.frames(2, [&] {
            vc->doDrawGuiProperties(nullptr);
            cm->doDrawGuiProperties(nullptr);
            pm->doDrawGuiProperties(nullptr);
        });
        EXPECT_EQ(map.typeData.persistence_map().width, 64) << "drawing edits nothing";
        EXPECT_EQ(camera.typeData.virtual_camera().width, 1280);

        // Switched on, the Spout share turns itself off at once and the log says why.
        ImGuiID spout = 0;
        gui.frame([&] {
            vc->doDrawGuiProperties(nullptr);
            ImGui::PushID(vc);
            spout = ImGui::GetID("Share Via Spout");
            ImGui::PopID();
        });
        gui.activate(spout, [&] { vc->doDrawGuiProperties(nullptr); });
        EXPECT_TRUE(camera.typeData.virtual_camera().share_via_spout);
        EXPECT_FALSE(log.has("Failed to init Spout")) << log.dump();
        frame({vc});
        EXPECT_FALSE(camera.typeData.virtual_camera().share_via_spout);
        EXPECT_TRUE(log.has("Failed to init Spout", "error")) << log.dump();
        cube.typeData.cubemap().share_via_spout = true;
        frame({cm});
        EXPECT_FALSE(cube.typeData.cubemap().share_via_spout);
        EXPECT_EQ(log.count("Failed to init Spout", "error"), 2) << log.dump();
    });
}

}  // namespace
}  // namespace Mirn
