// The rig calibration overlay on llvmpipe (Xvfb): a capture set's board drawn in its colour where
// its known pose projects; the marker check's rays, in the corner colours, meeting at the
// intersected corners of a marker the test ray-casts into two cameras of a rig that is turned and
// moved in the world; and nothing at all, no lock taken, with every switch off.

#include <atomic>
#include <chrono>
#include <thread>

#include "config/panorama_video_settings_helpers.h"
#include "entity/update_context.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/image_filter.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/rotation.h"
#include "math/vec_ops.h"
#include "marker_photograph.h"
#include "panorama_fixture.h"
#include "processing/calibration/calibration.h"

namespace Mirn {
namespace {

using TestUtil::MarkerPose;

class CalibrationOverlayTest : public TestUtil::PanoramaRenderTest {
protected:
    std::vector<uint8_t> readColour() {
        glFinish();
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // Pixels of colour (r, g, b) within 3.
    static std::vector<std::pair<int, int>> pixelsOf(const std::vector<uint8_t>& pixels, int r, int g, int b) {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const uint8_t* p = &pixels[(size_t(y) * kSize + x) * 4];
                if (std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3) out.push_back({x, y});
            }
        }
        return out;
    }
};

// Where a world point lands in a size x size target, GL pixel coordinates (y from the bottom).
Vec2 project(const Mat4& vp, Vec3 p, int32_t size) {
    const float x = vp[0] * p.x + vp[4] * p.y + vp[8] * p.z + vp[12];
    const float y = vp[1] * p.x + vp[5] * p.y + vp[9] * p.z + vp[13];
    const float w = vp[3] * p.x + vp[7] * p.y + vp[11] * p.z + vp[15];
    return Vec2{(x / w * 0.5f + 0.5f) * float(size), (y / w * 0.5f + 0.5f) * float(size)};
}

TEST_F(CalibrationOverlayTest, ABoardIsDrawnInItsColourWhereItsPoseProjects) {
    // A 4 x 4 board of 10 cm squares 1.5 m ahead, turned about y: its mesh (corner crosses, a
    // frame at +-0.25 m and an arrow on its +y side up to 0.28 m) lies in the box below.
    engine_.settings().calibration_board.cols = 4;
    engine_.settings().calibration_board.rows = 4;
    engine_.settings().calibration_board.square_length = 0.1f;
    Config::PanoramaVideoSettings settings;
    settings.typeData.panorama_video_config.camera_rig.global_rotation = Rotation::fromEulerDegrees(Vec3{0, 20, 0});
    std::unique_ptr<Calibration> calibration;
    Calibration::create(calibration, &engine_, settings);
    CalibrationBoardPose pose;
    const Vec3 centre{0.1f, -0.05f, -1.5f};
    cartesian_to_spherical(centre, pose.position);
    const Quat turn = quat_from_angle_axis(0.5f, Vec3{0, 1, 0});
    pose.rotation[0] = turn.w;
    pose.rotation[1] = turn.x;
    pose.rotation[2] = turn.y;
    pose.rotation[3] = turn.z;
    calibration->liveState().lock()->boards.push_back(pose);

    const Mat4 world = mat4_translation(Vec3{0.05f, 0, 0});
    const Quat global = rotation_quat(settings.typeData.panorama_video_config.camera_rig.global_rotation);
    const Vec3 placed = quat_rotate(global, centre) + Vec3{0.05f, 0, 0};
    const Mat4 vp = TestUtil::view_projection_towards(placed, 0.6f);

    calibration->drawOverlay(world, vp, settings);  // switched off: nothing
    std::vector<uint8_t> pixels = readColour();
    EXPECT_TRUE(pixelsOf(pixels, 51, 77, 179).empty());

    calibration->toggles().showBoards = true;
    calibration->drawOverlay(world, vp, settings);
    pixels = readColour();
    const std::vector<std::pair<int, int>> board = pixelsOf(pixels, 51, 77, 179);  // (0.2, 0.3, 0.7)
    ASSERT_FALSE(board.empty());
    // Every board pixel lies within the projection of the board's square, turned as its pose says.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (float sx : {-0.25f, 0.25f}) {
        for (float sy : {-0.25f, 0.28f}) {
            for (float sz : {0.0f, 0.015f}) {
                const Vec3 corner =
                    quat_rotate(global, centre + quat_rotate(turn, Vec3{sx, sy, sz})) + Vec3{0.05f, 0, 0};
                const Vec2 at = project(vp, corner, kSize);
                minX = std::min(minX, at.x);
                maxX = std::max(maxX, at.x);
                minY = std::min(minY, at.y);
                maxY = std::max(maxY, at.y);
            }
        }
    }
    for (const auto& [x, y] : board) {
        EXPECT_GE(x + 1.5f, minX);
        EXPECT_LE(x - 1.5f, maxX);
        EXPECT_GE(y + 1.5f, minY);
        EXPECT_LE(y - 1.5f, maxY);
    }
    // And it covers that box: lines reach near each of its sides.
    int left = 0, right = 0;
    for (const auto& [x, y] : board) {
        left += x <= minX + 2 ? 1 : 0;
        right += x >= maxX - 2 ? 1 : 0;
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);

