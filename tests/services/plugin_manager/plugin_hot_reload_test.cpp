// Hot reload through the engine: a plug-in file replaced by another build while the program runs
// is loaded as a new generation at the next frames, the plug-in entity re-initialises with the
// state the old build saved, and the old generation is unloaded once no entity uses it. The
// copies that are loaded live in a private folder and go when the program ends.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "entity/plugin_entity/plugin_entity.h"
#include "services/plugin_manager/plugin_fixture.h"
#include "utils/dynamic_library.h"
#include "utils/file.h"

namespace Mirn {
namespace {

using TestUtil::place_plugin;

class PluginHotReload : public TestUtil::PluginEngine {
protected:
    // Frames until the plug-in's generation counter reaches `generation` (the watcher waits for
    // the file to be quiet for 300 ms), or false after a generous bound.
    bool framesUntilGeneration(const RegisteredPlugin& p, uint32_t generation) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            frame();
            if (p.generationCounter() >= generation) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TEST_F(PluginHotReload, ARebuiltPluginReplacesTheOldOneAndItsEntitiesKeepTheirState) {
    TestUtil::LogCapture log;
    const std::string path = place_plugin("test_full", programDir_, "libhot.so");
    loadProgramPlugins(true);
    ASSERT_EQ(plugins().programPlugins().size(), 1u);
    const RegisteredPlugin& p = *plugins().programPlugins()[0];
    EXPECT_EQ(p.path(), path);  // the file found, never the copy
    const std::string copy = p.current().library.libraryCopy();
    ASSERT_FALSE(copy.empty());
    EXPECT_TRUE(is_hot_reload_copy(copy));
    EXPECT_EQ(path_directory(copy), hot_reload_folder());
    struct stat folder {};
    ASSERT_EQ(stat(hot_reload_folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    TestPluginCounters* first = counters("libhot.so");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->build, 1);
    Entity* entity = addPluginEntity(TEST_FULL_ENTITY);
    ASSERT_NE(entity, nullptr);
    for (int i = 0; i < 4; ++i) frame();
    const int32_t updatesBefore = first->updates;
    const int32_t firstMismatches = first->instanceMismatches;  // `first` dies with its library
    ASSERT_GE(updatesBefore, 4);

    // "Rebuild": another build replaces the file while the program runs.
    ASSERT_TRUE(copy_file(TestUtil::built_plugin("test_full_v2"), path));
    ASSERT_TRUE(framesUntilGeneration(p, 1)) << log.dump();
    EXPECT_TRUE(log.has("Reloaded: " + path, "info")) << log.dump();
    EXPECT_TRUE(log.has("full test plugin build 2 registers", "info"));
    TestPluginCounters* second = counters("libhot.so");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->build, 2);
    EXPECT_EQ(p.current().generation, 1u);
    EXPECT_EQ(plugins().lookupEntityType(TEST_FULL_ENTITY)->generation, 1u);

    // The reload frame's entity update moved the entity over: the old build saved its state and
    // shut down, the new one was initialised and given that state, and counts on from it.
    auto* pluginEntity = dynamic_cast<PluginEntity*>(entity);
    ASSERT_NE(pluginEntity, nullptr);
    EXPECT_EQ(pluginEntity->pluginGeneration(), 1u);
    EXPECT_TRUE(log.has("full test plugin build 1 saves its state", "info")) << log.dump();
    EXPECT_TRUE(log.has("full test plugin build 1 shuts down", "info")) << log.dump();
    EXPECT_EQ(second->inits, 1);
    EXPECT_EQ(second->loads, 1);
    EXPECT_EQ(second->loadedLength, 16u);
    EXPECT_EQ(second->loadedBuild, 1);
    EXPECT_GE(second->loadedUpdates, updatesBefore);
    EXPECT_GE(second->updates, 1);
    EXPECT_EQ(second->instanceMismatches, 0);
    EXPECT_EQ(firstMismatches, 0);

    // No entity runs the old generation any more: the same frame's prune unloaded it, and the
    // library deleted its copy.
    EXPECT_TRUE(p.olderGenerations().empty());
    EXPECT_FALSE(TestUtil::library_mapped(copy));
    EXPECT_FALSE(file_exists(copy));
    frame();
    EXPECT_GE(second->updates, 2);

    const std::string newCopy = p.current().library.libraryCopy();
    ASSERT_TRUE(file_exists(newCopy));
    engine_ = Engine();
    EXPECT_FALSE(file_exists(newCopy));
}

TEST_F(PluginHotReload, AnOldGenerationStaysWhileAnEntityStillUsesIt) {
    const std::string path = place_plugin("test_full", programDir_, "libhot.so");
    loadProgramPlugins(true);
    const RegisteredPlugin& p = *plugins().programPlugins()[0];
    // A disabled entity is not updated, so it keeps the generation it was initialised with.
    Entity* entity = addPluginEntity(TEST_FULL_ENTITY);
    ASSERT_NE(entity, nullptr);
    entity->setHidden(true);
    ASSERT_TRUE(copy_file(TestUtil::built_plugin("test_full_v2"), path));
    ASSERT_TRUE(framesUntilGeneration(p, 1));
    ASSERT_TRUE(copy_file(TestUtil::built_plugin("test_full"), path));
    ASSERT_TRUE(framesUntilGeneration(p, 2));
    frame();
    // Generation 0 is in use, and with it every later generation of the type is kept.
    ASSERT_EQ(p.olderGenerations().size(), 2u);
    EXPECT_EQ(p.olderGenerations()[0].generation, 0u);
    EXPECT_EQ(p.olderGenerations()[1].generation, 1u);
    EXPECT_STREQ(entity->getTypeName(), "Full");  // still served by its own generation

    // Enabled again: it moves to the newest generation and both old ones go.
    entity->setHidden(false);
    frame();
    EXPECT_EQ(dynamic_cast<PluginEntity*>(entity)->pluginGeneration(), 2u);
    EXPECT_TRUE(p.olderGenerations().empty());
    TestPluginCounters* newest = counters("libhot.so");
    EXPECT_EQ(newest->loads, 1);
    EXPECT_EQ(newest->loadedBuild, 1);
}

TEST(HotReloadCopies, OnlyCopiesOfThisProgramAreDeleted) {
    const std::string folder = hot_reload_folder();
    ASSERT_FALSE(folder.empty());
    const std::string mine = folder + "libx." + std::to_string(getpid()) + ".123456.hotreload.so";
    const std::string running = folder + "libx.1.123456.hotreload.so";  // pid 1 runs
    const std::string other = folder + "notes.txt";
    for (const std::string& f : {mine, running, other}) TestUtil::write_text(f, "x");
    delete_hot_reload_copies(folder);
    EXPECT_FALSE(file_exists(mine));
    EXPECT_TRUE(file_exists(running));
    EXPECT_TRUE(file_exists(other));
    delete_file(running);
    delete_file(other);
}

TEST(HotReloadCopies, ALibraryNamedLikeACopyIsRefusedSilently) {
    TestUtil::LogCapture log;
    const std::string dir = TestUtil::make_temp_dir("copyname");
    const std::string path = dir + "/libx.42.123456.hotreload.so";
    ASSERT_TRUE(copy_file(TestUtil::built_plugin("test_minimal"), path));
    EXPECT_FALSE(DynamicLibrary::load(path, false, true));
    EXPECT_TRUE(log.entries().empty()) << log.dump();
}

}  // namespace
}  // namespace Mirn
