// The manual adjustment as the video cube drives it, on a real GL context (llvmpipe under Xvfb)
// and in real Dear ImGui frames: the map read back from its texture after edits, region placement
// with two clicks on the unit sphere of the panorama's frame and what cancels it, the regions'
// circles and their hover highlight on a real draw list, the editor, and the adjustment data
// through a settings text and back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>

#include "../gui/imgui_harness.h"
#include "../modules/video_capture/drawn_text.h"
#include "entity/entity_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/image_filter.h"
#include "gui/gui_parameters.h"
#include "math/color.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "processing/manual_adjustment.h"
#include "support/gl_test_context.h"
#include "utils/thread.h"
#include "processing/sky_direction.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

using TestUtil::direction;
using TestUtil::kDeg;


Mat4 uniform_scale(float s) {
    Mat4 m = mat4_identity();
    m.m[0] = m.m[5] = m.m[10] = s;
    return m;
}

// The ID ImGui gives an item under these scopes of the test window (texts, or numbers pushed as
// ints).
ImGuiID item_id(std::initializer_list<std::variant<const char*, int>> scopes) {
    ImGuiID id = ImGuiHarness::window()->ID;
    for (const auto& scope : scopes) {
        if (const char* const* text = std::get_if<const char*>(&scope)) {
            id = ImHashStr(*text, 0, id);
        } else {
            const int n = std::get<int>(scope);
            id = ImHashData(&n, sizeof(n), id);
        }
    }
    return id;
}

const char* const kRoot = "###_manual_adjustment";
const char* const kSectors = "###_sector_regions";
const char* const kGround = "###_ground_plane";
const char* const kRegions = "###_circular_regions";

class ManualAdjustmentTest : public testing::Test {
public:  // the cancel cases drive the fixture from their own functions
    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        gl_ = std::make_unique<TestUtil::GlTestContext>(16, 16);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        adjustment_ = ManualAdjustment::create(nullptr);
        ASSERT_NE(adjustment_, nullptr);
        settings_.type = Config::PanoramaVideoType::panorama_video_config;
    }
    void TearDown() override {
        adjustment_.reset();
        gl_.reset();
    }

    Config::ManualAdjustmentSettings& manual() { return settings_.typeData.panorama_video_config.manual_adjustment; }

    // The editor, with every tree node of it open.
    void editor() {
        ImGuiStorage* storage = ImGui::GetStateStorage();
        storage->SetInt(item_id({kRoot}), 1);
        for (const char* node : {kSectors, kGround, kRegions, "Preview Depthmap Mod"}) {
            storage->SetInt(item_id({kRoot, node}), 1);
        }
        adjustment_->drawGui(&parameters_, &settings_);
    }
    std::function<void()> editorBody() {
        return [this] { editor(); };
    }

    // One frame as the program runs it: the editor (unless left out), then the update with the
    // mouse ray and the window's input.
    void frame(const Ray& mouse, AdjustmentInput input, bool withEditor = true, ImDraw* list = nullptr) {
        if (withEditor) gui_.frame(editorBody());
        UpdateContext context;
        context.mouseRay = mouse;
        context.imDraw = list;
        adjustment_->update(&context, world_, &settings_, input);
    }
    // A frame with the mouse towards a direction of the panorama's world frame, from its centre.
    void frameTowards(Vec3 worldDirection, AdjustmentInput input, bool withEditor = true) {
        frame(Ray{mat4_transform_point(world_, Vec3{}), worldDirection}, input, withEditor);
    }
    void pressAdd() { gui_.activate(item_id({kRoot, kRegions, "Add"}), editorBody()); }

    // The texture's floats, read back from the GPU.
    std::vector<AdjustmentCell> readTexture() {
        Texture texture = adjustment_->getTexture();
        std::vector<uint8_t> bytes(static_cast<size_t>(texture.width()) * texture.height() * sizeof(AdjustmentCell));
        texture.download(bytes);
        std::vector<AdjustmentCell> cells(bytes.size() / sizeof(AdjustmentCell));
        std::memcpy(cells.data(), bytes.data(), bytes.size());
        return cells;
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    std::unique_ptr<ManualAdjustment> adjustment_;
    Config::PanoramaVideoSettings settings_;
    GuiParameters parameters_;
    ImGuiHarness gui_;
    Mat4 world_ = mat4_identity();
};