    // A single-marker set is drawn as the marker mesh in green.
    calibration->liveState().lock()->boards[0].markerSet = true;
    clear();
    calibration->drawOverlay(world, vp, settings);
    pixels = readColour();
    EXPECT_TRUE(pixelsOf(pixels, 51, 77, 179).empty());
    EXPECT_FALSE(pixelsOf(pixels, 51, 179, 77).empty());  // (0.2, 0.7, 0.3)
}

// A rig turned by 30 degrees about y and moved by (0.3, -0.2, 0.1) in the world: the check from
// two cameras places the marker's corners (which carry the rig's position, turned back), and the
// rays of both cameras through each corner, in that corner's colour, start at the moved cameras
// and pass the world corner within 3 mm.
TEST_F(CalibrationOverlayTest, RaysInTheCornerColoursMeetAtTheIntersectedCorners) {
    const std::array<double, 3> eyes[2] = {{-0.125, 0, 0}, {0.125, 0, 0}};
    const MarkerPose truth{{0.05, 0.02, -1.0}, quat_from_angle_axis(0.4f, normalize(Vec3{1, 1, 0}))};
    Config::PanoramaVideoSettings settings;
    Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    rig.global_rotation = Rotation::fromEulerDegrees(Vec3{0, 30, 0});
    rig.global_position = Vec3{0.3f, -0.2f, 0.1f};
    std::vector<std::unique_ptr<TestUtil::StillCapture>> stills;
    for (int32_t i = 0; i < 2; ++i) {
        settings.streams.push_back(TestUtil::test_stream(i + 1));
        Config::CameraRigSettingsView view = default_stream_entry(i + 1);
        view.k = {float(TestUtil::kMarkerLensK0), 0, 0, 0, 0};
        view.offset = Vec2{1e-6f, 0};
        view.position = Vec3{float(eyes[i][0]), 0, 0};
        view.rotation = Rotation::fromQuaternion(quat_identity());
        rig.views.push_back(view);
        Texture t = Texture::create({TestUtil::kMarkerPhotoWidth, TestUtil::kMarkerPhotoHeight}, TextureType::Tex2d,
                                    TextureFormat::RGBA, TextureFilter::Linear, TextureWrap::ClampToEdge);
        t.upload(TestUtil::photograph(0, truth, quat_identity(), eyes[i]));
        stills.push_back(std::make_unique<TestUtil::StillCapture>(engine_, i + 1, t));
    }
    engine_.settings().marker_settings.use_april_tag_detection = true;
    engine_.settings().marker_settings.marker_side_m = TestUtil::kMarkerSide;
    std::unique_ptr<Calibration> calibration;
    Calibration::create(calibration, &engine_, settings);
    calibration->toggles().forceNonLinear = false;
    calibration->requestMarkerCheck();
    UpdateContext context;
    const std::vector<VideoCaptureBase*> captures = {stills[0].get(), stills[1].get()};
    calibration->update(&context, mat4_identity(), settings, captures);

    const Quat global = rotation_quat(rig.global_rotation);
    const Vec3 back = quat_rotate(quat_conj(global), rig.global_position);
    const float h = TestUtil::kMarkerSide / 2;
    const Vec3 model[4] = {{-h, h, 0}, {h, h, 0}, {h, -h, 0}, {-h, -h, 0}};
    Vec3 worldCorners[4];
    {
        auto check = calibration->calibrationCheckData().lock();
        ASSERT_TRUE(check->hasResult);
        const MarkerCheckResult& marker = check->steps.back().markers.at(0);
        ASSERT_TRUE(marker.rayIntersection);
        ASSERT_EQ(marker.cornerPositions.size(), 4u);
        for (int l = 0; l < 4; ++l) {
            const Vec3 rigCorner = quat_rotate(truth.rotation, model[l]) +
                                   Vec3{float(truth.centre[0]), float(truth.centre[1]), float(truth.centre[2])};
            // The intersected corner carries the rig's position turned back by its rotation.
            EXPECT_LT(length(marker.cornerPositions[l] - (rigCorner + back)), 0.003f) << "corner " << l;
            worldCorners[l] = quat_rotate(global, rigCorner) + rig.global_position;
        }
    }

    ImDrawContext drawContext = ImDrawContext::createWithFontSize(
        ImageFilter::create(engine_.meshFactory(), engine_.shaderFactory()), nullptr, 32);
    ASSERT_TRUE(drawContext.valid());
    ImDraw list = ImDraw::create(drawContext, Ray{Vec3{}, Vec3{0, 0, -1}});
    context.imDraw = &list;
    calibration->update(&context, mat4_identity(), settings, captures);
    EXPECT_EQ(list.vertexCount(), 0);  // rays off
    calibration->toggles().showRays = true;
    calibration->update(&context, mat4_identity(), settings, captures);
    ASSERT_GT(list.vertexCount(), 0);

    const Vec4 colours[4] = {{230 / 255.0f, 48 / 255.0f, 198 / 255.0f, 1},
                             {48 / 255.0f, 107 / 255.0f, 230 / 255.0f, 1},
                             {230 / 255.0f, 171 / 255.0f, 48 / 255.0f, 1},
                             {48 / 255.0f, 230 / 255.0f, 80 / 255.0f, 1}};
    Vec3 origins[2];
    for (int i = 0; i < 2; ++i) {
        origins[i] = quat_rotate(global, Vec3{float(eyes[i][0]), 0, 0}) + rig.global_position;
    }
    // Each ray is one line of six vertices: from + s, to + s, from - s, from - s, to + s, to - s.
    const Slice<const Vec3> positions = list.positions();
    const Slice<const Vec4> colors = list.colors();
    int rays[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i + 5 < list.vertexCount(); i += 6) {
        int corner = -1;
        for (int n = 0; n < 4; ++n) {
            const Vec4 c = colors.data[i] - colours[n];
            if (std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) + std::fabs(c.w) < 1e-3f) corner = n;
        }
        if (corner < 0) break;  // the corner circles follow the rays
        const Vec3 from = (positions.data[i] + positions.data[i + 2]) * 0.5f;
        const Vec3 to = (positions.data[i + 1] + positions.data[i + 5]) * 0.5f;
        const float fromCamera = std::min(length(from - origins[0]), length(from - origins[1]));
        EXPECT_LT(fromCamera, 1e-4f);
        const Vec3 d = normalize(to - from);
        const Vec3 w = worldCorners[corner] - from;
        const float miss = length(w - d * dot(w, d));
        EXPECT_LT(miss, 0.003f) << "corner " << corner;
        EXPECT_NEAR(length(to - from), 50.0f, 1e-3f);
        ++rays[corner];
    }
    for (int n = 0; n < 4; ++n) EXPECT_EQ(rays[n], 4) << "two cameras, two crossed lines each, corner " << n;

    // "Marker Images": the marker's picture, made once per marker id, at the checked pose.
    calibration->toggles().showRays = false;
    calibration->toggles().showMarkerImages = true;
    ImDraw images = ImDraw::create(drawContext, Ray{Vec3{}, Vec3{0, 0, -1}});
    context.imDraw = &images;
    calibration->update(&context, mat4_identity(), settings, captures);
    ASSERT_EQ(calibration->markerImageTextures().size(), 1u);
    const Texture picture = calibration->markerImageTextures().at(0);
    ASSERT_TRUE(picture.valid());
    bool shown = false;
    for (const ImDrawState& state : images.states()) {
        if (state.texture.valid() && state.texture.id() == picture.id() && state.endVertex > state.firstVertex) {
            shown = true;
            // Placed by the rig's rotation and the marker's pose: the picture's centre is the
            // marker's centre turned by the rig (the check's position carries the rig's offset).
            const Vec3 centre = mat4_transform_point(state.matrix, Vec3{0, 0, 0});
            Vec3 expected{0, 0, 0};
            for (const Vec3& c : worldCorners) expected = expected + c * 0.25f;
            EXPECT_LT(length(centre - expected), 0.005f);
        }
    }
    EXPECT_TRUE(shown);
    calibration->update(&context, mat4_identity(), settings, captures);
    EXPECT_EQ(calibration->markerImageTextures().at(0).id(), picture.id());  // made once
    images.destroy();
    list.destroy();
    drawContext.destroy();
}

