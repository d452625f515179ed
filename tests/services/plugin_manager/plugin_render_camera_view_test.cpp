// The camera-view slot of the plug-in global table: a perspective picture rendered on the CPU
// from one fisheye camera's frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "services/plugin_impl/plugin_global_functions.h"
#include "services/plugin_impl/plugin_render_camera_view.h"

namespace Mirn {
namespace {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb kTopLeft{200, 0, 0}, kTopRight{0, 200, 0}, kBottomLeft{0, 0, 200}, kBottomRight{200, 200, 0};
constexpr Rgb kBlack{0, 0, 0};

// A 64 x 64 rgb frame in four coloured quadrants.
struct QuadrantFrame {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64 * 64 * 3);
    MirnPluginFrame frame{};
    QuadrantFrame() {
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const Rgb c = y < 32 ? (x < 32 ? kTopLeft : kTopRight) : (x < 32 ? kBottomLeft : kBottomRight);
                std::memcpy(&bytes[(y * 64 + x) * 3], &c, 3);
            }
        }
        frame.width = frame.height = 64;
        frame.pixel_format = 0;
        frame.planes[0] = bytes.data();
        frame.plane_sizes[0] = static_cast<int32_t>(bytes.size());
        frame.strides[0] = 64 * 3;
    }
};

// r(theta) = theta, at the origin looking along -Z, seeing up to `maxTheta`.
MirnPluginCameraCalibration lens(float maxTheta) {
    MirnPluginCameraCalibration camera{};
    camera.k[0] = 1;
    camera.max_theta = maxTheta;
    camera.rotation[0] = camera.rig_rotation[0] = 1;
    return camera;
}

Rgb at(const std::vector<uint8_t>& image, int width, int x, int y) {
    Rgb c;
    std::memcpy(&c, &image[(y * width + x) * 3], 3);
    return c;
}

class RenderCameraView : public ::testing::Test {
protected:
    void SetUp() override { fill_plugin_global_functions(&table, nullptr); }
    std::vector<uint8_t> render(const MirnPluginCameraCalibration& camera, const MirnPluginCrop* crop, float fov,
                                int width = 48, int height = 32) {
        std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3, 0x55);
        table.render_camera_view(&camera, crop, &source.frame, &identity, &target, &up, fov, width, height,
                                 out.data(), static_cast<int32_t>(out.size()));
        return out;
    }
    MirnPluginGlobalFunctions_s table{};
    QuadrantFrame source;
    MirnPluginMat4 identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    MirnPluginVec3 target{0, 0, -10};
    MirnPluginVec3 up{0, 1, 0};
};

TEST_F(RenderCameraView, TheViewShowsTheFrameTheRightWayRoundAndBlackWhereTheLensSeesNothing) {
    // A 60-degree view inside a lens that sees 1.5 rad: the quadrants appear where they are.
    const std::vector<uint8_t> narrow = render(lens(1.5f), nullptr, 1.0f);
    EXPECT_EQ(at(narrow, 48, 8, 6), kTopLeft);
    EXPECT_EQ(at(narrow, 48, 40, 6), kTopRight);
    EXPECT_EQ(at(narrow, 48, 8, 26), kBottomLeft);
    EXPECT_EQ(at(narrow, 48, 40, 26), kBottomRight);
    // A 150-degree view through a lens that sees 0.4 rad: the corners stay black, the centre not.
    const std::vector<uint8_t> wide = render(lens(0.4f), nullptr, 2.6f);
    EXPECT_EQ(at(wide, 48, 0, 0), kBlack);
    EXPECT_EQ(at(wide, 48, 47, 31), kBlack);
    EXPECT_NE(at(wide, 48, 24, 16), kBlack);
}

