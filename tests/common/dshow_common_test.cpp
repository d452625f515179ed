// The local capture-device list: enumeration with the better-source families hidden, the device
// found again by path or by a unique name, subtype display names, and the list service that
// rescans on its own thread.

#include "common/dshow_common.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "graphics/log_capture.h"
#include "support/fake_capture_devices.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

using TestUtil::FakeCaptureBackend;

// Polls a condition that another thread will make true, every 5 ms until the deadline. It returns
// as soon as the condition holds, so a generous limit costs time only when a test fails.
template <class Done>
bool wait_for(Done done, double seconds = 3.0) {
    const double end = time_now_s() + seconds;
    while (!done() && time_now_s() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asks once more after the loop, so a condition that came true during the last sleep still
    // counts.
    return done();
}

// Keeps the order of the list, so comparing the result with a Names value checks the sorting as
// well as the content.
std::vector<std::string> names(const std::vector<DshowDeviceInfo>& list) {
    std::vector<std::string> out;
    for (const DshowDeviceInfo& d : list) out.push_back(d.name);
    return out;
}

using Names = std::vector<std::string>;

TEST(DshowDevices, NoDevicesGiveAnEmptyListWithoutErrors) {
    TestUtil::CountingLogCapture log;
    FakeCaptureBackend backend;
    EXPECT_TRUE(get_dshow_device_info(false, backend).empty());
    EXPECT_TRUE(get_dshow_device_info(true, backend).empty());
    EXPECT_EQ(log.countErrors(""), 0) << log.all();
}

// The first argument of get_dshow_device_info is whether to include the hidden families: false
// drops three of the seven devices, true returns them all.
TEST(DshowDevices, BetterSourceFamiliesAreHiddenByPrefixAndTheListIsSortedByName) {
    FakeCaptureBackend backend;
    backend.plug("Webcam C920", "/dev/v4l/by-id/usb-c920");
    backend.plug("Decklink Duo (1)", "/dev/video4");
    backend.plug("NewTek NDI Video", "/dev/video5");
    backend.plug("Point Grey Flea3", "/dev/video6");
    backend.plug("My Decklink Capture", "/dev/video7");  // the word further on: not the family
    backend.plug("AVerMedia Live", "/dev/video8");
    backend.plug("decklink lower case", "/dev/video9");  // the prefix test is case-sensitive

    const auto filtered = get_dshow_device_info(false, backend);
    // The sort compares character codes, so upper case comes before lower case and "decklink lower
    // case" lands after "Webcam C920".
    EXPECT_EQ(names(filtered), (Names{"AVerMedia Live", "My Decklink Capture", "Webcam C920", "decklink lower case"}));
    // The webcam was plugged in first and is now third; its path must have moved along with its
    // name.
    EXPECT_EQ(filtered[2].path, "/dev/v4l/by-id/usb-c920");
    EXPECT_EQ(names(get_dshow_device_info(true, backend)),
              (Names{"AVerMedia Live", "Decklink Duo (1)", "My Decklink Capture", "NewTek NDI Video",
                     "Point Grey Flea3", "Webcam C920", "decklink lower case"}));
}

// A path that is given settles the match alone, so "/dev/b" with the right name is still a
// mismatch. The name counts only when the path is empty, and then it must be equal in full: "Ca"
// and "Cam " both fail. The search for a camera that has moved to another path belongs to
// create_dshow_device.
TEST(DshowDevices, MatchingByPathElseByName) {
    const DshowDeviceInfo device{"Cam", "/dev/a"};
    struct Case {
        const char* path;
        const char* name;
        bool matches;
    } cases[] = {
        {"/dev/a", "Other", true},  // the path decides when there is one
        {"/dev/b", "Cam", false},
        {"", "Cam", true},
        {"", "Ca", false},
        {"", "Cam ", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " | " + c.name);
        EXPECT_EQ(dshow_device_matches(c.path, c.name, device), c.matches);
    }
}

TEST(DshowDevices, IdenticalCamerasAreFoundByTheirOwnPaths) {
    FakeCaptureBackend backend;
    backend.plug("USB Camera", "/dev/v4l/by-id/cam-1");
    backend.plug("USB Camera", "/dev/v4l/by-id/cam-2");
    for (const char* path : {"/dev/v4l/by-id/cam-1", "/dev/v4l/by-id/cam-2"}) {
        // create_dshow_device can rewrite the path it is given, so each round passes its own copy
        // and then checks that an exact match left it alone.
        std::string stored = path;
        EXPECT_NE(create_dshow_device(stored, "USB Camera", backend), nullptr);
        EXPECT_EQ(stored, path);
        EXPECT_EQ(backend.opened().back(), path);
    }
    // The stored path is gone and the name is not unique: nothing is opened.
    std::string stored = "/dev/v4l/by-id/cam-3";
    // The loop above has already opened two devices, so the check is that the count does not grow,
    // not that it is zero.
    const size_t opens = backend.opened().size();
    EXPECT_EQ(create_dshow_device(stored, "USB Camera", backend), nullptr);
    EXPECT_EQ(stored, "/dev/v4l/by-id/cam-3");
    EXPECT_EQ(backend.opened().size(), opens);
}

// When no device has the stored path, a name held by exactly one device is enough to find it
// again. The caller's string then receives the new path, so the next lookup can match by path.
TEST(DshowDevices, AMovedCameraWithAUniqueNameIsFoundAndItsNewPathStored) {
    FakeCaptureBackend backend;
    backend.plug("Other", "/dev/video0");
    backend.plug("Studio Cam", "/dev/v4l/by-path/usb-port-2");
    std::string stored = "/dev/v4l/by-path/usb-port-1";
    EXPECT_NE(create_dshow_device(stored, "Studio Cam", backend), nullptr);
    EXPECT_EQ(stored, "/dev/v4l/by-path/usb-port-2");

    // No such name at all, or no name: nothing, and the path stays.
    for (const char* name : {"Missing", ""}) {
        SCOPED_TRACE(name);
        std::string path = "/dev/gone";
        // An empty name must not match any device either, and a failed lookup must not erase the
        // path, or the camera could not be found by it when it is plugged in again.
        EXPECT_EQ(create_dshow_device(path, name, backend), nullptr);
        EXPECT_EQ(path, "/dev/gone");
    }
}

// Unlike a stale path, which needs a unique name, an empty path accepts the first device with the
// name. "/dev/video3" is plugged in before "/dev/video1", so a pick by lowest path would fail
// here.
TEST(DshowDevices, AnEmptyPathWithARepeatedNameOpensTheFirstInEnumerationOrder) {
    FakeCaptureBackend backend;
    backend.plug("Twin", "/dev/video3");
    backend.plug("Twin", "/dev/video1");
    std::string stored;
    EXPECT_NE(create_dshow_device(stored, "Twin", backend), nullptr);
    EXPECT_EQ(backend.opened(), (Names{"/dev/video3"}));
    EXPECT_EQ(stored, "");  // found by name on the first pass: the path is not written
}

TEST(DshowDevices, ADeviceThatDoesNotOpenIsReported) {
    TestUtil::CountingLogCapture log;
    FakeCaptureBackend backend;
    backend.plug("Cam", "/dev/video0");
    // The device is listed and matches by path, so the null result can come only from the refused
    // open, which must log exactly one error.
    backend.refuseOpen = true;
    std::string stored = "/dev/video0";
    EXPECT_EQ(create_dshow_device(stored, "Cam", backend), nullptr);
    EXPECT_EQ(log.countErrors("Couldn't open input device"), 1) << log.all();
}

TEST(DshowDevices, SubtypeNames) {
    const Platform::Guid rgb24 = Platform::rgb24_subtype_guid();
    // Builds a sibling of the RGB24 subtype: only the first 32 bits differ, and the remaining
    // fields are kept because the lookup depends on the whole GUID.
    auto rgb = [&](uint32_t data1) {
        Platform::Guid g = rgb24;
        g.data1 = data1;
        return g;
    };
    struct Case {
        Platform::Guid subtype;
        const char* name;
    } cases[] = {
        {rgb(0xe436eb78), "RGB1"},
        {rgb(0xe436eb79), "RGB4"},
        {rgb(0xe436eb7a), "RGB8"},
        {rgb(0xe436eb7b), "RGB565"},
        {rgb(0xe436eb7c), "RGB555"},
        {rgb24, "RGB24"},
        {rgb(0xe436eb7e), "RGB32"},
        {Platform::fourcc_guid(20), "D3DFMT_R8G8B8"},
        {Platform::fourcc_guid(21), "D3DFMT_A8R8G8B8"},
        {Platform::fourcc_guid(22), "D3DFMT_X8R8G8B8"},
        {Platform::fourcc_guid(23), "D3DFMT_R5G6B5"},
        {Platform::fourcc_guid(24), "D3DFMT_X1R5G5B5"},
        {Platform::fourcc_guid(41), "D3DFMT_P8"},
        {Platform::fourcc_guid(0x32595559), "YUY2"},  // 'Y' 'U' 'Y' '2' little-endian
        {TestUtil::fourcc_subtype("YV12"), "YV12"},
        {TestUtil::fourcc_subtype("NV12"), "NV12"},
        {TestUtil::fourcc_subtype("UYVY"), "UYVY"},
        {TestUtil::fourcc_subtype("H264"), "H264"},
        {TestUtil::fourcc_subtype("MJPG"), "Motion Jpeg"},
        {TestUtil::fourcc_subtype("dvc "), "dvc "},
        {TestUtil::fourcc_subtype("v210"), "v210"},
        {TestUtil::fourcc_subtype("Y210"), "Y210"},
        {TestUtil::fourcc_subtype("AV01"), "AV01"},
        {TestUtil::fourcc_subtype("AI44"), "AI44"},
    };
    TestUtil::CountingLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(subtype_guid_to_string(c.subtype), c.name);
    }
    // A correct name is not enough: a listed subtype must also be found without logging an error.
    EXPECT_EQ(log.countErrors("Unknown subtype"), 0) << log.all();
}

