// The NDI and IDS device lists over fake runtimes: scans on request only, one thread for many
// requests, whole-list replacement, failures reported and retried, and no runtime at all.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "graphics/log_capture.h"
#include "services/sources/ids_device_list.h"
#include "services/sources/ids_interface.h"
#include "services/sources/ndi_device_list.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

// The scans run on the lists' own threads: a bound a loaded machine keeps.
constexpr double kScanSeconds = 10.0;

// ---- NDI ------------------------------------------------------------------------------------

struct FakeNdi {
    // Guards sources and createFails, which the test changes while the list's thread may call the
    // fake. The counters are atomic and are read without it.
    std::mutex mutex;
    std::vector<NdiSource> sources;
    bool createFails = false;
    // Counts attempts, failed ones included, because it goes up before createFails is looked at.
    std::atomic<int> creates{0};
    // Goes up when the current sources are read, not when the fake waits for them.
    std::atomic<int> scans{0};
    std::atomic<int> destroys{0};
} g_ndi;

// Its address serves as the finder handle, which only has to be non-null; the value is never read.
int g_finderInstance = 0;

// The table holds plain function pointers, so the lambdas can't capture anything and keep their
// state in g_ndi. The table is static because the list goes on using the pointer after this
// returns.
const NdiFinderApi* fake_ndi() {
    static NdiFinderApi api;
    api.findCreateV2 = [](const NdiFindCreate* settings) -> void* {
        ++g_ndi.creates;
        // These checks run on the list's thread. They are EXPECT rather than ASSERT, since a
        // lambda that returns a pointer can't leave through ASSERT's empty return.
        EXPECT_TRUE(settings->show_local_sources);
        EXPECT_EQ(settings->p_groups, nullptr);
        std::lock_guard lock(g_ndi.mutex);
        return g_ndi.createFails ? nullptr : &g_finderInstance;
    };
    // Returns at once instead of waiting out the 500 ms, which keeps the scans short.
    api.findWaitForSources = [](void*, uint32_t timeoutMs) {
        EXPECT_EQ(timeoutMs, 500u);
        return true;
    };
    api.findGetCurrentSources = [](void*, uint32_t* count) -> const NdiSource* {
        ++g_ndi.scans;
        std::lock_guard lock(g_ndi.mutex);
        *count = static_cast<uint32_t>(g_ndi.sources.size());
        return g_ndi.sources.data();
    };
    api.findDestroy = [](void*) { ++g_ndi.destroys; };
    return &api;
}

class NdiList : public testing::Test {
protected:
    // g_ndi is shared by the tests of this fixture, so every field is set back before each one.
    // Otherwise the exact counts below would depend on the order of the tests.
    void SetUp() override {
        std::lock_guard lock(g_ndi.mutex);
        g_ndi.sources = {{"CAM (Front)", "ndi://10.0.0.5:5961"}, {"CAM (Rear)", "ndi://10.0.0.6:5961"}};
        g_ndi.createFails = false;
        g_ndi.creates = 0;
        g_ndi.scans = 0;
        g_ndi.destroys = 0;
    }
};

TEST_F(NdiList, ScansOnRequestIntoTheWholeList) {
    NdiDeviceList list = NdiDeviceList::New::create(fake_ndi());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list.devices().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a thread started at creation would have begun
    EXPECT_EQ(g_ndi.creates, 0);  // no thread before the first request

    list.start();
    list.start();  // two requests in one frame: one thread, one scan
    // ASSERT, because the lines below index into the list and would read past its end if the
    // devices never came.
    ASSERT_TRUE(TestUtil::wait_for([&] { return list.devices().size() == 2; }, kScanSeconds));
    EXPECT_EQ(g_ndi.creates, 1);
    EXPECT_EQ(g_ndi.scans, 1);
    const auto devices = list.devices();
    EXPECT_EQ(devices[0].name, "CAM (Front)");
    EXPECT_EQ(devices[0].url, "ndi://10.0.0.5:5961");
    EXPECT_EQ(devices[1].name, "CAM (Rear)");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the thread looks for requests every 50 ms
    EXPECT_EQ(g_ndi.scans, 1);  // nothing asked since

    // A scan that finds nothing empties the list.
    {
        std::lock_guard lock(g_ndi.mutex);
        g_ndi.sources.clear();
    }
    list.start();
    ASSERT_TRUE(TestUtil::wait_for([&] { return list.devices().empty(); }, kScanSeconds));
    // The second scan reused the finder of the first: two requests served, still one creation.
    EXPECT_EQ(g_ndi.creates, 1);
    list = NdiDeviceList();
    // Read without waiting, so replacing the list must have finished with its finder, on whichever
    // thread that runs, before the assignment returns.
    EXPECT_EQ(g_ndi.destroys, 1);
}

