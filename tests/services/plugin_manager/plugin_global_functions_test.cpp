// The global function table plug-ins keep: its offered slots, null elsewhere, and the maths it
// offers.

#include <chrono>
#include <cmath>
#include <cstring>

#include "config/log_capture.h"
#include "network/com_channel_manager.h"
#include "services/plugin_impl/plugin_global_functions.h"
#include "services/plugin_manager/plugin_global_devices.h"
#include "services/sdl_manager.h"

namespace Mirn {
namespace {

TEST(PluginGlobalFunctions, OfferedSlotsAreSetAndEveryOtherSlotIsNull) {
    MirnPluginGlobalFunctions_s table;
    std::memset(&table, 0xAB, sizeof table);
    fill_plugin_global_functions(&table, nullptr);
    fill_plugin_device_functions(&table, nullptr);  // as the plug-in manager fills it
    void* slots[379];
    static_assert(sizeof slots == sizeof table);
    std::memcpy(slots, &table, sizeof table);
    const std::vector<size_t> offered = {0,   8,    16,   24,   152,  160,  296,  432,  440,  448,  456, 976,
                                         984, 1120, 1128, 1136, 1144, 1152, 1160, 1168, 1176, 1184, 1192};
    for (size_t i = 0; i < 379; ++i) {
        const bool expected = std::find(offered.begin(), offered.end(), i * 8) != offered.end();
        EXPECT_EQ(slots[i] != nullptr, expected) << "slot at byte " << i * 8;
    }
}

// The com-channel receives on a manager with no link: the argument checks, the capacity check
// before any wait, and the time-out; the device entries without an SDL manager.
TEST(PluginGlobalFunctions, ComChannelReceivesAndDevicesAnswerTheirFailureValues) {
    ComChannelManager channels = ComChannelManager::New::create();
    MirnPluginGlobalFunctions_s table;
    fill_plugin_global_functions(&table, &channels);
    fill_plugin_device_functions(&table, &channels);
    uint8_t out[8];
    const MirnPluginComChannel wanted[2] = {{"a", 4, 0}, {"b", 16, 0}};
    EXPECT_EQ(table.com_channel_receive(nullptr, 1, out, 8, 10), 0);
    EXPECT_EQ(table.com_channel_receive(wanted, 0, out, 8, 10), 0);
    EXPECT_EQ(table.com_channel_receive(wanted, 2, out, 8, 10000), -2);  // "b" never fits: no wait
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(table.com_channel_receive(wanted, 1, out, 8, 30), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    const char* addresses[1] = {"a"};
    int32_t length = 0;
    EXPECT_EQ(table.com_channel_receive_var_size(addresses, 1, out, 8, nullptr, 10), 0);
    EXPECT_EQ(table.com_channel_receive_var_size(addresses, 1, out, 8, &length, 20), -1);
    table.com_channel_send(nullptr, out, 4);  // nothing
    table.com_channel_send("a", out, 4);
    table.com_channel_flush();
    EXPECT_FALSE(table.gamepad_connected(0));
    EXPECT_FALSE(table.gamepad_connected(16));
    MirnPluginGamepadInfo info;
    MirnPluginGamepadState state;
    EXPECT_FALSE(table.gamepad_info(0, &info));
    EXPECT_FALSE(table.gamepad_info(0, nullptr));
    EXPECT_FALSE(table.gamepad_state_by_index(0, &state));
    EXPECT_FALSE(table.single_gamepad_state(&state));
    EXPECT_FALSE(table.add_gamepad_mapping(nullptr));
    clear_plugin_global_services();
    EXPECT_EQ(table.com_channel_receive(wanted, 1, out, 8, 10), 0);  // the manager is gone
}

// The gamepad records as plug-ins read them: the name cut to 127 bytes, values and slot copied.
TEST(PluginGlobalFunctions, GamepadRecordsFromTheSdlManagersStates) {
    JoystickState joystick;
    joystick.index = 3;
    joystick.name = std::string(200, 'n');
    joystick.axisCount = 2;
    joystick.axes[1] = -0.5f;
    joystick.buttonCount = 5;
    joystick.buttons[4] = true;
    MirnPluginGamepadInfo info;
    std::memset(&info, 0xFF, sizeof info);
    plugin_fill_gamepad_info(joystick, &info);
    EXPECT_EQ(info.slot, 0);  // the global entry writes 0 here, whatever the slot
    EXPECT_EQ(std::strlen(info.name), 127u);
    EXPECT_EQ(info.axis_count, 2);
    EXPECT_EQ(info.axes[1], -0.5f);
    EXPECT_EQ(info.button_count, 5);
    EXPECT_EQ(info.buttons[4], 1);
    EXPECT_EQ(info.buttons[5], 0);
    GamepadState pad;
    pad.index = 2;
    pad.buttons[kGamepadDpadLeft] = true;
    pad.axes[5] = 1.0f;
    pad.guid.bytes[0] = 0x42;
    MirnPluginGamepadState state;
    plugin_fill_gamepad_state(pad, &state);
    EXPECT_EQ(state.slot, 2);
    EXPECT_EQ(state.guid[0], 0x42);
    EXPECT_EQ(state.buttons[14], 1);
    EXPECT_EQ(state.axes[5], 1.0f);
}

TEST(PluginGlobalFunctions, LogLinesComeFromThePlugin) {
    MirnPluginGlobalFunctions_s table;
    fill_plugin_global_functions(&table, nullptr);
    TestUtil::LogCapture log;
    table.log_warn("value %d", 7);
    table.log_with_location(4, "mod.c", "fn", 12, "tag", "%s", "%d stays text");
    table.log_with_location(6, "mod.c", "fn", 12, "tag", "%s", "level off");
    EXPECT_TRUE(log.has("value 7", "warn")) << log.dump();
    EXPECT_TRUE(log.has("%d stays text", "error")) << log.dump();
    EXPECT_FALSE(log.has("level off")) << log.dump();
}

TEST(PluginGlobalFunctions, ClosestPointOfRays) {
    MirnPluginGlobalFunctions_s table;
    fill_plugin_global_functions(&table, nullptr);
    // Two rays that cross at (1, 1, 0).
    MirnPluginRay a{{0, 1, 0}, {1, 0, 0}};
    MirnPluginRay b{{1, 0, 0}, {0, 1, 0}};
    MirnPluginVec3 out{9, 9, 9};
    ASSERT_TRUE(table.closest_point_of_rays(&a, &b, &out));
    EXPECT_NEAR(out.x, 1, 1e-6);
    EXPECT_NEAR(out.y, 1, 1e-6);
    EXPECT_NEAR(out.z, 0, 1e-6);
    // Rays that diverge behind their origins: false, out untouched.
    MirnPluginRay c{{0, 1, 0}, {-1, 0, 0}};
    MirnPluginRay d{{1, 0, 0}, {0, -1, 0}};
    out = MirnPluginVec3{9, 9, 9};
    EXPECT_FALSE(table.closest_point_of_rays(&c, &d, &out));
    EXPECT_EQ(out.x, 9);
    EXPECT_FALSE(table.closest_point_of_rays(&a, &b, nullptr));
}

TEST(PluginGlobalFunctions, MatrixProductAndEulerAngles) {
    MirnPluginGlobalFunctions_s table;
    fill_plugin_global_functions(&table, nullptr);
    // A rotation of 0.5 rad about x followed by a translation, column-major.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    MirnPluginMat4 rotation{{1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}};
    MirnPluginMat4 translation{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1}};
    MirnPluginMat4 product{};
    table.mat4_multiply(&translation, &rotation, &product);
    EXPECT_FLOAT_EQ(product.m[12], 3);  // translation after rotation keeps the translation column
    EXPECT_FLOAT_EQ(product.m[6], s);
    const MirnPluginVec3 euler = table.mat4_to_euler(&product);
    EXPECT_NEAR(euler.x, 0.5f, 1e-5);
    EXPECT_NEAR(euler.y, 0, 1e-5);
    EXPECT_NEAR(euler.z, 0, 1e-5);
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// A 4 x 2 rgb frame over a buffer: pixel (x, y) has red 10 x + y.
struct RgbPicture {
    uint8_t bytes[4 * 2 * 3] = {};
    MirnPluginFrame frame{};
    RgbPicture() {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) bytes[(y * 4 + x) * 3] = static_cast<uint8_t>(10 * x + y);
        }
        frame.width = 4;
        frame.height = 2;
        frame.timestamp = 1234;
        frame.pixel_format = 0;
        frame.planes[0] = bytes;
        frame.plane_sizes[0] = sizeof bytes;
        frame.strides[0] = 12;
    }
};

TEST(PluginGlobalFunctions, FramesAreCopiedAndConvertedWithTheirChecks) {
    MirnPluginGlobalFunctions_s table;
    fill_plugin_global_functions(&table, nullptr);
    RgbPicture source;
    RgbPicture target;
    std::memset(target.bytes, 0, sizeof target.bytes);
    target.frame.timestamp = 0;
    ASSERT_TRUE(table.copy_frame(&source.frame, &target.frame));
    EXPECT_EQ(std::memcmp(source.bytes, target.bytes, sizeof source.bytes), 0);
    EXPECT_EQ(target.frame.timestamp, 1234);
    target.frame.pixel_format = 1;  // another format: refused
    EXPECT_FALSE(table.copy_frame(&source.frame, &target.frame));
    EXPECT_FALSE(table.copy_frame(nullptr, &target.frame));

    // Down to 2 x 1 packed RGB, as the host's own conversion gives it; one byte short is
    // refused untouched.
    uint8_t rgb[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(table.convert_frame_to_rgb(&source.frame, 2, 1, rgb, 6));
    EXPECT_LT(rgb[1], 8);  // (next to) no green in the picture: written, not left as it was
    uint8_t expected[6] = {};
    ASSERT_TRUE(frame_copy_for_plugin(plugin_frame_to_frame(source.frame), 2, 1, ByteBuffer{expected, 6}));
    EXPECT_EQ(std::memcmp(rgb, expected, 6), 0);
    uint8_t shortBuffer[5] = {7, 7, 7, 7, 7};
    EXPECT_FALSE(table.convert_frame_to_rgb(&source.frame, 2, 1, shortBuffer, 5));
    EXPECT_EQ(shortBuffer[0], 7);
    EXPECT_FALSE(table.convert_frame_to_rgb(&source.frame, 2, 1, rgb, -1));
    source.frame.pixel_format = 12;  // v210 has no conversion
    EXPECT_FALSE(table.convert_frame_to_rgb(&source.frame, 2, 1, rgb, 6));
}

TEST(PluginFrames, FormatsOutsideTheTableBecomeInvalid) {
    for (int32_t format : {-5, -1, 16, 99}) EXPECT_EQ(plugin_format_to_video_capture_format(format), -1) << format;
    for (int32_t format : {0, 7, 15}) EXPECT_EQ(video_capture_format_to_plugin_format(format), format);
    MirnPluginFrame odd{};
    odd.pixel_format = 42;
    odd.width = 3;
    EXPECT_EQ(plugin_frame_to_frame(odd).format, VideoCaptureFormat::invalid);
    const MirnPluginFrame back = frame_to_plugin_frame(plugin_frame_to_frame(odd));
    EXPECT_EQ(back.pixel_format, -1);
    EXPECT_EQ(back.width, 3);
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

void expect_ray(const MirnPluginRay& ray, const float origin[3], const float direction[3]) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(ray.origin[i], origin[i], 1e-4) << "origin " << i;
        EXPECT_NEAR(ray.direction[i], direction[i], 1e-4) << "direction " << i;
    }
}

TEST(PluginGlobalFunctions, TheRayThroughAViewportPixel) {
    MirnPluginGlobalFunctions_s table;
    fill_plugin_global_functions(&table, nullptr);
    MirnPluginCameraCalibration camera{};
    camera.position[0] = 1;  // moved by the world matrix below to (3, 0, 0)
    MirnPluginMat4 world{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1}};
    const MirnPluginVec3 target{3, 0, -10};
    const MirnPluginVec3 up{0, 1, 0};
    const float quarter = 3.14159265f / 2;
    const float eye[3] = {3, 0, 0};
    // The centre looks at the target; the right edge of a square 90-degree view is 45 degrees off.
    const float ahead[3] = {0, 0, -1};
    expect_ray(table.viewport_pixel_ray(&camera, &world, &target, &up, quarter, 100, 100, MirnPluginVec2{50, 50}), eye,
               ahead);
    const float s = std::sqrt(0.5f);
    const float right[3] = {s, 0, -s};
    expect_ray(table.viewport_pixel_ray(&camera, &world, &target, &up, quarter, 100, 100, MirnPluginVec2{100, 50}), eye,
               right);
    const float upwards[3] = {0, s, -s};
    expect_ray(table.viewport_pixel_ray(&camera, &world, &target, &up, quarter, 100, 100, MirnPluginVec2{50, 0}), eye,
               upwards);
}

