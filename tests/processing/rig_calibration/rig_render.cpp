/*
 * Ray-casts pictures of a printed board through known fisheye lenses and computes the exact pixel
 * at which a board point should appear. BoardArt keeps one flat drawing of the board, and render()
 * looks up grey levels in it through extent() and sample(). true_projection() goes from board
 * point to pixel while render() goes from pixel to board point, so both must keep the same signs,
 * offset and aspect handling, or the pictures and the expected corners drift apart. degrade() and
 * occlude() then change a finished Picture in place. Rotations are unit quaternions with w first.
 */
#include "rig_render.h"

#include <opencv2/aruco.hpp>
#include <opencv2/aruco/charuco.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace Mirn::TestRig {

namespace {

// About 109 degrees, so rays may point behind the camera's image plane; code that handles theta
// must cope with values above pi / 2.
constexpr double kReach = 1.9;  // radians off the axis the test lenses see

// k[0] multiplies theta itself, so there is no constant term and the axis maps to radius 0. With k
// = {0.74, 0, -0.020, 0, 0} and theta = 1 the sum is 0.72.
double radius(const TrueCamera& c, double theta) {
    double r = 0, p = theta;
    for (double k : c.k) {
        r += k * p;
        p *= theta;
    }
    return r;
}

// Derivative of radius() by theta and the divisor of each Newton step in invert(). It has to stay
// above zero up to kReach for the inverse to be unique; for k = {0.74, 0, -0.020, 0, 0} it is
// still about 0.52 at 1.9.
double radius_slope(const TrueCamera& c, double theta) {
    double s = 0, p = 1;
    for (int i = 0; i < 5; ++i) {
        s += (i + 1) * c.k[i] * p;
        p *= theta;
    }
    return s;
}

// Newton on r(theta) = rho.
double invert(const TrueCamera& c, double rho) {
    // The linear term alone gives the starting value, so k[0] must not be zero. The five steps run
    // without a convergence test; rho = 0 starts at theta = 0 and stays there.
    double theta = rho / c.k[0];
    for (int i = 0; i < 5; ++i) theta -= (radius(c, theta) - rho) / radius_slope(c, theta);
    return theta;
}

// Equals the inverse rotation for unit quaternions only, which is how true_projection() and
// render() turn "to rig" rotations round.
std::array<double, 4> conj(const std::array<double, 4>& q) { return {q[0], -q[1], -q[2], -q[3]}; }

}  // namespace

// The axis may have any length except zero, as it is normalised here; the angle is in radians.
std::array<double, 4> quat_about(double angle, double x, double y, double z) {
    const double n = std::sqrt(x * x + y * y + z * z);
    const double s = std::sin(angle / 2) / n;
    return {std::cos(angle / 2), x * s, y * s, z * s};
}

// Hamilton product: the result turns by b first and then by a, so the order of arguments matters.
std::array<double, 4> quat_mul(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3], a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1], a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

// Computes q * v * conj(q) with v as a pure quaternion. A q that is not of unit length would also
// scale the vector, by its squared length.
std::array<double, 3> quat_apply(const std::array<double, 4>& q, const std::array<double, 3>& v) {
    const std::array<double, 4> p{0, v[0], v[1], v[2]};
    const std::array<double, 4> r = quat_mul(quat_mul(q, p), conj(q));
    return {r[1], r[2], r[3]};
}

BoardArt::BoardArt(const Config::CalibrationBoard& board, int32_t pixelsPerSquare)
    : board_(board), pps_(pixelsPerSquare) {
    // rows and cols count inner corners, hence one square more in each direction: 5 x 7 corners at
    // 24 pixels per square give a drawing of 144 x 192.
    const auto dictionary = cv::aruco::getPredefinedDictionary(board.dictionary);
    const auto charuco = cv::aruco::CharucoBoard::create(board.rows + 1, board.cols + 1, board.square_length,
                                                         board.square_length * board.marker_fill_ratio, dictionary);
    cv::Mat grey;
    width_ = (board.rows + 1) * pps_;
    height_ = (board.cols + 1) * pps_;
    charuco->draw(cv::Size(width_, height_), grey, 0, 1);
    // Copies the drawing as one block, which relies on its rows lying back to back without
    // padding.
    grey_.assign(grey.data, grey.data + size_t(width_) * height_);

    // Which way OpenCV draws the board's y: find corner 0 in the flat image.
    cv::Mat padded;
    // The drawing has no margin of its own, so a white border of one square is put round it for
    // the marker detection. Coordinates found in the padded image are therefore pps_ too large.
    cv::copyMakeBorder(grey, padded, pps_, pps_, pps_, pps_, cv::BORDER_CONSTANT, cv::Scalar(255));
    std::vector<std::vector<cv::Point2f>> corners;
    std::vector<int> ids;
    cv::aruco::detectMarkers(padded, dictionary, corners, ids);
    std::vector<cv::Point2f> chess;
    std::vector<int> chessIds;
    cv::aruco::interpolateCornersCharuco(corners, ids, padded, charuco, chess, chessIds);
    for (size_t i = 0; i < chessIds.size(); ++i) {
        if (chessIds[i] != 0) continue;
        // Adding 0.5 goes from OpenCV's pixel-centre coordinates to edge-based ones, and
        // subtracting pps_ removes the border. Corner 0 lies one square in from the top or the
        // bottom: in a drawing 192 high, y = 168 sets the flip and y = 24 does not. If corner 0 is
        // not detected, flipY_ stays false.
        const double y = chess[i].y + 0.5 - pps_;
        flipY_ = std::fabs(y - (height_ - pps_)) < std::fabs(y - pps_);
    }
}

