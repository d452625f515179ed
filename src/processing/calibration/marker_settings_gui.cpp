// The board and marker editors of the rig calibration, with their printable images.

#include "processing/calibration/marker_settings_gui.h"

#include <stb_image_write.h>

#include <algorithm>

#include "engine/engine.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/texture/texture.h"
#include "gui/gui_open_file.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "math/r32.h"
#include "processing/calibration/board_images.h"
#include "processing/calibration/calibration.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// Floats of the settings compared for the reset button's state.
constexpr float kSettingTolerance = 1.1920929e-4f;
// Square side of the marker preview texture and of the printed marker file, pixels.
constexpr int32_t kMarkerTextureSide = 512;
constexpr int32_t kMarkerFileSide = 2048;

// Draws the texture in the column beside the controls, and nothing while it is invalid or has no
// width, which also keeps the division below away from zero. A height of 0 means "follow the
// picture's proportions": at a width of 235, a 1000 x 1600 texture is drawn 235 * 1600 / 1000 =
// 376 high. The product is formed first, in float, so the integer sizes lose no fraction.
void draw_preview(const Texture& texture, float height) {
    if (!texture.valid() || texture.width() <= 0) return;
    MirnSameLineColumn(gui_scaled(140));
    const float width = gui_scaled(235);
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture.id())),
                 ImVec2(width, height > 0 ? height : width * texture.height() / texture.width()), ImVec2(0, 0),
                 ImVec2(1, 1), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
}

// "Save as .png": opens the save dialog; true with the chosen path (".png" ensured) once the
// user confirmed.
bool save_png_button(Engine* engine, GuiOpenFile& dialog, const char* title, std::string& path) {
    // The button comes first in the condition so that it is drawn even without an engine; a click
    // then does nothing.
    if (ImGui::Button("Save as .png") && engine != nullptr) {
        dialog = GuiOpenFile::createSave(engine->widgetServices(), "png", title, "");
    }
    // The dialog belongs to the caller and lives across frames. It is drawn on each call while it
    // exists, and `path` is written only in a frame where it reports a choice.
    if (!dialog || dialog.draw() != kFileDialogChosen) return false;
    path = with_png_ending(dialog.getResult().path);
    return !path.empty();
}

Mesh marker_mesh(Engine* engine, float side) {
    // Without an engine or a valid factory the result is an empty mesh, which the callers assign
    // over the one they had.
    if (engine == nullptr || !engine->meshFactory().valid()) return Mesh();
    return engine->meshFactory().instanceGenerated(MeshGeneratorDesc::calibrationBoard(2, 2, side));
}

}  // namespace

int32_t board_marker_capacity(int32_t dictionary) {
    static constexpr int32_t kCapacity[4] = {49, 99, 249, 999};
    // The double modulo keeps the index in 0..3 for negative numbers too: 6 gives 2 (249), and -1
    // gives -1 + 4 = 3 (999).
    return kCapacity[((dictionary % 4) + 4) % 4];
}

std::string with_png_ending(const std::string& path) {
    // An empty path stays empty instead of becoming ".png", so save_png_button can still recognise
    // that there is nothing to save.
    if (path.empty() || ends_with(path.c_str(), ".png")) return path;
    return path + ".png";
}

bool save_marker_png(const std::string& path, const Config::MarkerSettings& markers) {
    // The marker is drawn anew at the file's resolution; the preview texture is not involved.
    const RgbImage image =
        draw_marker_image(markers.selected_marker_id, markers.dictionary_size, markers.bits, kMarkerFileSide);
    if (image.empty()) return false;
    // The last argument is the row stride in bytes: three per pixel without padding, so 2048 * 3 =
    // 6144. The function returns zero on failure.
    if (!stbi_write_png(path.c_str(), image.width, image.height, 3, image.pixels.data(), image.width * 3)) {
        MIRN_LOG_ERROR("Could not write the marker image \"%s\"", path.c_str());
        return false;
    }
    return true;
}

void update_marker_texture(Texture& texture, int32_t markerId, int32_t dictionarySize, int32_t bits) {
    // The slot is emptied before anything can fail, so an old marker is never shown for new
    // settings. An empty slot also makes draw_marker_settings try again on its next call.
    texture = Texture();
    const RgbImage image = draw_marker_image(markerId, dictionarySize, bits, kMarkerTextureSide);
    if (image.empty()) return;
    Texture fresh = Texture::create({kMarkerTextureSide, kMarkerTextureSide}, TextureType::Tex2d, TextureFormat::RGB,
                                    TextureFilter::Mipmap, TextureWrap::ClampToEdge);
    if (!fresh.valid()) return;
    fresh.upload(Slice<const uint8_t>(image.pixels));
    // The smaller levels are computed from the uploaded picture, so this must follow the upload.
    fresh.generateMipmaps();
    texture = fresh;
}

