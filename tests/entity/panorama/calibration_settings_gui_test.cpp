// The board and marker editors of the rig calibration in real Dear ImGui frames (GL under Xvfb
// for the marker preview): the board's two sizes limited together by the dictionary, a new
// dictionary resetting the layout and discarding the capture sets, the marker id kept inside a
// shrinking dictionary, the reset, and the printable files.

#include <fstream>
#include <iterator>

#include "../../gui/imgui_harness.h"
#include "../../modules/video_capture/drawn_text.h"
#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/gui_open_file.h"
#include "panorama_fixture.h"
#include "processing/calibration/calibration.h"
#include "processing/calibration/marker_settings_gui.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

class CalibrationSettingsGuiTest : public TestUtil::PanoramaRenderTest {};

constexpr float kField = 140 + 117;

TEST_F(CalibrationSettingsGuiTest, BoardSizesAreLimitedByTheDictionaryAndANewDictionaryDropsTheCaptures) {
    Config::PanoramaVideoSettings settings;
    std::unique_ptr<Calibration> calibration;
    Calibration::create(calibration, nullptr, settings);
    Config::CalibrationBoard board;
    GuiOpenFile dialog;
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 900));
    const auto body = [&] { draw_calibration_board_settings(nullptr, board, *calibration, dialog); };
    const auto capture_one = [&] {
        auto data = calibration->data().lock();
        auto live = calibration->liveState().lock();
        data->captures.emplace_back();
        data->captureSetCount = 1;
        data->calibrated = true;
        data->reviewStep = 3;
        data->history.resize(4);
        live->boards.emplace_back();
        live->residuals.emplace_back();
    };
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Cols")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Rows"));

    struct Case {
        const char* field;
        const char* typed;
        int32_t rows, cols;  // stored afterwards
    };
    // Dictionary 0 holds 50 markers: Cols x Rows stays within 49.
    const Case cases[] = {{"Cols", "20", 5, 7},   // Rows 8 caps Cols at 6
                          {"Cols", "5", 4, 7},    // back to 5
                          {"Rows", "20", 4, 8},   // Cols 5 caps Rows at 9
                          {"Rows", "1", 4, 2}};   // at least 3 squares
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        gui.typeIntoField(ImVec2(kField, TestUtil::drawn_row_y(c.field)), c.typed, body);
        EXPECT_EQ(board.rows, c.rows);
        EXPECT_EQ(board.cols, c.cols);
    }
    // A size change is a new layout: the capture sets go, the captured-set count stays.
    capture_one();
    gui.typeIntoField(ImVec2(kField, TestUtil::drawn_row_y("Rows")), "6", body);
    EXPECT_EQ(board.cols, 5);
    {
        auto data = calibration->data().lock();
        EXPECT_TRUE(data->captures.empty());
        EXPECT_EQ(data->captureSetCount, 1);
        EXPECT_FALSE(data->calibrated);
        EXPECT_EQ(data->reviewStep, 0);
        EXPECT_EQ(data->history.size(), 1u);
    }
    EXPECT_TRUE(calibration->liveState().lock()->boards.empty());
    EXPECT_TRUE(calibration->liveState().lock()->residuals.empty());

    // A new square length keeps the captures; a new dictionary shows 5 x 8 and drops them.
    capture_one();
    gui.typeIntoField(ImVec2(kField, TestUtil::drawn_row_y("Square Length")), "0.08", body);
    EXPECT_FLOAT_EQ(board.square_length, 0.08f);
    EXPECT_EQ(calibration->data().lock()->captures.size(), 1u);
    EXPECT_FLOAT_EQ(calibration->board().square_length, 0.08f);
    gui.typeIntoField(ImVec2(kField, TestUtil::drawn_row_y("Dictionary")), "2", body);
    EXPECT_EQ(board.dictionary, 2);
    EXPECT_EQ(board.rows, 4);
    EXPECT_EQ(board.cols, 7);
    EXPECT_TRUE(calibration->data().lock()->captures.empty());
    EXPECT_EQ(calibration->board().dictionary, 2);
}

TEST_F(CalibrationSettingsGuiTest, TheMarkerIdFollowsTheDictionaryAndTheResetClearsEverything) {
    Config::MarkerSettings markers;
    markers.selected_marker_id = 9;
    markers.use_april_tag_detection = true;
    markers.look_for_markers_during_capture = true;
    Mesh mesh;
    Texture texture;
    GuiOpenFile dialog;
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 900));
    bool changed = false;
    const auto body = [&] { changed = draw_marker_settings(&engine_, markers, mesh, texture, dialog) || changed; };
    gui.frame(body);
    // The preview was missing: drawn on the first frame.
    EXPECT_TRUE(changed);
    ASSERT_TRUE(texture.valid());
    EXPECT_EQ(texture.width(), 512);
    EXPECT_TRUE(TestUtil::drawn("Marker ID")) << TestUtil::all_drawn();

    changed = false;
    gui.typeIntoField(ImVec2(kField, TestUtil::drawn_row_y("Marker Size")), "0.2", body);
    EXPECT_FLOAT_EQ(markers.marker_side_m, 0.2f);
    EXPECT_FALSE(changed);  // the size alone does not change the picture
    EXPECT_TRUE(mesh.valid());

    gui.typeIntoField(ImVec2(kField, TestUtil::drawn_row_y("Dict Size")), "8", body);
    EXPECT_EQ(markers.dictionary_size, 8);
    EXPECT_EQ(markers.selected_marker_id, 7);
    EXPECT_TRUE(changed);

    changed = false;
    gui.typeIntoField(ImVec2(kField, TestUtil::drawn_row_y("Marker Bits")), "12", body);
    EXPECT_EQ(markers.bits, 8);
    EXPECT_TRUE(changed);

    // The reset: every field, the two switches included, back to the defaults.
    gui.frame(body);
    const std::optional<ImVec2> reset = TestUtil::drawn_at("Reset To Default Values");
    ASSERT_TRUE(reset.has_value()) << TestUtil::all_drawn();
    gui.click(ImVec2(reset->x + 10, reset->y + 5), body);
    EXPECT_EQ(markers, Config::MarkerSettings());
    EXPECT_FALSE(markers.use_april_tag_detection);
    EXPECT_FALSE(markers.look_for_markers_during_capture);
}

TEST(CalibrationImageFiles, PngEndingAndTheMarkerFile) {
    struct Case {
        const char* chosen;
        const char* used;
    };
    for (const Case& c : {Case{"/tmp/board", "/tmp/board.png"}, Case{"/tmp/board.png", "/tmp/board.png"},
                          Case{"/tmp/board.PNG", "/tmp/board.PNG.png"}, Case{"", ""}}) {
        EXPECT_EQ(with_png_ending(c.chosen), c.used) << c.chosen;
    }
    const std::string path = testing::TempDir() + "marker_file_test.png";
    Config::MarkerSettings markers;
    markers.selected_marker_id = 3;
    ASSERT_TRUE(save_marker_png(path, markers));
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // IHDR: width and height big-endian at bytes 16 and 20.
    const auto be = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    EXPECT_EQ(be(16), 2048u);
    EXPECT_EQ(be(20), 2048u);
    markers.dictionary_size = 8;
    markers.selected_marker_id = 8;  // outside the dictionary: nothing written
    EXPECT_FALSE(save_marker_png(testing::TempDir() + "marker_outside.png", markers));
}

}  // namespace
}  // namespace Mirn
