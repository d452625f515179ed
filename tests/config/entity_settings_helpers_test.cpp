// The hand-written companions of the entity and project records: display names, the settings
// tree walk, scene record lookups and the project builders of recordings.

#include "config/entity_settings_helpers.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <set>

namespace Mirn {
namespace {

using Config::EntitySettings;

// Takes the children by value and moves them in, so a whole tree can be written as one nested
// expression.
EntitySettings named(const std::string& id, std::vector<EntitySettings> children = {}) {
    EntitySettings e;
    e.id = id;
    e.children = std::move(children);
    return e;
}

TEST(EntitySettingsHelpers, DisplayNames) {
    EXPECT_STREQ(hmd_selection_display_name(Config::HmdSelection::any), "Any");
    // Code 4 is the highest this function accepts; 5 already ends the process, as the death test
    // below shows.
    EXPECT_STREQ(hmd_selection_display_name(static_cast<Config::HmdSelection>(4)), "None");
    EXPECT_STREQ(rendering_mode_display_name(Config::RenderingMode::dome), "Dome");
    EXPECT_STREQ(separate_projection_layout_display_name(Config::SeparateProjectionLayout::horizontal),
                 "Horizontal (curved wall)");
    EXPECT_STREQ(separate_projection_layout_display_name(Config::SeparateProjectionLayout::individual), "Individual");
    EXPECT_STREQ(gui_color_mode_display_name(Config::GuiColorMode::mirn), "Mirn Accent");
    EXPECT_STREQ(scroll_mode_display_name(Config::ScrollMode::trackpad), "Trackpad");
    EXPECT_STREQ(hmd_tracking_universe_origin_display_name(Config::HmdTrackingUniverseOrigin::seated), "Seated");
    EXPECT_STREQ(dome_calibration_dictionary_display_name(Config::DomeCalibrationDictionary::dict_apriltag36h10),
                 "36h10 (Apriltag)");
    EXPECT_STREQ(model_light_source_characteristic_display_name(Config::ModelLightSourceCharacteristic::spot), "Spot");
    EXPECT_STREQ(cubemap_view_mode_display_name(Config::CubemapViewMode::flat_projection), "Flat Projection");
    EXPECT_STREQ(cubemap_flat_projection_display_name(Config::CubemapFlatProjection::cylindrical), "Cylindrical");
    EXPECT_STREQ(particle_render_mode_display_name(Config::ParticleRenderMode::quads), "Quads");
    EXPECT_STREQ(particle_quad_texture_type_display_name(Config::ParticleQuadTextureType::feathered_circle),
                 "Feathered Circle");
}

// EXPECT_EXIT runs the call in a child process, so the trap ends that process and not the test
// run, and matches the text against what the child wrote to stderr. Both ends are covered: 5 lies
// just above the highest hmd code and -1 below zero.
TEST(EntitySettingsHelpersDeathTest, AValueOutsideTheEnumerationIsFatal) {
    EXPECT_EXIT(hmd_selection_display_name(static_cast<Config::HmdSelection>(5)), testing::KilledBySignal(SIGTRAP),
                "Invalid enum value");
    EXPECT_EXIT(scroll_mode_display_name(static_cast<Config::ScrollMode>(-1)), testing::KilledBySignal(SIGTRAP),
                "Invalid enum value");
}

TEST(EntitySettingsHelpers, TheTreeWalkIsDepthFirstParentBeforeChildren) {
    EntitySettings root = named("root", {named("A", {named("A1"), named("A2", {named("A2x")})}), named("B")});
    std::vector<std::string> visited;
    // A null current() marks the end. After A2x the walk has to climb two levels, past A2 and A,
    // to reach B.
    for (Config::EntitySettingsIterator it(&root); it.current() != nullptr; it.next()) visited.push_back(it.current()->id);
    EXPECT_EQ(visited, (std::vector<std::string>{"root", "A", "A1", "A2", "A2x", "B"}));
    Config::EntitySettingsIterator empty(nullptr);
    EXPECT_EQ(empty.current(), nullptr);
    // Advancing a finished walk leaves it finished: current() stays null.
    empty.next();
    EXPECT_EQ(empty.current(), nullptr);
    EntitySettings single = named("only");
    Config::EntitySettingsIterator one(&single);
    one.next();
    EXPECT_EQ(one.current(), nullptr);
}

TEST(EntitySettingsHelpers, SceneRecordsByIndex) {
    Config::ProjectSettings project;
    // Id 3 occurs twice to pin which record wins: the earliest in the list.
    for (int32_t id : {3, 7, 3}) {
        Config::SceneSettings s;
        s.scene_id = id;
        project.scene_manager.scenes.push_back(s);
    }
    // Addresses are compared, so the lookup must hand back the project's own record and not a
    // copy. The pointer leads into a vector and becomes invalid when that reallocates.
    EXPECT_EQ(find_scene_settings(project, 3), &project.scene_manager.scenes[0]);  // the first
    EXPECT_EQ(find_scene_settings(project, 7), &project.scene_manager.scenes[1]);
    EXPECT_EQ(find_scene_settings(project, 4), nullptr);
    const Config::ProjectSettings& constant = project;
    EXPECT_EQ(find_scene_settings(constant, 7), &project.scene_manager.scenes[1]);
}

TEST(EntitySettingsHelpers, OlderProjectsMoveTheirPluginFolderIntoTheList) {
    Config::ProjectSettings project;
    project.plugin_dll_paths = {"a"};
    // With the single path empty nothing is appended, so the list gets no empty entry.
    Config::migrate_plugin_dll_path(&project);
    EXPECT_EQ(project.plugin_dll_paths, (std::vector<std::string>{"a"}));
    project.plugin_dll_path = "old";
    // The old path goes behind the existing entries and is then cleared, which keeps a second call
    // from appending it again.
    Config::migrate_plugin_dll_path(&project);
    EXPECT_EQ(project.plugin_dll_paths, (std::vector<std::string>{"a", "old"}));
    EXPECT_EQ(project.plugin_dll_path, "");
}

TEST(EntitySettingsHelpers, RecordingProjectsHoldTheirRootsAsScenes) {
    Config::ProjectSettings base;
    // Has to survive, to show that settings outside the scene list are taken over from the base.
    base.fog_start = 12.0f;
    Config::SceneSettings stale;
    // This scene must vanish: the given roots take the place of the base's scenes and are not
    // added to them.
    stale.scene_id = 9;
    base.scene_manager.scenes.push_back(stale);
    const Config::ProjectSettings project =
        Config::project_with_scenes({named("one"), named("two"), named("three")}, base);
    ASSERT_EQ(project.scene_manager.scenes.size(), 3u);
    // Collects the scene uuids; three entries at the end mean that no two scenes share one.
    std::set<Uuid> ids;
    for (int32_t k = 0; k < 3; ++k) {
        const Config::SceneSettings& s = project.scene_manager.scenes[static_cast<size_t>(k)];
        // Ids are the positions of the roots, 0, 1 and 2, so next_scene_id comes out as 3, the
        // first unused one.
        EXPECT_EQ(s.scene_id, k);
        EXPECT_FALSE(s.uuid.isNil());
        EXPECT_TRUE(s.options.empty());
        ids.insert(s.uuid);
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(project.scene_manager.scenes[1].root_entity.id, "two");
    EXPECT_EQ(project.scene_manager.next_scene_id, 3);
    EXPECT_TRUE(project.is_recorded);
    EXPECT_EQ(project.fog_start, 12.0f);
    // The form for one root numbers in the same way: its scene gets id 0 and the next id is 1.
    const Config::ProjectSettings single = Config::project_with_scene(named("solo"), base);
    ASSERT_EQ(single.scene_manager.scenes.size(), 1u);
    EXPECT_EQ(single.scene_manager.scenes[0].scene_id, 0);
    EXPECT_EQ(single.scene_manager.next_scene_id, 1);
}

}  // namespace
}  // namespace Mirn
