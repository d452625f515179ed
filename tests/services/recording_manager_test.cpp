// The recording manager with real recorders and folders: the recording folder, its project and
// plug-in copies, the names of every recorder's files, stopping, the list of recordings, and
// deletion that never leaves the recording root.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <regex>

#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/log_capture.h"
#include "processing/raw_recorder/raw_test_source.h"
#include "recording_test_scenes.h"
#include "support/test_support.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

namespace fs = std::filesystem;
using TestUtil::panorama_entity;
using TestUtil::TestEntity;

Config::EntitySettings plain_entity() { return Config::EntitySettings(); }

Config::EntitySettings remote_streamer() {
    Config::EntitySettings e;
    e.type = Config::EntityType::remote_streamer;
    return e;
}

class Plugins final : public RecordingPluginsApi {
public:
    std::vector<std::string> libraries;
    std::vector<std::string> askedFolders;
    std::vector<RawRecordingStart> started;
    int stopped = 0;
    std::vector<std::string> listPluginCandidates(const std::vector<std::string>& folders, ApplicationType) override {
        askedFolders = folders;
        return libraries;
    }
    void startGlobalRawRecordings(const RawRecordingStart& start) override { started.push_back(start); }
    void stopGlobalRawRecordings() override { ++stopped; }
    void waitForGlobalRawRecordings() override {}
};

class Recording : public testing::Test {
protected:
    void SetUp() override {
        root = TestUtil::make_temp_dir("recordings");
        if (root.back() != '/') root += '/';
        engine.recordingManager().setEngine(&engine);
        engine.recordingManager().setScenes(&scenes);
        engine.projectSettings().default_recording_path = root;
    }
    RecordingManager& manager() { return engine.recordingManager(); }

    std::string root;
    Engine engine = TestUtil::make_recording_engine(ApplicationType::Player);
    TestUtil::TestScenes scenes;
};

TEST_F(Recording, StartMakesTheFolderItsProjectAndNamesEveryRecorder) {
    TestEntity& s0 = scenes.addScene();
    TestEntity& a = s0.add(panorama_entity({3}), true);
    s0.add(plain_entity(), false);  // uses up no number
    TestEntity& b = s0.add(panorama_entity({1, 2}), true);
    TestEntity& s1 = scenes.addScene();
    TestEntity& c = s1.add(panorama_entity({4}), true);
    TestEntity& d = c.add(remote_streamer(), true);  // below another recorder: depth first
    scenes.addScene();  // nothing to record
    engine.projectSettings().raw_rec_use_ring_buffer = true;
    engine.projectSettings().raw_rec_time_based = true;
    engine.projectSettings().raw_rec_ring_buffer_limit_sec = 40;

    manager().startRecording();
    ASSERT_TRUE(manager().isRecording());
    const std::string folder = manager().lastRecordingFolder();
    EXPECT_TRUE(std::regex_match(folder, std::regex(std::regex_replace(root, std::regex("[.]"), "\\.") +
                                                    "raw_recording_\\d{4}-\\d\\d-\\d\\d_T_\\d\\d_\\d\\d_\\d\\d")))
        << folder;
    EXPECT_TRUE(a.recorder().state() && b.recorder().state() && c.recorder().state() && d.recorder().state());
    // Every recorder got the project's ring-buffer setup.
    const Config::RawRecorderSettings& ring = RawRecorder::recorderSettingsOf(a.settings());
    EXPECT_TRUE(ring.use_ring_buffer && ring.time_based_ring_buffer && ring.size_based_ring_buffer);
    EXPECT_EQ(ring.time_limit_sec, 40);
    EXPECT_EQ(ring.size_limit_mb, 1024);
    EXPECT_EQ(manager().recordableEntities().size(), 4u);

    manager().stopRecording();
    EXPECT_FALSE(manager().isRecording());
    EXPECT_FALSE(a.recorder().state() || d.recorder().state());
    // The record threads finish the files on their own after the stop.
    for (TestEntity* e : {&a, &b, &c, &d}) ASSERT_TRUE(TestUtil::wait_until_written(e->recorder()));
    EXPECT_EQ(manager().recordings(), std::vector<std::string>{folder});
    for (const char* file : {"raw_recording_s0_e0_camera_3_0.traw", "raw_recording_s0_e1_camera_1_0.traw",
                             "raw_recording_s0_e1_camera_2_0.traw", "raw_recording_s1_e0_camera_4_0.traw",
                             "raw_recording_s1_e1_remote_streamer_0.traw", "raw_recording_s0_e0_camera_0.tproj"}) {
        EXPECT_TRUE(file_exists(folder + "/" + file)) << file;
    }
    EXPECT_FALSE(directory_exists(folder + "/bin"));  // no plug-ins, no folder

    Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load((folder + "/raw_recording.tproj").c_str());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved.value.plugin_dll_paths, std::vector<std::string>{"bin"});
    EXPECT_GT(saved.value.unix_epoc_anchor_time_sec, 1700000000);
    ASSERT_EQ(saved.value.scene_manager.scenes.size(), 3u);
    const Config::EntitySettings& recordedA = saved.value.scene_manager.scenes[0].root_entity.children[0];
    EXPECT_EQ(recordedA.typeData.panorama_video().pv.streams[0].typeData.video.capture.implData.raw_recording().recoring_path,
              folder + "/raw_recording_s0_e0_camera_3_0.traw");
    const Config::EntitySettings& recordedD = saved.value.scene_manager.scenes[1].root_entity.children[0].children[0];
    EXPECT_EQ(recordedD.typeData.remote_streamer().recording_path, folder + "/raw_recording_s1_e1_remote_streamer_0.traw");
    // The plain entity is kept as it was.
    EXPECT_EQ(saved.value.scene_manager.scenes[0].root_entity.children[1].type, Config::EntityType::entity);
}

