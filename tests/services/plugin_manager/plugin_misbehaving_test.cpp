// Plug-in files that must not take the program down, loaded through the engine: a truncated
// library, a plug-in that faults in either export and one whose ids lack their NUL are reported
// by path and skipped while the good plug-ins beside them load; a library that is no plug-in for
// a missing or C++-mangled export says so at debug level only. With hot reload a truncated file
// or a faulting build written over a running plug-in is refused once and the running generation
// goes on; the next good build loads with the saved state.

#include <chrono>
#include <thread>

#include "entity/plugin_entity/plugin_entity.h"
#include "services/plugin_manager/plugin_fixture.h"
#include "services/plugin_manager/truncated_library.h"
#include "utils/dynamic_library.h"
#include "utils/file.h"

namespace Mirn {
namespace {

using TestUtil::place_plugin;

void write_truncated(const std::string& target, const std::string& path) {
    ASSERT_TRUE(TestUtil::write_truncated_library(TestUtil::built_plugin(target), path));
}

class PluginMisbehaving : public TestUtil::PluginEngine {
protected:
    // Frames for `seconds` (the watcher waits for a file to be quiet for 300 ms first), or until
    // `done` says so; its last answer.
    bool framesUntil(const std::function<bool()>& done, double seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }
};

TEST_F(PluginMisbehaving, BadLibrariesAreNamedAndSkippedAndTheGoodOnesLoad) {
    TestUtil::LogCapture log;
    const std::string truncated = programDir_ + "libtruncated.so";
    write_truncated("test_full", truncated);
    const std::string faultRegister = place_plugin("test_fault_register", programDir_);
    const std::string faultVersion = place_plugin("test_fault_version", programDir_);
    place_plugin("test_minimal", programDir_);
    place_plugin("test_full", programDir_, "libzfull.so");  // after the bad ones
    loadProgramPlugins();

    ASSERT_EQ(plugins().programPlugins().size(), 2u) << log.dump();
    EXPECT_NE(plugins().lookupEntityType(TEST_MINIMAL_ENTITY), nullptr);
    EXPECT_NE(plugins().lookupEntityType(TEST_FULL_ENTITY), nullptr);
    EXPECT_TRUE(log.has(truncated + " load failure: segment ", "warn")) << log.dump();
    EXPECT_TRUE(log.has("past the end of the file", "warn")) << log.dump();
    EXPECT_TRUE(log.has("Plugin " + faultRegister + " crashed in mirn_plugin_register (ACCESS_VIOLATION); it is not loaded",
                        "error"))
        << log.dump();
    EXPECT_TRUE(log.has("Plugin " + faultVersion + " crashed in mirn_plugin_version (ACCESS_VIOLATION); it is not loaded",
                        "error"))
        << log.dump();
    // What the faulting registration registered before its fault went with it.
    EXPECT_EQ(plugins().lookupEntityType(TEST_FAULTY_ENTITY), nullptr);
    EXPECT_EQ(engine_.entityKinds().findPlugin(TEST_FAULTY_ENTITY), nullptr);
    EXPECT_FALSE(TestUtil::library_mapped(faultRegister));
    EXPECT_FALSE(TestUtil::library_mapped(faultVersion));
    EXPECT_EQ(log.count("Loaded plugin "), 2) << log.dump();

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

TEST_F(PluginMisbehaving, ABuildThatFaultsInItsRegistrationIsRefusedAndTheRunningOneStays) {
    TestUtil::LogCapture log;
    const std::string path = place_plugin("test_full", programDir_, "libhot.so");
    loadProgramPlugins(true);
    ASSERT_EQ(plugins().programPlugins().size(), 1u);
    const RegisteredPlugin& p = *plugins().programPlugins()[0];
    Entity* entity = addPluginEntity(TEST_FULL_ENTITY);
    ASSERT_NE(entity, nullptr);
    frame();
    TestPluginCounters* first = counters("libhot.so");

    ASSERT_TRUE(copy_file(TestUtil::built_plugin("test_fault_register"), path));
    ASSERT_TRUE(framesUntil([&] { return log.has("Hot reload of " + path + " refused: its registration crashed"); }))
        << log.dump();
    EXPECT_TRUE(log.has("Plugin " + path + " crashed in mirn_plugin_register (ACCESS_VIOLATION)", "error"));
    EXPECT_EQ(p.generationCounter(), 0u);
    EXPECT_TRUE(p.olderGenerations().empty());
    EXPECT_EQ(counters("libhot.so"), first);
    EXPECT_EQ(plugins().lookupEntityType(TEST_FAULTY_ENTITY), nullptr);
    ASSERT_NE(plugins().lookupEntityType(TEST_FULL_ENTITY), nullptr);
    EXPECT_EQ(plugins().lookupEntityType(TEST_FULL_ENTITY)->generation, 0u);
    const int32_t updates = first->updates;
    frame();
    EXPECT_EQ(first->updates, updates + 1);

    ASSERT_TRUE(copy_file(TestUtil::built_plugin("test_full_v2"), path));
    ASSERT_TRUE(framesUntil([&] { return p.generationCounter() == 1; })) << log.dump();
    frame();
    EXPECT_EQ(counters("libhot.so")->loadedBuild, 1);
    EXPECT_EQ(dynamic_cast<PluginEntity*>(entity)->pluginGeneration(), 1u);
}

}  // namespace
}  // namespace Mirn
