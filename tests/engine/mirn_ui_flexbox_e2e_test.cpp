// A Flexbox in the real mirn_ui process, on an X server of the test's own: three flat videos
// (clones of red, green and blue video compositions, 64 x 48 each) side by side in a Flexbox with
// the interface hidden. Three 4:3 items grow equally in the window's row, each a third of the
// width and three quarters of that high, centred; the window shows each colour inside its third
// (near both inner edges too) and the background above them. Generous waits: CI may have two
// loaded cores. A second test nests groups two levels deep (below).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "flat_video_records.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;
using TestUtil::Seen;

class MirnUiFlexbox : public MirnUi {
protected:
    // Starts mirn_ui with the scene (the interface hidden, the background hidden) and waits until
    // the window shows what the probes for its width and height expect; the layout must not
    // have failed.
    void expectLaidOut(const Config::SceneSettings& scene, const std::string& projectName,
                       const std::function<std::vector<TestUtil::ColourProbe>(int32_t w, int32_t h)>& probesFor) {
        Config::ProjectSettings project;
        project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
        project.scene_manager.scenes.push_back(scene);
        project.startup_scene = project.scene_manager.scenes[0].uuid;
        ASSERT_TRUE(startWithProject(project, projectName, true));
        std::string report;
        auto laid_out = [&] {
            TestUtil::WindowPixels image;
            if (!grabWindow(image) || image.width < 300 || image.height < 200) return false;
            return TestUtil::probes_show(image, probesFor(image.width, image.height), &report);
        };
        EXPECT_TRUE(wait_for(laid_out, 90)) << report << "\n" << log_text(data_);
        const std::string log = log_text(data_);
        EXPECT_EQ(log.find("Failed to calculate video layout"), std::string::npos) << log;
        EXPECT_EQ(log.find("[critical]"), std::string::npos) << log;
        ASSERT_EQ(terminate(), 0);
    }
};

TEST_F(MirnUiFlexbox, LaysThreeFlatVideosSideBySide) {
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    const Config::EntitySettings red = TestUtil::colour_composition("Red", Vec4{1, 0, 0, 1});
    const Config::EntitySettings green = TestUtil::colour_composition("Green", Vec4{0, 1, 0, 1});
    const Config::EntitySettings blue = TestUtil::colour_composition("Blue", Vec4{0, 0, 1, 1});
    scene.root_entity.children.push_back(red);
    scene.root_entity.children.push_back(green);
    scene.root_entity.children.push_back(blue);
    Config::EntitySettings flexbox;
    flexbox.id = "Layout";
    flexbox.type = Config::EntityType::flexbox;
    flexbox.children.push_back(TestUtil::flat_clone_of("Left", red));
    flexbox.children.push_back(TestUtil::flat_clone_of("Middle", green));
    flexbox.children.push_back(TestUtil::flat_clone_of("Right", blue));
    scene.root_entity.children.push_back(flexbox);
    expectLaidOut(scene, "flexbox.tproj", [](int32_t w, int32_t h) {
        const int32_t third = w / 3;
        const int32_t itemHeight = third * 3 / 4;
        const int32_t cy = h / 2;
        return std::vector<TestUtil::ColourProbe>{
            {third / 2, cy, Seen::red},          {third - 6, cy, Seen::red},
            {third + 6, cy, Seen::green},        {w / 2, cy, Seen::green},
            {2 * third - 6, cy, Seen::green},    {2 * third + 6, cy, Seen::blue},
            {w - third / 2, cy, Seen::blue},     {w / 2, cy - itemHeight / 2 + 6, Seen::green},
            {w / 2, cy + itemHeight / 2 - 6, Seen::green},
            {w / 2, std::max(2, cy - itemHeight / 2 - 10), Seen::other},  // the background above
        };
    });
}

// Groups two levels deep: the Flexbox holds a column group 100 % high, which holds a row group
// whose only size is its minimum width of 50 %, which holds two videos 50 % wide each. The row
// asks for no width of its own (its videos' percentages cannot resolve while it is measured), so
// it is half the window wide and centred; laid out at that width each video is a quarter of the
// window wide and 3/4 of that high: red from w/4 to w/2, green from w/2 to 3w/4, the background
// beside them. (A layout that measured the row before knowing its width once left both 0 x 0.)
TEST_F(MirnUiFlexbox, LaysOutPercentageVideosInNestedGroups) {
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    const Config::EntitySettings red = TestUtil::colour_composition("Red", Vec4{1, 0, 0, 1});
    const Config::EntitySettings green = TestUtil::colour_composition("Green", Vec4{0, 1, 0, 1});
    scene.root_entity.children.push_back(red);
    scene.root_entity.children.push_back(green);
    auto half_wide = [](Config::EntitySettings video) {
        Config::FlexboxData& d = video.typeData.panorama_video().pv.typeData.flat_video_config.flexbox_data;
        d.width = 0.5f;
        d.flex_grow = 0.0f;
        return video;
    };
    Config::EntitySettings row;
    row.id = "Row";
    row.type = Config::EntityType::flexbox_group;
    row.typeData.flexbox_group().flexbox_data.min_width = 0.5f;
    row.typeData.flexbox_group().flexbox_data.flex_grow = 0.0f;
    row.children.push_back(half_wide(TestUtil::flat_clone_of("Left", red)));
    row.children.push_back(half_wide(TestUtil::flat_clone_of("Right", green)));
    Config::EntitySettings column;
    column.id = "Column";
    column.type = Config::EntityType::flexbox_group;
    column.typeData.flexbox_group().flexbox_data.direction = Config::FlexDirection::column;
    column.typeData.flexbox_group().flexbox_data.height = 1.0f;
    column.children.push_back(row);
    Config::EntitySettings flexbox;
    flexbox.id = "Layout";
    flexbox.type = Config::EntityType::flexbox;
    flexbox.children.push_back(column);
    scene.root_entity.children.push_back(flexbox);
    expectLaidOut(scene, "flexbox_nested.tproj", [](int32_t w, int32_t h) {
        const int32_t quarter = w / 4;
        const int32_t itemHeight = quarter * 3 / 4;
        const int32_t cy = h / 2;
        return std::vector<TestUtil::ColourProbe>{
            {quarter + 6, cy, Seen::red},           {quarter + quarter / 2, cy, Seen::red},
            {2 * quarter - 6, cy, Seen::red},       {2 * quarter + 6, cy, Seen::green},
            {3 * quarter - 6, cy, Seen::green},     {quarter + quarter / 2, cy - itemHeight / 2 + 6, Seen::red},
            {quarter + quarter / 2, cy + itemHeight / 2 - 6, Seen::red},
            {quarter - 10, cy, Seen::other},        {3 * quarter + 10, cy, Seen::other},  // beside the row
            {w / 2, std::max(2, cy - itemHeight / 2 - 10), Seen::other},                  // above it
        };
    });
}

}  // namespace
}  // namespace Mirn
