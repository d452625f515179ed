// Plug-in files that must not take the program down, loaded through the engine: a truncated
// library, plug-ins that fault, abort or throw while they are opened (their static constructors)
// or in either export, one that never finishes opening, one of another interface version and one
// whose ids lack their NUL are each named once with what happened, listed as refused and skipped
// while the good plug-ins beside them load; a file that crashed while it was opened was never
// opened in this process (its probe process took the fault). A library that is no plug-in for a
// missing or C++-mangled export says so at debug level only. With hot reload a truncated file or
// a build that crashes while it is opened or registers, written over a running plug-in, is
// refused once and the running generation goes on; the next good build loads with the saved
// state. A build that never finishes opening is probed while frames go on; a newer build written
// while that probe runs supersedes it (the probe is stopped, nothing is refused), and the engine
// ends at once while such a probe runs, leaving no probe process behind.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "entity/plugin_entity/plugin_entity.h"
#include "services/plugin_manager/plugin_fixture.h"
#include "services/plugin_manager/truncated_library.h"
#include "support/process_descriptors.h"
#include "utils/dynamic_library.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using TestUtil::place_plugin;

void write_truncated(const std::string& target, const std::string& path) {
    ASSERT_TRUE(TestUtil::write_truncated_library(TestUtil::built_plugin(target), path));
}

class PluginMisbehaving : public TestUtil::PluginEngine {
protected:
    // Frames for `seconds` (the watcher waits for a file to be quiet for 300 ms first), or until
    // `done` says so; its last answer. The longest frame so far is in longestFrameS_.
    bool framesUntil(const std::function<bool()>& done, double seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            longestFrameS_ = std::max(
                longestFrameS_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }
    std::vector<pid_t> probes() const { return TestUtil::descendants_named(getpid(), "plugin_probe"); }

    double longestFrameS_ = 0;
};

// Log lines at warning level or above that name the file of `path` (the version warning names
// the file alone).
int32_t lines_naming(const TestUtil::LogCapture& log, const std::string& path) {
    const std::string name = path_file_name(path);
    return log.count(name, "warn") + log.count(name, "error");
}

TEST_F(PluginMisbehaving, BadLibrariesAreNamedOnceListedAndSkippedAndTheGoodOnesLoad) {
    TestUtil::LogCapture log;
    struct Case {
        std::string path;
        std::string line;    // the one log line that names it (after "Plugin <path> " where it starts so)
        std::string reason;  // as the refusal list gives it
        bool openedHere;     // the program itself opened the file (its registration ran here)
    };
    const std::string truncated = programDir_ + "libtruncated.so";
    write_truncated("test_full", truncated);
    auto crashed = [&](const char* target, const std::string& what, bool openedHere) {
        const std::string path = place_plugin(target, programDir_);
        return Case{path, "Plugin " + path + " " + what + "; it is not loaded", what, openedHere};
    };
    const std::vector<Case> cases = {
        {truncated, truncated + " load failure: segment ", "past the end of the file", false},
        crashed("test_fault_open", "crashed while it was opened (ACCESS_VIOLATION)", false),
        crashed("test_abort_open", "crashed while it was opened (ABORT)", false),
        crashed("test_throw_open", "crashed while it was opened (CPP_EXCEPTION: a static constructor of the throwing "
                                   "plugin failed)",
                false),
        crashed("test_fault_version", "crashed in mirn_plugin_version (ACCESS_VIOLATION)", false),
        crashed("test_fault_register", "crashed in mirn_plugin_register (ACCESS_VIOLATION)", true),
        crashed("test_abort_register", "crashed in mirn_plugin_register (ABORT)", true),
        crashed("test_throw_register", "crashed in mirn_plugin_register (CPP_EXCEPTION: registration of the "
                                       "throwing plugin failed)",
                true),
        {place_plugin("test_wrong_version", programDir_),
         "libtest_wrong_version.so version does not match mirn version, mirn needs: 13, plugin has: 12",
         "was built for plugin interface version 12; this program needs 13", false},
    };
    place_plugin("test_minimal", programDir_);
    place_plugin("test_full", programDir_, "libzfull.so");  // after the bad ones
    loadProgramPlugins();

    ASSERT_EQ(plugins().programPlugins().size(), 2u) << log.dump();
    EXPECT_NE(plugins().lookupEntityType(TEST_MINIMAL_ENTITY), nullptr);
    EXPECT_NE(plugins().lookupEntityType(TEST_FULL_ENTITY), nullptr);
    EXPECT_EQ(log.count("Loaded plugin "), 2) << log.dump();
    const std::vector<PluginManager::RefusedPlugin>& refused = plugins().refusedPlugins();
    ASSERT_EQ(refused.size(), cases.size()) << log.dump();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(log.has(c.line)) << log.dump();
        EXPECT_EQ(lines_naming(log, c.path), 1) << log.dump();
        // In folder order (file names), as the scan found them.
        const auto listed = std::find_if(refused.begin(), refused.end(),
                                         [&](const PluginManager::RefusedPlugin& r) { return r.path == c.path; });
        ASSERT_NE(listed, refused.end());
        EXPECT_NE(listed->reason.find(c.reason), std::string::npos) << listed->reason;
        EXPECT_FALSE(listed->fromProject);
        // A file that crashed while it was opened, in its version or is of another version never
        // ran in this process; one whose registration crashed stays mapped, never run again.
        EXPECT_EQ(TestUtil::library_mapped(c.path), c.openedHere);
    }
    // What a crashing registration registered before its crash went with it.
    EXPECT_EQ(plugins().lookupEntityType(TEST_FAULTY_ENTITY), nullptr);
    EXPECT_EQ(engine_.entityKinds().findPlugin(TEST_FAULTY_ENTITY), nullptr);

