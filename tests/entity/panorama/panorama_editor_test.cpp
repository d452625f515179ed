// The panorama video's property editor in real Dear ImGui frames: every renderer's editor draws,
// inputs are added up to sixteen, a 2D video whose capture cannot be made does not add an input
// every frame, and the colour and matte sections draw open with a table loaded or missing.

#include <imgui_internal.h>

#include "../../gui/imgui_harness.h"
#include "entity/entity_factory.h"
#include "entity/panorama/panorama_video.h"
#include "entity/panorama/video_cube.h"
#include "gui/gui_parameters.h"
#include "panorama_fixture.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;
using TestUtil::solid_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;

// Draws the property editor of a PanoramaVideo built on a settings record, with still pictures in
// place of its captures. The fixture installs its own capture creator for the length of each test;
// the creator counts the requests and can be told to refuse them. Tests then send clicks by ImGui
// id through the harness and read the effect from the settings, the captures or the renderer. A
// click needs its widget drawn, so a frame is run before the first activation.
class PanoramaEditorTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        // A fatal failure or skip in the base SetUp only returns from that function, so it has to
        // be asked for here before going on.
        if (HasFatalFailure() || IsSkipped()) return;
        set_panorama_video_capture_creator([this](Engine* engine, int32_t streamId, Entity*,
                                                  Config::PanoramaVideoSettings*) -> std::unique_ptr<VideoCaptureBase> {
            // Counted before the refusal, so failed requests show up in the count too.
            ++created;
            if (failAll) return nullptr;
            return std::make_unique<StillCapture>(*engine, streamId, solid_texture(1, 2, 3));
        });
    }
    void TearDown() override {
        // The creator holds this fixture's address: left installed, it would be called by a later
        // test after the fixture is gone.
        set_panorama_video_capture_creator(nullptr);
        TestUtil::PanoramaRenderTest::TearDown();
    }
    Config::EntitySettings record(Config::PanoramaVideoType type, std::vector<Config::PanoramaVideoStream> streams) {
        return TestUtil::video_record(type, std::move(streams));
    }

    // Has to be set before the video is constructed, since the constructor already asks for
    // captures.
    bool failAll = false;
    int32_t created = 0;
};

TEST_F(PanoramaEditorTest, EveryRendererEditorDraws) {
    for (auto type : {Config::PanoramaVideoType::panorama_video_config,
                      Config::PanoramaVideoType::equirectangular_video_config,
                      Config::PanoramaVideoType::flat_video_config}) {
        SCOPED_TRACE(static_cast<int>(type));
        ImGuiHarness gui;
        Config::EntitySettings e = record(type, {test_stream(1), test_stream(2)});
        // The single-input types start with one stream, the stitched one keeps both.
        if (type != Config::PanoramaVideoType::panorama_video_config) e.typeData.panorama_video().pv.streams.pop_back();
        PanoramaVideo video(&engine_, &e);
        GuiParameters parameters;
        gui.frames(3, [&] { video.doDrawGuiProperties(&parameters); });
        // Without renderer: the greyed editor.
        Config::EntitySettings none = record(type, {test_stream(1), test_stream(2), test_stream(3)});
        // The stream count that yields no renderer depends on the type: none for the stitched
        // video, three for the other two.
        if (type == Config::PanoramaVideoType::panorama_video_config) none.typeData.panorama_video().pv.streams.clear();
        PanoramaVideo empty(&engine_, &none);
        EXPECT_EQ(empty.getVideoRenderer(), nullptr);
        gui.frames(2, [&] { empty.doDrawGuiProperties(&parameters); });
    }
}

