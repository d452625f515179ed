// The engine's settings auto-save, hot reload hand-over, window title and project requests,
// on an engine without window (the slots of this build that the operations touch).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "config/log_capture.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "services/undo_history.h"
#include "support/held_file.h"
#include "support/no_chmod_mount.h"
#include "support/test_support.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

class EngineProjects : public ::testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();  // projects are opened, saved and closed there only
        dir_ = TestUtil::make_temp_dir("engine");
        if (dir_.back() != '/') dir_ += '/';
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.windowTitle = "MirnVR";
        config.settingsFilePath = dir_ + "mirn.conf";
        config.services.undoHistory = config.services.faultHandler = true;
        engine_ = Engine::New::createWith(config);
    }
    std::string project(const std::string& name, float fogStart) {
        Config::ProjectSettings p;
        p.fog_start = fogStart;
        const std::string path = dir_ + name;
        EXPECT_TRUE(p.save(path.c_str(), false));
        return path;
    }
    void frame() {
        engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine_.update(Ray(), Ray(), PointerButtons());
    }
    // A frame of the render loop, which draws on while a file is read; its duration in seconds.
    double frameLater() {
        const auto start = std::chrono::steady_clock::now();
        engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false, Engine::ProjectLoadWait::Later);
        engine_.update(Ray(), Ray(), PointerButtons());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Frames of the render loop until no requested file is being read (at most `seconds`); the
    // longest one's duration, or a negative value when the file was not taken in time.
    double framesUntilLoaded(double seconds) {
        double longest = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (engine_.isProjectLoading()) {
            if (std::chrono::steady_clock::now() > until) return -1;
            longest = std::max(longest, frameLater());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return longest;
    }
    // A project whose text holds `paddingMiB` MiB of blanks after its settings: read and parsed
    // for about a second per 100 MiB.
    std::string paddedProject(const std::string& name, float fogStart, size_t paddingMiB) {
        const std::string path = project(name, fogStart);
        std::string text = read_entire_text_file(path);
        text.append(paddingMiB << 20, ' ');
        TestUtil::write_text(path, text);
        return path;
    }
    // Until no thread of this process reads or parses a file for the engine (each request's
    // "Project Loader" thread ends with its work, moot or not); false after `seconds`.
    static bool readsEnded(double seconds) {
        return TestUtil::wait_for([] { return TestUtil::thread_named(::getpid(), "Project Loader") < 0; }, seconds);
    }
    std::string dir_;
    Engine engine_;
};

// The settings file is written on the settings writer's thread: soon after the frame, whole.
TEST_F(EngineProjects, ASettingsChangeIsWrittenOnceWithEveryField) {
    const std::string conf = engine_.settingsFilePath();
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a write that must not come
    EXPECT_FALSE(file_exists(conf));  // nothing changed: nothing written
    engine_.settings().statistics.frame_time_monitor = true;
    frame();
    ASSERT_TRUE(TestUtil::wait_for([&] { return file_exists(conf); }, 10));
    std::string full;
    engine_.settings().saveToMemory(&full, true);
    EXPECT_EQ(read_entire_text_file(conf), full);
    delete_file(conf);
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a write that must not come
    EXPECT_FALSE(file_exists(conf));  // the saved copy took the change: no second write
}

// Changes in frames just before the end: the engine's end writes the newest of them.
TEST_F(EngineProjects, TheEndWritesTheNewestSettings) {
    const std::string conf = engine_.settingsFilePath();
    for (int i = 1; i <= 20; ++i) {
        engine_.settings().statistics.frame_time_monitor_threshold_ms = static_cast<float>(100 * i);
        frame();
    }
    engine_ = Engine();
    Option<Config::MirnSettings> saved = Config::MirnSettings::New::load(conf.c_str());
    ASSERT_TRUE(saved.hasValue());
    EXPECT_EQ(saved.value.statistics.frame_time_monitor_threshold_ms, 2000.0f);
}

TEST_F(EngineProjects, WindowTitleFollowsTheProjectAndTheOverride) {
    frame();
    EXPECT_EQ(engine_.windowTitle(), "MirnVR");
    const std::string a = project("a.tproj", 30.0f);
    engine_.requestProjectChange(a.c_str());
    frame();
    EXPECT_EQ(engine_.windowTitle(), "MirnVR - " + a);
    engine_.setWindowTitle("Plug-in title");
    frame();
    EXPECT_EQ(engine_.windowTitle(), "Plug-in title");
    engine_.setWindowTitle(nullptr);
    frame();
    EXPECT_EQ(engine_.windowTitle(), "MirnVR - " + a);
}