TEST(DshowDevices, UnknownSubtypesAreNamedUnknownWithOneErrorEachTime) {
    TestUtil::CountingLogCapture log;
    const Platform::Guid unlistedCode = TestUtil::fourcc_subtype("y210");  // codes are case-sensitive
    // Takes a known code and changes only the last byte of the GUID, so a lookup that compared
    // just the leading four characters would wrongly answer "YUY2".
    Platform::Guid otherForm = TestUtil::fourcc_subtype("YUY2");
    otherForm.data4[7] = 0x72;
    EXPECT_STREQ(subtype_guid_to_string(unlistedCode), "Unknown");
    EXPECT_STREQ(subtype_guid_to_string(unlistedCode), "Unknown");
    EXPECT_STREQ(subtype_guid_to_string(otherForm), "Unknown");
    EXPECT_STREQ(subtype_guid_to_string(Platform::Guid{}), "Unknown");
    // Four lookups give four errors, the repeated code included: the message is not limited to the
    // first time.
    EXPECT_EQ(log.countErrors("Unknown subtype: "), 4) << log.all();
    // The code is printed as one little-endian number, so "y210" (bytes 79 32 31 30) reads
    // 30313279.
    EXPECT_EQ(log.countErrors("Unknown subtype: 30313279-0000-0010-8000-00AA00389B71"), 2) << log.all();
    EXPECT_EQ(log.countErrors("Unknown subtype: 32595559-0000-0010-8000-00AA00389B72"), 1) << log.all();
}