// Board coordinates are centred on the board. x follows by, y runs against bx, and both count
// squares from the first inner corner. With 5 x 7 corners, the point (0, 0) gives x = 2, y = 3,
// thus u = 72, v = 96, the middle of a 144 x 192 drawing.
bool BoardArt::sample(double bx, double by, uint8_t* grey) const {
    const double s = board_.square_length;
    const double x = (by + (board_.rows - 1) * 0.5 * s) / s;
    const double y = ((board_.cols - 1) * 0.5 * s - bx) / s;
    const double u = (x + 1) * pps_;
    const double v = flipY_ ? height_ - (y + 1) * pps_ : (y + 1) * pps_;
    if (u < -pps_ || v < -pps_ || u >= width_ + pps_ || v >= height_ + pps_) return false;
    if (u < 0 || v < 0 || u >= width_ || v >= height_) {
        *grey = 255;
        return true;
    }
    // Bilinear, pixel centres at +0.5.
    const double fx = std::clamp(u - 0.5, 0.0, width_ - 1.0), fy = std::clamp(v - 0.5, 0.0, height_ - 1.0);
    const int x0 = std::min(int(fx), width_ - 2), y0 = std::min(int(fy), height_ - 2);
    const double ax = fx - x0, ay = fy - y0;
    const auto at = [&](int xx, int yy) { return double(grey_[size_t(yy) * width_ + xx]); };
    const double value = (at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax) * (1 - ay) +
                         (at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax) * ay;
    *grey = uint8_t(std::lround(value));
    return true;
}

std::array<double, 4> BoardArt::extent() const {
    // Corner index -2 and rows + 1 (cols + 1) are the margin's outer edges.
    const double s = board_.square_length;
    // Inner corners run from 0 to rows - 1, the board ends at index -1 and the margin at -2. With
    // 5 rows and 0.09 m squares the range is -0.36 to 0.36. It must match the limits in sample(),
    // as render() bounds its work by it.
    const double byLow = (-2.0) * s - (board_.rows - 1) * 0.5 * s;
    const double byHigh = (board_.rows + 1.0) * s - (board_.rows - 1) * 0.5 * s;
    const double bxHigh = (board_.cols - 1) * 0.5 * s + 2.0 * s;
    const double bxLow = (board_.cols - 1) * 0.5 * s - (board_.cols + 1.0) * s;
    return {bxLow, bxHigh, byLow, byHigh};
}

bool true_projection(const TrueCamera& camera, const TrueBoard& board, const float point[3], int32_t width,
                     int32_t height, double pixel[2]) {
    // The point goes from board to rig, then relative to the camera, then into the camera's frame,
    // where the lens looks along -z and y points up.
    const std::array<double, 3> turned = quat_apply(board.rotation, {point[0], point[1], point[2]});
    const std::array<double, 3> rel{board.origin[0] + turned[0] - camera.position[0],
                                    board.origin[1] + turned[1] - camera.position[1],
                                    board.origin[2] + turned[2] - camera.position[2]};
    const std::array<double, 3> c = quat_apply(conj(camera.rotation), rel);
    const double rho = std::hypot(c[0], c[1]);
    // atan2 with -c[2] stays correct past 90 degrees, where c[2] turns positive. On a false
    // return, pixel is left unwritten.
    const double theta = std::atan2(rho, -c[2]);
    if (theta > kReach) return false;
    const double r = radius(camera, theta);
    // On the axis rho is 0 and the direction is undefined, so the point lands on the offset
    // itself. With offset (0.012, -0.018) in a 1280 x 720 picture that is pixel (644.32, 366.48).
    const double u = camera.offset[0] + (rho > 0 ? r * c[0] / rho : 0);
    const double v = camera.offset[1] + (rho > 0 ? r * c[1] / rho : 0);
    const double aspect = double(width) / height;
    pixel[0] = (u / aspect + 1) * 0.5 * width;
    pixel[1] = (1 - v) * 0.5 * height;
    return true;
}

