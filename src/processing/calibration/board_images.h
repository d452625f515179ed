#pragma once
// Printable calibration images: the ChArUco board of the application's board settings and a
// single marker of the custom marker dictionary (`dictionary_size` markers of `bits` x `bits`,
// random seed 0, so the same settings always give the same markers). Drawn by OpenCV's aruco
// module; render thread (or any thread: no state).

#include <cstdint>
#include <string>
#include <vector>

#include "generated_settings/mirn_settings.h"

namespace Mirn {

struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 3, rows top first

    bool empty() const { return pixels.empty(); }
};

// The board at width x height pixels. A board with fewer rows than columns is drawn turned by
// 90 degrees and the two sizes are swapped on return. A board outside the panel's limits (or
// one OpenCV refuses) gives an empty image, logged.
RgbImage draw_charuco_board_image(const Config::CalibrationBoard& board, int32_t& width, int32_t& height);

// The board at 128 pixels a square as a PNG file; false (logged) when it could not be drawn or
// written.
bool save_charuco_board_png(const std::string& path, const Config::CalibrationBoard& board);

// Marker `id` at size x size pixels: the marker with its one-bit black border, a white frame of
// size / 8 - 1 pixels and a black outline of one pixel. Empty (logged) for a size below 16, an
// id outside the dictionary or a dictionary OpenCV cannot make.
RgbImage draw_marker_image(int32_t id, int32_t dictionarySize, int32_t bits, int32_t size);

}  // namespace Mirn