TEST_F(NdiList, AFinderThatCannotBeCreatedIsTriedAgainOnTheNextRequest) {
    {
        std::lock_guard lock(g_ndi.mutex);
        g_ndi.createFails = true;
    }
    // Declared before the list so that it is destroyed after it, and messages from the list's
    // thread have somewhere to go until the end.
    TestUtil::CountingLogCapture log;
    NdiDeviceList list = NdiDeviceList::New::create(fake_ndi());
    list.start();
    // Counts afresh on each call; the waits below poll it until the wanted number is reached.
    const auto failures = [&] { return log.countErrors("Error in NDIlib_find_create_v2"); };
    ASSERT_TRUE(TestUtil::wait_for([&] { return failures() == 1; }, kScanSeconds)) << log.all();
    // The failed thread logs, then ends: a request before it has ended joins the failed one.
    ASSERT_TRUE(TestUtil::wait_for([] { return TestUtil::threads_named("NDI device discover").empty(); }, kScanSeconds))
        << "the scan thread is still there after its finder failed";
    list.start();
    ASSERT_TRUE(TestUtil::wait_for([&] { return failures() == 2; }, kScanSeconds)) << log.all();
    // One creation per request: the failure is not retried on its own, only when start is called
    // again.
    EXPECT_EQ(g_ndi.creates, 2);
    EXPECT_TRUE(list.devices().empty());
}

TEST_F(NdiList, WithoutTheRuntimeTheListStaysEmpty) {
    NdiDeviceList list = NdiDeviceList::New::create(nullptr);
    list.start();
    // Can be checked straight after start, since no thread may be started at all. A late thread
    // would not be the normal case to wait for.
    EXPECT_TRUE(TestUtil::threads_named("NDI device discover").empty());  // nothing to scan with
    EXPECT_TRUE(list.devices().empty());
    // The installed runtime: none here; asking twice loads once.
    EXPECT_EQ(ndi_runtime_finder(), ndi_runtime_finder());
    NdiDeviceList installed = NdiDeviceList::New::create();
    ASSERT_TRUE(installed);
    installed.start();
    // The list is checked only where no runtime is installed. With one, real sources on the
    // network could appear and the result would depend on the machine.
    if (ndi_runtime_finder() == nullptr) {
        EXPECT_TRUE(installed.devices().empty());
    }
}

// ---- IDS ------------------------------------------------------------------------------------

struct FakeIds {
    // Guards the camera list and both results. There is no fixture here, so each test that uses
    // the fake sets the fields it relies on.
    std::mutex mutex;
    std::vector<IdsCameraInfo> cameras;
    // Handed back as the status of the count query; 0 is success, and the tests use -1 for a
    // failure.
    int32_t countResult = 0;
    int32_t listResult = 0;
    // Counts every count query, failed or not, so a test can tell when a retry has happened.
    std::atomic<int> countCalls{0};
} g_ids;

IdsCameraInfo camera(uint32_t id, uint32_t device, bool inUse, const char* serial, const char* model, const char* full) {
    // Zeroing the record first is what ends the shorter strings, since the copies below leave out
    // the terminator. A string as long as its field or longer is cut to the field and gets no
    // terminator.
    IdsCameraInfo c{};
    c.cameraId = id;
    c.deviceId = device;
    c.sensorId = 0x20;
    c.inUse = inUse ? 1 : 0;
    std::memcpy(c.serialNumber, serial, std::min(std::strlen(serial), sizeof(c.serialNumber)));
    std::memcpy(c.model, model, std::min(std::strlen(model), sizeof(c.model)));
    std::memcpy(c.fullModelName, full, std::min(std::strlen(full), sizeof(c.fullModelName)));
    return c;
}

const IdsInterface* fake_ids() {
    static IdsInterface api;
    // Writes the count even when the result is a failure, so the list has to go by the result and
    // not by the number.
    api.is_GetNumberOfCameras = [](int32_t* count) {
        ++g_ids.countCalls;
        std::lock_guard lock(g_ids.mutex);
        *count = static_cast<int32_t>(g_ids.cameras.size());
        return g_ids.countResult;
    };
    api.is_GetCameraList = [](IdsCameraList* list) {
        std::lock_guard lock(g_ids.mutex);
        // A failure returns before anything is written to the caller's list.
        if (g_ids.listResult != 0) return g_ids.listResult;
        // The caller states how many entries it made room for, which must match the count it was
        // given just before.
        EXPECT_EQ(list->count, g_ids.cameras.size());
        for (size_t i = 0; i < g_ids.cameras.size(); ++i) list->cameras[i] = g_ids.cameras[i];
        return 0;
    };
    return &api;
}

