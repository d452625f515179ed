// The system's capture devices (Video4Linux2): subtype GUIDs of pixel codes, refusals with a
// reason, and, where a /dev/video* capture device exists, its listing, capabilities and samples.

#include "platform/capture_devices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace Mirn::Platform {
namespace {

// A four-character code becomes a GUID by filling data1 with its characters, the first in the
// lowest byte: 'Y' 0x59, 'U' 0x55, 'Y' 0x59, '2' 0x32 give 0x32595559. The other fields are a
// fixed tail. RGB24 has no such code, so its GUID shares neither data1 nor that tail.
TEST(CaptureDevices, SubtypeGuidsOfFourCharacterCodes) {
    const Guid yuy2 = fourcc_guid(make_fourcc('Y', 'U', 'Y', '2'));
    EXPECT_EQ(yuy2.data1, 0x32595559u);
    EXPECT_EQ(yuy2.data2, 0x0000);
    EXPECT_EQ(yuy2.data3, 0x0010);
    const uint8_t tail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(yuy2.data4[i], tail[i]) << i;
    const Guid rgb24 = rgb24_subtype_guid();
    EXPECT_EQ(rgb24.data1, 0xe436eb7du);
    EXPECT_EQ(rgb24.data2, 0x524f);
    EXPECT_EQ(rgb24.data3, 0x11ce);
    EXPECT_FALSE(rgb24 == yuy2);
}

TEST(CaptureDevices, PathsThatAreNoCaptureDeviceAreRefusedWithAReason) {
    CaptureDeviceBackend& backend = system_capture_device_backend();
    // One path does not exist, the other exists but is no video device, so a successful open of
    // the file alone must not be enough.
    for (const char* path : {"/nonexistent/video0", "/dev/null"}) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_EQ(backend.open(path, error), nullptr);
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

TEST(CaptureDevices, ListedDevicesAreCaptureNodesWithNames) {
    const std::vector<CaptureDeviceEntry> devices = system_capture_device_backend().enumerate();
    if (devices.empty()) GTEST_SKIP() << "no Video4Linux2 capture device on this machine";
    for (const CaptureDeviceEntry& d : devices) {
        SCOPED_TRACE(d.path);
        EXPECT_FALSE(d.name.empty());
        EXPECT_TRUE(std::filesystem::exists(d.path));
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_TRUE(d.path.rfind("/dev/video", 0) == 0 || d.path.rfind("/dev/v4l/by-id/", 0) == 0);
    }
}

TEST(CaptureDevices, TheFirstDeviceListsCapabilitiesAndDeliversSamples) {
    const std::vector<CaptureDeviceEntry> devices = system_capture_device_backend().enumerate();
    if (devices.empty()) GTEST_SKIP() << "no Video4Linux2 capture device on this machine";
    std::string error;
    std::unique_ptr<CaptureDevice> device = system_capture_device_backend().open(devices[0].path, error);
    if (!device) GTEST_SKIP() << devices[0].path << " does not open here: " << error;
    std::vector<CaptureDeviceCapability> caps;
    ASSERT_TRUE(device->capabilities(caps, error)) << error;
    // Fatal, because caps[0] is read below.
    ASSERT_FALSE(caps.empty());
    for (const CaptureDeviceCapability& c : caps) {
        EXPECT_GT(c.width, 0);
        EXPECT_GT(c.height, 0);
        // Equal bounds are allowed: a mode may have one fixed rate.
        EXPECT_LE(c.minInterval, c.maxInterval);
    }
    ASSERT_TRUE(device->setFormat(0, caps[0].minInterval, error)) << error;
    // Atomic because samples are counted while this thread sleeps in the loop below. The callback
    // holds a reference to it, and it is destroyed before device, so stop() has to come first.
    std::atomic<int> samples{0};
    ASSERT_TRUE(device->start(false, [&](const uint8_t* data, int64_t length) {
        EXPECT_NE(data, nullptr);
        EXPECT_GT(length, 0);
        ++samples;
    }, error)) << error;
    // Waits at most 300 × 10 ms, about 3 s, and leaves early at the third sample.
    for (int i = 0; i < 300 && samples < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    device->stop();
    EXPECT_GE(samples.load(), 3);
    // Read only after stop() has returned, so a sample delivered in the next 100 ms would show as
    // a difference.
    const int after = samples.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(samples.load(), after);  // nothing after stop
    // A stop that was asked for must not be reported as a lost device.
    EXPECT_FALSE(device->takeDeviceLost());
}

}  // namespace
}  // namespace Mirn::Platform
