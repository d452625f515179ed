// The dome and cylindrical outputs on llvmpipe: a cube map with one colour per face is
// re-projected and every output pixel is read back and compared with the face that its
// direction names; the dome's calibration grid comes from a file written by the test. Then the
// whole path: a scene painted by octant, seen by a turned camera, through the cube faces.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "generated_settings/mirn_settings.h"
#include "graphics/environment/environment_fixture.h"
#include "gui/imgui_harness.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/target/target.h"
#include "math/mat4.h"
#include "processing/dome_calibration.h"
#include "renderer/cylindrical_renderer.h"
#include "renderer/dome_renderer.h"
#include "renderer/scene_cube.h"
#include "scene/scene.h"
#include "utils/file.h"
#include "utils/uuid.h"

namespace Mirn {
namespace {

using TestUtil::Rgba;

// A few millionths short of pi, which is far less than the margin that face_of leaves around the
// face edges.
constexpr float kPi = 3.14159f;

// One colour per GL cube face, in the order +X, -X, +Y, -Y, +Z, -Z.
constexpr std::array<Rgba, 6> kFaceColours = {Rgba{255, 0, 0, 255}, Rgba{0, 255, 0, 255}, Rgba{0, 0, 255, 255},
                                              Rgba{255, 255, 0, 255}, Rgba{255, 0, 255, 255}, Rgba{0, 255, 255, 255}};
// Alpha is 255 because near compares it too: a pixel that should be dark must still be opaque.
constexpr Rgba kBlack{0, 0, 0, 255};

// The face a cube lookup along l samples, or -1 where two axes are too close to call (the
// faces' edges blend under linear filtering).
int face_of(Vec3 l) {
    // The face is that of the component with the largest magnitude. For l = (0.2, -0.9, 0.3) the
    // major axis is 1 and the value negative, so the result is 2 * 1 + 1 = 3, the -Y entry of
    // kFaceColours.
    const float a[3] = {std::fabs(l.x), std::fabs(l.y), std::fabs(l.z)};
    int major = 0;
    for (int i = 1; i < 3; ++i)
        if (a[i] > a[major]) major = i;
    // A second component above 93% of the largest puts l within about two degrees of an edge. A
    // zero vector is not caught here, since 0 > 0 is false, and would come out as face 1, so
    // callers sort it out first.
    for (int i = 0; i < 3; ++i)
        if (i != major && a[i] > 0.93f * a[major]) return -1;
    const float v = major == 0 ? l.x : major == 1 ? l.y : l.z;
    return 2 * major + (v > 0 ? 0 : 1);
}

// What a camera-frame direction d shows: the cube keeps d at (d.x, -d.y, -d.z).
int face_seen(Vec3 d) { return face_of(Vec3{d.x, -d.y, -d.z}); }

// Alpha stays opaque whatever the brightness. Halves round away from zero: 255 * 0.5 = 127.5 gives
// 128.
Rgba scaled(const Rgba& c, float b) {
    return Rgba{int(std::lround(c[0] * b)), int(std::lround(c[1] * b)), int(std::lround(c[2] * b)), 255};
}

// Compares channel by channel, alpha included; a difference equal to the tolerance still passes.
bool near(const Rgba& a, const Rgba& b, int tolerance = 3) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// The helpers shared by the cylinder, dome and panel tests; engine_ comes from the base fixture.
// The cube and the output targets are made afresh by each test, so one test's drawing can't leak
// into another's.
class RendererTest : public TestUtil::EnvironmentRenderTest {
protected:
    // A 16 x 16 cube map whose faces are cleared to kFaceColours.
    Texture colouredCube() {
        Texture cube = Texture::create({16, 16}, TextureType::CubeMap, TextureFormat::RGBA, TextureFilter::Linear,
                                       TextureWrap::ClampToEdge);
        // GL layer i (+X, -X, +Y, -Y, +Z, -Z) as the program numbers cube faces.
        const CubeFace faces[6] = {CubeFace::PositiveX, CubeFace::NegativeX, CubeFace::PositiveY,
                                   CubeFace::NegativeY, CubeFace::PositiveZ, CubeFace::NegativeZ};
        // The index i picks both the face and its colour, and face_of returns the same index, so
        // faces, kFaceColours and face_of must keep one common order.
        for (int i = 0; i < 6; ++i) {
            Target face = Target::fromTexture(cube, faces[i], TextureFormat::DepthStencil);
            face.bind();
            const Rgba& c = kFaceColours[i];
            face.clear({c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f});
            face.unbind();
        }
        return cube;
    }

    // An RGBA target of the size, to draw the outputs into.
    static Target outputTarget(Vec2i size) {
        Texture colour = Texture::create(size, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                         TextureWrap::ClampToEdge);
        return Target::fromTexture(colour, CubeFace::None, TextureFormat::DepthStencil);
    }