    // The program goes on: a plug-in entity of the good plug-in runs, one of the faulty type
    // is kept as a plug-in entity whose type is not loaded.
    Entity* good = addPluginEntity(TEST_FULL_ENTITY, "good");
    Entity* orphan = addPluginEntity(TEST_FAULTY_ENTITY, "orphan");
    ASSERT_NE(good, nullptr);
    ASSERT_NE(orphan, nullptr);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_GE(counters("libzfull.so")->updates, 3);
    EXPECT_STREQ(orphan->getTypeName(), "Unknown Plugin Entity");
    EXPECT_EQ(orphan->getSettings()->typeData.plugin_entity().type_id, TEST_FAULTY_ENTITY);
}

// A constructor that never returns holds up only its probe, which is killed at the time limit.
TEST_F(PluginMisbehaving, ALibraryThatNeverFinishesOpeningIsRefusedAtTheTimeLimit) {
    TestUtil::LogCapture log;
    plugins().setProbeProgram(MIRN_PLUGIN_PROBE, 1.5);
    const std::string hang = place_plugin("test_hang_open", programDir_);
    place_plugin("test_minimal", programDir_);
    const auto start = std::chrono::steady_clock::now();
    loadProgramPlugins();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 1.4);
    EXPECT_LT(seconds, 30.0);
    ASSERT_EQ(plugins().programPlugins().size(), 1u) << log.dump();
    EXPECT_TRUE(log.has("Plugin " + hang + " did not finish opening within 1.5 s; it is not loaded", "error"))
        << log.dump();
    ASSERT_EQ(plugins().refusedPlugins().size(), 1u);
    EXPECT_EQ(plugins().refusedPlugins()[0].reason, "did not finish opening within 1.5 s");
    EXPECT_FALSE(TestUtil::library_mapped(hang));
}