TEST_F(EngineProjects, TheLastOpenRequestOfAFrameWins) {
    const std::string a = project("a.tproj", 30.0f), b = project("b.tproj", 40.0f);
    engine_.requestProjectChange(a.c_str());
    engine_.requestProjectChange(b.c_str());
    frame();
    EXPECT_EQ(engine_.projectPath(), b);
    EXPECT_EQ(engine_.projectSettings().fog_start, 40.0f);
    ASSERT_EQ(engine_.settings().recently_opened_projects.size(), 1u);
    EXPECT_FALSE(engine_.hasUnsavedChanges());
}

TEST_F(EngineProjects, CloseThenOpenInOneFrame) {
    const std::string a = project("a.tproj", 30.0f), b = project("b.tproj", 40.0f);
    engine_.requestProjectChange(a.c_str());
    frame();
    engine_.requestCloseProject();
    engine_.requestProjectChange(b.c_str());
    frame();
    EXPECT_EQ(engine_.projectPath(), b);
    engine_.requestCloseProject();
    frame();
    EXPECT_EQ(engine_.projectPath(), "");
    EXPECT_FALSE(engine_.hasUnsavedChanges());
    EXPECT_EQ(engine_.projectSettings().fog_start, Config::ProjectSettings().fog_start);  // the defaults again
}

TEST_F(EngineProjects, RefusedAndMissingFilesLeaveTheProject) {
    const std::string a = project("a.tproj", 30.0f);
    engine_.requestProjectChange(a.c_str());
    frame();
    const std::string upper = dir_ + "A.TPROJ";
    std::rename(a.c_str(), upper.c_str());
    engine_.requestProjectChange(upper.c_str());  // extensions compare case-sensitively
    frame();
    EXPECT_EQ(engine_.projectPath(), a);
    engine_.requestProjectChange((dir_ + "missing.tproj").c_str());
    frame();
    EXPECT_EQ(engine_.projectPath(), a);
    EXPECT_EQ(engine_.projectSettings().fog_start, 30.0f);
}