const AdjustmentInput kNoInput{};
const AdjustmentInput kLeft{true, false, false};
const AdjustmentInput kRight{false, true, false};
const AdjustmentInput kEscape{false, false, true};

TEST_F(ManualAdjustmentTest, TextureHoldsTheMapAfterEachEdit) {
    const Texture texture = adjustment_->getTexture();
    ASSERT_TRUE(texture.valid());
    EXPECT_EQ(texture.width(), 64);
    EXPECT_EQ(texture.height(), 32);
    EXPECT_EQ(texture.format(), TextureFormat::RGB32);
    EXPECT_EQ(texture.filter(), TextureFilter::Linear);

    // Defaults: nothing is built, the map stays zero.
    frame(Ray{}, kNoInput, false);
    EXPECT_EQ(adjustment_->rebuilds(), 0);
    for (const AdjustmentCell& cell : readTexture()) EXPECT_EQ(cell.weight, 0.0f);

    struct Step {
        const char* name;
        std::function<void()> edit;
        int column, row;
        float distance, weight;
    } steps[] = {
        {"a sector ahead", [&] { manual().slices.emplace_back(); }, 32, 20, 3.5f, 1.0f},
        {"its edge", [] {}, 34, 3, 3.5f, 0.6f},
        {"a farther sector", [&] { manual().slices[0].distance = 12.0f; }, 31, 31, 12.0f, 1.0f},
        {"the ground plane over it", [&] { manual().ground_plane_active = true; }, 32, 0, 1.5f, 1.0f},
        {"everything removed", [&] { manual() = Config::ManualAdjustmentSettings(); }, 32, 20, 0.0f, 0.0f},
    };
    int rebuilds = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        frame(Ray{}, kNoInput, false);
        const std::vector<AdjustmentCell> read = readTexture();
        ASSERT_EQ(read.size(), 64u * 32u);
        const AdjustmentCell& cell = read[static_cast<size_t>(step.row) * 64 + static_cast<size_t>(step.column)];
        EXPECT_NEAR(cell.distance, step.distance, 1e-5);
        EXPECT_NEAR(cell.weight, step.weight, 1e-5);
        // The whole texture is the CPU copy, and that is the map of the settings.
        const std::vector<AdjustmentCell> expected = build_adjustment_map(manual());
        for (size_t i = 0; i < read.size(); ++i) {
            ASSERT_EQ(read[i].distance, expected[i].distance) << i;
            ASSERT_EQ(read[i].weight, expected[i].weight) << i;
            ASSERT_EQ(adjustment_->grid()[i].distance, expected[i].distance) << i;
        }
        // An update without a change rebuilds nothing.
        const int after = adjustment_->rebuilds();
        frame(Ray{}, kNoInput, false);
        EXPECT_EQ(adjustment_->rebuilds(), after);
        rebuilds = after;
    }
    EXPECT_EQ(rebuilds, 4);  // "its edge" changed nothing
}