TEST_F(PanoramaEditorTest, InputsAreAddedUpToSixteen) {
    ImGuiHarness gui;
    Config::EntitySettings e = record(Config::PanoramaVideoType::panorama_video_config, {test_stream(1)});
    PanoramaVideo video(&engine_, &e);
    GuiParameters parameters;
    auto body = [&] { video.doDrawGuiProperties(&parameters); };
    gui.frame(body);
    // The header is opened first so that the button inside it is drawn and can be hit. With "###"
    // ImGui hashes only that part of the label, so the id does not depend on the visible text.
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"###_input_header"}), body);
    gui.frame(body);
    const ImGuiID add = ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Add"});
    gui.activate(add, body);
    gui.frame(body);
    // The record and the running captures must grow together: one click takes both from 1 to 2.
    EXPECT_EQ(e.typeData.panorama_video().pv.streams.size(), 2u);
    EXPECT_EQ(video.getVideoCaptures().size(), 2u);
    while (video.getVideoCaptures().size() < 16) video.addInput();
    // With sixteen inputs present, another click on the same id must change nothing.
    gui.activate(add, body);
    gui.frames(2, body);
    EXPECT_EQ(video.getVideoCaptures().size(), 16u);
    // The renderer keeps its own stream ids, so this shows that each addition reached it as well.
    EXPECT_EQ(dynamic_cast<VideoCube*>(video.getVideoRenderer())->streamIds().size(), 16u);
}

TEST_F(PanoramaEditorTest, AFailedSingleInputIsNotAddedEveryFrame) {
    ImGuiHarness gui;
    failAll = true;
    Config::EntitySettings e = record(Config::PanoramaVideoType::flat_video_config, {});
    PanoramaVideo video(&engine_, &e);
    // The constructor makes one attempt even though the record came without a stream.
    EXPECT_EQ(created, 1);
    GuiParameters parameters;
    gui.frames(10, [&] { video.doDrawGuiProperties(&parameters); });
    // The stream entry stays in the record although its capture failed, and the ten frames must
    // not append others.
    EXPECT_EQ(e.typeData.panorama_video().pv.streams.size(), 1u);
    // One further attempt is tolerated; a retry on each of the ten frames would bring the count to
    // 11.
    EXPECT_LE(created, 2);
}

// The colour section with "Use LUT" on, a table loaded or not, and the matte key's own section,
// both open, for the 2D and the stitched editors.
TEST_F(PanoramaEditorTest, ColourAndMatteSectionsDrawOpenWithAndWithoutATable) {
    const std::string dir = TestUtil::make_temp_dir("lut_editor");
    std::string table = "LUT_3D_SIZE 2\n";
    // A table of size 2 has 2 x 2 x 2 = 8 entries, one per line.
    for (int i = 0; i < 8; ++i) table += "0.5 0.5 0.5\n";
    TestUtil::write_text(dir + "grade.cube", table);
    struct Case {
        const char* name;
        Config::PanoramaVideoType type;
        std::string path;
        bool loaded;
    } cases[] = {
        {"2D video, table loaded", Config::PanoramaVideoType::flat_video_config, dir + "grade.cube", true},
        {"2D video, no table", Config::PanoramaVideoType::flat_video_config, dir + "missing.cube", false},
        {"stitched video, table loaded", Config::PanoramaVideoType::panorama_video_config, dir + "grade.cube", true},
        {"stitched video, no table", Config::PanoramaVideoType::panorama_video_config, dir + "missing.cube", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiHarness gui;
        Config::EntitySettings e = record(c.type, {test_stream(1)});
        Config::PanoramaVideoSettings& pv = e.typeData.panorama_video().pv;
        // The settings are filled in before the video is built on them, so its renderer starts
        // with the table and matte already chosen.
        pv.use_lut = true;
        pv.lut = c.path;
        pv.matte_key.matte_type = Config::MatteKeyType::image;
        pv.matte_key.matte_image_path = "matte.png";
        PanoramaVideo video(&engine_, &e);
        ASSERT_NE(video.getVideoRenderer(), nullptr);
        GuiParameters parameters;
        auto body = [&] { video.doDrawGuiProperties(&parameters); };
        gui.frame(body);
        for (const char* header : {"Color", "###_matte_header"}) {
            const ImGuiID id = ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {header});
            gui.activate(id, body);
            // ImGui stores a header's open state in the window's storage under the header's id, 0
            // meaning closed. Without this check a click that missed would let the test pass with
            // the section never drawn.
            EXPECT_NE(ImGuiHarness::window()->StateStorage.GetInt(id, 0), 0) << header << " did not open";
        }
        gui.frames(2, body);
        // Drawing alone must not edit the settings: a path whose table is missing stays as
        // entered, and the switch stays on.
        EXPECT_TRUE(pv.use_lut);
        EXPECT_EQ(pv.lut, c.path);
        EXPECT_EQ(pv.matte_key.matte_type, Config::MatteKeyType::image);
    }
}