// A plug-in thread that logs through the global table every 5 ms and is never stopped: the
// library stays mapped when the engine ends, and the table with it, so the thread's next calls
// still log, into the same log. It runs in a child process whose allocator fills every block it
// frees at once (glibc's per-thread cache off, MALLOC_PERTURB_ on; the child is started anew, so
// it reads them): a table freed with the engine would be garbage for the thread's very next call,
// a fault instead of a quiet pass through memory nobody had used again. The thread lives on in
// the child only, whose end ends it.
TEST_F(PluginMisbehaving, APluginThreadKeepsTheGlobalTableAfterTheEngineEnds) {
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    ::setenv("MALLOC_PERTURB_", "165", 1);
    EXPECT_EXIT(
        {
            ::setenv("MIRN_TEST_FAULT_WHEN", (dir_ + "fault_trigger").c_str(), 1);  // never made
            ::setenv("MIRN_TEST_LOG_EVERY_MS", "5", 1);
            const std::string path = place_plugin("test_fault_later", programDir_);
            TestUtil::LogCapture log;
            loadProgramPlugins();
            if (!TestUtil::wait_for([&] { return log.count("Test plug-in line", "info") >= 5; }, 20)) {
                std::fprintf(stderr, "the plug-in did not log\n%s\n", log.dump().c_str());
                std::_Exit(3);
            }
            engine_ = Engine();
            const int32_t atTheEnd = log.count("Test plug-in line", "info");
            const bool loggedOn =
                TestUtil::wait_for([&] { return log.count("Test plug-in line", "info") >= atTheEnd + 20; }, 20);
            const bool mapped = TestUtil::library_mapped(path);
            const bool named = log.has(path + " left thread after shutdown!", "error");
            std::fprintf(stderr, "logged on %d, mapped %d, named %d\n", loggedOn, mapped, named);
            if (!loggedOn || !mapped || !named) std::fprintf(stderr, "%s\n", log.dump().c_str());
            std::_Exit(loggedOn && mapped && named ? 0 : 4);
        },
        testing::ExitedWithCode(0), "logged on 1, mapped 1, named 1");
    ::unsetenv("MALLOC_PERTURB_");
    ::unsetenv("GLIBC_TUNABLES");
}

// Without its probe nothing is opened: each plug-in file is named with the reason.
TEST_F(PluginMisbehaving, WithoutTheProbeProgramNoPluginIsOpened) {
    TestUtil::LogCapture log;
    plugins().setProbeProgram(dir_ + "missing/plugin_probe");
    const std::string path = place_plugin("test_minimal", programDir_);
    loadProgramPlugins();
    EXPECT_TRUE(plugins().programPlugins().empty());
    EXPECT_TRUE(log.has("Plugin " + path + " is not loaded: the plugin probe " + dir_ + "missing/plugin_probe could "
                        "not be run: ",
                        "error"))
        << log.dump();
    ASSERT_EQ(plugins().refusedPlugins().size(), 1u);
    EXPECT_FALSE(TestUtil::library_mapped(path));
}

TEST_F(PluginMisbehaving, IdFieldsWithoutTheirNulAreRefusedWithAMessage) {
    TestUtil::LogCapture log;
    const std::string path = place_plugin("test_unterminated_ids", programDir_);
    loadProgramPlugins();
    ASSERT_EQ(plugins().programPlugins().size(), 1u) << log.dump();
    EXPECT_TRUE(log.has("Plugin " + path + ": register_plugin_entity refused: its uuid field (37 bytes) holds no "
                        "terminating NUL",
                        "error"))
        << log.dump();
    EXPECT_TRUE(log.has("Plugin " + path + ": instantiate_global_entity refused: its name field (35 bytes) holds no "
                        "terminating NUL",
                        "error"))
        << log.dump();
    EXPECT_TRUE(log.has("Plugin " + path + ": register_video_capture refused: its uuid field (37 bytes) holds no "
                        "terminating NUL",
                        "error"))
        << log.dump();
    // Only the proper record is there; nothing was read past a field.
    const RegisteredPlugin& p = *plugins().programPlugins()[0];
    ASSERT_EQ(p.current().entityTypes.size(), 1u);
    EXPECT_EQ(p.current().entityTypes[0].uuid, TEST_TERMINATED_ENTITY);
    EXPECT_EQ(p.current().entityTypes[0].name, "Terminated");
    EXPECT_TRUE(p.current().globalEntityTypes.empty());
    EXPECT_TRUE(p.current().captureTypes.empty());
    EXPECT_EQ(plugins().lookupGlobalEntityType(TEST_UNTERMINATED_NAME_ENTITY), nullptr);
    EXPECT_EQ(plugins().globalInstanceCount(), 0u);
}