TEST(IdsList, ListsCamerasInTheSdksOrder) {
    {
        std::lock_guard lock(g_ids.mutex);
        // A serial number that fills its field without a terminating zero stays within it.
        g_ids.cameras = {camera(1, 1001, false, "4103123456", "UI-3240CP-C-HQ", "UI-3240CP-C-HQ Rev.2"),
                         camera(2, 1002, true, "ABCDEFGHIJKLMNOP", "UI-5240CP", "UI-5240CP-M-GL"),
                         camera(0xFFFFFFF0u, 7, false, "", "", "")};
        g_ids.countResult = 0;
        g_ids.listResult = 0;
    }
    IdsDeviceList list = IdsDeviceList::New::create(fake_ids());
    EXPECT_TRUE(list.devices().empty());
    list.start();
    ASSERT_TRUE(TestUtil::wait_for([&] { return list.devices().size() == 3; }, kScanSeconds));
    const auto devices = list.devices();
    // The fake's ids are unsigned and the list's are signed. Small ones pass through unchanged;
    // the third camera's 0xFFFFFFF0 is 4294967280, above the signed limit of 2147483647.
    EXPECT_EQ(devices[0].cameraId, 1);
    EXPECT_EQ(devices[0].deviceId, 1001);
    EXPECT_EQ(devices[0].sensorId, 0x20);
    EXPECT_FALSE(devices[0].inUse);
    EXPECT_EQ(devices[0].serialNumber, "4103123456");
    EXPECT_EQ(devices[0].model, "UI-3240CP-C-HQ");
    EXPECT_EQ(devices[0].fullModelName, "UI-3240CP-C-HQ Rev.2");
    EXPECT_TRUE(devices[1].inUse);  // opened by another program
    EXPECT_EQ(devices[1].serialNumber, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(devices[2].cameraId, INT32_MAX);  // beyond the signed range: kept at its top
}

TEST(IdsList, FailedQueriesAreReportedOnceAndRetried) {
    {
        std::lock_guard lock(g_ids.mutex);
        g_ids.cameras = {camera(3, 3, false, "1", "m", "f")};
        g_ids.countResult = -1;
        g_ids.listResult = 0;
        // The test before this one queries the same fake, so its calls must not count here.
        g_ids.countCalls = 0;
    }
    TestUtil::CountingLogCapture log;
    IdsDeviceList list = IdsDeviceList::New::create(fake_ids());
    list.start();
    // Two queries mean that at least one retry took place, which gives the check for a single
    // message its meaning.
    ASSERT_TRUE(TestUtil::wait_for([&] { return g_ids.countCalls >= 2; }, kScanSeconds));
    EXPECT_EQ(log.countErrors("IDS Device Update: Failed to get the number of cameras (No success)"), 1);
    EXPECT_LE(g_ids.countCalls, 3);  // retried about once a second, not in a spin
    {
        std::lock_guard lock(g_ids.mutex);
        // The count query now succeeds, so the next retry gets as far as the list query and fails
        // there, with a message of its own.
        g_ids.countResult = 0;
        g_ids.listResult = 3;
    }
    ASSERT_TRUE(TestUtil::wait_for(
        [&] { return log.countErrors("IDS Device Update: Failed to get camera list (Cant open device)") == 1; }, kScanSeconds))
        << log.all();
    {
        std::lock_guard lock(g_ids.mutex);
        g_ids.listResult = 0;
    }
    // start was called once, before the first failure. The same request is carried through both
    // kinds of failure until a scan succeeds.
    ASSERT_TRUE(TestUtil::wait_for([&] { return list.devices().size() == 1; }, kScanSeconds));
}

TEST(IdsList, WithoutTheLibraryStartReturnsAndTheListStaysEmpty) {
    TestUtil::CountingLogCapture log;
    IdsDeviceList list = IdsDeviceList::New::create(nullptr);
    // Checked before start, so the message comes from creating the list, and two requests later
    // don't matter to it.
    EXPECT_EQ(log.count("IDS uEye library not loaded"), 1);
    list.start();
    list.start();
    EXPECT_TRUE(TestUtil::threads_named("IDS Device List").empty());  // nothing to scan with
    EXPECT_TRUE(list.devices().empty());
}

}  // namespace
}  // namespace Mirn
