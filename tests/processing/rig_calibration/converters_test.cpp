// The double-sphere and field-of-view converters, and the printable board and marker images.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <numbers>

#include "config/log_capture.h"
#include "math/lens_model.h"
#include "processing/calibration/board_images.h"
#include "processing/calibration/coefficient_converter.h"
#include "processing/calibration/double_sphere_converter.h"

namespace Mirn {
namespace {


// A reference camera that is independent of the converter: json() writes the description to
// convert, and project() gives the pixels that the converted lens must reproduce.
struct DoubleSphere {
    double f, cx, cy, xi, alpha;
    int width, height;

    // %.17g keeps every double exact through the text, so the converter works with the same camera
    // as project(). The member "extra" is unknown to the converter and must not disturb it.
    std::string json() const {
        char text[512];
        std::snprintf(text, sizeof(text),
                      "{\"intrinsics\": {\"double_sphere\": {\"f\": %.17g, \"cx\": %.17g, \"cy\": %.17g, \"xi\": %.17g, "
                      "\"alpha\": %.17g, \"width\": %d, \"height\": %d}}, \"extra\": [1, 2]}",
                      f, cx, cy, xi, alpha, width, height);
        return text;
    }
    // The model's own projection (x right, y down, z forward).
    bool project(double x, double y, double z, double* u, double* v) const {
        // With xi = alpha = 0 the denominator is just z and the model is a pinhole: for f = 400,
        // cx = 960 and the point (0.5, 0, 1), u = 400 * 0.5 / 1 + 960 = 1160.
        const double d1 = std::sqrt(x * x + y * y + z * z);
        const double zx = xi * d1 + z;
        const double d2 = std::sqrt(x * x + y * y + zx * zx);
        const double den = alpha * d2 + (1 - alpha) * zx;
        // Such a direction has no image; u and v stay unwritten, and a caller must not read them.
        if (den <= 1e-9) return false;
        *u = f * x / den + cx;
        *v = f * y / den + cy;
        return true;
    }
};

// Directions of the double-sphere camera reprojected through the converted lens.
double worst_reprojection(const DoubleSphere& camera, const Config::CameraRigSettingsView& view, double maxTheta) {
    // The largest distance in pixels over a grid of directions. It stays 0 if no direction falls
    // into the picture, so maxTheta has to suit the camera.
    double worst = 0;
    for (double phi = 0.05; phi < 2 * std::numbers::pi; phi += 0.3) {
        for (double theta = 0.02; theta < maxTheta; theta += 0.04) {
            const double x = std::cos(phi) * std::sin(theta), y = std::sin(phi) * std::sin(theta), z = std::cos(theta);
            double u, v;
            // The order matters: u and v are read only after project() has returned true.
            // Directions outside the picture are skipped, as no pixel there could ever be used.
            if (!camera.project(x, y, z, &u, &v) || u < 0 || v < 0 || u >= camera.width || v >= camera.height) continue;
            // The double-sphere axes are y down and z forward, the lens axes y up and -z forward,
            // so both signs change.
            const double p[3] = {x, -y, -z};
            const double k[5] = {view.k[0], view.k[1], view.k[2], view.k[3], view.k[4]};
            const double offset[2] = {view.offset.x, view.offset.y};
            double uv[2], pixel[2];
            lens_project(k, offset, p, uv);
            image_plane_to_pixel(camera.width, camera.height, uv, pixel);
            worst = std::max(worst, std::hypot(pixel[0] - u, pixel[1] - v));
        }
    }
    return worst;
}

TEST(DoubleSphereConverter, FitsFisheyeAndPinholeCameras) {
    struct Case {
        DoubleSphere camera;
        double field;  // the directions checked, radians off the axis
    };
    // At 1.4 rad the first camera's image lies about 634 pixels from the centre: inside the half
    // width of 640, beyond the half height of 360, where directions are skipped. The pinhole
    // reaches 400 * tan(0.9) = 504 pixels, which is inside the half height of 540 all round.
    const Case cases[] = {
        {{360.0, 640.0, 360.0, -0.2, 0.58, 1280, 720}, 1.4},
        {{400.0, 960.0, 540.0, 0.0, 0.0, 1920, 1080}, 0.9},  // xi = alpha = 0: a pinhole
    };
    for (const Case& c : cases) {
        // Starts negative, so the check for at least 0 below proves that the converter wrote it.
        double rms = -1;
        const Option<Config::CameraRigSettingsView> view = convert_double_sphere_to_mirn(c.camera.json().c_str(), &rms);
        ASSERT_TRUE(view.hasValue());
        // Must stop the test on failure, because worst_reprojection reads k[0] to k[4].
        ASSERT_EQ(view.value.k.size(), 5u);
        EXPECT_GE(rms, 0.0);
        EXPECT_LT(rms, 0.5);
        EXPECT_LT(worst_reprojection(c.camera, view.value, c.field), 0.5) << c.camera.json();
        EXPECT_GT(view.value.max_theta, 0.0f);
        EXPECT_LE(view.value.max_theta, 3.1415927f);
        EXPECT_EQ(view.value.no, 0);
    }
}

TEST(DoubleSphereConverter, RefusesWhatIsNotADescription) {
    struct Case {
        const char* json;
        const char* message;
    };
    // The cases go from the outside in: no text, bad syntax, a missing object, members of a wrong
    // type (a fractional width, a quoted number) or absent, a size of zero. The last one is well
    // formed, and only the conversion itself fails on it.
    const Case cases[] = {
        {nullptr, "Double sphere conversion invalid JSON input - null or empty string"},
        {"", "Double sphere conversion invalid JSON input - null or empty string"},
        {"{not json", "Double sphere conversion failed to parse JSON input"},
        {"{} trailing", "Double sphere conversion failed to parse JSON input"},
        {"{\"x\": 1}", "missing double_sphere intrinsics"},
        {"{\"intrinsics\": {}}", "missing double_sphere intrinsics"},
        {"[1, 2]", "missing double_sphere intrinsics"},
        {"{\"intrinsics\": 5}", "missing double_sphere intrinsics"},
        {"{\"intrinsics\": {\"double_sphere\": {\"f\": 1, \"cx\": 1, \"cy\": 1, \"xi\": 0, \"alpha\": 0.5, "
         "\"width\": 1920.5, \"height\": 1080}}}",
         "double_sphere needs"},
        {"{\"intrinsics\": {\"double_sphere\": {\"f\": \"400\", \"cx\": 1, \"cy\": 1, \"xi\": 0, \"alpha\": 0.5, "
         "\"width\": 1920, \"height\": 1080}}}",
         "double_sphere needs"},
        {"{\"intrinsics\": {\"double_sphere\": {\"f\": 400, \"cx\": 1, \"cy\": 1, \"xi\": 0, \"alpha\": 0.5, "
         "\"width\": 1920}}}",
         "double_sphere needs"},
        {"{\"intrinsics\": {\"double_sphere\": []}}", "double_sphere needs"},
        {"{\"intrinsics\": {\"double_sphere\": {\"f\": 400, \"cx\": 1, \"cy\": 1, \"xi\": 0, \"alpha\": 0.5, "
         "\"width\": 0, \"height\": 1080}}}",
         "Double sphere conversion invalid image dimensions: width=0, height=1080"},
        {"{\"intrinsics\": {\"double_sphere\": {\"f\": 1e9, \"cx\": 960, \"cy\": 540, \"xi\": 0, \"alpha\": 0.5, "
         "\"width\": 1920, \"height\": 1080}}}",
         "Double sphere conversion failure - probably unexpected input data"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a message logged by an earlier one cannot satisfy the
        // check.
        TestUtil::LogCapture log;
        // An arbitrary mark: a refused description must leave the caller's value untouched.
        double rms = 7;
        EXPECT_FALSE(convert_double_sphere_to_mirn(c.json, &rms).hasValue()) << (c.json ? c.json : "null");
        EXPECT_TRUE(log.has(c.message, "error")) << (c.json ? c.json : "null") << "\n" << log.dump();
        EXPECT_EQ(rms, 7);
    }
}

TEST(DoubleSphereConverter, DeepNestingIsRefusedAndTheFirstOfRepeatedMembersCounts) {
    TestUtil::LogCapture log;
    // The brackets are balanced, so this is valid JSON; it is the depth of 100 that gets refused.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    EXPECT_FALSE(convert_double_sphere_to_mirn(deep.c_str(), nullptr).hasValue());
    EXPECT_TRUE(log.has("Double sphere conversion failed to parse JSON input", "error"));
    // The second "width" (0) is ignored; the description converts.
    const char* repeated =
        "{\"intrinsics\": {\"double_sphere\": {\"f\": 400, \"cx\": 960, \"cy\": 540, \"xi\": 0, \"alpha\": 0, "
        "\"width\": 1920, \"height\": 1080, \"width\": 0, \"nested\": {\"f\": \"x\"}}}}";
    // Had the second width counted, the zero would have been refused as an invalid dimension. The
    // "f" inside "nested" is text and must not be taken for the focal length.
    EXPECT_TRUE(convert_double_sphere_to_mirn(repeated, nullptr).hasValue()) << log.dump();
}

TEST(CoefficientConverter, RectilinearLenses) {
    // A 90 degree lens at aspect 1: every ray lands where a pinhole puts it.
    const std::array<float, 5> square = convert_fov_to_coefficients(90.0f, 1.0f);
    // Half of 90 degrees is 45, the edge of the picture, where tan(45 degrees) = 1 is the half
    // width at aspect 1. The fit is not checked beyond that edge.
    for (double degrees = 5; degrees <= 45; degrees += 5) {
        const double theta = degrees * std::numbers::pi / 180;
        const double r = lens_transform(square.data(), theta);
        EXPECT_NEAR(r, std::tan(theta), 2e-3) << degrees;
    }
    // Aspect 2 doubles the coefficients.
    const std::array<float, 5> wide = convert_fov_to_coefficients(90.0f, 2.0f);
    // The field spans the width: at aspect 2 the half width is 2, so the ray at 45 degrees must
    // land at radius 2 instead of 1, and every other radius doubles with it.
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(wide[size_t(i)], 2.0f * square[size_t(i)], 1e-3f) << i;
    // Nothing to fit, or no rectilinear lens at all: the identity lens.
    TestUtil::LogCapture log;
    const std::array<float, 5> identity{1, 0, 0, 0, 0};
    EXPECT_EQ(convert_fov_to_coefficients(0.0f, 1.0f), identity);
    EXPECT_EQ(convert_fov_to_coefficients(-10.0f, 1.0f), identity);
    // Fields of zero or less give the identity lens silently; the four calls that follow give it
    // with an error each. At 180 degrees the tangent of the half angle has no finite value.
    EXPECT_EQ(log.count("No rectilinear lens", "error"), 0);
    EXPECT_EQ(convert_fov_to_coefficients(180.0f, 1.0f), identity);
    EXPECT_EQ(convert_fov_to_coefficients(90.0f, 0.0f), identity);
    EXPECT_EQ(convert_fov_to_coefficients(90.0f, NAN), identity);
    EXPECT_EQ(convert_fov_to_coefficients(INFINITY, 1.0f), identity);
    EXPECT_EQ(log.count("No rectilinear lens", "error"), 4);
    // Below 0.2 degrees a single sample: still a finite fit.
    const std::array<float, 5> tiny = convert_fov_to_coefficients(0.1f, 1.0f);
    for (float k : tiny) EXPECT_TRUE(std::isfinite(k));
}

TEST(BoardImages, BoardIsTurnedWhenItHasFewerRowsThanColumns) {
    Config::CalibrationBoard board;  // rows 4, cols 7
    // Passed by reference and swapped by the call. The 4 x 7 inner corners make 5 x 8 squares, so
    // 256 x 160 holds squares of 32 pixels.
    int32_t width = 160, height = 256;
    const RgbImage image = draw_charuco_board_image(board, width, height);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 160);
    EXPECT_EQ(image.width, 256);
    EXPECT_EQ(image.height, 160);
    EXPECT_EQ(image.pixels.size(), 256u * 160u * 3u);

    Config::CalibrationBoard upright;  // "24x17"
    upright.rows = 23;
    upright.cols = 16;
    upright.dictionary = 3;
    // 23 x 16 inner corners make 24 x 17 squares of 20 pixels. Here the rows outnumber the
    // columns, so the size stays as given.
    int32_t w = 24 * 20, h = 17 * 20;
    const RgbImage tall = draw_charuco_board_image(upright, w, h);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 340);
    EXPECT_EQ(tall.width, 480);

