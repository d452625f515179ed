// Mirn::DynamicLibrary: symbols, unloading, and a library that leaves a thread running is never
// unmapped under it.

#include <chrono>
#include <thread>

#include "services/plugin_manager/plugin_fixture.h"
#include "support/test_support.h"
#include "utils/dynamic_library.h"

namespace Mirn {
namespace {

TEST(DynamicLibrary, LoadsResolvesAndUnloads) {
    const std::string path = TestUtil::built_plugin("test_minimal");
    {
        // The third argument decides whether a failed load is logged. The inner scope matters:
        // unloading happens when the owning object is destroyed at its closing brace, so the
        // mapping can be checked after it.
        DynamicLibrary library = DynamicLibrary::load(path, false, true);
        ASSERT_TRUE(library.isLoaded());
        EXPECT_NE(library.getSymbol("mirn_plugin_version"), nullptr);
        EXPECT_EQ(library.getSymbol("not_exported"), nullptr);
        EXPECT_TRUE(TestUtil::library_mapped(path));
        // Moving hands the loaded library over and leaves the source empty, so of the two objects
        // destroyed at the end of the scope only this one has a library to unload.
        DynamicLibrary moved = std::move(library);
        EXPECT_FALSE(library.isLoaded());
        EXPECT_TRUE(moved.isLoaded());
    }
    EXPECT_FALSE(TestUtil::library_mapped(path));
}

TEST(DynamicLibrary, AMissingLibraryLogsItsPathWhenAsked) {
    TestUtil::LogCapture log;
    // The two loads differ only in the last argument: false fails silently, true adds a warning
    // that starts with the path.
    EXPECT_FALSE(DynamicLibrary::load("/nonexistent/libnone.so", false, false));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(DynamicLibrary::load("/nonexistent/libnone.so", false, true));
    EXPECT_TRUE(log.has("/nonexistent/libnone.so load failure: ", "warn")) << log.dump();
}

TEST(DynamicLibrary, ALibraryWhoseThreadStillRunsStaysMapped) {
    TestUtil::LogCapture log;
    const std::string path = TestUtil::built_plugin("test_thread_left");
    // Declared outside the scope because the expected log line, written while the library object
    // is destroyed, needs the id afterwards.
    int32_t tid = 0;
    {
        DynamicLibrary library = DynamicLibrary::load(path, false, true);
        ASSERT_TRUE(library);
        reinterpret_cast<void (*)()>(library.getSymbol("test_start_thread"))();
        auto threadId = reinterpret_cast<int32_t (*)()>(library.getSymbol("test_thread_id"));
        // The id reads 0 until the new thread has run, so the lambda stores each reading and polls
        // for up to 10 seconds. Leaving the scope earlier could put tid 0 into the expected
        // message.
        ASSERT_TRUE(TestUtil::wait_for([&] { return (tid = threadId()) != 0; }, 10.0)) << "the library's thread never ran";
    }
    EXPECT_TRUE(log.has(path + " left thread after shutdown! (tid: " + std::to_string(tid) + ")", "error"))
        << log.dump();
    EXPECT_TRUE(TestUtil::library_mapped(path));  // the thread keeps running its code
}

// A thread that computes inside the library without entering the kernel cannot be located from
// outside; it counts as inside, and the library stays.
TEST(DynamicLibrary, ALibraryWhoseThreadKeepsComputingStaysMapped) {
    TestUtil::LogCapture log;
    const std::string path = TestUtil::built_plugin("test_thread_spin");
    int32_t tid = 0;
    // Points into the library's own code, so after the scope it can be called only while the
    // library is still mapped.
    void (*stopThread)() = nullptr;
    {
        DynamicLibrary library = DynamicLibrary::load(path, false, true);
        ASSERT_TRUE(library);
        stopThread = reinterpret_cast<void (*)()>(library.getSymbol("test_stop_thread"));
        reinterpret_cast<void (*)()>(library.getSymbol("test_start_thread"))();
        auto threadId = reinterpret_cast<int32_t (*)()>(library.getSymbol("test_thread_id"));
        ASSERT_TRUE(TestUtil::wait_for([&] { return (tid = threadId()) != 0; }, 10.0)) << "the library's thread never ran";
    }
    const std::string id = std::to_string(tid);
    // Either message is accepted, since how the check sees a computing thread can vary; both name
    // the same path and thread id.
    EXPECT_TRUE(log.has(path + " left thread after shutdown! (tid: " + id + ")", "error") ||
                log.has(path + " stays loaded: thread " + id + " kept running", "warn"))
        << log.dump();
    // An assertion that ends the test here, because the next call jumps into the library and would
    // crash if it were unmapped.
    ASSERT_TRUE(TestUtil::library_mapped(path));
    stopThread();  // the code is still mapped: the thread may end now
}

TEST(DynamicLibrary, AProbeThatSkipsTheThreadCheckIsAlwaysFreed) {
    const std::string path = TestUtil::built_plugin("test_full");
    {
        DynamicLibrary library = DynamicLibrary::load(path, false, true);
        ASSERT_TRUE(library);
        // Has to be set before the scope closes, since the destructor is what would run the thread
        // check.
        library.setSkipThreadCheck(true);
    }
    EXPECT_FALSE(TestUtil::library_mapped(path));
}

}  // namespace
}  // namespace Mirn