// Every switch off: the overlay draws nothing and takes none of the calibration's locks (another
// thread holds them all meanwhile); the update adds nothing to the scene's draw list.
TEST_F(CalibrationOverlayTest, WithEverySwitchOffNothingIsDrawnAndNoLockTaken) {
    Config::PanoramaVideoSettings settings;
    settings.streams.push_back(TestUtil::test_stream(1));
    std::unique_ptr<Calibration> calibration;
    Calibration::create(calibration, &engine_, settings);
    calibration->liveState().lock()->boards.emplace_back();
    {
        auto check = calibration->calibrationCheckData().lock();
        check->hasResult = true;
        check->steps.resize(1);
        check->steps[0].markers.resize(1);
        check->steps[0].markers[0].observations.resize(1);
    }
    ImDrawContext drawContext = ImDrawContext::createWithFontSize(
        ImageFilter::create(engine_.meshFactory(), engine_.shaderFactory()), nullptr, 32);
    ImDraw list = ImDraw::create(drawContext, Ray{Vec3{}, Vec3{0, 0, -1}});
    UpdateContext context;
    context.imDraw = &list;

    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        auto data = calibration->data().lock();
        auto live = calibration->liveState().lock();
        auto check = calibration->calibrationCheckData().lock();
        held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!release && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (!held) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    calibration->drawOverlay(mat4_identity(), TestUtil::view_projection_towards(Vec3{0, 0, -1}), settings);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    release = true;
    holder.join();
    EXPECT_LT(waited, 1.0);
    calibration->update(&context, mat4_identity(), settings, {});
    EXPECT_EQ(list.vertexCount(), 0);
    EXPECT_TRUE(isBackground(centre()));
    list.destroy();
    drawContext.destroy();
}

