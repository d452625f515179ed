// The Flexbox and Flexbox Group entities in an engine with scenes (no window, so the viewport is
// 1 x 1 and videos have no signal): the item list the tree walk builds (groups with their
// children, hidden groups left out, a rotated video's swapped size, a group's aspect sources),
// the layout running only on a change, the one-Flexbox error, the group without a Flexbox, the
// clamps of outsized inputs and of a group index that no longer fits the parent field; and the
// placement of a video for its rectangle worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity_factory.h"
#include "entity/flexbox/flexbox.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/uuid_string_map.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;

EntitySettings record(const std::string& name, EntityType type) {
    EntitySettings e;
    e.id = name;
    e.type = type;
    return e;
}

EntitySettings flat_video(const std::string& name, Config::RotationSetting rot = Config::RotationSetting::zero) {
    EntitySettings e = record(name, EntityType::panorama_video);
    Config::PanoramaVideoSettings& pv = e.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    pv.typeData.flat_video_config.flexbox_data.rot = rot;
    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.type = Config::PanoramaVideoStreamType::video;
    pv.streams.push_back(stream);
    return e;
}

class FlexboxEntityTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        std::string dir = TestUtil::make_temp_dir("flexbox");
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = dir + "/mirn.conf";
        config.services.sceneManager = config.services.cameraRequests = config.services.uuidStringMap = true;
        engine_ = Engine::New::createWith(config);
        engine_.connectServices();
    }
    void TearDown() override { engine_ = Engine(); }
    void frame() {
        engine_.uuidStringMap().clear();
        engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine_.update(Ray(), Ray(), PointerButtons());
    }
    Entity& root() { return *engine_.sceneManager().getActiveScene()->getRootEntity(); }
    Entity* add(Entity& parent, EntitySettings r) {
        std::unique_ptr<Entity> made = instantiate_entity(&engine_, &r, engine_.appKind());
        EXPECT_NE(made, nullptr);
        parent.addChildWithSettings(std::move(made), std::move(r));
        return parent.getChildren().back().get();
    }
    std::vector<std::string> errors(const Entity* e) {
        std::vector<const char*> list;
        engine_.uuidStringMap().collectErrors(e->getUuid(), &list, false);
        return {list.begin(), list.end()};
    }
    std::vector<std::string> warnings(const Entity* e) {
        std::vector<const char*> list;
        engine_.uuidStringMap().collectWarnings(e->getUuid(), &list, false);
        return {list.begin(), list.end()};
    }
    static bool has(const std::vector<std::string>& list, const std::string& text) {
        for (const std::string& s : list) {
            if (s == text) return true;
        }
        return false;
    }

    Engine engine_;
};

TEST_F(FlexboxEntityTest, ItemsFollowTheTreeAndTheLayoutRunsOnlyOnChange) {
    auto* flexbox = dynamic_cast<Flexbox*>(add(root(), record("Layout", EntityType::flexbox)));
    ASSERT_NE(flexbox, nullptr);
    Entity* group = add(*flexbox, record("Row", EntityType::flexbox_group));
    ASSERT_NE(dynamic_cast<FlexboxGroup*>(group), nullptr);
    Entity* left = add(*group, flat_video("Left"));
    add(*group, flat_video("Right", Config::RotationSetting::ninety));
    add(*group, record("Plain", EntityType::entity));  // not an item, nor its subtree
    Entity* front = add(*flexbox, flat_video("Front"));
    frame();

    const std::vector<FlexboxItem>& items = flexbox->getItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, 0);
    EXPECT_EQ(items[0].parent, 255);
    EXPECT_EQ(items[1].uuid, left->getUuid());
    EXPECT_EQ(items[1].parent, 0);
    EXPECT_FALSE(items[1].has_signal);  // no capture picture: laid out as 1280 x 800
    EXPECT_EQ(items[1].source_size, (Vec2i{1280, 800}));
    EXPECT_EQ(items[2].source_size, (Vec2i{800, 1280}));  // rot ninety swaps before the layout
    EXPECT_EQ(items[3].uuid, front->getUuid());
    EXPECT_EQ(items[3].parent, 255);
    EXPECT_TRUE(has(warnings(flexbox), "Please enable Inhibit Mouse Look under Application Settings when using Flexbox."));
    EXPECT_TRUE(flexbox->isTransformLocked());
    const int64_t layouts = flexbox->layoutCount();
    EXPECT_EQ(layouts, 1);

    frame();  // nothing changed
    EXPECT_EQ(flexbox->layoutCount(), layouts);
    EXPECT_TRUE(left->isTransformLocked());  // found in the register rebuilt after the additions

    group->setHidden(true);  // the group leaves with its subtree
    frame();
    ASSERT_EQ(flexbox->getItems().size(), 1u);
    EXPECT_EQ(flexbox->getItems()[0].uuid, front->getUuid());
    EXPECT_EQ(flexbox->layoutCount(), layouts + 1);
    group->setHidden(false);
    frame();
    EXPECT_EQ(flexbox->getItems().size(), 4u);
    EXPECT_EQ(flexbox->layoutCount(), layouts + 2);

    flexbox->getSettings()->typeData.flexbox().padding = Vec4{1, 0, 0, 0};  // a settings change lays out again
    frame();
    EXPECT_EQ(flexbox->layoutCount(), layouts + 3);
}

