// The camera SDK library manager against the stand-in SDK libraries (tests/camera_sdk/fakes):
// what each family's table and state are for a missing, partial, failing or complete library,
// the Spinnaker version comparison, the teardown order, and the engine handing the tables on.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "camera_sdk/fake_sdk_library.h"
#include "config/log_capture.h"
#include "services/sources/device_discover.h"
#include "services/sources/ids_device_list.h"
#include "support/test_support.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "platform/camera_sdk_libraries.h"
#include "services/sources/ids_interface.h"
#include "services/sources/library_manager.h"
#include "services/sources/lucid_interface.h"
#include "services/sources/spinnaker_interface.h"

namespace Mirn {
namespace {

using TestUtil::FakeSdkLibrary;
using TestUtil::LogCapture;

std::vector<std::string> g_events;
// Handed to the libraries as a plain function pointer. A capturing lambda does not convert to one,
// which is why the events go to a global and not to a fixture member.
void record_event(const char* event) { g_events.emplace_back(event); }

// The getters belong to the main and render threads.
class CameraSdkManager : public testing::Test {
protected:
    void SetUp() override { TestUtil::ensure_render_thread(); }
};

// The vectors compare element by element, so the order of the candidates counts: the versioned
// uEye name comes before the bare one. A name without an entry of its own becomes "lib" + name +
// ".so", as "other" shows; ArenaC_v140 has an entry, or it would give libArenaC_v140.so.
TEST(CameraSdkLibraries, PlatformTableNamesTheLinuxFiles) {
    EXPECT_EQ(Platform::camera_sdk_library_files("uEye_api_64"),
              (std::vector<std::string>{"libueye_api.so.1", "libueye_api.so"}));
    EXPECT_EQ(Platform::camera_sdk_library_files("mirn_spinnaker_wrapper"),
              std::vector<std::string>{"libmirn_spinnaker_wrapper.so"});
    EXPECT_EQ(Platform::camera_sdk_library_files("ArenaC_v140"), std::vector<std::string>{"libarenac.so"});
    EXPECT_EQ(Platform::camera_sdk_library_files("other"), std::vector<std::string>{"libother.so"});
    uint16_t parts[4] = {1, 2, 3, 4};
    EXPECT_FALSE(Platform::library_file_version("Spinnaker_v140", parts));  // no version resource here
}

TEST_F(CameraSdkManager, WithoutAnyLibraryEveryGetterIsNullAndNothingIsLogged) {
    // Created before the manager, so that lines logged while it loads are counted as well as those
    // of the getters.
    LogCapture log;
    LibraryManager manager = LibraryManager::New::create(LibraryManager::Options{{TestUtil::kFakeSdkEmptyDir}, {}});
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager.getIdsInterface(), nullptr);
    EXPECT_EQ(manager.getSpinnakerInterface(), nullptr);
    EXPECT_EQ(manager.getLucidInterface(), nullptr);
    EXPECT_EQ(manager.lucidSystem(), nullptr);
    EXPECT_TRUE(log.entries().empty()) << log.dump();
}

TEST_F(CameraSdkManager, CompleteLibrariesGiveEveryTableFilled) {
    LogCapture log;
    LibraryManager manager = LibraryManager::New::create(
        {{TestUtil::kFakeUeyeDir, TestUtil::kFakeSpinnakerDir, TestUtil::kFakeArenaDir}, {}});
    const IdsInterface* ids = manager.getIdsInterface();
    const SpinnakerInterface* spinnaker = manager.getSpinnakerInterface();
    const LucidInterface* lucid = manager.getLucidInterface();
    ASSERT_NE(ids, nullptr);
    ASSERT_NE(spinnaker, nullptr);
    ASSERT_NE(lucid, nullptr);
    // Every slot of the three tables is set (the tables are nothing but function pointers, apart
    // from Spinnaker's trailing fields).
    auto all_set = [](const void* table, size_t bytes) {
        const auto* slots = static_cast<void* const*>(table);
        for (size_t i = 0; i < bytes / sizeof(void*); ++i) {
            if (slots[i] == nullptr) return false;
        }
        return true;
    };
    // Ties the scan to the table's size: adding a slot or a field stops the build here until the
    // count is looked at again.
    static_assert(sizeof(IdsInterface) == 36 * sizeof(void*));
    static_assert(sizeof(LucidInterface) == 36 * sizeof(void*));
    EXPECT_TRUE(all_set(ids, sizeof(IdsInterface)));
    EXPECT_TRUE(all_set(lucid, sizeof(LucidInterface)));
    // Stops after the 14 leading pointers, since the trailing fields may rightly be zero
    // (versionMismatch is false here). The count is kept by hand and has to grow with the table's
    // functions.
    EXPECT_TRUE(all_set(spinnaker, 14 * sizeof(void*)));
    EXPECT_FALSE(spinnaker->versionMismatch);  // no version information: no mismatch
    EXPECT_NE(manager.lucidSystem(), nullptr);
    // Starts at -1 so that the 0 below can only have been written by the call through the table.
    int32_t count = -1;
    EXPECT_EQ(ids->is_GetNumberOfCameras(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(log.entries().empty()) << log.dump();
}

TEST_F(CameraSdkManager, MissingUeyeFunctionsAreListedOnePerLineInResolutionOrder) {
    LogCapture log;
    // This library is found but lacks two functions. Unlike an absent one, which gives a silent
    // null, it makes the getter warn with the names it could not resolve.
    LibraryManager manager = LibraryManager::New::create({{TestUtil::kFakeUeyePartialDir}, {}});
    EXPECT_TRUE(log.entries().empty()) << log.dump();  // not an error at start-up
    EXPECT_EQ(manager.getIdsInterface(), nullptr);
    // The log writes the line break between the two out as "\n", so the entry stays one line.
    EXPECT_EQ(log.count("Error loading Ids: Failed to get function 'is_Transfer'\\nFailed to get function "
                        "'is_AutoParameter'",
                        "warn"),
              1)
        << log.dump();
    // Each call warns again; the other families were not found and stay silent.
    EXPECT_EQ(manager.getIdsInterface(), nullptr);
    EXPECT_EQ(manager.getSpinnakerInterface(), nullptr);
    EXPECT_EQ(log.count("Error loading"), 2) << log.dump();
}

TEST_F(CameraSdkManager, ArenaSystemThatDoesNotOpenDisablesOnlyArena) {
    // Taken before the manager exists: the failing result has to be in place when the manager
    // opens the system during its creation. Holding the handle to the end also keeps the library
    // and its call counter loaded.
    FakeSdkLibrary arena(TestUtil::kFakeArenaDir, "libarenac.so");
    ASSERT_TRUE(arena.loaded());
    arena.call<void (*)(int32_t)>("fake_arena_set_open_result")(-1005);
    LogCapture log;
    LibraryManager manager = LibraryManager::New::create({{TestUtil::kFakeArenaDir, TestUtil::kFakeSpinnakerDir}, {}});
    // The failure shows up twice, in different places: as an error while the manager is created,
    // and as a warning once the getter is asked for the table.
    EXPECT_EQ(log.count("Lucid: Failed to open system (-1005)", "error"), 1) << log.dump();
    EXPECT_EQ(manager.getLucidInterface(), nullptr);
    EXPECT_EQ(log.count("Error loading Lucid: Failed to open Lucid system", "warn"), 1) << log.dump();
    EXPECT_EQ(manager.lucidSystem(), nullptr);
    EXPECT_NE(manager.getSpinnakerInterface(), nullptr);
    EXPECT_EQ(log.count("error"), 0);
    // Tears the old manager down while `arena` still holds the library, so the calls can be
    // counted afterwards.
    manager = LibraryManager();
    // No system was opened, so none is closed.
    EXPECT_EQ(arena.call<int32_t (*)(const char*)>("fake_arena_calls")("acCloseSystem"), 0);
}

TEST_F(CameraSdkManager, SpinnakerVersionIsComparedAsText) {
    struct Case {
        uint16_t parts[4];
        bool found;
        bool mismatch;
    };
    const Case cases[] = {
        {{1, 24, 0, 60}, true, false},
        {{2, 0, 0, 147}, true, true},
        {{2, 0, 0, 147}, false, false},  // no version information counts as no mismatch
    };
    for (const Case& c : cases) {
        LibraryManager::Options options{{TestUtil::kFakeSpinnakerDir}, [&c](uint16_t parts[4]) {
                                            for (int i = 0; i < 4; ++i) parts[i] = c.parts[i];
                                            return c.found;
                                        }};
        LibraryManager manager = LibraryManager::New::create(options);
        const SpinnakerInterface* spinnaker = manager.getSpinnakerInterface();
        ASSERT_NE(spinnaker, nullptr);  // handed out even when the version mismatches
        EXPECT_EQ(spinnaker->versionMismatch, c.mismatch);
        if (c.mismatch) {
            EXPECT_EQ(spinnaker->versionMessage,
                      "Wrong Spinnaker SDK version\nExpected version 1.24.0.60\nFound version 2.0.0.147");
        }
    }
    // The parts are printed as signed 16-bit numbers: 40000 - 65536 = -25536. The found version is
    // the text after the message's last space, which the substr cuts out.
    const uint16_t high[4] = {40000, 1, 2, 3};
    EXPECT_EQ(spinnaker_version_message(high).substr(spinnaker_version_message(high).rfind(' ') + 1), "-25536.1.2.3");
}

TEST_F(CameraSdkManager, TeardownClosesArenaAndReleasesSpinnakerBeforeUnloadingInOrder) {
    g_events.clear();
    LibraryManager manager = LibraryManager::New::create(
        {{TestUtil::kFakeUeyeDir, TestUtil::kFakeSpinnakerDir, TestUtil::kFakeArenaDir}, {}});
    // The sinks are set through a second handle of each library, let go of again so that the
    // manager's teardown really unloads them.
    for (const auto& [dir, file, entry] :
         {std::tuple{TestUtil::kFakeArenaDir, "libarenac.so", "fake_arena_set_event_sink"},
          std::tuple{TestUtil::kFakeSpinnakerDir, "libmirn_spinnaker_wrapper.so", "fake_spinnaker_set_event_sink"},
          std::tuple{TestUtil::kFakeUeyeDir, "libueye_api.so", "fake_ueye_set_event_sink"}}) {
        FakeSdkLibrary library(dir, file);
        library.call<void (*)(void (*)(const char*))>(entry)(&record_event);
    }
    SpinnakerInterface* spinnaker = manager.getSpinnakerInterface();
    ASSERT_NE(spinnaker, nullptr);
    // Plays the part of a source that uses Spinnaker. The getter returns the manager's own table,
    // so the flag set through it is what teardown reads to decide whether the library has to be
    // released.
    spinnaker->spinnaker_wrapper_init_library();
    spinnaker->libraryInitialised = true;
    manager = LibraryManager();
    // Both SDKs are shut down while all three libraries are still loaded; only then does the
    // unloading begin, with Arena first and uEye last.
    EXPECT_EQ(g_events, (std::vector<std::string>{"arena:acCloseSystem", "spinnaker:destroy_library",
                                                  "arena:unloaded", "spinnaker:unloaded", "ueye:unloaded"}));
}

TEST_F(CameraSdkManager, SpinnakerIsReleasedOnlyWhenASourceInitialisedIt) {
    g_events.clear();
    LibraryManager manager = LibraryManager::New::create({{TestUtil::kFakeSpinnakerDir}, {}});
    {
        // The inner block lets go of this handle before the teardown. Were it still held, the
        // library would stay loaded and "spinnaker:unloaded" would not be recorded in time.
        FakeSdkLibrary library(TestUtil::kFakeSpinnakerDir, "libmirn_spinnaker_wrapper.so");
        library.call<void (*)(void (*)(const char*))>("fake_spinnaker_set_event_sink")(&record_event);
    }
    manager = LibraryManager();
    EXPECT_EQ(g_events, std::vector<std::string>{"spinnaker:unloaded"});
}

TEST_F(CameraSdkManager, AThrowingSpinnakerReleaseIsLoggedAndTeardownGoesOn) {
    g_events.clear();
    LogCapture log;
    LibraryManager manager = LibraryManager::New::create({{TestUtil::kFakeSpinnakerDir}, {}});
    {
        FakeSdkLibrary library(TestUtil::kFakeSpinnakerDir, "libmirn_spinnaker_wrapper.so");
        library.call<void (*)(void (*)(const char*))>("fake_spinnaker_set_event_sink")(&record_event);
        library.call<void (*)(bool)>("fake_spinnaker_throw_on_destroy")(true);
    }
    // The flag alone asks for the release; the wrapper's init function is not called in this test.
    manager.getSpinnakerInterface()->libraryInitialised = true;
    manager = LibraryManager();
    EXPECT_EQ(log.count("Exception ocurred while freeing the spinnaker interface.", "error"), 1) << log.dump();
    // The release is recorded although it throws, and the unload still follows: the exception is
    // caught inside the teardown and does not leave the assignment.
    EXPECT_EQ(g_events, (std::vector<std::string>{"spinnaker:destroy_library", "spinnaker:unloaded"}));
}

TEST_F(CameraSdkManager, EngineCreatesItAndHandsTheTablesOn) {
    {
        // Listens from before the engine exists, since the lines in question would be logged
        // during its creation.
        LogCapture log;
        EngineConfig config;
        config.services.libraryManager = config.services.deviceLists = true;
        config.cameraSdkFolders = {TestUtil::kFakeSdkEmptyDir};
        Engine engine = Engine::New::createWith(config);
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine.libraryManager().getSpinnakerInterface(), nullptr);
        EXPECT_TRUE(engine.deviceDiscover().spinnakerCameraList().empty());
        // Missing SDKs are not worth a line at start-up.
        EXPECT_EQ(log.count("Error loading") + log.count("Failed to") + log.count("Lucid"), 0) << log.dump();
    }
    EngineConfig config;
    config.services.libraryManager = config.services.deviceLists = true;
    config.cameraSdkFolders = {TestUtil::kFakeSpinnakerDir, TestUtil::kFakeUeyeDir};
    Engine engine = Engine::New::createWith(config);
    ASSERT_TRUE(engine);
    ASSERT_NE(engine.libraryManager().getSpinnakerInterface(), nullptr);
    ASSERT_NE(engine.libraryManager().getIdsInterface(), nullptr);
    // A second handle on the wrapper the engine has already loaded, so the camera added here is
    // the one its discovery sees.
    FakeSdkLibrary wrapper(TestUtil::kFakeSpinnakerDir, "libmirn_spinnaker_wrapper.so");
    wrapper.call<void (*)(const char*, const char*, const char*, int64_t, int32_t, int32_t)>(
        "fake_spinnaker_add_camera")("S1", "FLIR", "Blackfly", 5000, 640, 480);
    // The discovery lists what the wrapper reports, through the manager's table.
    std::vector<SpinnakerCameraInfo> cameras;
    // Polls for at most 300 x 10 ms, about three seconds, and renews the interest in Spinnaker on
    // each round. The list is filled some time after the request, so a single read could still
    // find it empty.
    for (int i = 0; i < 300 && cameras.empty(); ++i) {
        engine.deviceDiscover().updateInterest(DeviceDiscover::Interest::Spinnaker);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cameras = engine.deviceDiscover().spinnakerCameraList();
    }
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_STREQ(cameras[0].serialNumber, "S1");
    // No expectation follows: the step covers starting the list with the Ids library loaded and
    // then destroying the engine with the list started.
    engine.idsDeviceList().start();
}

}  // namespace
}  // namespace Mirn