TEST(DshowDeviceListService, FillsAtCreationAndRescansOnItsThreadWithTheRequestedFilter) {
    // The list's thread keeps using the backend, so the backend is declared first and therefore
    // destroyed after the list.
    FakeCaptureBackend backend;
    backend.plug("Webcam", "/dev/video0");
    backend.plug("Decklink Quad", "/dev/video1");
    DshowDeviceList list = DshowDeviceList::New::create(backend);
    ASSERT_TRUE(list);
    EXPECT_EQ(names(list.devices()), (Names{"Webcam"}));  // at once, families hidden
    EXPECT_EQ(backend.enumerations(), 1);

    // A device plugged in later shows only after a rescan.
    backend.plug("Capture Card", "/dev/video2");
    // Leaves time for a scan nobody asked for to show up; the list must still hold only the
    // webcam.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(names(list.devices()), (Names{"Webcam"}));
    list.rescan(true);
    // rescan only files a request and the scan runs on the other thread, so the result has to be
    // waited for. The size changes with each step (1, 3, then 2), which makes it a usable signal.
    ASSERT_TRUE(wait_for([&] { return list.devices().size() == 3; }));
    EXPECT_EQ(names(list.devices()), (Names{"Capture Card", "Decklink Quad", "Webcam"}));

    list.rescan(false);
    ASSERT_TRUE(wait_for([&] { return list.devices().size() == 2; }));
    EXPECT_EQ(names(list.devices()), (Names{"Capture Card", "Webcam"}));
}

TEST(DshowDeviceListService, RequestsOnEveryFrameCauseAtMostOneScanPer300Ms) {
    FakeCaptureBackend backend;
    DshowDeviceList list = DshowDeviceList::New::create(backend);
    const double start = time_now_s();
    while (time_now_s() - start < 1.0) {
        // Asks about sixty times in one second, as a window that draws every 16 ms would.
        list.rescan(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    // One at creation, then one per 300 ms or so.
    EXPECT_GE(backend.enumerations(), 3);
    // Scans 300 ms apart fit about four times into the second, plus the one at creation. The
    // bounds of 3 and 6 leave room for scheduling delays yet are far below one scan per request.
    EXPECT_LE(backend.enumerations(), 6);
}

TEST(DshowDeviceListService, DestructionJoinsARunningThread) {
    FakeCaptureBackend backend;
    // Held by pointer so that reset() runs the destructor at a chosen moment and its duration can
    // be measured.
    auto list = std::make_unique<DshowDeviceList>(DshowDeviceList::New::create(backend));
    list->rescan(false);
    // Creation accounts for the first enumeration, so a second one proves that the thread is
    // running before it is joined.
    ASSERT_TRUE(wait_for([&] { return backend.enumerations() >= 2; }));
    const double start = time_now_s();
    list.reset();
    EXPECT_LT(time_now_s() - start, 1.0);
    // A default-constructed list has no service behind it and tests false, whereas a created one
    // tests true.
    DshowDeviceList empty;
    EXPECT_FALSE(empty);
}

}  // namespace
}  // namespace Mirn
