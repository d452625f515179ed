#pragma once
// The tests' own photographs of a ChArUco board held in front of a known camera rig: the board
// image is drawn by OpenCV (CharucoBoard::draw) and ray-cast onto its known pose through each
// camera's lens, inverted here independently of the program's lens code (Newton on the radius
// polynomial), 2 x 2 supersampled. Truth for the calibration tests: the corners' true pixels and
// the rig's true lenses and poses.
//
// Pixel frame: origin at the picture's top-left edge, pixel (i, j) covers [i, i+1) x [j, j+1).

#include <array>
#include <cstdint>
#include <vector>

#include "generated_settings/mirn_settings.h"

namespace Mirn::TestRig {

struct TrueCamera {
    int32_t no = 1;
    std::array<double, 5> k{};
    std::array<double, 2> offset{};
    std::array<double, 3> position{};
    std::array<double, 4> rotation{1, 0, 0, 0};  // camera to rig, w first
};

struct TrueBoard {
    std::array<double, 3> origin{};              // rig frame, metres
    std::array<double, 4> rotation{1, 0, 0, 0};  // board to rig
};

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// A board image of `pixelsPerSquare` per square and the mapping from board points (the
// program's board frame, metres) to its pixels, found by detecting the drawn image once.
class BoardArt {
public:
    BoardArt(const Config::CalibrationBoard& board, int32_t pixelsPerSquare);
    // Grey level at a board point; false outside the board and its white margin of one square.
    bool sample(double bx, double by, uint8_t* grey) const;
    // Board-point rectangle of the board with its margin: {min x, max x, min y, max y}.
    std::array<double, 4> extent() const;

private:
    Config::CalibrationBoard board_;
    int32_t pps_;
    int32_t width_ = 0, height_ = 0;
    bool flipY_ = false;
    std::vector<uint8_t> grey_;
};

// Where the board point lands in the camera (true model); false behind the lens's reach.
bool true_projection(const TrueCamera& camera, const TrueBoard& board, const float point[3], int32_t width,
                     int32_t height, double pixel[2]);

// The photograph of the board by the camera: background grey 90, black beyond 1.9 rad.
Picture render(const TrueCamera& camera, const TrueBoard& board, const BoardArt& art, int32_t width, int32_t height);

// Gaussian blur (sigma in pixels) and Gaussian noise (sigma in grey levels, fixed seed).
void degrade(Picture& picture, double blurSigma, double noiseSigma, uint32_t seed);
// A grey bar over the picture's rectangle.
void occlude(Picture& picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Quaternion helpers (w first).
std::array<double, 4> quat_about(double angle, double x, double y, double z);
std::array<double, 4> quat_mul(const std::array<double, 4>& a, const std::array<double, 4>& b);
std::array<double, 3> quat_apply(const std::array<double, 4>& q, const std::array<double, 3>& v);

}  // namespace Mirn::TestRig