TEST_F(RenderCameraView, TheCropBlacksOutWhatItCuts) {
    MirnPluginCrop crop{};
    crop.left = 0.5f;  // the left half of the frame is cut
    const std::vector<uint8_t> out = render(lens(1.5f), &crop, 1.0f);
    EXPECT_EQ(at(out, 48, 8, 6), kBlack);
    EXPECT_EQ(at(out, 48, 40, 6), kTopRight);
    crop = MirnPluginCrop{};
    crop.up = 0.5f;  // the top half
    const std::vector<uint8_t> topCut = render(lens(1.5f), &crop, 1.0f);
    EXPECT_EQ(at(topCut, 48, 40, 6), kBlack);
    EXPECT_EQ(at(topCut, 48, 40, 26), kBottomRight);
}

TEST_F(RenderCameraView, AWrongBufferLengthLeavesTheBufferUntouched) {
    std::vector<uint8_t> out(48 * 32 * 3 - 1, 0x55);
    const MirnPluginCameraCalibration camera = lens(1.5f);
    table.render_camera_view(&camera, nullptr, &source.frame, &identity, &target, &up, 1.0f, 48, 32, out.data(),
                             static_cast<int32_t>(out.size()));
    for (uint8_t byte : out) ASSERT_EQ(byte, 0x55);
    // A frame the host cannot convert leaves it untouched too.
    out.assign(48 * 32 * 3, 0x55);
    source.frame.pixel_format = 12;  // v210
    table.render_camera_view(&camera, nullptr, &source.frame, &identity, &target, &up, 1.0f, 48, 32, out.data(),
                             static_cast<int32_t>(out.size()));
    for (uint8_t byte : out) ASSERT_EQ(byte, 0x55);
}

TEST_F(RenderCameraView, EightPixelsAtATimeGiveTheSameImageAsOneAtATime) {
    // A turned, offset, cropped camera with a full lens polynomial over a frame of varied bytes,
    // rendered at a width that leaves a partial group of eight.
    std::vector<uint8_t> noise(64 * 64 * 3);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    FisheyeCamera camera;
    camera.position = Vec3{0.1f, -0.05f, 0.2f};
    camera.rotation = quat_from_angle_axis(0.3f, normalize(Vec3{1, 2, 0.5f}));
    const float k[5] = {0.9f, 0.05f, -0.02f, 0.004f, -0.0003f};
    std::memcpy(camera.k, k, sizeof k);
    camera.offset[0] = 0.03f;
    camera.offset[1] = -0.02f;
    camera.maxTheta = 1.6f;
    camera.cropLeft = 0.05f;
    camera.cropTop = 0.1f;
    camera.circular = 0.1f;
    camera.width = camera.height = 64;
    camera.rigPosition = Vec3{0.5f, 0, -0.2f};
    camera.rigRotation = quat_from_angle_axis(-0.2f, Vec3{0, 1, 0});
    CameraViewJob job;
    job.lens = prepare_fisheye_projector(camera);
    const Mat4 view = mat4_look_at(Vec3{0.4f, 0, 0}, Vec3{1, 0.5f, -10}, Vec3{0, 1, 0});
    Mat4 projection;
    const float f = 1.0f / std::tan(1.2f);
    projection.m[0] = f * 37.0f / 29.0f;
    projection.m[5] = f;
    projection.m[10] = -1.2f;
    projection.m[11] = -1;
    projection.m[14] = -2;
    const Mat4 unproject = mat4_mul(mat4_inverse(view), mat4_inverse(projection));
    std::memcpy(job.unproject, unproject.m, sizeof job.unproject);
    job.width = 37;
    job.height = 29;
    job.source = noise.data();
    job.sourceLen = static_cast<int64_t>(noise.size());
    std::vector<uint8_t> one(37 * 29 * 3, 0);
    std::vector<uint8_t> eight(37 * 29 * 3, 0);
    job.out = one.data();
    render_camera_view_scalar(job);
    job.out = eight.data();
    if (!render_camera_view_avx2(job)) GTEST_SKIP() << "this processor has no AVX2";
    size_t seen = 0;
    for (size_t i = 0; i < one.size(); ++i) seen += one[i] != 0;
    EXPECT_GT(seen, one.size() / 2) << "most of the view shows the frame";
    EXPECT_EQ(one, eight);
}

}  // namespace
}  // namespace Mirn