TEST_F(PluginMisbehaving, ALibraryWithoutTheExportsIsNoPluginAndSaysWhyOnlyAtDebugLevel) {
    TestUtil::LogCapture log;
    const std::string noRegister = place_plugin("test_no_register", programDir_);
    const std::string mangled = place_plugin("test_mangled", programDir_);
    loadProgramPlugins();
    EXPECT_TRUE(plugins().programPlugins().empty());
    EXPECT_TRUE(log.has("[DEBUG]", "info")) << log.dump();
    EXPECT_TRUE(log.has(noRegister + " is not a plugin: it lacks mirn_plugin_register", "info")) << log.dump();
    EXPECT_TRUE(log.has(mangled + " is not a plugin: mirn_plugin_version is exported C++-mangled as "
                                  "_Z19mirn_plugin_versionv (declare it extern \"C\"); mirn_plugin_register is "
                                  "exported C++-mangled as _Z20mirn_plugin_register",
                        "info"))
        << log.dump();
    // Nothing above debug level: folders also hold libraries that are rightly no plug-ins.
    for (const auto& entry : log.entries()) {
        if (entry.line.find("libtest_") == std::string::npos) continue;
        EXPECT_EQ(entry.line.rfind("[DEBUG]", 0), 0u) << entry.line;
    }
}

// In a folder the settings name, a library that is no plug-in is said as a warning: its probe ran
// its code, and a library someone put there is seen.
TEST_F(PluginMisbehaving, ALibraryWithoutTheExportsInAFolderTheSettingsNameIsAWarning) {
    TestUtil::LogCapture log;
    const std::string folder = dir_ + "additional/";
    ASSERT_TRUE(create_directories(folder));
    const std::string noRegister = place_plugin("test_no_register", folder);
    engine_.settings().additional_plugin_path = folder;
    loadProgramPlugins();
    EXPECT_TRUE(plugins().programPlugins().empty());
    EXPECT_TRUE(log.has(noRegister + " is not a plugin: it lacks mirn_plugin_register", "warn")) << log.dump();
}

TEST_F(PluginMisbehaving, ATruncatedFileOverARunningPluginIsRefusedOnceAndTheNextBuildLoadsWithItsState) {
    TestUtil::LogCapture log;
    const std::string path = place_plugin("test_full", programDir_, "libhot.so");
    loadProgramPlugins(true);
    ASSERT_EQ(plugins().programPlugins().size(), 1u);
    const RegisteredPlugin& p = *plugins().programPlugins()[0];
    Entity* entity = addPluginEntity(TEST_FULL_ENTITY);
    ASSERT_NE(entity, nullptr);
    for (int i = 0; i < 3; ++i) frame();
    TestPluginCounters* first = counters("libhot.so");
    ASSERT_NE(first, nullptr);

    // An interrupted copy lands over the file: refused, said once with the path and the reason.
    write_truncated("test_full_v2", path);
    const std::string refused = "Hot reload of " + path + " refused: ";
    ASSERT_TRUE(framesUntil([&] { return log.has(refused, "warn"); })) << log.dump();
    EXPECT_TRUE(log.has(refused + "segment ", "warn")) << log.dump();
    EXPECT_TRUE(log.has("(LOAD) ends at byte ", "warn")) << log.dump();
    EXPECT_TRUE(log.has("bytes); the loaded plugin keeps running", "warn")) << log.dump();
    EXPECT_EQ(p.generationCounter(), 0u);
    EXPECT_EQ(counters("libhot.so"), first);
    // The running build goes on.
    const int32_t updates = first->updates;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_GE(first->updates, updates + 3);

    // A second interrupted copy: no second warning.
    write_truncated("test_full_v2", path);
    ASSERT_TRUE(framesUntil([&] { return log.has("Hot reload of " + path + " refused again"); })) << log.dump();
    EXPECT_EQ(log.count(refused, "warn"), 1) << log.dump();
    EXPECT_EQ(p.generationCounter(), 0u);

    // The build finished: it loads and takes over the state the running build saved.
    const int32_t before = first->updates;
    ASSERT_TRUE(copy_file(TestUtil::built_plugin("test_full_v2"), path));
    ASSERT_TRUE(framesUntil([&] { return p.generationCounter() == 1; })) << log.dump();
    TestPluginCounters* second = counters("libhot.so");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->build, 2);
    frame();
    EXPECT_EQ(second->loads, 1);
    EXPECT_EQ(second->loadedBuild, 1);
    EXPECT_GE(second->loadedUpdates, before);
    EXPECT_EQ(dynamic_cast<PluginEntity*>(entity)->pluginGeneration(), 1u);
    EXPECT_TRUE(log.has("Reloaded: " + path, "info"));
}

