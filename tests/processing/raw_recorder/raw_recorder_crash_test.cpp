// Recordings that end badly, in a child process: killed while it writes (the file plays up to
// its last whole record), and a disk that takes no more (a file size limit stands in for a full
// disk: the recording stops cleanly, the file stays readable, every lost frame is counted).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "generated_settings/project_settings.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "processing/raw_recorder/raw_test_source.h"
#include "support/test_support.h"
#include "utils/chrono.h"
#include "utils/file.h"

namespace Mirn {
namespace {

using TestUtil::expected_payload;
using TestUtil::PatternPicture;

constexpr VideoCaptureFormat kFormat = VideoCaptureFormat::yuyv;

int64_t file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Records pictures of w x h until told otherwise; returns the number of pushes made while the
// recorder reported that it records. `stopWhenStopped` ends the loop once the recorder stopped
// by itself.
int64_t record_in_child(RawRecorder& recorder, const std::string& folder, int32_t w, int32_t h, int64_t maxFrames,
                        int sleepMs) {
    Config::ProjectSettings project;
    Config::EntitySettings entity = TestUtil::panorama_entity({4});
    RawRecordingStart start;
    start.startSeconds = time_now_s();
    start.wallStart = wall_clock_now();
    start.folder = folder;
    start.name = "child";
    recorder.startRecording(project, entity, start);
    int64_t pushes = 0;
    for (int64_t n = 1; n <= maxFrames && recorder.state(); ++n) {
        PatternPicture picture(kFormat, w, h, n);
        FrameMetadataOption metadata;
        metadata.flag = 0;
        metadata.value.payload = TestUtil::test_metadata(n);
        recorder.threadedApi()->pushFrame(picture.frame, 4, std::move(metadata));
        pushes += 1;
        if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
    return pushes;
}

// Every indexed record is a whole picture of the sequence: payload and metadata as pushed.
void expect_whole_records(const std::vector<TestUtil::ReadRecord>& records, int32_t w, int32_t h) {
    int64_t last = 0;
    for (const TestUtil::ReadRecord& r : records) {
        const int64_t n = r.header.sourceTimestamp;
        SCOPED_TRACE(n);
        EXPECT_GT(n, last);
        last = n;
        EXPECT_EQ(r.payload, expected_payload(kFormat, w, h, n));
        EXPECT_EQ(r.metadata, TestUtil::test_metadata(n));
    }
}

TEST(RawRecorderCrash, AKilledRecordingPlaysUpToItsLastWholeRecord) {
    const std::string dir = TestUtil::make_temp_dir("killed");
    const std::string path = raw_camera_file(dir, "child", 4, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RawRecorder recorder = RawRecorder::create(nullptr, {});
        record_in_child(recorder, dir, 160, 120, INT64_MAX, 1);
        _exit(3);  // not reached: the parent kills it first
    }
    // Let it write a few hundred kilobytes (many records, and stdio-free buffering in flight).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (file_size(path) < 600000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(file_size(path), 600000);

    RawIndex index;
    const auto records = TestUtil::read_records(path, &index);
    EXPECT_FALSE(index.fromFooter);  // it never got to write one
    ASSERT_EQ(records.size(), index.entries.size());
    EXPECT_GE(records.size(), 10u);
    expect_whole_records(records, 160, 120);
    // What follows the last whole record is less than one record: the cut.
    const int64_t record = 64 + 160 * 120 * 2 + 4;
    EXPECT_LE(file_size(path) - index.walkEnd, record);
}

// A slow stream (small pictures, 25 a second: the writer's buffer would take minutes to fill)
// killed while it records: every picture pushed more than a second before the kill is in the
// file, which plays up to its last whole record. The child tells the parent each push through a
// pipe; the parent kills it 3 s in.
TEST(RawRecorderCrash, AKilledSlowStreamKeepsAllButItsLastSecond) {
    const std::string dir = TestUtil::make_temp_dir("killed_slow");
    const std::string path = raw_camera_file(dir, "child", 4, 0);
    int pushes[2];
    ASSERT_EQ(pipe(pushes), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pushes[0]);
        RawRecorder recorder = RawRecorder::create(nullptr, {});
        Config::ProjectSettings project;
        Config::EntitySettings entity = TestUtil::panorama_entity({4});
        RawRecordingStart start;
        start.startSeconds = time_now_s();
        start.wallStart = wall_clock_now();
        start.folder = dir;
        start.name = "child";
        recorder.startRecording(project, entity, start);
        for (int64_t n = 1;; ++n) {
            PatternPicture picture(kFormat, 16, 8, n);
            FrameMetadataOption metadata;
            metadata.flag = 0;
            metadata.value.payload = TestUtil::test_metadata(n);
            recorder.threadedApi()->pushFrame(picture.frame, 4, std::move(metadata));
            if (write(pushes[1], &n, sizeof n) != sizeof n) _exit(4);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
    close(pushes[1]);
    // The parent's clock on each push the child reported.
    std::vector<double> pushedAt;
    const double startedAt = time_now_s();
    while (time_now_s() - startedAt < 3.0) {
        int64_t n = 0;
        if (read(pushes[0], &n, sizeof n) != sizeof n) break;
        pushedAt.push_back(time_now_s());
    }
    const double killedAt = time_now_s();
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pushes[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    RawIndex index;
    const auto records = TestUtil::read_records(path, &index);
    EXPECT_FALSE(index.fromFooter);
    const size_t due = static_cast<size_t>(
        std::count_if(pushedAt.begin(), pushedAt.end(), [&](double at) { return at <= killedAt - 1.0; }));
    ASSERT_GE(due, 20u);
    EXPECT_GE(records.size(), due) << "of " << pushedAt.size() << " pushes, " << due << " more than a second before the kill";
    expect_whole_records(records, 16, 8);
    if (!records.empty()) {
        EXPECT_EQ(records.back().header.sourceTimestamp, static_cast<int64_t>(records.size()));
    }
}

TEST(RawRecorderCrash, AFullDiskStopsTheRecordingCleanly) {
    const std::string dir = TestUtil::make_temp_dir("full");
    const std::string report = dir + "/report.txt";
    const std::string path = raw_camera_file(dir, "child", 4, 0);
    constexpr int64_t kLimit = 1000000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writes past the limit fail like a full disk (EFBIG instead of ENOSPC).
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {static_cast<rlim_t>(kLimit), static_cast<rlim_t>(kLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
        RawRecorder recorder = RawRecorder::create(nullptr, {});
        // Pushes until the recorder stops itself at the limit (about 50 records); the bound is
        // only a backstop, high enough for a record thread starved on a busy machine.
        const int64_t pushes = record_in_child(recorder, dir, 100, 100, 20000, 1);
        const bool stoppedByItself = !recorder.state();
        recorder.stopRecording();
        std::FILE* out = std::fopen(report.c_str(), "w");
        std::fprintf(out, "%lld %d %d %d\n%s\n", static_cast<long long>(pushes), recorder.droppedFrames(),
                     stoppedByItself ? 1 : 0, recorder.openFailed() ? 1 : 0, recorder.lastError().c_str());
        std::fclose(out);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    long long pushes = 0;
    int dropped = 0, stoppedByItself = 0, openFailed = 0;
    const std::string text = TestUtil::read_text(report);
    ASSERT_EQ(std::sscanf(text.c_str(), "%lld %d %d %d", &pushes, &dropped, &stoppedByItself, &openFailed), 4);
    EXPECT_EQ(stoppedByItself, 1);
    EXPECT_EQ(openFailed, 1);
    EXPECT_NE(text.find("failed"), std::string::npos) << text;

    RawIndex index;
    const auto records = TestUtil::read_records(path, &index);
    EXPECT_TRUE(index.fromFooter);  // cut back to its last whole record, then closed with a footer
    EXPECT_TRUE(index.problems.empty());
    EXPECT_LE(file_size(path), kLimit);
    EXPECT_GE(records.size(), 40u);
    expect_whole_records(records, 100, 100);
    // No frame vanished: each push is in the file or counted as dropped (a push that raced with
    // the recorder's own stop may have been ignored as made after it).
    const long long accounted = static_cast<long long>(records.size()) + dropped;
    EXPECT_TRUE(accounted == pushes || accounted == pushes - 1) << accounted << " of " << pushes;
    EXPECT_GT(dropped, 0);
}

}  // namespace
}  // namespace Mirn