bool draw_marker_settings(Engine* engine, Config::MarkerSettings& markers, Mesh& markerMesh, Texture& markerTexture,
                          GuiOpenFile& markerPngDialog) {
    // An invalid texture counts as a change, which is how the preview gets drawn the first time.
    bool changed = !markerTexture.valid();
    // The size does not set `changed`: the printed pattern is the same at any side length, so only
    // the mesh depends on it.
    if (MirnDragFloat("Marker Size", &markers.marker_side_m, 0.001f, 0.0f, 100.0f, "%.3f m", ImGuiSliderFlags_AlwaysClamp)) {
        markerMesh = marker_mesh(engine, markers.marker_side_m);
    }
    tooltip_if_last_item_hovered("Side length of the black square, in meters");
    changed |= MirnDragInt("Dict Size", &markers.dictionary_size, 0.04f, 8, 1000, "%d", ImGuiSliderFlags_AlwaysClamp);
    changed |= MirnDragInt("Marker Bits", &markers.bits, 0.005f, 3, 8, "%d", ImGuiSliderFlags_AlwaysClamp);
    changed |= MirnDragInt("Marker ID", &markers.selected_marker_id, 0.02f, 0, markers.dictionary_size - 1, "%d", ImGuiSliderFlags_AlwaysClamp);
    // A smaller dictionary pulls the id into it in the same frame.
    const int32_t id = std::clamp(markers.selected_marker_id, 0, std::max(0, markers.dictionary_size - 1));
    // The comparison must come before the assignment. If the size drops from 10 to 8 while id 9 is
    // selected, the id becomes 7 and the preview has to be redrawn.
    changed |= id != markers.selected_marker_id;
    markers.selected_marker_id = id;

    const Config::MarkerSettings defaults;
    // The integers must match exactly, while the side length is compared with a tolerance so that
    // float rounding does not keep the button active.
    if (markers.dictionary_size == defaults.dictionary_size && markers.bits == defaults.bits &&
        markers.selected_marker_id == defaults.selected_marker_id &&
        nearly_equal(markers.marker_side_m, defaults.marker_side_m, kSettingTolerance)) {
        MirnInactiveButton("Reset To Default Values");
    } else if (ImGui::Button("Reset To Default Values##_calibration_marker")) {
        markers = defaults;
        markerMesh = marker_mesh(engine, markers.marker_side_m);
        changed = true;
    }
    // Done once, after the controls and the reset, so several changes in one frame cost a single
    // redraw with the final values.
    if (changed) update_marker_texture(markerTexture, markers.selected_marker_id, markers.dictionary_size, markers.bits);

    std::string path;
    if (save_png_button(engine, markerPngDialog, "Save marker as .png", path)) save_marker_png(path, markers);
    draw_preview(markerTexture, gui_scaled(235));
    return changed;
}

void draw_calibration_board_settings(Engine* engine, Config::CalibrationBoard& board, Calibration& calibration,
                                     GuiOpenFile& boardPngDialog) {
    // The solver holds the capture sets for its whole run; the board cannot change under it.
    const bool solving = calibration.isCalibrating();
    // `solving` is read once and used again at the end, so BeginDisabled and EndDisabled stay
    // paired whatever happens to the calibration in between.
    if (solving) ImGui::BeginDisabled();
    const bool squareChanged =
        MirnDragFloat("Square Length", &board.square_length, 0.001f, 0.001f, 10.0f, "%.3f m", ImGuiSliderFlags_AlwaysClamp);
    tooltip_if_last_item_hovered("Side of a single solid black square of the calibration board, in meters");
    // The controls show squares: "Cols" counts along the board's x (`rows` inner corners),
    // "Rows" along its y (`cols`).
    int32_t shownCols = board.rows + 1;
    int32_t shownRows = board.cols + 1;
    // The limits below use integer division to keep the product within the capacity. With 49 and a
    // board of 5 x 8, "Cols" may go up to 49 / 8 = 6 and "Rows" up to 49 / 5 = 9.
    const int32_t capacity = board_marker_capacity(board.dictionary);
    const int32_t colsBefore = shownCols;
    bool layout = MirnDragInt("Cols", &shownCols, 0.02f, 3, capacity / shownRows, "%d", ImGuiSliderFlags_AlwaysClamp);
    layout |= MirnDragInt("Rows", &shownRows, 0.02f, 3, capacity / colsBefore, "%d", ImGuiSliderFlags_AlwaysClamp);
    MirnDragFloat("Fill Ratio", &board.marker_fill_ratio, 0.0004f, 0.25f, 0.95f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    if (MirnDragInt("Dictionary", &board.dictionary, 0.02f, 0, 15, "%d", ImGuiSliderFlags_AlwaysClamp)) {
        // The old layout may be too large for the new dictionary. 5 x 8 = 40 squares fit even the
        // smallest capacity, 49, so this is valid for each choice.
        shownCols = 5;
        shownRows = 8;
        layout = true;
    }
    tooltip_if_last_item_hovered("The \"Charuco\" pattern system is used");
    const Config::CalibrationBoard defaults;
    if (board.rows == defaults.rows && board.cols == defaults.cols && board.dictionary == defaults.dictionary &&
        nearly_equal(board.square_length, defaults.square_length, kSettingTolerance) &&
        nearly_equal(board.marker_fill_ratio, defaults.marker_fill_ratio, kSettingTolerance)) {
        MirnInactiveButton("Reset To Default Values");
    } else if (ImGui::Button("Reset To Default Values##_calibration_board")) {
        board = defaults;
        // The shown counts must be set along with the board, because the layout step below writes
        // `rows` and `cols` from them and would otherwise bring the old layout back.
        shownCols = 5;
        shownRows = 8;
        layout = true;
    }
    if (layout) {
        // The inverse of the conversion above, with the same swap: 5 shown columns and 8 shown
        // rows are stored as `rows` 4 and `cols` 7.
        board.cols = shownRows - 1;
        board.rows = shownCols - 1;
    }
    // Called after the board holds its final values. The flag separates a new layout, which costs
    // the captures, from a new square length, which does not.
    if (layout || squareChanged) calibration.boardEdited(board, layout);
    // Ends before the save button and the preview, so the board can still be saved while the
    // calibration solves.
    if (solving) ImGui::EndDisabled();

    std::string path;
    if (save_png_button(engine, boardPngDialog, "Save calibration board as .png", path)) {
        save_charuco_board_png(path, board);
    }
    draw_preview(calibration.boardTexture(), 0);
}

}  // namespace Mirn