    TestUtil::LogCapture log;
    Config::CalibrationBoard bad = board;
    // A marker 1.5 times as wide as its square cannot be drawn; the result is an empty image and
    // an error line.
    bad.marker_fill_ratio = 1.5f;
    int32_t bw = 100, bh = 100;
    EXPECT_TRUE(draw_charuco_board_image(bad, bw, bh).empty());
    EXPECT_TRUE(log.has("Cannot draw calibration board", "error"));
}

TEST(BoardImages, BoardPng) {
    const std::string path = (std::filesystem::temp_directory_path() / "mirn_rig_board_test.png").string();
    // Removes what an earlier run may have left, so that the size read below comes from the file
    // just saved.
    std::filesystem::remove(path);
    Config::CalibrationBoard board;
    ASSERT_TRUE(save_charuco_board_png(path, board));
    int w = 0, h = 0, n = 0;
    ASSERT_TRUE(stbi_info(path.c_str(), &w, &h, &n));
    // The default board has 8 x 5 squares, here 128 pixels each: 1024 x 640.
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 640);
    EXPECT_EQ(n, 3);
    std::filesystem::remove(path);
    EXPECT_FALSE(save_charuco_board_png("/nonexistent-folder/board.png", board));
}

TEST(BoardImages, MarkerFrames) {
    struct Case {
        int32_t size, white;
    };
    // The black line and the white rings together take an eighth of the size: 512 / 8 = 64 = 1 +
    // 63 and 16 / 8 = 2 = 1 + 1.
    for (const Case& c : {Case{512, 63}, Case{16, 1}}) {
        const RgbImage image = draw_marker_image(3, 10, 5, c.size);
        ASSERT_EQ(image.width, c.size);
        ASSERT_EQ(image.height, c.size);
        // Reads the first of a pixel's three bytes; size_t comes first so that the product is not
        // computed in int.
        const auto grey = [&](int x, int y) { return image.pixels[(size_t(y) * image.width + x) * 3]; };
        // Ring 0 black, rings 1..white white, then the marker's own black border.
        for (int ring = 0; ring <= c.white + 1; ++ring) {
            const uint8_t expected = ring == 0 || ring == c.white + 1 ? 0 : 255;
            // Samples about 32 places per side. For size 16 the division gives 0, and without the
            // max the loop would never advance.
            for (int i = ring; i < c.size - ring; i += std::max(1, c.size / 32)) {
                EXPECT_EQ(grey(i, ring), expected) << c.size << " ring " << ring;
                EXPECT_EQ(grey(ring, i), expected) << c.size << " ring " << ring;
                EXPECT_EQ(grey(i, c.size - 1 - ring), expected) << c.size << " ring " << ring;
            }
        }
    }
    // The same settings draw the same marker.
    EXPECT_EQ(draw_marker_image(7, 10, 5, 64).pixels, draw_marker_image(7, 10, 5, 64).pixels);
    // A neighbouring index must give another picture; otherwise the equality above would also hold
    // for a function that ignores its index.
    EXPECT_NE(draw_marker_image(7, 10, 5, 64).pixels, draw_marker_image(8, 10, 5, 64).pixels);
    TestUtil::LogCapture log;
    // Of 10 markers the last index is 9. The next call has a valid index, but its size of 8 is
    // refused as too small.
    EXPECT_TRUE(draw_marker_image(10, 10, 5, 64).empty());
    EXPECT_TRUE(draw_marker_image(0, 10, 5, 8).empty());
    EXPECT_EQ(log.count("Cannot draw marker", "error"), 2);
}

}  // namespace
}  // namespace Mirn