// A developer's loop with hot reload: builds that crash (while they are opened, in their
// registration by a fault, an abort or an exception) alternate with builds that load. Each bad one
// is refused once, named with what it did; the running generation keeps running; the next good
// one takes over with its state.
TEST_F(PluginMisbehaving, BuildsThatCrashWhileTheyLoadAreRefusedAndTheRunningOneStays) {
    TestUtil::LogCapture log;
    const std::string path = place_plugin("test_full", programDir_, "libhot.so");
    loadProgramPlugins(true);
    ASSERT_EQ(plugins().programPlugins().size(), 1u);
    const RegisteredPlugin& p = *plugins().programPlugins()[0];
    Entity* entity = addPluginEntity(TEST_FULL_ENTITY);
    ASSERT_NE(entity, nullptr);
    frame();
    struct Bad {
        const char* target;
        const char* reason;
    };
    const Bad builds[] = {
        {"test_fault_open", "it crashed while it was opened (ACCESS_VIOLATION)"},
        {"test_fault_register", "it crashed in mirn_plugin_register (ACCESS_VIOLATION)"},
        {"test_abort_register", "it crashed in mirn_plugin_register (ABORT)"},
        {"test_throw_register",
         "it crashed in mirn_plugin_register (CPP_EXCEPTION: registration of the throwing plugin failed)"},
        {"test_throw_open", "it crashed while it was opened (CPP_EXCEPTION: a static constructor of the throwing "
                            "plugin failed)"},
    };
    const std::string refused = "Hot reload of " + path + " refused: ";
    uint32_t generation = 0;
    for (const Bad& bad : builds) {
        SCOPED_TRACE(bad.target);
        TestPluginCounters* running = counters("libhot.so");
        ASSERT_NE(running, nullptr);
        ASSERT_TRUE(copy_file(TestUtil::built_plugin(bad.target), path));
        const std::string line = refused + bad.reason + "; the loaded plugin keeps running";
        ASSERT_TRUE(framesUntil([&] { return log.has(line, "warn"); })) << log.dump();
        EXPECT_EQ(log.count(path, "warn") + log.count(path, "error"), 1) << log.dump();
        EXPECT_EQ(p.reloadRefusal(), bad.reason);
        EXPECT_EQ(p.generationCounter(), generation);
        EXPECT_EQ(counters("libhot.so"), running);
        EXPECT_EQ(plugins().lookupEntityType(TEST_FAULTY_ENTITY), nullptr);
        ASSERT_NE(plugins().lookupEntityType(TEST_FULL_ENTITY), nullptr);
        EXPECT_EQ(plugins().lookupEntityType(TEST_FULL_ENTITY)->generation, generation);
        const int32_t updates = running->updates;
        frame();
        EXPECT_EQ(running->updates, updates + 1);

        // The next good build (the other one of the two) takes over with the state.
        const int32_t build = running->build == 1 ? 2 : 1;
        log.clear();
        ASSERT_TRUE(copy_file(TestUtil::built_plugin(build == 2 ? "test_full_v2" : "test_full"), path));
        ASSERT_TRUE(framesUntil([&] { return p.generationCounter() == generation + 1; })) << log.dump();
        generation += 1;
        frame();
        ASSERT_NE(counters("libhot.so"), nullptr);
        EXPECT_EQ(counters("libhot.so")->build, build);
        EXPECT_EQ(counters("libhot.so")->loadedBuild, build == 2 ? 1 : 2);
        EXPECT_EQ(dynamic_cast<PluginEntity*>(entity)->pluginGeneration(), generation);
        EXPECT_TRUE(p.reloadRefusal().empty());
        log.clear();
    }
}

