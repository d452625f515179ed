#pragma once
// The editors of what the rig calibration looks for: the ChArUco board (the application's
// `calibration_board`) and a single marker (`MarkerSettings`: the application's, or any other
// record a caller owns, such as a video's horizon marker). Each shows a preview of the printable
// image beside its controls and saves that image as a PNG file ("Save as .png").
//
// Render thread only, inside the GUI frame. The trap: a new board layout (squares, dictionary)
// invalidates every capture set and solution of the rig calibration, which the board editor
// discards at once; a new square length or fill ratio keeps them.

#include <cstdint>
#include <string>

#include "generated_settings/mirn_settings.h"

namespace Mirn {

class Calibration;
class Engine;
class GuiOpenFile;
class Mesh;
class Texture;

// The marker section: "Marker Size", "Dict Size", "Marker Bits", "Marker ID" (kept within the
// dictionary), "Reset To Default Values", "Save as .png" and the preview. True when the
// dictionary, the bits or the id changed, on a reset, or when the texture was not valid on
// entry (the texture is then redrawn); a new size alone rebuilds the mesh and gives false.
// `engine` may be null (no mesh, no save dialog).
bool draw_marker_settings(Engine* engine, Config::MarkerSettings& markers, Mesh& markerMesh, Texture& markerTexture,
                          GuiOpenFile& markerPngDialog);

// The marker drawn into a new 512 x 512 RGB texture with mipmaps (replacing the slot); the slot
// is left empty when the marker cannot be drawn.
void update_marker_texture(Texture& texture, int32_t markerId, int32_t dictionarySize, int32_t bits);

// The board section: "Square Length", "Cols" (board `rows` + 1), "Rows" (`cols` + 1), the two
// limited together by the dictionary's marker count, "Fill Ratio", "Dictionary" (a change shows
// 5 x 8 squares), "Reset To Default Values", "Save as .png" and the preview. A layout change
// (Cols, Rows, Dictionary, the reset) makes the calibration discard its captures; a layout or
// square-length change rebuilds its board mesh. Drawn inactive while the calibration solves.
void draw_calibration_board_settings(Engine* engine, Config::CalibrationBoard& board, Calibration& calibration,
                                     GuiOpenFile& boardPngDialog);

// The largest shown Cols x Rows product a predefined dictionary allows: its marker count less one
// (49, 99, 249, 999 by dictionary mod 4).
int32_t board_marker_capacity(int32_t dictionary);
// A chosen save path with ".png" appended unless it already ends with it.
std::string with_png_ending(const std::string& path);
// The marker at 2048 x 2048 pixels as a PNG file; false when it could not be drawn or written.
bool save_marker_png(const std::string& path, const Config::MarkerSettings& markers);

}  // namespace Mirn