Picture render(const TrueCamera& camera, const TrueBoard& board, const BoardArt& art, int32_t width,
               int32_t height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(size_t(width) * height * 3, 90);
    const double aspect = double(width) / height;
    const double reach = radius(camera, kReach);
    for (int y = 0; y < height; ++y) {
        const double v = 1 - 2.0 * (y + 0.5) / height - camera.offset[1];
        for (int x = 0; x < width; ++x) {
            const double u = aspect * (2.0 * (x + 0.5) / width - 1) - camera.offset[0];
            // Measured from the offset, not from the picture's centre. These black pixels also
            // show through later wherever a subsample misses the board.
            if (u * u + v * v > reach * reach) std::fill_n(&picture.rgb[(size_t(y) * width + x) * 3], 3, uint8_t(0));
        }
    }

    // Only the pixels around the board are ray-cast: the outline of the board and its margin
    // projected, with a few pixels to spare.
    // A grid over the board and its margin; the part beyond the lens's reach is black anyway.
    double minX = width, minY = height, maxX = 0, maxY = 0;
    bool seen = false;
    const std::array<double, 4> extent = art.extent();
    constexpr int kGrid = 40;
    for (int i = 0; i <= kGrid; ++i) {
        for (int j = 0; j <= kGrid; ++j) {
            const float point[3] = {float(extent[0] + (extent[1] - extent[0]) * i / kGrid),
                                    float(extent[2] + (extent[3] - extent[2]) * j / kGrid), 0};
            double pixel[2];
            if (!true_projection(camera, board, point, width, height, pixel)) continue;
            seen = true;
            minX = std::min(minX, pixel[0]);
            maxX = std::max(maxX, pixel[0]);
            minY = std::min(minY, pixel[1]);
            maxY = std::max(maxY, pixel[1]);
        }
    }
    if (!seen) return picture;
    // The upper limits are exclusive. A board wholly beside the picture gives x0 >= x1 or y0 >=
    // y1, and the loops below do nothing.
    const int x0 = std::max(0, int(minX) - 30), y0 = std::max(0, int(minY) - 30);
    const int x1 = std::min(width, int(maxX) + 31), y1 = std::min(height, int(maxY) + 31);
    // theta(rho) tabulated by Newton once per picture; linear between entries (fine enough: the
    // table's step is 1e-4 image-plane units).
    constexpr int kTable = 16384;
    // Two spare entries: rho equal to reach gives index kTable, and the interpolation also reads
    // the entry after it.
    std::vector<double> thetaOf(kTable + 2);
    const double step = reach / kTable;
    for (int i = 0; i < kTable + 2; ++i) thetaOf[size_t(i)] = invert(camera, i * step);
    // Row-major camera-to-rig matrix whose columns are the turned axes, worked out once so that
    // the ray loop needs no quaternion products.
    const double rotation[9] = {
        quat_apply(camera.rotation, {1, 0, 0})[0], quat_apply(camera.rotation, {0, 1, 0})[0],
        quat_apply(camera.rotation, {0, 0, 1})[0], quat_apply(camera.rotation, {1, 0, 0})[1],
        quat_apply(camera.rotation, {0, 1, 0})[1], quat_apply(camera.rotation, {0, 0, 1})[1],
        quat_apply(camera.rotation, {1, 0, 0})[2], quat_apply(camera.rotation, {0, 1, 0})[2],
        quat_apply(camera.rotation, {0, 0, 1})[2]};
    const std::array<double, 3> normal = quat_apply(board.rotation, {0, 0, 1});
    const std::array<double, 4> toBoard = conj(board.rotation);
    const std::array<double, 3> bx = quat_apply(toBoard, {1, 0, 0}), by = quat_apply(toBoard, {0, 1, 0}),
                                bz = quat_apply(toBoard, {0, 0, 1});
    // The first two rows of the rig-to-board matrix are enough, because a hit lies in the board's
    // plane and its z is zero.
    const double toBoardM[6] = {bx[0], by[0], bz[0], bx[1], by[1], bz[1]};
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            double sum = 0;
            int hits = 0;
            for (int sy = 0; sy < 2; ++sy) {
                for (int sx = 0; sx < 2; ++sx) {
                    const double px = x + 0.25 + 0.5 * sx, py = y + 0.25 + 0.5 * sy;
                    const double a = aspect * (2.0 * px / width - 1) - camera.offset[0];
                    const double bb = 1 - 2.0 * py / height - camera.offset[1];
                    const double rho = std::hypot(a, bb);
                    if (rho > reach) continue;
                    const double at = rho / step;
                    const int index = int(at);
                    const double theta = thetaOf[size_t(index)] + (at - index) * (thetaOf[size_t(index) + 1] - thetaOf[size_t(index)]);
                    const double sinTheta = std::sin(theta);
                    // Unit ray in the camera frame, the exact reverse of true_projection(); being
                    // of unit length, it makes t below a distance in metres.
                    const std::array<double, 3> local{rho > 0 ? sinTheta * a / rho : 0.0,
                                                      rho > 0 ? sinTheta * bb / rho : 0.0, -std::cos(theta)};
                    const std::array<double, 3> d{
                        rotation[0] * local[0] + rotation[1] * local[1] + rotation[2] * local[2],
                        rotation[3] * local[0] + rotation[4] * local[1] + rotation[5] * local[2],
                        rotation[6] * local[0] + rotation[7] * local[1] + rotation[8] * local[2]};
                    // The sign of denom is not tested, so the board shows from behind too. Poses
                    // have to turn the printed face towards the camera.
                    const double denom = normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2];
                    if (std::fabs(denom) < 1e-12) continue;
                    const double t = (normal[0] * (board.origin[0] - camera.position[0]) +
                                      normal[1] * (board.origin[1] - camera.position[1]) +
                                      normal[2] * (board.origin[2] - camera.position[2])) /
                                     denom;
                    // The plane is met behind the ray's start, which is no view of the board.
                    if (t <= 0) continue;
                    const std::array<double, 3> hit{camera.position[0] + t * d[0] - board.origin[0],
                                                    camera.position[1] + t * d[1] - board.origin[1],
                                                    camera.position[2] + t * d[2] - board.origin[2]};
                    const std::array<double, 3> p{
                        toBoardM[0] * hit[0] + toBoardM[1] * hit[1] + toBoardM[2] * hit[2],
                        toBoardM[3] * hit[0] + toBoardM[4] * hit[1] + toBoardM[5] * hit[2], 0.0};
                    uint8_t grey = 0;
                    if (!art.sample(p[0], p[1], &grey)) continue;
                    sum += grey;
                    ++hits;
                }
            }
            if (hits == 0) continue;
            uint8_t* out = &picture.rgb[(size_t(y) * width + x) * 3];
            // Subsamples that miss keep what was painted before. Three white hits and one miss
            // over the background give (765 + 90) / 4 = 213.75, stored as 214, which smooths the
            // outer edge.
            const double value = (sum + (4 - hits) * double(out[0])) / 4.0;
            std::fill_n(out, 3, uint8_t(std::lround(value)));
        }
    }
    return picture;
}

void degrade(Picture& picture, double blurSigma, double noiseSigma, uint32_t seed) {
    // A view onto picture.rgb, not a copy. Each result below has the same size and type, so OpenCV
    // writes it back into that buffer.
    cv::Mat image(picture.height, picture.width, CV_8UC3, picture.rgb.data());
    if (blurSigma > 0) cv::GaussianBlur(image, image, cv::Size(0, 0), blurSigma);
    if (noiseSigma > 0) {
        // Noise comes after the blur so that it stays sharp. It is added in floating point, where
        // sums may leave 0 to 255; the conversion back clips them.
        cv::Mat noise(image.size(), CV_32FC3);
        cv::RNG rng(seed);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, noiseSigma);
        cv::Mat wide;
        image.convertTo(wide, CV_32FC3);
        wide += noise;
        wide.convertTo(image, CV_8UC3);
    }
}

// The rectangle excludes x1 and y1 and is clipped to the picture; an empty or outside one changes
// nothing.
void occlude(Picture& picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int y = std::max(0, y0); y < std::min(picture.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(picture.width, x1); ++x) {
            std::fill_n(&picture.rgb[(size_t(y) * picture.width + x) * 3], 3, uint8_t(120));
        }
    }
}

}  // namespace Mirn::TestRig