// A 2D video that a Flexbox lays out shows its flex item properties ("Reset" puts its flexbox data
// back to the defaults) in place of the screen's editor ("Border"), and its transform stays
// locked; the same video elsewhere shows the screen's editor. Real Flexbox and group entities
// from the factory are the parents.
TEST_F(PanoramaEditorTest, AVideoInAFlexboxShowsItsFlexItemPropertiesInsteadOfTheScreen) {
    struct Case {
        const char* name;
        Config::EntityType parent;
        bool flexItem;
    } cases[] = {
        {"in a Flexbox", Config::EntityType::flexbox, true},
        {"in a Flexbox Group", Config::EntityType::flexbox_group, true},
        {"in a plain entity", Config::EntityType::entity, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::EntitySettings parentRecord;
        // The record is declared ahead of the entity that is given its address, so it is destroyed
        // after it.
        parentRecord.id = "Parent";
        parentRecord.type = c.parent;
        std::unique_ptr<Entity> parent = instantiate_entity(&engine_, &parentRecord, engine_.appKind());
        ASSERT_NE(parent, nullptr);
        Config::EntitySettings videoRecord = record(Config::PanoramaVideoType::flat_video_config, {test_stream(1)});
        // A width other than the default, so that a reset becomes visible as 0.5 turning into 0.
        videoRecord.typeData.panorama_video().pv.typeData.flat_video_config.flexbox_data.width = 0.5f;
        std::unique_ptr<Entity> made = instantiate_entity(&engine_, &videoRecord, engine_.appKind());
        ASSERT_NE(made, nullptr);
        // Entity and record are both handed over here; from now on the settings are reached
        // through the child, not through videoRecord.
        parent->addChildWithSettings(std::move(made), std::move(videoRecord));
        auto* video = dynamic_cast<PanoramaVideo*>(parent->getChildren().back().get());
        ASSERT_NE(video, nullptr);
        // Without a renderer the greyed editor would be drawn and neither click below would prove
        // anything.
        ASSERT_NE(video->getVideoRenderer(), nullptr);
        Config::PanoramaVideoFlatVideoConfig& flat = video->getPanoramaVideoSettings()->typeData.flat_video_config;

        ImGuiHarness gui;
        GuiParameters parameters;
        auto body = [&] { video->doDrawGuiProperties(&parameters); };
        gui.frame(body);
        // Both clicks are sent in every case, and the one whose widget is not drawn has no effect.
        // In a Flexbox the width goes from 0.5 to 0 and the border stays off; in a plain entity
        // the width stays 0.5 and the border turns on.
        gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Reset"}), body);
        // The checkbox's id is nested under "Border", so both labels are needed to reach it.
        gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Border", "##checkbox"}), body);
        gui.frame(body);
        EXPECT_EQ(flat.flexbox_data.width, c.flexItem ? 0.0f : 0.5f) << "Reset of the flex item properties";
        EXPECT_EQ(flat.border.active, !c.flexItem) << "Border of the screen's editor";
        EXPECT_EQ(video->isTransformLocked(), c.flexItem);
    }
}

}  // namespace
}  // namespace Mirn