// "Show Cameras": a frustum per stream that has a rig view, in the stream's colour, placed by the
// rig's pose; a stream without a view gets none.
TEST_F(CalibrationOverlayTest, CamerasAreDrawnInTheirStreamColours) {
    Config::PanoramaVideoSettings settings;
    Config::PanoramaVideoStream seen = TestUtil::test_stream(1);
    seen.color = Vec4{1, 0, 1, 1};
    Config::PanoramaVideoStream unseen = TestUtil::test_stream(2);
    unseen.color = Vec4{1, 1, 0, 1};
    settings.streams = {seen, unseen};
    Config::CameraRigSettingsView view = default_stream_entry(1);
    view.position = Vec3{0, 0, -0.5f};
    settings.typeData.panorama_video_config.camera_rig.views = {view};
    settings.typeData.panorama_video_config.camera_rig.global_position = Vec3{0, 0, -1};
    std::unique_ptr<Calibration> calibration;
    Calibration::create(calibration, &engine_, settings);
    calibration->toggles().showCameras = true;
    const Mat4 vp = TestUtil::view_projection_towards(Vec3{0, 0, -1}, 0.6f);
    calibration->drawOverlay(mat4_identity(), vp, settings);
    const std::vector<uint8_t> pixels = readColour();
    const std::vector<std::pair<int, int>> magenta = pixelsOf(pixels, 255, 0, 255);
    ASSERT_FALSE(magenta.empty());
    EXPECT_TRUE(pixelsOf(pixels, 255, 255, 0).empty());
    // The frustum's apex, the camera 1.5 m ahead, is at the view's centre: its lines gather there.
    int nearCentre = 0;
    for (const auto& [x, y] : magenta) nearCentre += std::abs(x - kSize / 2) <= 2 && std::abs(y - kSize / 2) <= 2;
    EXPECT_GT(nearCentre, 0);
}

}  // namespace
}  // namespace Mirn