// A project file is read and parsed on the loader's thread: the render loop's frames go on, with
// the open project, until it is read, and the frame that swaps it in does not parse it.
TEST_F(EngineProjects, TheFramesGoOnWithTheOpenProjectWhileAFileIsRead) {
    const std::string a = project("a.tproj", 30.0f);
    engine_.requestProjectChange(a.c_str());
    frame();
    const std::string large = paddedProject("large.tproj", 40.0f, 200);
    engine_.requestProjectChange(large.c_str(), "the test");
    int framesWhileReading = 0;
    double longest = 0;
    while (engine_.projectPath() == a) {
        ASSERT_LT(framesWhileReading, 100000) << "the file was never taken";
        EXPECT_EQ(engine_.projectSettings().fog_start, 30.0f);
        longest = std::max(longest, frameLater());
        framesWhileReading += 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(engine_.projectPath(), large);
    EXPECT_EQ(engine_.projectSettings().fog_start, 40.0f);
    EXPECT_FALSE(engine_.hasUnsavedChanges());
    EXPECT_FALSE(engine_.isProjectLoading());
    // Parsing 200 MiB takes seconds; no frame waited for it. (A loaded machine still has its say:
    // the frame that swaps the project in also writes the recent list into the settings file.)
    EXPECT_GT(framesWhileReading, 10);
    EXPECT_LT(longest, 1.0) << framesWhileReading << " frames while it was read";
}

// Only the newest request opens: a file asked for before it, still being read, is dropped when it
// has been read, and a close makes a file still being read moot as well.
TEST_F(EngineProjects, ANewerRequestOrACloseSupersedesAFileStillBeingRead) {
    const std::string large = paddedProject("large.tproj", 40.0f, 100);
    const std::string b = project("b.tproj", 50.0f);
    engine_.requestProjectChange(large.c_str());
    frameLater();
    ASSERT_TRUE(engine_.isProjectLoading());
    engine_.requestProjectChange(b.c_str());
    ASSERT_GE(framesUntilLoaded(120), 0);
    EXPECT_EQ(engine_.projectPath(), b);
    EXPECT_EQ(engine_.projectSettings().fog_start, 50.0f);
    // The large file's parse has ended (its thread with it): it stays dropped.
    ASSERT_TRUE(readsEnded(60))
        << "a file is still being read or parsed";
    for (int i = 0; i < 20; ++i) frameLater();
    EXPECT_EQ(engine_.projectPath(), b);
    ASSERT_EQ(engine_.settings().recently_opened_projects.size(), 1u);
    EXPECT_EQ(engine_.settings().recently_opened_projects[0].project_path, b);

    engine_.requestProjectChange(large.c_str());
    frameLater();
    ASSERT_TRUE(engine_.isProjectLoading());
    engine_.requestCloseProject();
    ASSERT_GE(framesUntilLoaded(120), 0);
    EXPECT_EQ(engine_.projectPath(), "");
    // The large file's read and parse have ended (their thread with them): it stays dropped.
    ASSERT_TRUE(readsEnded(60))
        << "a file is still being read or parsed";
    for (int i = 0; i < 20; ++i) frameLater();
    EXPECT_EQ(engine_.projectPath(), "");
    EXPECT_EQ(engine_.settings().recently_opened_projects.size(), 1u);
}

// A file that cannot be read as a project or scene is logged with the path and whoever asked for
// it, and nothing of the open project changes: not its scenes, its settings nor its unsaved edits.
TEST_F(EngineProjects, ARefusedFileIsLoggedWithItsSourceAndTheOpenProjectStays) {
    const std::string a = project("a.tproj", 30.0f);
    engine_.requestProjectChange(a.c_str());
    frame();
    engine_.projectSettings().fog_start = 35.0f;  // an edit not saved yet
    struct Case {
        std::string name, text;
    };
    for (const Case& c : {Case{"broken.tproj", "config : { fog_start : ; };\n"}, Case{"missing.tproj", ""},
                          Case{"broken.tscene", "config : { id : };\n"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + c.name;
        if (!c.text.empty()) TestUtil::write_text(path, c.text);
        TestUtil::LogCapture log;
        engine_.requestProjectChange(path.c_str(), "plug-in \"Test\"");
        frame();
        EXPECT_TRUE(log.has("Failed to load project \"" + path + "\" asked for by plug-in \"Test\"; the open project stays",
                            "warn"))
            << log.dump();
        EXPECT_EQ(engine_.projectPath(), a);
        EXPECT_EQ(engine_.projectSettings().fog_start, 35.0f);
        EXPECT_TRUE(engine_.hasUnsavedChanges());
    }
}

// A FIFO is refused at once with what it is (a plain open would wait for a writer for ever), and
// a read that a stalled file system holds holds nothing else: the next project opens meanwhile, a
// close goes ahead, and what the held read brings once it is let go is dropped.
TEST_F(EngineProjects, AFifoIsRefusedAndAHeldReadHoldsNoRequestAfterIt) {
    const std::string a = project("a.tproj", 30.0f), b = project("b.tproj", 50.0f);
    engine_.requestProjectChange(a.c_str());
    frame();
    const std::string fifo = dir_ + "fifo.tproj";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        TestUtil::LogCapture log;
        engine_.requestProjectChange(fifo.c_str(), "plug-in \"Test\"");
        const double longest = framesUntilLoaded(5);
        if (longest < 0) {  // a reader waits in its open: let it go, so that the test can end
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        ASSERT_GE(longest, 0) << "the FIFO held the loader";
        EXPECT_TRUE(log.has(fifo + ":0 file I/O error (a FIFO, not a regular file)", "error")) << log.dump();
        EXPECT_TRUE(log.has("Failed to load project \"" + fifo + "\" asked for by plug-in \"Test\"", "warn"))
            << log.dump();
        EXPECT_EQ(engine_.projectPath(), a);
    }

    const std::string held = project("held.tproj", 60.0f);
    TestUtil::HeldFile hold(held);
    if (!hold.valid()) GTEST_SKIP() << "no fanotify here (it needs root): the held read is not tried";
    engine_.requestProjectChange(held.c_str());
    frameLater();
    ASSERT_TRUE(TestUtil::wait_for([&] { return hold.held() > 0; }, 10)) << "the file was never read";
    EXPECT_FALSE(frameLater() > 0.5) << "a frame waited for the held read";
    const auto asked = std::chrono::steady_clock::now();
    engine_.requestProjectChange(b.c_str());
    ASSERT_GE(framesUntilLoaded(5), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 1.0);
    EXPECT_EQ(engine_.projectPath(), b);
    engine_.requestProjectChange(held.c_str());
    frameLater();
    engine_.requestCloseProject();
    ASSERT_GE(framesUntilLoaded(5), 0);
    EXPECT_EQ(engine_.projectPath(), "");

    hold.release();
    // The held reads have returned (their threads ended with them): what they brought is dropped.
    ASSERT_TRUE(readsEnded(30))
        << "a read is still held";
    for (int i = 0; i < 10; ++i) frameLater();
    EXPECT_EQ(engine_.projectPath(), "");
    EXPECT_FALSE(engine_.isProjectLoading());
}

// A refused project is reported with whoever asked for it, whatever is asked in the very next
// frame: another project, or a close (as a plug-in that asks for one project after another does).
TEST_F(EngineProjects, ARefusedRequestIsReportedWhateverIsAskedInTheNextFrame) {
    const std::string a = project("a.tproj", 30.0f), b = project("b.tproj", 50.0f);
    const std::string fifo = dir_ + "fifo.tproj";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string failed = "Failed to load project \"" + fifo + "\" asked for by plug-in \"File Calls\"; the open project stays";
    struct Case {
        const char* name;
        bool refusedFirst;  // the reader refused the FIFO before the next request
        bool close;         // the next request is a close, else project b
    };
    for (const Case& c : {Case{"refused, then the next project", true, false}, Case{"asked, then the next project", false, false},
                          Case{"refused, then a close", true, true}, Case{"asked, then a close", false, true}}) {
        SCOPED_TRACE(c.name);
        engine_.requestProjectChange(a.c_str());
        frame();
        TestUtil::LogCapture log;
        engine_.requestProjectChange(fifo.c_str(), "plug-in \"File Calls\"");
        frameLater();
        if (c.refusedFirst) {
            ASSERT_TRUE(TestUtil::wait_for([&] { return log.has(fifo + ":0 file I/O error (a FIFO, not a regular file)"); }, 10))
                << log.dump();
        }
        if (c.close) {
            engine_.requestCloseProject();
        } else {
            engine_.requestProjectChange(b.c_str(), "the operator");
        }
        // The FIFO's read may end after the next request was applied: its refusal comes then.
        const bool reported = TestUtil::wait_for([&] { return framesUntilLoaded(5) >= 0 && log.has(failed, "warn"); }, 10);
        EXPECT_TRUE(reported) << log.dump();
        EXPECT_EQ(log.count(failed), 1) << log.dump();
        EXPECT_EQ(engine_.projectPath(), c.close ? "" : b);
    }
}

// The engine ends while a read is held: it does not wait for it.
TEST_F(EngineProjects, TheEngineEndsWhileAReadIsHeld) {
    const std::string held = project("held.tproj", 60.0f);
    TestUtil::HeldFile hold(held);
    if (!hold.valid()) GTEST_SKIP() << "no fanotify here (it needs root)";
    engine_.requestProjectChange(held.c_str());
    frameLater();
    ASSERT_TRUE(TestUtil::wait_for([&] { return hold.held() > 0; }, 10));
    const auto start = std::chrono::steady_clock::now();
    engine_ = Engine();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
}

// What a file read for an open or an import is, for the status line, while it is read.
TEST_F(EngineProjects, TheStatusSaysWhatIsBeingRead) {
    const std::string a = project("a.tproj", 30.0f);
    engine_.requestProjectChange(a.c_str());
    frame();
    EXPECT_EQ(engine_.projectReadingStatus(), "");
    const std::string held = dir_ + "big scene.tscene";
    TestUtil::write_text(held, "config : {};\n");
    TestUtil::HeldFile hold(held);
    if (!hold.valid()) GTEST_SKIP() << "no fanotify here (it needs root)";
    engine_.requestSceneImport(held, "the editing interface");
    frameLater();
    ASSERT_TRUE(TestUtil::wait_for([&] { return hold.held() > 0; }, 10));
    EXPECT_EQ(engine_.projectReadingStatus(),
              "Reading scene file to import \"big scene.tscene\" for the editing interface...");
    hold.release();
    ASSERT_GE(framesUntilLoaded(10), 0);
    EXPECT_EQ(engine_.projectReadingStatus(), "");
    EXPECT_EQ(engine_.projectPath(), a);  // an import keeps the project
}

TEST_F(EngineProjects, SavingAppendsTheExtensionAndTracksUnsavedChanges) {
    frame();
    engine_.projectSettings().fog_start = 12.0f;
    EXPECT_TRUE(engine_.hasUnsavedChanges());
    engine_.saveProject(dir_ + "x");
    EXPECT_EQ(engine_.projectPath(), dir_ + "x.tproj");
    EXPECT_TRUE(file_exists(dir_ + "x.tproj"));
    EXPECT_FALSE(engine_.hasUnsavedChanges());
    engine_.projectSettings().fog_start = 13.0f;
    engine_.saveProject("");  // the current file again
    Option<Config::ProjectSettings> back = Config::ProjectSettings::New::load((dir_ + "x.tproj").c_str());
    ASSERT_TRUE(back.hasValue());
    EXPECT_EQ(back.value.fog_start, 13.0f);
    engine_.saveProject(dir_ + "no_such_dir/y.tproj");  // fails: nothing changes
    EXPECT_EQ(engine_.projectPath(), dir_ + "x.tproj");
}

// A project file its owner made read-only (0444; root could write it) is not replaced: the save
// fails with a line that names it, the file and its mode stay, and the changes stay unsaved.
TEST_F(EngineProjects, AProjectReadOnlyForItsOwnerIsNotReplacedAndKeepsItsChanges) {
    const std::string path = project("locked.tproj", 5.0f);
    engine_.requestProjectChange(path.c_str(), "the test");
    frame();
    ASSERT_EQ(engine_.projectPath(), path);
    const std::string before = read_entire_text_file(path);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    engine_.projectSettings().fog_start = 12.0f;
    TestUtil::LogCapture log;
    EXPECT_FALSE(engine_.saveProject(""));
    EXPECT_TRUE(engine_.hasUnsavedChanges());
    EXPECT_EQ(read_entire_text_file(path), before);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_TRUE(log.has(path + " is left as it was: permission denied", "error")) << log.dump();
    EXPECT_TRUE(log.has("Failed to save project file to path " + path, "error")) << log.dump();
    ::chmod(path.c_str(), 0644);
    EXPECT_TRUE(engine_.saveProject(""));
    EXPECT_FALSE(engine_.hasUnsavedChanges());
}

// The project file as this station read or wrote it, told from one another program changed since:
// an edit in place, a file renamed over it (another station's save). A file that is gone, or a
// project never read nor saved, is no change.
TEST_F(EngineProjects, AProjectFileChangedOnDiskSinceItWasReadIsToldApart) {
    frame();
    EXPECT_FALSE(engine_.projectChangedOnDisk());  // no file yet
    const std::string path = project("site.tproj", 5.0f);
    engine_.requestProjectChange(path.c_str(), "the test");
    frame();
    ASSERT_EQ(engine_.projectPath(), path);
    EXPECT_FALSE(engine_.projectChangedOnDisk());

    TestUtil::write_text(path, read_entire_text_file(path) + "\n");  // an editor's save in place
    EXPECT_TRUE(engine_.projectChangedOnDisk());
    // Ctrl+S's save then writes nothing, and this station's edit stays unsaved for its question.
    const std::string edited = read_entire_text_file(path);
    engine_.projectSettings().fog_start = 12.0f;
    EXPECT_EQ(engine_.saveProjectUnlessChanged(), ProjectSaveResult::changedOnDisk);
    EXPECT_TRUE(engine_.hasUnsavedChanges());
    EXPECT_EQ(read_entire_text_file(path), edited);
    ASSERT_TRUE(engine_.saveProject(""));  // this station's own write is the one it knows
    EXPECT_FALSE(engine_.projectChangedOnDisk());

    const std::string other = project("other.tproj", 9.0f);  // another station's save: renamed over
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    EXPECT_TRUE(engine_.projectChangedOnDisk());
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_FALSE(engine_.projectChangedOnDisk());
    ASSERT_TRUE(engine_.loadProject(project("site.tproj", 5.0f)));  // read at once, on this thread
    EXPECT_FALSE(engine_.projectChangedOnDisk());
    TestUtil::write_text(path, "config : { fog_start : 3.0; };");
    EXPECT_TRUE(engine_.projectChangedOnDisk());
}

// "Changed on disk" is the bytes, not the file's times or inode: a touch, the same bytes copied
// over it by a sync tool or `git checkout` (a new inode, a new time) is no change; another
// program's edit of the same size within one tick of a coarse clock (FAT's 2 s: its time reads as
// before) is one. The same after this station's own save.
TEST_F(EngineProjects, OnlyOtherBytesOnDiskCountAsAChange) {
    const std::string path = project("site.tproj", 5.0f);
    engine_.requestProjectChange(path.c_str(), "the test");
    frame();
    ASSERT_EQ(engine_.projectPath(), path);
    const auto timeOf = [&path] {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mtim;
    };
    const auto setTime = [&path](timespec when) {
        const timespec times[2] = {when, when};
        return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    };
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "after a save" : "after the open");
        if (saved) {
            ASSERT_TRUE(engine_.saveProject(""));
        }
        const std::string bytes = read_entire_text_file(path);
        timespec later = timeOf();
        later.tv_sec += 7;
        ASSERT_TRUE(setTime(later));  // touch
        EXPECT_FALSE(engine_.projectChangedOnDisk());
        TestUtil::write_text(path + ".copy", bytes);  // the same bytes renamed over it
        ASSERT_EQ(std::rename((path + ".copy").c_str(), path.c_str()), 0);
        EXPECT_FALSE(engine_.projectChangedOnDisk());

        const timespec before = timeOf();
        std::string edit = bytes;
        const size_t at = edit.find("5.0");
        ASSERT_NE(at, std::string::npos) << edit;
        edit.replace(at, 3, "6.0");  // same size, in place, in the same tick
        TestUtil::write_text(path, edit);
        ASSERT_TRUE(setTime(before));
        EXPECT_TRUE(engine_.projectChangedOnDisk());
        TestUtil::write_text(path, bytes);
        EXPECT_FALSE(engine_.projectChangedOnDisk());
    }
}

// On a file system that cannot set a file's mode (FUSE without chmod, as a FAT card through
// fusefat), Save over an existing project writes it, again and again, and the log says that its
// mode could not be kept, once; the project then has no unsaved changes.
TEST_F(EngineProjects, SaveWorksOnAFileSystemWithoutChmod) {
    const TestUtil::NoChmodMount mount(MIRN_NO_CHMOD_FS, dir_ + "backing", dir_ + "card");
    if (!mount.mounted()) GTEST_SKIP() << mount.skipReason();
    Config::ProjectSettings p;
    p.fog_start = 4.0f;
    ASSERT_TRUE(p.save((dir_ + "backing/site.tproj").c_str(), false));
    // A mode the creation of the new file cannot give past this umask: the save needs a chmod.
    ASSERT_EQ(::chmod((dir_ + "backing/site.tproj").c_str(), 0664), 0);
    const std::string path = dir_ + "card/site.tproj";
    ASSERT_TRUE(engine_.loadProject(path));
    TestUtil::LogCapture log;
    const mode_t mask = ::umask(022);
    for (const float fog : {6.0f, 7.0f}) {
        engine_.projectSettings().fog_start = fog;
        EXPECT_TRUE(engine_.hasUnsavedChanges());
        EXPECT_TRUE(engine_.saveProject(""));
        EXPECT_FALSE(engine_.hasUnsavedChanges());
        EXPECT_EQ(Config::ProjectSettings::New::load(path.c_str()).value.fog_start, fog);
    }
    ::umask(mask);
    // Said by the first save; the second keeps the mode the file system gave (nothing to set).
    EXPECT_EQ(log.count(path + " is saved, but its mode could not be kept at 0664"), 1) << log.dump();
    EXPECT_EQ(log.count("could not be kept"), 1) << log.dump();
    EXPECT_EQ(log.count("Failed to save project file"), 0) << log.dump();
}

// Save As into another folder: every relative path the project names (a camera's picture, a
// model, a plug-in folder, the recording folder) names the same file from there, in the file and
// in the open project, the undo history's states too; one line of the log says so. A path that
// names nothing from the old folder, an absolute one and a URL stay as written.
TEST_F(EngineProjects, SaveAsIntoAnotherFolderKeepsEveryFileTheProjectNames) {
    ASSERT_TRUE(create_directories(dir_ + "a/models"));
    TestUtil::write_text(dir_ + "a/cam1.png", "png");
    TestUtil::write_text(dir_ + "a/models/rig.obj", "obj");
    ASSERT_TRUE(create_directories(dir_ + "a/plugins"));
    ASSERT_TRUE(create_directories(dir_ + "a/recordings"));
    ASSERT_TRUE(create_directories(dir_ + "b/deeper"));
    Config::ProjectSettings p;
    p.fog_start = 3.0f;
    p.default_recording_path = "recordings";
    p.plugin_dll_paths = {"plugins", "not_there", "/opt/mirn/plugins"};
    Config::SceneSettings scene;
    Config::EntitySettings pano;
    pano.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoStream stream;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::image;
    stream.typeData.video.capture.implData.image().image_path = "cam1.png";
    pano.typeData.panorama_video().pv.streams.push_back(stream);
    Config::EntitySettings model;
    model.type = Config::EntityType::model;
    model.typeData.model().mesh = "models/rig.obj";
    model.typeData.model().texture = "http://example.org/rig.png";
    scene.root_entity.children = {pano, model};
    p.scene_manager.scenes.push_back(scene);
    const std::string original = dir_ + "a/site.tproj";
    ASSERT_TRUE(p.save(original.c_str(), false));
    engine_.requestProjectChange(original.c_str());
    frame();
    ASSERT_EQ(engine_.projectPath(), original);
    engine_.projectSettings().fog_start = 4.0f;  // an edit to undo after the save
    frame();
    frame();
    ASSERT_TRUE(engine_.undoHistory().canUndo());

    TestUtil::LogCapture log;
    const std::string moved = dir_ + "b/deeper/site.tproj";
    ASSERT_TRUE(engine_.saveProject(moved));
    EXPECT_EQ(log.count("saved into another folder"), 1) << log.dump();
    Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(moved.c_str());
    ASSERT_TRUE(saved.hasValue());
    for (const Config::ProjectSettings* project : {&saved.value, &engine_.projectSettings()}) {
        const Config::EntitySettings& root = project->scene_manager.scenes.at(0).root_entity;
        EXPECT_EQ(root.children.at(0).typeData.panorama_video().pv.streams.at(0).typeData.video.capture.implData.image().image_path,
                  "../../a/cam1.png");
        EXPECT_EQ(root.children.at(1).typeData.model().mesh, "../../a/models/rig.obj");
        EXPECT_EQ(root.children.at(1).typeData.model().texture, "http://example.org/rig.png");
        EXPECT_EQ(project->default_recording_path, "../../a/recordings");
        EXPECT_EQ(project->plugin_dll_paths, (std::vector<std::string>{"../../a/plugins", "not_there", "/opt/mirn/plugins"}));
    }
    EXPECT_FALSE(engine_.hasUnsavedChanges());
    // The history's states were rewritten alike: the rewrite is no step of its own.
    frame();
    frame();
    EXPECT_EQ(engine_.undoHistory().undoCount(), 1);

    // Saved again into the same folder: nothing is rewritten, nothing logged.
    log.clear();
    ASSERT_TRUE(engine_.saveProject(""));
    EXPECT_EQ(log.count("saved into another folder"), 0) << log.dump();
}

TEST_F(EngineProjects, RecentListKeepsTheTenNewestOnce) {
    for (int i = 0; i < 11; ++i) {
        engine_.requestProjectChange(project("p" + std::to_string(i) + ".tproj", 1.0f).c_str());
        frame();
    }
    engine_.requestProjectChange((dir_ + "p5.tproj").c_str());
    frame();
    const auto& recent = engine_.settings().recently_opened_projects;
    ASSERT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent[0].project_path, dir_ + "p5.tproj");
    EXPECT_EQ(recent[1].project_path, dir_ + "p10.tproj");
    EXPECT_EQ(recent[9].project_path, dir_ + "p1.tproj");  // p0 fell off
    for (size_t i = 2; i < recent.size(); ++i) EXPECT_NE(recent[i].project_path, dir_ + "p5.tproj");
}

TEST_F(EngineProjects, SceneFilesBecomeAConvertedProjectThatIsNotWritten) {
    const std::string scene = dir_ + "scene.tscene";
    TestUtil::write_text(scene, "config : {};\n");
    engine_.requestProjectChange(scene.c_str());
    frame();
    const std::string path = engine_.projectPath();
    EXPECT_EQ(path.rfind(dir_ + "scene_converted_", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 6), ".tproj");
    EXPECT_FALSE(file_exists(path));
}

}  // namespace
}  // namespace Mirn