TEST_F(FlexboxEntityTest, OneFlexboxPerSceneAndGroupsNeedOne) {
    Entity* first = add(root(), record("A", EntityType::flexbox));
    frame();
    const std::string twice = "There should only exist one Flexbox entity in each scene.";
    EXPECT_FALSE(has(errors(first), twice));
    Entity* second = add(root(), record("B", EntityType::flexbox));
    Entity* named = add(root(), record("Left", EntityType::flexbox_group));
    Entity* unnamed = add(root(), record("", EntityType::flexbox_group));
    Entity* nested = add(*add(*second, record("Outer", EntityType::flexbox_group)), record("Inner", EntityType::flexbox_group));
    frame();
    EXPECT_TRUE(has(errors(first), twice));
    EXPECT_TRUE(has(errors(second), twice));
    EXPECT_TRUE(has(errors(named), "Flexbox Group Left does not have Flexbox Group / Flexbox parent!"));
    EXPECT_TRUE(has(errors(unnamed), "Flexbox Group does not have Flexbox Group / Flexbox parent!"));
    EXPECT_TRUE(errors(nested).empty());
    EXPECT_EQ(dynamic_cast<FlexboxGroup*>(nested)->findFlexbox(), second);
}

TEST_F(FlexboxEntityTest, GroupAspectSourcesAndClamps) {
    auto* flexbox = dynamic_cast<Flexbox*>(add(root(), record("Layout", EntityType::flexbox)));
    EntitySettings half = record("Half", EntityType::flexbox_group);
    half.typeData.flexbox_group().custom_aspect_ratio = Vec2i{16, 0};  // falls back: no aspect
    EntitySettings wide = record("Wide", EntityType::flexbox_group);
    wide.typeData.flexbox_group().custom_aspect_ratio = Vec2i{16, 9};
    EntitySettings huge = record("Huge", EntityType::flexbox_group);
    huge.typeData.flexbox_group().custom_aspect_ratio = Vec2i{200000, 1};  // beyond 16 bits: clamped, not fatal
    add(*flexbox, half);
    add(*flexbox, wide);
    add(*flexbox, huge);
    EntitySettings cropped = flat_video("Cropped");
    cropped.typeData.panorama_video().pv.streams[0].typeData.video.crop.left = 0.9f;
    cropped.typeData.panorama_video().pv.streams[0].typeData.video.crop.right = 0.9f;  // 1.8: clamped below 1
    add(*flexbox, cropped);
    frame();
    ASSERT_EQ(flexbox->getItems().size(), 4u);
    EXPECT_EQ(flexbox->getItems()[0].source_size, (Vec2i{0, 0}));
    EXPECT_EQ(flexbox->getItems()[1].source_size, (Vec2i{16, 9}));
    EXPECT_LT(flexbox->getItems()[3].crop.x, 1.0f);
    EXPECT_GE(flexbox->getItems()[3].crop.x, 0.99f);
    EXPECT_EQ(flexbox->layoutCount(), 1);
}