TEST_F(ManualAdjustmentTest, TwoClicksPlaceARegionOfHalfTheirAngle) {
    struct Case {
        const char* name;
        Mat4 world;
        Mat4 rotation;  // the world's rotation, to carry directions into the panorama's frame
    } cases[] = {
        {"identity", mat4_identity(), mat4_identity()},
        {"moved, turned and scaled",
         mat4_mul(mat4_mul(mat4_translation(Vec3{1, 2, -3}), mat4_from_quat(quat_from_angle_axis(0.7f, Vec3{0, 1, 0}))),
                  uniform_scale(2.5f)),
         mat4_from_quat(quat_from_angle_axis(0.7f, Vec3{0, 1, 0}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manual().regions.clear();
        world_ = c.world;
        parameters_.viewHovered = true;
        frame(Ray{}, kNoInput);
        pressAdd();
        EXPECT_EQ(adjustment_->addState(), ManualAdjustment::AddState::WaitingForStart);
        EXPECT_TRUE(TestUtil::drawn("Adding region")) << TestUtil::all_drawn();

        const Vec3 first = direction(-10, 20), second = direction(10, 20);
        frameTowards(first, kNoInput);  // moving the mouse places nothing
        EXPECT_EQ(adjustment_->addState(), ManualAdjustment::AddState::WaitingForStart);
        frameTowards(first, kLeft);
        EXPECT_EQ(adjustment_->addState(), ManualAdjustment::AddState::WaitingForEnd);
        frameTowards(second, kNoInput);
        EXPECT_TRUE(manual().regions.empty());
        frameTowards(second, kLeft);
        EXPECT_EQ(adjustment_->addState(), ManualAdjustment::AddState::Idle);
        ASSERT_EQ(manual().regions.size(), 1u);

        const Config::AdjustmentRegionConfig& region = manual().regions[0];
        const Mat4 toLocal = mat4_inverse(c.rotation);
        const Vec3 a = mat4_transform_dir(toLocal, first), b = mat4_transform_dir(toLocal, second);
        const Vec3 centre = (a + b) / 20.0f;
        EXPECT_NEAR(region.center_position.x, centre.x, 1e-5);
        EXPECT_NEAR(region.center_position.y, centre.y, 1e-5);
        EXPECT_NEAR(region.center_position.z, centre.z, 1e-5);
        EXPECT_NEAR(region.radius, length(b - a) / 20.0f, 1e-5);
        // The two clicks are 2 asin(cos 20 sin 10) apart; the region covers half of that.
        const double between = 2 * std::asin(std::cos(20 * kDeg) * std::sin(10 * kDeg));
        EXPECT_NEAR(std::atan2(region.radius, length(region.center_position)), between / 2, 1e-5);
        EXPECT_FLOAT_EQ(region.distance, 2.0f);
        EXPECT_FLOAT_EQ(region.blend, 0.9f);
        EXPECT_FALSE(region.highlight);

        // The map follows: the bisector's direction gets the region's distance.
        frame(Ray{}, kNoInput);
        EXPECT_TRUE(ManualAdjustment::isActive(settings_));
        EXPECT_GT(adjustment_->rebuilds(), 0);
    }
}

TEST_F(ManualAdjustmentTest, PlacementIsCancelled) {
    struct Case {
        const char* name;
        std::function<void(ManualAdjustmentTest&)> run;
    } cases[] = {
        {"escape while waiting for the end",
         [](ManualAdjustmentTest& t) {
             t.frameTowards(direction(0, 0), kLeft);
             t.frameTowards(direction(20, 0), kEscape);
         }},
        {"right click while waiting for the end",
         [](ManualAdjustmentTest& t) {
             t.frameTowards(direction(0, 0), kLeft);
             t.frameTowards(direction(20, 0), kRight);
         }},
        {"right click while waiting for the start", [](ManualAdjustmentTest& t) { t.frameTowards(direction(0, 0), kRight); }},
        {"a frame without the editor",
         [](ManualAdjustmentTest& t) {
             t.frameTowards(direction(0, 0), kLeft);
             t.frameTowards(direction(20, 0), kNoInput, false);
         }},
        {"a first click on the GUI",
         [](ManualAdjustmentTest& t) {
             t.parameters_.viewHovered = false;
             t.frameTowards(direction(0, 0), kLeft);
         }},
        {"a second click on the GUI",
         [](ManualAdjustmentTest& t) {
             t.frameTowards(direction(0, 0), kLeft);
             t.parameters_.viewHovered = false;
             t.frameTowards(direction(20, 0), kLeft);
         }},
        {"a first click that misses the sphere",
         [](ManualAdjustmentTest& t) { t.frame(Ray{Vec3{0, 0, 5}, Vec3{0, 0, 1}}, kLeft); }},
        {"a second click that misses the sphere",
         [](ManualAdjustmentTest& t) {
             t.frameTowards(direction(0, 0), kLeft);
             t.frame(Ray{Vec3{0, 0, 5}, Vec3{0, 0, 1}}, kLeft);
         }},
        {"the cancel button",
         [](ManualAdjustmentTest& t) {
             t.frameTowards(direction(0, 0), kLeft);
             t.gui_.activate(item_id({kRoot, kRegions, "Cancel"}), t.editorBody());
             t.frameTowards(direction(20, 0), kLeft);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manual().regions.clear();
        parameters_.viewHovered = true;
        frame(Ray{}, kNoInput);
        pressAdd();
        ASSERT_EQ(adjustment_->addState(), ManualAdjustment::AddState::WaitingForStart);
        c.run(*this);
        EXPECT_EQ(adjustment_->addState(), ManualAdjustment::AddState::Idle);
        // A click after the cancel adds nothing either.
        parameters_.viewHovered = true;
        frameTowards(direction(40, 0), kLeft);
        EXPECT_TRUE(manual().regions.empty());
        EXPECT_EQ(adjustment_->addState(), ManualAdjustment::AddState::Idle);
    }
}

TEST_F(ManualAdjustmentTest, RegionCirclesAndTheirHoverHighlight) {
    ImDrawContext drawContext = ImDrawContext::createWithFontSize(ImageFilter(), nullptr, 16);
    ASSERT_TRUE(drawContext.valid());
    const Vec4 grey{0.8f, 0.8f, 0.8f, 1.0f};
    const Vec4 none{-1, -1, -1, -1};
    struct Case {
        const char* name;
        Vec3 panorama;      // where the panorama stands
        bool show, highlighted;
        Vec3 aim;           // the mouse ray's direction from the panorama's centre
        Vec4 colour;        // of the circle drawn, `none` for no circle
        bool highlightAfter;
    } cases[] = {
        // The circle: centre (0, 0, -0.1), radius 0.02, a band 0.0008 wide.
        {"hidden", {}, false, false, {0.02f, 0, -0.1f}, none, false},
        {"shown, the mouse on its outline", {}, true, false, {0.02f, 0, -0.1f}, color_accent(), true},
        {"shown, the mouse inside it", {}, true, false, {0, 0, -1}, grey, false},
        {"shown, the mouse elsewhere", {}, true, false, {1, 0, 0}, grey, false},
        {"hidden but highlighted by the editor", {}, false, true, {1, 0, 0}, color_accent(), true},
        {"moved panorama, the mouse on its outline", {3, 1, 0}, true, false, {0, 0.02f, -0.1f}, color_accent(), true},
        {"moved panorama, the ray from the origin", {3, 1, 0}, true, false, {0.02f, 0, -0.1f}, grey, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::AdjustmentRegionConfig region;
        region.center_position = Vec3{0, 0, -0.1f};
        region.radius = 0.02f;
        region.highlight = c.highlighted;
        manual().regions = {region};
        adjustment_->setShowRegions(c.show);
        world_ = mat4_translation(c.panorama);
        const Vec3 origin = std::string(c.name).find("from the origin") != std::string::npos ? Vec3{} : c.panorama;
        const Ray mouse{origin, c.aim};
        ImDraw list = ImDraw::create(drawContext, mouse);
        frame(mouse, kNoInput, false, &list);
        EXPECT_EQ(manual().regions[0].highlight, c.highlightAfter);
        EXPECT_EQ(list.matrixStackDepth(), 1);  // the panorama's matrix was popped again
        if (c.colour == none) {
            EXPECT_EQ(list.vertexCount(), 0);
        } else {
            ASSERT_GT(list.vertexCount(), 0);
            const Vec4 drawn = list.colors().data[list.vertexCount() - 1];
            EXPECT_NEAR(drawn.x, c.colour.x, 1e-5);
            EXPECT_NEAR(drawn.y, c.colour.y, 1e-5);
            EXPECT_NEAR(drawn.z, c.colour.z, 1e-5);
            // One circle of 50 segments, two triangles each: a hovered grey one was taken back.
            EXPECT_EQ(list.vertexCount(), 50 * 2 * 3);
        }
        list.destroy();
    }
    drawContext.destroy();
}

TEST_F(ManualAdjustmentTest, EditorAddsEditsAndDeletes) {
    // Defaults: no "(Active)" anywhere.
    frame(Ray{}, kNoInput);
    gui_.frame(editorBody());
    EXPECT_TRUE(TestUtil::drawn("Manual Geometry Adjustment")) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("(Active)")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Red = depth, green = weight"));
    EXPECT_FALSE(TestUtil::drawn("Show Regions"));

    // A sector with the defaults, its angle kept within one turn.
    gui_.activate(item_id({kRoot, kSectors, "Add"}), editorBody());
    ASSERT_EQ(manual().slices.size(), 1u);
    EXPECT_EQ(manual().slices[0], Config::AdjustmentSliceConfig());
    gui_.frame(editorBody());
    EXPECT_TRUE(TestUtil::drawn("Manual Geometry Adjustment (Active)")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Sector Regions (Active)"));
    EXPECT_FALSE(TestUtil::drawn("Ground Plane (Active)"));
    for (const auto& [typed, expected] : {std::pair{"400", 40.0f}, std::pair{"-400", -40.0f}, std::pair{"90", 90.0f}}) {
        SCOPED_TRACE(typed);
        gui_.frame(editorBody());
        const auto row = TestUtil::drawn_at("1: Angle");
        ASSERT_TRUE(row.has_value()) << TestUtil::all_drawn();
        gui_.typeIntoField(ImVec2(250, row->y + 6), typed, editorBody());
        EXPECT_FLOAT_EQ(manual().slices[0].angle_deg, expected);
    }
    gui_.activate(item_id({kRoot, kSectors, "Delete Last"}), editorBody());
    EXPECT_TRUE(manual().slices.empty());
    gui_.activate(item_id({kRoot, kSectors, "Delete Last"}), editorBody());  // shown inactive: nothing
    EXPECT_TRUE(manual().slices.empty());

    // The ground plane's controls only while it is on.
    gui_.frame(editorBody());
    EXPECT_FALSE(TestUtil::drawn("Height"));
    manual().ground_plane_active = true;
    gui_.frame(editorBody());
    EXPECT_TRUE(TestUtil::drawn("Ground Plane (Active)"));
    EXPECT_TRUE(TestUtil::drawn("Height"));
    manual().ground_plane_active = false;

    // Regions: the column titles and one row each; "Delete" removes that row.
    manual().regions.resize(2);
    manual().regions[0].distance = 5.0f;
    manual().regions[1].distance = 7.0f;
    gui_.frame(editorBody());
    EXPECT_TRUE(TestUtil::drawn("Circular Placed Regions (Active)"));
    EXPECT_TRUE(TestUtil::drawn("Show Regions"));
    EXPECT_TRUE(TestUtil::drawn("Edge Blend"));
    std::optional<ImVec2> firstDelete;
    for (const TestUtil::DrawnLine& line : TestUtil::drawn_lines()) {
        // The rows' buttons, not "Delete Last" of the sectors.
        const size_t at = line.text.find("Delete");
        if (at == std::string::npos || line.text.compare(at, 11, "Delete Last") == 0) continue;
        if (!firstDelete || line.start.y < firstDelete->y) firstDelete = ImVec2(line.xs[at], line.start.y);
    }
    ASSERT_TRUE(firstDelete.has_value()) << TestUtil::all_drawn();
    gui_.click(ImVec2(firstDelete->x + 10, firstDelete->y + 6), editorBody());
    ASSERT_EQ(manual().regions.size(), 1u);
    EXPECT_FLOAT_EQ(manual().regions[0].distance, 7.0f);

    // Hovering a row highlights its region (the editor clears it first every frame).
    gui_.frame(editorBody());
    const auto blend = TestUtil::drawn_at("0.900");
    ASSERT_TRUE(blend.has_value()) << TestUtil::all_drawn();
    gui_.mouseMove(ImVec2(blend->x, blend->y + 6));
    gui_.frames(2, editorBody());
    EXPECT_TRUE(manual().regions[0].highlight);
    gui_.mouseMove(ImVec2(790, 590));
    gui_.frames(2, editorBody());
    EXPECT_FALSE(manual().regions[0].highlight);
}

TEST_F(ManualAdjustmentTest, SceneInputComesFromTheEditorFlag) {
    parameters_.viewHovered = true;
    frame(Ray{}, kNoInput);
    pressAdd();
    // The flag of the frame's editor counts: off in this frame, the click cancels.
    parameters_.viewHovered = false;
    frameTowards(direction(0, 0), kLeft);
    EXPECT_EQ(adjustment_->addState(), ManualAdjustment::AddState::Idle);
    // Without the editor there is no placement at all, whatever the clicks.
    adjustment_->setAddState(ManualAdjustment::AddState::WaitingForStart);
    frameTowards(direction(0, 0), kLeft, false);
    EXPECT_EQ(adjustment_->addState(), ManualAdjustment::AddState::Idle);
}

TEST_F(ManualAdjustmentTest, AdjustmentDataSurvivesTheSettingsText) {
    Config::ManualAdjustmentSettings& m = manual();
    Config::AdjustmentSliceConfig slice;
    slice.angle_deg = -42.5f;
    slice.size_deg = 33.0f;
    slice.blend = 0.25f;
    slice.distance = 6.75f;
    m.slices = {slice, Config::AdjustmentSliceConfig()};
    Config::AdjustmentRegionConfig region;
    region.center_position = Vec3{0.01f, -0.02f, -0.09f};
    region.radius = 0.015f;
    region.distance = 12.5f;
    region.blend = 0.3f;
    m.regions = {region};
    m.ground_plane_active = true;
    m.ground_plane_angle_deg = 60.0f;
    m.ground_plane_angle_height = 2.25f;
    m.ground_plane_blending = 0.125f;

    std::string text;
    ASSERT_TRUE(settings_.saveToMemory(&text, false));
    EXPECT_NE(text.find("manual_adjustment"), std::string::npos) << text;
    const Option<Config::PanoramaVideoSettings> loaded = Config::PanoramaVideoSettings::New::loadFromMemory(text.c_str());
    ASSERT_TRUE(loaded.hasValue()) << text;
    const Config::ManualAdjustmentSettings& back = loaded.value.typeData.panorama_video_config.manual_adjustment;
    EXPECT_EQ(back, m);

    // The loaded data builds the same map on another cube's adjustment.
    Config::PanoramaVideoSettings copy = loaded.value;
    std::unique_ptr<ManualAdjustment> other = ManualAdjustment::create(nullptr);
    UpdateContext context;
    other->update(&context, mat4_identity(), &copy, kNoInput);
    frame(Ray{}, kNoInput, false);
    ASSERT_EQ(other->grid().size(), adjustment_->grid().size());
    for (size_t i = 0; i < other->grid().size(); ++i) {
        ASSERT_EQ(other->grid()[i].distance, adjustment_->grid()[i].distance) << i;
        ASSERT_EQ(other->grid()[i].weight, adjustment_->grid()[i].weight) << i;
    }
}

}  // namespace
}  // namespace Mirn