TEST(PluginGlobalFunctions, TheRayThroughADomeProjectorPixel) {
    MirnPluginGlobalFunctions_s table;
    fill_plugin_global_functions(&table, nullptr);
    MirnPluginCameraCalibration projector{};
    projector.k[0] = 1;  // r(theta) = theta
    projector.max_theta = 2;
    projector.rotation[0] = projector.rig_rotation[0] = 1;
    projector.position[1] = 0.5f;
    projector.rig_position[2] = 4;
    const float origin[3] = {0, 0.5f, 4};
    const float ahead[3] = {0, 0, -1};
    expect_ray(table.dome_projector_pixel_ray(&projector, 2, 2, MirnPluginVec2{1, 1}), origin, ahead);
    // The right edge: radius 1, one radian off the axis towards +x.
    const float right[3] = {std::sin(1.0f), 0, -std::cos(1.0f)};
    expect_ray(table.dome_projector_pixel_ray(&projector, 2, 2, MirnPluginVec2{2, 1}), origin, right);
    // The rig turned half a turn about y: the same pixel looks the other way, from a turned origin.
    projector.rig_rotation[0] = 0;
    projector.rig_rotation[2] = 1;
    const float turnedOrigin[3] = {0, 0.5f, 4};
    const float turned[3] = {-std::sin(1.0f), 0, std::cos(1.0f)};
    expect_ray(table.dome_projector_pixel_ray(&projector, 2, 2, MirnPluginVec2{2, 1}), turnedOrigin, turned);
}

}  // namespace
}  // namespace Mirn