TEST_F(FlexboxEntityTest, GroupsBeyondTheParentFieldAreLeftOutWithAWarning) {
    auto* flexbox = dynamic_cast<Flexbox*>(add(root(), record("Layout", EntityType::flexbox)));
    for (int i = 0; i < 257; ++i) add(*flexbox, record("G" + std::to_string(i), EntityType::flexbox_group));
    add(*dynamic_cast<Entity*>(flexbox->getChildren().back().get()), flat_video("Deep"));
    frame();
    ASSERT_EQ(flexbox->getItems().size(), 255u);  // indices 0..254 may hold children
    for (const FlexboxItem& item : flexbox->getItems()) EXPECT_EQ(item.parent, 255);
    bool warned = false;
    for (const std::string& w : warnings(flexbox)) warned |= w.find("2 flexbox group(s)") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST(FlexboxPlacement, HandWorkedTransforms) {
    // fov 90: visible width W = 10 tan 45 = 10 at distance 5; 1920 x 1080 gives H = 5.625.
    struct Row {
        const char* name;
        Vec2i source;
        int32_t x, y, w, h;
        int32_t orientation;
        Config::RotationSetting rot;
        bool mirror;
        float cropY;
        Vec3 scale, position;
        float preZ;
    };
    using R = Config::RotationSetting;
    const Row rows[] = {
        // Full height: s = 1080 / 1080 x 5.625 / 2; centred, so at (0, 0, -5).
        {"centred", {1280, 800}, 96, 0, 1728, 1080, 0, R::zero, false, 0, {2.8125f, 2.8125f, 2.8125f}, {0, 0, -5}, 0},
        // Left half of a 540 high row: x = (0 + 0.5 - 1) x 5 = -2.5, s = 0.5 x 2.8125.
        {"left_half", {1280, 720}, 0, 270, 960, 540, 0, R::zero, false, 0, {1.40625f, 1.40625f, 1.40625f}, {-2.5f, 0, -5}, 0},
        // Rotated a quarter: swapped, a = 800 / 1280 (the size was swapped at collection); z 270.
        {"rot_ninety", {800, 1280}, 96, 0, 1728, 1080, 0, R::ninety, false, 0, {1.7578125f, 1.7578125f, 1.7578125f}, {0, 0, -5}, 270},
        // Packed with orientation 1 and rot ninety: the swaps cancel, a = 1, z = 270 + 270.
        {"packed_and_rotated", {1280, 800}, 96, 0, 1728, 1080, 1, R::ninety, false, 0, {2.8125f, 2.8125f, 2.8125f}, {0, 0, -5}, 540},
        {"mirror", {1280, 800}, 96, 0, 1728, 1080, 0, R::zero, true, 0, {-2.8125f, 2.8125f, 2.8125f}, {0, 0, -5}, 0},
        // A quarter cropped away in height: the picture is scaled up by 1 / 0.75.
        {"crop", {1280, 800}, 96, 0, 1728, 1080, 0, R::zero, false, 0.25f, {3.75f, 3.75f, 3.75f}, {0, 0, -5}, 0},
        // Top-left quarter turned 270: a = 1280 / 720, s = 2.5; x = (0 + 0.5 - 1) x 5, y = (0 + 0.5 - 1) x -2.8125.
        {"top_left", {1280, 720}, 0, 0, 960, 540, 0, R::two_hundred_seventy, false, 0, {2.5f, 2.5f, 2.5f},
         {-2.5f, 1.40625f, -5}, 90},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FlexboxItem item;
        item.source_size = r.source;
        item.x = r.x;
        item.y = r.y;
        item.width = r.w;
        item.height = r.h;
        item.orientation = r.orientation;
        item.flexbox_data.rot = r.rot;
        item.flexbox_data.mirror = r.mirror;
        item.crop = Vec2{0, r.cropY};
        const FlexboxPlacement p = flexbox_place_video(item, Vec2i{1920, 1080}, 90.0f);
        EXPECT_NEAR(p.scale.x, r.scale.x, 1e-4);
        EXPECT_NEAR(p.scale.y, r.scale.y, 1e-4);
        EXPECT_NEAR(p.position.x, r.position.x, 1e-4);
        EXPECT_NEAR(p.position.y, r.position.y, 1e-4);
        EXPECT_NEAR(p.position.z, r.position.z, 1e-4);
        EXPECT_FLOAT_EQ(p.preRotationZ, r.preZ);
    }
}

TEST(FlexboxPlacement, NoSignalLabel) {
    EXPECT_EQ(flexbox_no_signal_label("Front"), "No Signal for Front");
    EXPECT_EQ(flexbox_no_signal_label(""), "No Signal");
}

}  // namespace
}  // namespace Mirn