    // Pixels of the bound target, rows from the bottom.
    static std::vector<Rgba> read(Vec2i size) {
        // Reads whatever framebuffer is bound, so call it between the target's bind and unbind.
        // Four bytes come back per pixel, and pixel (x, y) ends up at y * size.x + x.
        const std::vector<uint8_t> raw = TestUtil::GlTestContext::readPixels(0, 0, size.x, size.y);
        std::vector<Rgba> out(size_t(size.x) * size.y);
        for (size_t i = 0; i < out.size(); ++i) out[i] = Rgba{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2], raw[4 * i + 3]};
        return out;
    }

    // The process id in the directory name keeps test processes running side by side apart. Within
    // one process equal names mean the same file, so a test that wants a file to be absent needs a
    // name that no other test writes.
    std::string tempFile(const std::string& name) {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          ("mirn_renderer_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return (dir / name).string();
    }
};

// --- cylinder ---------------------------------------------------------------------------------

// The camera-frame direction of pixel (tx, ty) inside a w x h view (ty from the bottom).
Vec3 cylinder_direction(float tx, float ty, float w, float h, float vDeg, float hDeg) {
    // Azimuth grows evenly with the column: with w = 160 and hDeg = 150, tx = 40 gives 0.25 * 150
    // - 75 = -37.5 degrees, left of the centre.
    const float a = ((tx / w) * hDeg - hDeg / 2) * kPi / 180.0f;
    // Rows are evenly spaced in height on the cylinder, not in angle. With h = 70 and vDeg = 90
    // the wall is 35 / tan(45 degrees) = 35 pixels away, so ty = 70 looks up by atan2(35, 35) = 45
    // degrees.
    const float e = std::atan2(ty - h / 2, (h / 2) / std::tan(vDeg / 2 * kPi / 180.0f));
    // The camera frame has x to the right, y up and -z straight ahead.
    return Vec3{std::cos(e) * std::sin(a), std::sin(e), -std::cos(e) * std::cos(a)};
}

TEST_F(RendererTest, CylinderShowsEachPixelsDirectionInsideAnOffsetRectangle) {
    const Texture cube = colouredCube();
    // One renderer serves all the cases although the angles change afterwards, so this also checks
    // that drawOutput follows the current settings.
    std::unique_ptr<CylindricalRenderer> cylinder = CylindricalRenderer::create(engine_);
    const Vec2i size{200, 90};
    struct Case {
        float vDeg, hDeg;
        Vec4i rect;
    } cases[] = {
        {150, 360, {0, 0, 200, 90}},   // all around: both ends meet behind the camera
        {90, 150, {30, 10, 160, 70}},  // the program's defaults, shifted as by the sidebar
        {60, 100, {50, 0, 150, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vDeg << " x " << c.hDeg);
        engine_.settings().window.cylindrical_projection.vertical_angle_deg = c.vDeg;
        engine_.settings().window.cylindrical_projection.horizontal_angle_deg = c.hDeg;
        Target target = outputTarget(size);
        target.bind();
        ASSERT_TRUE(cylinder->drawOutput(cube, c.rect));
        const std::vector<Rgba> pixels = read(size);
        target.unbind();
        int checked = 0, wrong = 0;
        std::set<int> faces;
        // A rectangle is {x, y, width, height}, hence rect.w is the height and rect.z the width.
        for (int y = c.rect.y; y < c.rect.y + c.rect.w; ++y) {
            for (int x = c.rect.x; x < c.rect.x + c.rect.z; ++x) {
                // Passes the pixel's corner rather than its centre; the half pixel between them
                // disappears in the margin that face_of skips.
                const Vec3 d = cylinder_direction(float(x - c.rect.x), float(y - c.rect.y), float(c.rect.z),
                                                  float(c.rect.w), c.vDeg, c.hDeg);
                const int face = face_seen(d);
                if (face < 0) continue;
                ++checked;
                faces.insert(face);
                // The row stride is the width of the whole target, not of the rectangle.
                if (!near(pixels[size_t(y) * size.x + x], kFaceColours[face])) ++wrong;
            }
        }
        // Keeps the test from passing on nothing: if face_of rejected most pixels, wrong == 0
        // would prove little. For the 160 x 70 rectangle more than 5600 must have been compared.
        EXPECT_GT(checked, c.rect.z * c.rect.w / 2);
        EXPECT_EQ(wrong, 0);
        // The centre column looks straight ahead and its middle row at the horizon.
        const Rgba centre = pixels[size_t(c.rect.y + c.rect.w / 2) * size.x + c.rect.x + c.rect.z / 2];
        // Straight ahead is (0, 0, -1), which the cube keeps at +Z: face 4, magenta.
        EXPECT_TRUE(near(centre, kFaceColours[face_seen({0, 0, -1})])) << TestUtil::to_text(centre);
        if (c.hDeg == 360) {
            // The left and right edges both look behind.
            const Rgba left = pixels[size_t(c.rect.y + c.rect.w / 2) * size.x + c.rect.x];
            const Rgba right = pixels[size_t(c.rect.y + c.rect.w / 2) * size.x + c.rect.x + c.rect.z - 1];
            EXPECT_TRUE(near(left, kFaceColours[face_seen({0, 0, 1})])) << TestUtil::to_text(left);
            EXPECT_TRUE(near(right, kFaceColours[face_seen({0, 0, 1})])) << TestUtil::to_text(right);
            // At 150 degrees the view reaches 75 degrees up and down, well past the 45 where the
            // top and bottom faces begin, so a full turn has to meet all six.
            EXPECT_EQ(faces.size(), 6u);
        }
    }
}

TEST_F(RendererTest, CylinderSettingsFromAFileAreClamped) {
    Config::CylindricalProjectionSettings s;
    // A resolution above the limit comes down to the second argument, here 4096.
    s.cubemap_resolution = 1 << 30;
    s.vertical_angle_deg = 180.0f;  // tan(90 degrees): no flat mapping
    // NaN compares false with both ends of a range, so it needs a replacement of its own; the
    // expected one is 150 degrees.
    s.horizontal_angle_deg = std::numeric_limits<float>::quiet_NaN();
    Config::CylindricalProjectionSettings c = clamped_cylindrical_settings(s, 4096);
    EXPECT_EQ(c.cubemap_resolution, 4096);
    EXPECT_FLOAT_EQ(c.vertical_angle_deg, 179.0f);
    EXPECT_FLOAT_EQ(c.horizontal_angle_deg, 150.0f);
    // The same fields from the other side: the lower limits for resolution and vertical angle, and
    // the upper one for the horizontal angle.
    s.cubemap_resolution = -5;
    s.vertical_angle_deg = -1e30f;
    s.horizontal_angle_deg = 1e30f;
    c = clamped_cylindrical_settings(s, 4096);
    EXPECT_EQ(c.cubemap_resolution, 8);
    EXPECT_FLOAT_EQ(c.vertical_angle_deg, 1.0f);
    EXPECT_FLOAT_EQ(c.horizontal_angle_deg, 360.0f);

    // Drawn with such values, the output is made and every pixel is written.
    engine_.settings().window.cylindrical_projection = s;
    const Texture cube = colouredCube();
    // The settings hold the raw s, not the clamped c, so the renderer has to limit the values
    // itself.
    std::unique_ptr<CylindricalRenderer> cylinder = CylindricalRenderer::create(engine_);
    Target target = outputTarget({32, 16});
    target.bind();
    EXPECT_TRUE(cylinder->drawOutput(cube, {0, 0, 32, 16}));
    target.unbind();
}

// --- dome ---------------------------------------------------------------------------------------

constexpr Vec2i kProjector{32, 24};
// Each entry is {x, y, width, height}. The position in the list is the monitor number that blend
// zones and gui_monitor_index refer to.
const std::vector<MonitorRect> kMonitors = {{0, 0, 32, 24}, {32, 0, 32, 24}};  // the span: 64 x 24

// The test's calibration: azimuth across the span, elevation down its rows (row 0 at the top),
// nothing in the rows above `emptyRows`.
Vec3 grid_direction(int x, int y, int emptyRows) {
    // The zero vector marks a pixel without a direction, which the dome output must leave black.
    if (y < emptyRows) return {};
    // The span covers 324 degrees: column 0 is at 0.5 / 64 * 324 - 162, about -159.5 degrees, and
    // column 63 at +159.5. Columns 0 to 31, the left projector, thus all lie left of straight
    // ahead.
    const float az = ((x + 0.5f) / 64.0f) * 2 * kPi * 0.9f - 0.9f * kPi;
    // Row 0 looks up by (0.5 - 0.5 / 24) * 144 = 69 degrees and row 23 down by as much.
    const float el = (0.5f - (y + 0.5f) / 24.0f) * kPi * 0.8f;
    return Vec3{std::sin(az) * std::cos(el), std::sin(el), -std::cos(az) * std::cos(el)};
}

// Row by row from the top, so the direction of (x, y) is element y * 64 + x.
std::vector<Vec3> grid(int emptyRows) {
    std::vector<Vec3> g;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 64; ++x) g.push_back(grid_direction(x, y, emptyRows));
    return g;
}

// The expected fade, with 0 at x = 0 and 1 at x = 1. Values at x and 1 - x add up to 1 (0.125 at
// 0.25, 0.875 at 0.75), so two projectors fading in opposite directions keep the total light
// constant.
float blend_curve(float x) { return x <= 0.5f ? 0.5f * (2 * x) * (2 * x) : 1 - 0.5f * (2 * (1 - x)) * (2 * (1 - x)); }

// Recomputes every pixel on the CPU from the calibration, angle adjustment, blend zones and gamma,
// and compares it with the drawn one. Each case varies one thing against the plain one, except the
// last, which adds gamma to the soft zone.
TEST_F(RendererTest, DomeShowsTheCalibratedDirectionOfEveryProjectorPixel) {
    const std::string path = tempFile("dome_calibration.bin");
    constexpr int kEmptyRows = 3;
    ASSERT_TRUE(save_calibration_data_to_disk(path, grid(kEmptyRows), {64, 24}));
    const Texture cube = colouredCube();

    struct Case {
        const char* name;
        int guiMonitor = -1;
        Vec3 adjust;            // radians
        Vec3 gamma{1, 1, 1};
        std::vector<Config::DomeBlendZone> zones;
    };
    std::vector<Case> cases;
    cases.push_back({"plain", -1, {}, {1, 1, 1}, {}});
    cases.push_back({"interface on the right projector", 1, {}, {1, 1, 1}, {}});
    cases.push_back({"turned 90 degrees about y", -1, {0, kPi / 2, 0}, {1, 1, 1}, {}});
    // A zone is {angle, width, left monitor, right monitor}. Monitor 0 shows only directions left
    // of the seam and monitor 1 only those right of it, so this order cuts nothing; in the swapped
    // case both are on the wrong side and the whole output is black.
    cases.push_back({"hard seam, left projector left", -1, {}, {1, 1, 1}, {{0.0f, 0.0f, 0, 1}}});
    cases.push_back({"hard seam, monitors swapped", -1, {}, {1, 1, 1}, {{0.0f, 0.0f, 1, 0}}});
    // The zone reaches 0.4 radians to either side of straight ahead. Column 31 has theta 0.044, so
    // its distance from the right edge is 0.444 / 0.8 = 0.555 of the width and its brightness
    // 0.604: 154 of 255, or 198 with gamma 2.
    cases.push_back({"soft zone", -1, {}, {1, 1, 1}, {{0.0f, 0.8f, 0, 1}}});
    cases.push_back({"soft zone, gamma 2", -1, {}, {2, 2, 2}, {{0.0f, 0.8f, 0, 1}}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::DomeOutputSettings& s = engine_.settings().window.dome;
        // Back to the defaults first, so that nothing from the previous case carries over. The
        // renderer is then created after the settings are complete.
        s = Config::DomeOutputSettings{};
        s.monitor_res = kProjector;
        s.gui_monitor_index = c.guiMonitor;
        s.calibration_angle_adjustment = c.adjust;
        s.projector_gamma = c.gamma;
        s.blend_zones = c.zones;
        std::unique_ptr<DomeRenderer> dome = DomeRenderer::create(engine_);
        dome->setCalibration(DomeCalibration::createFor(kMonitors, path));
        ASSERT_NE(dome->calibration(), nullptr);
        // Stops here if the file was not accepted; otherwise that would show up only as a black
        // picture.
        ASSERT_EQ(dome->calibration()->state(), DomeCalibration::State::Calibrated);

        Target target = outputTarget({64, 24});
        target.bind();
        ASSERT_TRUE(dome->drawOutputs(cube, {64, 24}));
        const std::vector<Rgba> pixels = read({64, 24});
        target.unbind();

        int checked = 0, wrong = 0;
        std::string first;
        for (int gy = 0; gy < 24; ++gy) {  // GL rows from the bottom
            for (int x = 0; x < 64; ++x) {
                // The read pixels start at the bottom and the calibration at the top: gy = 0 is
                // row 23.
                const int row = 23 - gy;  // calibration row from the top
                const int monitor = x / kProjector.x;
                Vec3 d = grid_direction(x, row, kEmptyRows);
                Rgba expected = kBlack;
                // drawOutputs leaves the interface monitor black. The zero test also keeps empty
                // rows away from face_seen, which would name a face for them.
                if (monitor != c.guiMonitor && !(d.x == 0 && d.y == 0 && d.z == 0)) {
                    // About y by b: (x, z) -> (x cos b + z sin b, -x sin b + z cos b).
                    const float b = c.adjust.y;
                    // Both new components are computed from the old d before it is replaced. A
                    // turn of 90 degrees takes straight ahead (0, 0, -1) to (-1, 0, 0), the left.
                    d = Vec3{d.x * std::cos(b) + d.z * std::sin(b), d.y, -d.x * std::sin(b) + d.z * std::cos(b)};
                    const int face = face_seen(d);
                    if (face < 0) continue;
                    float brightness = 1.0f;
                    // Theta grows towards the left, opposite to azimuth: (-1, 0, 0) gives +90
                    // degrees. That is why a zone's left edge below is the larger angle.
                    const float theta = std::atan2(-d.x, -d.z);
                    for (const Config::DomeBlendZone& z : c.zones) {
                        const float w = std::fabs(z.width), left = z.angle + w / 2, right = z.angle - w / 2;
                        const bool inL = monitor == z.left_monitor, inR = monitor == z.right_monitor;
                        if (!inL && !inR) continue;
                        if (right < theta && theta < left) {
                            // Measured from the edge where this monitor has faded out: the left
                            // monitor is at 0 on the zone's right edge and at full brightness on
                            // its left one.
                            const float dist = inL ? std::fabs(right - theta) : std::fabs(left - theta);
                            // The curve is steepest in the middle, so a tiny difference in angle
                            // would shift the colour noticeably there. The value -1 marks the
                            // pixel as one to skip, which happens after the loop.
                            if (std::fabs(dist / w - 0.5f) < 0.03f) brightness = -1;  // steep: skip
                            else brightness = blend_curve(w <= 1e-7f ? 0 : dist / w);
                            // The first zone that settles the pixel wins; later ones are not
                            // looked at.
                            break;
                        }
                        // Beyond the zone on the other monitor's side, this one must be dark. On
                        // its own side no branch applies and the next zone is tried.
                        if ((theta > left && inR) || (theta < right && inL)) {
                            brightness = 0;
                            break;
                        }
                    }
                    if (brightness < 0) continue;
                    // The projector raises its input to the power gamma, so the output carries the
                    // inverse power. Only gamma.x is read, which holds because the cases use equal
                    // channels.
                    expected = scaled(kFaceColours[face], std::pow(brightness, 1.0f / c.gamma.x));
                }
                ++checked;
                const Rgba& got = pixels[size_t(gy) * 64 + x];
                if (!near(got, expected, 4)) {
                    if (wrong++ == 0) first = std::to_string(x) + "," + std::to_string(row) + ": " +
                                              TestUtil::to_text(got) + " want " + TestUtil::to_text(expected);
                }
            }
        }
        EXPECT_GT(checked, 64 * 24 / 2);
        EXPECT_EQ(wrong, 0) << first;
    }
}

TEST_F(RendererTest, DomeCalibrationFileIsTakenOnlyForItsSpan) {
    const std::string path = tempFile("calibration_checks.bin");
    const std::vector<Vec3> g = grid(0);
    ASSERT_TRUE(save_calibration_data_to_disk(path, g, {64, 24}));
    std::vector<unsigned char> good = read_entire_file(path);
    // A 12-byte header, then three 4-byte floats for each of the 1536 pixels: 18444 bytes.
    ASSERT_EQ(good.size(), 12u + 12u * 64 * 24);
    EXPECT_EQ(good[0], 0xEF);
    EXPECT_EQ(good[1], 0xBE);
    EXPECT_EQ(good[2], 0x34);
    EXPECT_EQ(good[3], 0x12);

    std::vector<Vec3> data;
    EXPECT_TRUE(load_calibration_data_from_disk(path, data, {64, 24}));
    // Exact equality, since the floats must come back bit for bit.
    EXPECT_EQ(data, g);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        Vec2i span{64, 24};
    };
    std::vector<unsigned char> bigEndian = good;
    // The two swaps reverse the four magic bytes and leave the rest of the file valid, so only the
    // byte order can cause the refusal.
    std::swap(bigEndian[0], bigEndian[3]);
    std::swap(bigEndian[1], bigEndian[2]);
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    std::vector<unsigned char> shorter = good;
    shorter.pop_back();
    std::vector<unsigned char> header(good.begin(), good.begin() + 12);
    const Case cases[] = {
        {"big-endian magic", bigEndian}, {"one byte more", longer}, {"one byte less", shorter},
        {"header only", header},         {"another span", good, {96, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the same path each time, so the round trip above has to come before this
        // loop.
        ASSERT_TRUE(write_entire_file(path, c.bytes));
        // A refused file must leave the caller's vector as it was, both size and contents.
        std::vector<Vec3> kept(3, Vec3{1, 2, 3});
        EXPECT_FALSE(load_calibration_data_from_disk(path, kept, c.span));
        EXPECT_EQ(kept, std::vector<Vec3>(3, Vec3{1, 2, 3}));
    }
    std::vector<Vec3> none;
    EXPECT_FALSE(load_calibration_data_from_disk(path + ".missing", none, {64, 24}));

    // Without a file every pixel has no direction.
    std::unique_ptr<DomeCalibration> empty = DomeCalibration::createFor(kMonitors, path + ".missing");
    // A missing file still yields an object with a texture for the full span, just in the
    // uncalibrated state.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->state(), DomeCalibration::State::NotCalibrated);
    EXPECT_EQ(empty->calibrationTexture().size(), (Vec2i{64, 24}));
    // The bounding box of the monitors: x runs from -1920 to 1280, giving 3200, and y from 0 to
    // max(1080, 100 + 720) = 1080. The offset moves the smallest corner to (0, 0).
    EXPECT_EQ(dome_span({{-1920, 0, 1920, 1080}, {0, 100, 1280, 720}}).size, (Vec2i{3200, 1080}));
    EXPECT_EQ(dome_span({{-1920, 0, 1920, 1080}, {0, 100, 1280, 720}}).offset, (Vec2i{1920, 0}));
}

TEST_F(RendererTest, DomeSettingsFromAFileAreClampedAndStillDraw) {
    Config::DomeOutputSettings s;
    s.cubemap_resolution = 1 << 30;
    s.monitor_res = {-4, 1 << 30};
    s.gui_monitor_index = -99;
    s.projector_gamma = {0.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f};
    s.calibration_angle_adjustment = {std::numeric_limits<float>::infinity(), 0, 0};
    s.use_left_right_cutoff = true;
    s.left_right_monitor_indices = {-7, 1000};
    s.blend_zones.assign(500, Config::DomeBlendZone{});
    s.blend_zones[0].angle = std::numeric_limits<float>::quiet_NaN();
    const Config::DomeOutputSettings c = clamped_dome_settings(s, 2048);
    EXPECT_EQ(c.cubemap_resolution, 2048);
    EXPECT_EQ(c.monitor_res, (Vec2i{1, 16384}));
    EXPECT_EQ(c.gui_monitor_index, -1);
    // One channel for each outcome: too small goes to 0.2, NaN to 1.8 and too large to 10.
    EXPECT_EQ(c.projector_gamma, (Vec3{0.2f, 1.8f, 10.0f}));
    EXPECT_EQ(c.calibration_angle_adjustment, Vec3{});
    EXPECT_EQ(c.left_right_monitor_indices, (Vec2i{0, 100}));
    EXPECT_EQ(c.blend_zones.size(), size_t(kMaxDomeBlendZones));
    // A NaN left in place would fail this comparison, as it is not equal even to itself.
    EXPECT_EQ(c.blend_zones[0].angle, 0.0f);

    // The projector program builds and draws with them.
    s.cubemap_resolution = 16;
    engine_.settings().window.dome = s;
    std::unique_ptr<DomeRenderer> dome = DomeRenderer::create(engine_);
    // No test writes this name, so the dome draws here without a calibration.
    dome->setCalibration(DomeCalibration::createFor(kMonitors, tempFile("none.bin")));
    const Texture cube = colouredCube();
    Target target = outputTarget({64, 24});
    target.bind();
    EXPECT_TRUE(dome->drawOutputs(cube, {64, 24}));
    target.unbind();
}

TEST_F(RendererTest, EnabledDomeSettingTurnsTheRenderingModeToDome) {
    engine_.settings().window.dome.enabled = true;
    // Creating the renderer is what converts the setting: the flag is cleared and the mode set
    // before anything is drawn.
    std::unique_ptr<DomeRenderer> dome = DomeRenderer::create(engine_);
    EXPECT_FALSE(engine_.settings().window.dome.enabled);
    EXPECT_EQ(engine_.settings().window.rendering_mode, Config::RenderingMode::dome);
}

// --- the scene through the cube faces -----------------------------------------------------------

// The octant colour of a world direction seen from inside a box around the origin.
Rgba octant(Vec3 d) { return Rgba{d.x >= 0 ? 255 : 0, d.y >= 0 ? 255 : 0, d.z >= 0 ? 255 : 0, 255}; }

// The scene of the whole-path tests: a box of half-size 5 painted by octant around a camera at
// (1, 0.5, 0) turned 90 degrees to the left (forward is world -x, right is world -z).
class SceneOutputTest : public RendererTest {
protected:
    void SetUp() override {
        // The base goes first, because the scene is created with its engine_. TearDown runs the
        // other way round and releases the scene before the base shuts down.
        RendererTest::SetUp();
        scene_ = Scene::create(engine_, SceneId(0), Uuid::generate(), nullptr);
        ASSERT_NE(scene_, nullptr);
        scene_->getRootEntity()->addChild(paint(TestUtil::box_triangles(5.0f), {}, true));
        Mat4 t = mat4_identity();
        // The matrix is stored by columns: 0 to 2 are the camera's right, 8 to 10 its back and 12
        // to 14 its position. The up column stays that of the identity.
        t[0] = 0, t[2] = -1;  // right: world -z
        t[8] = 1, t[10] = 0;  // back: world +x
        t[12] = 1, t[13] = 0.5f;
        camera_.setTransform(t);
    }
    void TearDown() override {
        scene_.reset();
        RendererTest::TearDown();
    }

    // Every third pixel of `pixels` (size wide) in `region` against the octant where the ray of
    // the camera-frame direction `direction(x, y)` meets the box; pixels whose hit lies near an
    // octant plane are skipped. Returns how many were checked.
    int expectOctants(const std::vector<Rgba>& pixels, Vec2i size, Vec4i region,
                      const std::function<Vec3(int, int)>& direction) {
        // Repeats the camera position from SetUp; the two must change together.
        const Vec3 eye{1, 0.5f, 0};
        int checked = 0, wrong = 0;
        std::string first;
        for (int y = region.y; y < region.y + region.w; y += 3) {
            for (int x = region.x; x < region.x + region.z; x += 3) {
                const Vec3 d = direction(x, y);
                // The sum d.x * right + d.y * up + d.z * back with the axes from SetUp: straight
                // ahead (0, 0, -1) becomes (-1, 0, 0).
                const Vec3 w{d.z, d.y, -d.x};  // camera frame to world
                float s = 1e9f;
                for (int i = 0; i < 3; ++i) {
                    const float o = (&eye.x)[i], v = (&w.x)[i];
                    // For each axis, the distance to the wall the ray is heading for; the smallest
                    // is where it leaves the box. Straight ahead from x = 1 that is (-5 - 1) / -1
                    // = 6. Axes the ray hardly moves along are left out to avoid dividing by zero.
                    if (std::fabs(v) > 1e-6f) s = std::min(s, ((v > 0 ? 5.0f : -5.0f) - o) / v);
                }
                const Vec3 p{eye.x + w.x * s, eye.y + w.y * s, eye.z + w.z * s};
                if (std::fabs(p.x) < 0.4f || std::fabs(p.y) < 0.4f || std::fabs(p.z) < 0.4f) continue;
                ++checked;
                const Rgba& got = pixels[size_t(y) * size.x + x];
                // The count goes up only on a mismatch, and only the first one is described.
                if (!near(got, octant(p), 8) && wrong++ == 0) {
                    first = std::to_string(x) + "," + std::to_string(y) + ": " + TestUtil::to_text(got) + " want " +
                            TestUtil::to_text(octant(p));
                }
            }
        }
        EXPECT_EQ(wrong, 0) << first;
        return checked;
    }

    std::unique_ptr<Scene> scene_;
    Camera camera_{&engine_};
    ImDrawContext noImDraw_;
};

TEST_F(SceneOutputTest, CylinderShowsTheSceneAroundTheTurnedCamera) {
    // The defaults supply the 90 and 150 degrees that the expected directions below are computed
    // with.
    engine_.settings().window.cylindrical_projection = Config::CylindricalProjectionSettings{};
    engine_.settings().window.cylindrical_projection.cubemap_resolution = 64;
    std::unique_ptr<CylindricalRenderer> cylinder = CylindricalRenderer::create(engine_);
    const Vec2i size{120, 60};
    Target target = outputTarget(size);
    target.bind();
    cylinder->draw(camera_, noImDraw_, *scene_, {0, 0, size.x, size.y});
    // Reads the bound target, so draw must have bound the output again after rendering the cube
    // faces.
    const std::vector<Rgba> pixels = read(size);
    target.unbind();
    const int checked = expectOctants(pixels, size, {0, 0, size.x, size.y}, [&](int x, int y) {
        return cylinder_direction(float(x), float(y), float(size.x), float(size.y), 90, 150);
    });
    // Every third pixel both ways makes 40 * 20 = 800 samples; a quarter of them must lie clear of
    // the octant planes.
    EXPECT_GT(checked, 200);
}

TEST_F(SceneOutputTest, DomeShowsTheSceneOnItsProjectorAndTheCameraViewOnTheInterfaceMonitor) {
    const std::string path = tempFile("scene.bin");
    ASSERT_TRUE(save_calibration_data_to_disk(path, grid(0), {64, 24}));
    Config::DomeOutputSettings& s = engine_.settings().window.dome;
    s = Config::DomeOutputSettings{};
    s.cubemap_resolution = 64;
    s.monitor_res = kProjector;
    s.projector_gamma = {1, 1, 1};
    s.gui_monitor_index = 1;
    // With this on, the interface monitor shows the camera's view instead of staying black.
    s.draw_to_gui_monitor = true;
    // The camera's own view: 90 degrees across the 32 x 24 monitor, reversed depth.
    Mat4 projection;
    projection[0] = 1.0f;
    // The aspect ratio makes the view less tall than wide: the top edge is at a slope of 24 / 32 =
    // 0.75, against 1 at the sides.
    projection[5] = 32.0f / 24.0f;
    projection[11] = -1.0f;
    projection[14] = 0.1f;
    camera_.setProjection(projection);
    std::unique_ptr<DomeRenderer> dome = DomeRenderer::create(engine_);
    dome->setCalibration(DomeCalibration::createFor(kMonitors, path));
    const Vec2i size{64, 24};
    Target target = outputTarget(size);
    target.bind();
    dome->draw(camera_, noImDraw_, *scene_);
    const std::vector<Rgba> pixels = read(size);
    target.unbind();
    // The projector: each pixel's calibrated direction through the cube faces.
    const int onProjector = expectOctants(pixels, size, {0, 0, 32, 24}, [](int x, int y) {
        return grid_direction(x, 23 - y, 0);
    });
    // The interface monitor: the camera's perspective view.
    const int onInterface = expectOctants(pixels, size, {32, 0, 32, 24}, [](int x, int y) {
        const float nx = ((x - 32) + 0.5f) / 32.0f * 2 - 1, ny = (y + 0.5f) / 24.0f * 2 - 1;
        // Undoes the projection: its first scale is 1, so nx stays, and ny is divided by the same
        // 4 / 3.
        return Vec3{nx, ny / (32.0f / 24.0f), -1};
    });
    // Each monitor gives 11 * 8 = 88 samples, of which nearly half must have been comparable.
    EXPECT_GT(onProjector, 40);
    EXPECT_GT(onInterface, 40);
}

// --- panels ---------------------------------------------------------------------------------

TEST_F(RendererTest, DomePanelAddsAndDeletesBlendZonesAndTheProgramFollows) {
    TestUtil::ImGuiHarness gui;
    gui.setWindowSize({800, 1200});
    Config::DomeOutputSettings& s = engine_.settings().window.dome;
    s.monitor_res = kProjector;
    s.gui_monitor_index = -1;
    s.projector_gamma = {1, 1, 1};
    const std::string path = tempFile("panel.bin");
    ASSERT_TRUE(save_calibration_data_to_disk(path, grid(0), {64, 24}));
    std::unique_ptr<DomeRenderer> dome = DomeRenderer::create(engine_);
    dome->setCalibration(DomeCalibration::createFor(kMonitors, path));
    auto body = [&] { dome->drawGui(); };
    gui.frame(body);
    using H = TestUtil::ImGuiHarness;
    // Opened from the outside in, since the contents of a tree node are submitted only while it is
    // open.
    for (std::initializer_list<const char*> node : {std::initializer_list<const char*>{"Dome Renderer"},
                                                    {"Dome Renderer", "Edge Blending"},
                                                    {"Dome Renderer", "Edge Blending", "Edge Blend Zones"}}) {
        gui.activate(H::idInWindow(H::kWindowName, node), body);
    }
    gui.activate(H::idInWindow(H::kWindowName, {"Dome Renderer", "Edge Blending", "Edge Blend Zones", "Add"}), body);
    ASSERT_EQ(s.blend_zones.size(), 1u);
    EXPECT_FLOAT_EQ(s.blend_zones[0].width, 0.2f);

    // With the zone {0, 0.2, monitor 0, monitor 0} the left projector fades towards the seam and
    // is dark beyond it: fewer lit pixels than without.
    const Texture cube = colouredCube();
    auto lit = [&] {
        // The renderer already exists when the panel changes the zones, so it has to take them
        // over before each draw.
        dome->applyChangedSettings();
        Target target = outputTarget({64, 24});
        target.bind();
        EXPECT_TRUE(dome->drawOutputs(cube, {64, 24}));
        const std::vector<Rgba> pixels = read({64, 24});
        target.unbind();
        int n = 0;
        // Alpha is left out of the sum because dark pixels are opaque as well.
        for (const Rgba& p : pixels) n += p[0] + p[1] + p[2] > 0 ? 1 : 0;
        return n;
    };
    // Must be counted before the zone is deleted below. With monitor 0 on both sides of the zone,
    // only its column 31 lies inside and stays lit, so about 24 + 32 * 24 = 792 pixels are
    // expected against 1536.
    const int withZone = lit();
    const ImGuiID zones = H::idInWindow(H::kWindowName, {"Dome Renderer", "Edge Blending", "Edge Blend Zones"});
    int first = 0;
    // Rebuilds the id that ImGui gives an integer pushed on its id stack: the bytes of the row
    // index hashed with the parent's id as seed. The button's label is then hashed on top of it.
    const ImGuiID row = ImHashData(&first, sizeof first, zones);
    gui.activate(ImHashStr("Delete", 0, row), body);
    EXPECT_TRUE(s.blend_zones.empty());
    const int without = lit();
    // grid(0) gives each pixel a direction and no face colour is black, so nothing may stay dark.
    EXPECT_EQ(without, 64 * 24);
    EXPECT_LT(withZone, without);
}

}  // namespace
}  // namespace Mirn