// A build that never finishes opening, written over a running plug-in: its probe runs beside the
// frames, which stay short. A good build written while that probe runs supersedes it: the probe is
// stopped (the good build loads long before the probe's limit), the hanging build is not refused
// (it never finished), and the good one takes over with the state.
TEST_F(PluginMisbehaving, AProbeThatHangsRunsBesideTheFramesAndANewerBuildSupersedesIt) {
    TestUtil::LogCapture log;
    constexpr double kLimitS = 20.0;
    plugins().setProbeProgram(MIRN_PLUGIN_PROBE, kLimitS);
    const std::string path = place_plugin("test_full", programDir_, "libhot.so");
    loadProgramPlugins(true);
    ASSERT_EQ(plugins().programPlugins().size(), 1u);
    const RegisteredPlugin& p = *plugins().programPlugins()[0];
    ASSERT_NE(addPluginEntity(TEST_FULL_ENTITY), nullptr);
    frame();
    TestPluginCounters* first = counters("libhot.so");
    ASSERT_NE(first, nullptr);

    ASSERT_TRUE(copy_file(TestUtil::built_plugin("test_hang_open"), path));
    ASSERT_TRUE(framesUntil([&] { return !probes().empty(); })) << log.dump();
    const std::vector<pid_t> hanging = probes();
    // The old build runs on meanwhile, frame by frame.
    const int32_t updates = first->updates;
    ASSERT_TRUE(framesUntil([&] { return first->updates >= updates + 5; }, 10));
    EXPECT_EQ(counters("libhot.so"), first);
    EXPECT_EQ(p.generationCounter(), 0u);
    EXPECT_TRUE(p.reloadRefusal().empty());

    const auto superseded = std::chrono::steady_clock::now();
    ASSERT_TRUE(copy_file(TestUtil::built_plugin("test_full_v2"), path));
    ASSERT_TRUE(framesUntil([&] { return p.generationCounter() == 1; }, kLimitS)) << log.dump();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - superseded).count();
    EXPECT_LT(seconds, kLimitS / 2) << "the newer build waited for the hanging probe";
    for (const pid_t probe : hanging) EXPECT_TRUE(TestUtil::wait_for([&] { return kill(probe, 0) != 0; }, 5));
    frame();
    ASSERT_NE(counters("libhot.so"), nullptr);
    EXPECT_EQ(counters("libhot.so")->build, 2);
    EXPECT_EQ(counters("libhot.so")->loadedBuild, 1);
    EXPECT_TRUE(p.reloadRefusal().empty());
    EXPECT_FALSE(log.has("Hot reload of " + path + " refused")) << log.dump();
    EXPECT_TRUE(log.has("Reloaded: " + path, "info")) << log.dump();
    EXPECT_LT(longestFrameS_, 1.0);
}

// The engine ends while the probe of a changed plug-in file runs: at once, not at the probe's
// limit, and the probe process is gone with it.
TEST_F(PluginMisbehaving, TheEngineEndsAtOnceWhileAProbeRunsAndLeavesNoProbeBehind) {
    TestUtil::LogCapture log;
    constexpr double kLimitS = 30.0;
    plugins().setProbeProgram(MIRN_PLUGIN_PROBE, kLimitS);
    const std::string path = place_plugin("test_full", programDir_, "libhot.so");
    loadProgramPlugins(true);
    ASSERT_NE(addPluginEntity(TEST_FULL_ENTITY), nullptr);
    frame();
    ASSERT_TRUE(copy_file(TestUtil::built_plugin("test_hang_open"), path));
    ASSERT_TRUE(framesUntil([&] { return !probes().empty(); })) << log.dump();
    const std::vector<pid_t> running = probes();

    const auto start = std::chrono::steady_clock::now();
    engine_ = Engine();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_TRUE(probes().empty());
    for (const pid_t probe : running) EXPECT_NE(kill(probe, 0), 0) << probe;
    EXPECT_TRUE(log.has("full test plugin build 1 shuts down", "info")) << log.dump();
}

}  // namespace
}  // namespace Mirn