TEST_F(Recording, WithoutScenesNothingStarts) {
    TestUtil::CountingLogCapture log;
    manager().startRecording();
    EXPECT_FALSE(manager().isRecording());
    EXPECT_EQ(log.count("No scenes, cannot start recording"), 1);
    EXPECT_EQ(manager().recordingRate(), 0.0);
}

TEST_F(Recording, WithoutANewFolderRecordingsShareTheRootByTheirStartTime) {
    engine.projectSettings().raw_rec_create_new_folder = false;
    TestEntity& s0 = scenes.addScene();
    TestEntity& e = s0.add(panorama_entity({7}), true);
    manager().startRecording();
    manager().stopRecording();
    ASSERT_TRUE(TestUtil::wait_until_written(e.recorder()));
    EXPECT_EQ(manager().lastRecordingFolder(), root);
    std::vector<std::string> names;
    for (const std::string& path : list_directory(root.c_str(), false)) names.push_back(path_file_name(path));
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);
    const std::string stamp = "\\d{4}-\\d\\d-\\d\\d_T_\\d\\d_\\d\\d_\\d\\d";
    EXPECT_TRUE(std::regex_match(names[0], std::regex("raw_recording_" + stamp + "\\.tproj"))) << names[0];
    EXPECT_TRUE(std::regex_match(names[1], std::regex("raw_recording_" + stamp + "_s0_e0_camera_0\\.tproj"))) << names[1];
    EXPECT_TRUE(std::regex_match(names[2], std::regex("raw_recording_" + stamp + "_s0_e0_camera_7_0\\.traw"))) << names[2];
    // The listed entry is the root itself: deleting it is refused.
    EXPECT_FALSE(manager().deleteRecording(root));
    EXPECT_TRUE(directory_exists(root));
}

TEST_F(Recording, PluginsAreCopiedIntoBinAndGlobalRecordingsFollow) {
    TestUtil::CountingLogCapture log;
    Plugins plugins;
    const std::string libs = TestUtil::make_temp_dir("plugins");
    TestUtil::write_text(libs + "/libalpha.so", "alpha");
    plugins.libraries = {libs + "/libalpha.so", libs + "/libmissing.so"};
    manager().setPlugins(&plugins);
    engine.projectSettings().plugin_dll_paths = {"/opt/plugins", "rel"};
    scenes.addScene();
    manager().startRecording();
    const std::string folder = manager().lastRecordingFolder();
    EXPECT_EQ(TestUtil::read_text(folder + "/bin/libalpha.so"), "alpha");
    EXPECT_EQ(log.countErrors("Could not copy plugin libmissing.so"), 1);
    EXPECT_EQ(plugins.askedFolders.front(), "/opt/plugins");
    ASSERT_EQ(plugins.started.size(), 1u);
    EXPECT_TRUE(plugins.started[0].name.empty());
    EXPECT_EQ(plugins.started[0].folder, folder);
    manager().stopRecording();
    EXPECT_EQ(plugins.stopped, 1);
}

// Only recordings that were made are listed, each once: every project load stops a recording
// that is not running, and stopping twice is one recording.
TEST_F(Recording, OnlyMadeRecordingsAreListedOnceAndDeleteRemovesThem) {
    scenes.addScene().add(panorama_entity({1}), true);
    manager().stopRecording();  // as the load of a project does
    EXPECT_TRUE(manager().recordings().empty());
    manager().startRecording();
    const std::string folder = manager().lastRecordingFolder();
    manager().stopRecording();
    manager().stopRecording();
    EXPECT_EQ(manager().recordings(), (std::vector<std::string>{folder}));
    EXPECT_TRUE(manager().deleteRecording(folder));
    EXPECT_FALSE(directory_exists(folder));
    EXPECT_TRUE(manager().recordings().empty());
    EXPECT_FALSE(manager().deleteRecording(""));
}

// Deleting a recording whose recorder still writes out what was queued at its stop (here a
// recorder whose thread is held on a pipe in that folder) waits until the files are closed: the
// folder does not go from under the writer.
TEST_F(Recording, DeletingARecordingStillBeingWrittenWaitsForItsFiles) {
    TestEntity& e = scenes.addScene().add(panorama_entity({1}), true);
    manager().startRecording();
    const std::string folder = manager().lastRecordingFolder();
    manager().stopRecording();

    const std::string fifo = raw_camera_file(folder, "held", 1, 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RawRecordingStart start;
    start.startSeconds = time_now_s();
    start.folder = folder;
    start.name = "held";
    e.recorder().startRecording(engine.projectSettings(), e.settings(), start);
    const uint8_t data[2] = {7, 8};
    e.recorder().threadedApi()->pushCodedFrame({data, 2}, 0, 1);
    e.recorder().stopRecording();
    ASSERT_TRUE(e.recorder().finishing());

    std::future<bool> deleted = std::async(std::launch::async, [&] {
        pthread_setname_np(pthread_self(), "test deleter");
        return manager().deleteRecording(folder);
    });
    // Not ASSERT: the pipe must still be drained, or the deleter waits for ever.
    EXPECT_TRUE(TestUtil::wait_for_thread_in_syscall("test deleter", SYS_futex));
    EXPECT_TRUE(directory_exists(folder));  // still there while the writer waits
    std::future<void> written = std::async(std::launch::async, [&] { deleted.wait(); });
    const std::vector<uint8_t> bytes = TestUtil::drain_pipe_until(fifo, written);
    EXPECT_TRUE(deleted.get());
    EXPECT_FALSE(directory_exists(folder));
    // The writer finished its file before the folder went: the coded frame and the footer.
    RawMemorySource source(bytes.data(), static_cast<int64_t>(bytes.size()));
    const RawIndex index = raw_build_index(source);
    EXPECT_TRUE(index.fromFooter);
    EXPECT_EQ(index.entries.size(), 1u);
}

TEST_F(Recording, SoloEntityIsKeptApartFromTheRecording) {
    const Uuid id = Uuid::generate();
    bool isThis = true;
    EXPECT_FALSE(manager().isSoloRecording(id, &isThis));
    EXPECT_FALSE(isThis);
    manager().setSoloEntity(true, id);
    EXPECT_TRUE(manager().isSoloRecording(id, &isThis));
    EXPECT_TRUE(isThis);
    EXPECT_TRUE(manager().isSoloRecording(Uuid::generate(), &isThis));
    EXPECT_FALSE(isThis);
    manager().setSoloEntity(false, id);
    EXPECT_FALSE(manager().isSoloRecording(id, nullptr));
}

// Deletion stays inside the recording root: only raw_recording_ folders, never the root, never
// a link, never a ".." path.
TEST(RecordingDeletion, OnlyRecordingFoldersInsideTheRoot) {
    const std::string base = TestUtil::make_temp_dir("deletion");
    const std::string root = base + "/rec";
    const std::string outside = base + "/elsewhere";
    create_directories(root + "/raw_recording_a");
    create_directories(root + "/sub/raw_recording_b");
    create_directories(root + "/other");
    create_directories(outside + "/raw_recording_c");
    create_directories(base + "/rec2/raw_recording_d");
    fs::create_directory_symlink(outside + "/raw_recording_c", root + "/raw_recording_link");
    fs::create_directory_symlink(outside, root + "/linked");
    TestUtil::write_text(root + "/raw_recording_file", "x");
    struct Case {
        std::string folder;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{
             {root + "/raw_recording_a", true},
             {root + "/raw_recording_a/", true},
             {root + "/sub/raw_recording_b", true},
             {root, false},
             {root + "/", false},
             {root + "/other", false},
             {root + "/raw_recording_link", false},                  // a link, even to a recording
             {root + "/linked/raw_recording_c", false},              // resolves outside the root
             {root + "/sub/../raw_recording_a", false},              // ".." never
             {root + "/raw_recording_a/../../elsewhere/raw_recording_c", false},
             {outside + "/raw_recording_c", false},
             {base + "/rec2/raw_recording_d", false},                // a sibling sharing the prefix
             {root + "/raw_recording_file", false},                  // not a folder
             {root + "/raw_recording_none", false},
             {"", false},
         }) {
        SCOPED_TRACE(c.folder);
        std::string why;
        EXPECT_EQ(recording_folder_deletable(root, c.folder, &why), c.allowed) << why;
        EXPECT_EQ(why.empty(), c.allowed);
    }
    EXPECT_FALSE(recording_folder_deletable("", root + "/raw_recording_a", nullptr));
    // A root given through a link still contains its own recordings.
    fs::create_directory_symlink(root, base + "/rec_link");
    EXPECT_TRUE(recording_folder_deletable(base + "/rec_link", base + "/rec_link/raw_recording_a", nullptr));
}

}  // namespace
}  // namespace Mirn
