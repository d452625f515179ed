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
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "generated_settings/project_settings.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "processing/raw_recorder/raw_test_source.h"
#include "support/media_tools.h"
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

// The child's recording "child" into `folder`, starting now.
RawRecordingStart child_start(const std::string& folder) {
    RawRecordingStart start;
    start.startSeconds = time_now_s();
    start.wallStart = wall_clock_now();
    start.folder = folder;
    start.name = "child";
    return start;
}

// Forks a child that records "child" into `folder` (stream 4 of a panorama video, with the
// ring buffer given), calling `push` for n = 1, 2, ... until it is killed, and reporting each n
// through a pipe after its push; pushes[0] is the parent's end to read the reports from. The
// child's pid, or -1.
pid_t fork_recording_child(const std::string& folder, std::optional<RawRecorderRingOverride> ring, int pushes[2],
                           const std::function<void(RawRecorder&, int64_t)>& push) {
    if (pipe(pushes) != 0) return -1;
    const pid_t child = fork();
    if (child != 0) {
        close(pushes[1]);
        return child;
    }
    close(pushes[0]);
    RawRecorder recorder = RawRecorder::create(nullptr, {});
    Config::ProjectSettings project;
    Config::EntitySettings entity = TestUtil::panorama_entity({4});
    RawRecordingStart start = child_start(folder);
    start.ring = ring;
    recorder.startRecording(project, entity, start);
    for (int64_t n = 1;; ++n) {
        push(recorder, n);
        if (write(pushes[1], &n, sizeof n) != sizeof n) _exit(4);
    }
}

// Records pictures of w x h until told otherwise; returns the number of pushes made while the
// recorder reported that it records. `stopWhenStopped` ends the loop once the recorder stopped
// by itself.
int64_t record_in_child(RawRecorder& recorder, const std::string& folder, int32_t w, int32_t h, int64_t maxFrames,
                        int sleepMs) {
    Config::ProjectSettings project;
    Config::EntitySettings entity = TestUtil::panorama_entity({4});
    const RawRecordingStart start = child_start(folder);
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
    const pid_t child = fork_recording_child(dir, std::nullopt, pushes, [](RawRecorder& recorder, int64_t n) {
        PatternPicture picture(kFormat, 16, 8, n);
        FrameMetadataOption metadata;
        metadata.flag = 0;
        metadata.value.payload = TestUtil::test_metadata(n);
        recorder.threadedApi()->pushFrame(picture.frame, 4, std::move(metadata));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    });
    ASSERT_GE(child, 0);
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

// The access units of an H.264 elementary stream (Annex-B): one picture each, with the
// parameter sets and SEI that come before it. A unit ends where the next picture's first NAL
// unit begins: a parameter set, SEI or delimiter after a slice, or a slice that starts a picture
// (first_mb_in_slice 0, its first bit set) after a slice.
std::vector<std::vector<uint8_t>> h264_access_units(const std::vector<uint8_t>& stream) {
    std::vector<size_t> starts;  // of each NAL unit's start code
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::vector<std::vector<uint8_t>> units;
    size_t unitStart = 0;
    bool sliceSeen = false;
    for (size_t n = 0; n < starts.size(); ++n) {
        size_t header = starts[n] + 2;
        while (stream[header] != 1) ++header;
        header += 1;
        if (header + 1 >= stream.size()) break;
        const int type = stream[header] & 0x1F;
        const bool slice = type == 1 || type == 5;
        const bool beginsPicture = slice ? (stream[header + 1] & 0x80) != 0 : (type >= 6 && type <= 9);
        if (sliceSeen && beginsPicture) {
            units.emplace_back(stream.begin() + static_cast<long>(unitStart), stream.begin() + static_cast<long>(starts[n]));
            unitStart = starts[n];
            sliceSeen = false;
        }
        sliceSeen = sliceSeen || slice;
    }
    if (sliceSeen) units.emplace_back(stream.begin() + static_cast<long>(unitStart), stream.end());
    return units;
}

// Every offset of the file at which a whole record starts, found by trying each byte: header
// magic, a payload inside the file, both metadata markers with one size.
std::vector<int64_t> whole_records_by_brute_force(const std::vector<uint8_t>& file) {
    std::vector<int64_t> out;
    const int64_t size = static_cast<int64_t>(file.size());
    auto u32 = [&](int64_t at) {
        uint32_t v = 0;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    for (int64_t at = 16; at + 64 <= size; ++at) {
        if (u32(at) != 0xAAAAFEEDu) continue;
        int64_t payload = 0;
        std::memcpy(&payload, file.data() + at + 40, 8);
        if (payload < 0 || payload > size - at - 64) continue;
        const int64_t begin = at + 48 + payload;
        const uint32_t metadata = u32(begin + 4);
        if (u32(begin) != 0xBACCDEEFu || int64_t{metadata} > size - begin - 16) continue;
        const int64_t end = begin + 8 + metadata;
        if (u32(end) != 0xBACCBEEFu || u32(end + 4) != metadata) continue;
        out.push_back(at);
    }
    return out;
}

// A camera's H.264 (frames of unequal sizes) recorded into a 1 MB ring buffer, and the station
// killed once the ring has wrapped: the file holds the newer lap up to where the writer stood,
// then the rest of the older lap, and no footer. Every whole record of both laps plays, oldest
// first, none twice.
TEST(RawRecorderCrash, AKilledRingBufferOfCodedVideoPlaysBothLaps) {
    const std::string dir = TestUtil::make_temp_dir("killed_ring");
    const std::string clip = dir + "/camera.h264";
    ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "8", "-c:v",
                                       "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-f", "h264"},
                                      clip));
    const std::vector<std::vector<uint8_t>> units = h264_access_units(read_entire_file(clip));
    ASSERT_GE(units.size(), 150u);
    std::vector<size_t> sizes;
    for (const auto& u : units) sizes.push_back(u.size());
    ASSERT_NE(*std::min_element(sizes.begin(), sizes.end()), *std::max_element(sizes.begin(), sizes.end()));

    const std::string path = raw_camera_file(dir, "child", 4, 0);
    RawRecorderRingOverride ring;
    ring.use_ring_buffer = true;
    ring.size_based_ring_buffer = true;
    ring.size_limit_mb = 1;
    int pushes[2];
    const pid_t child = fork_recording_child(dir, ring, pushes, [&units](RawRecorder& recorder, int64_t n) {
        const std::vector<uint8_t>& unit = units[static_cast<size_t>(n) % units.size()];
        recorder.threadedApi()->pushCodedFrame({unit.data(), static_cast<int32_t>(unit.size())}, 0, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    ASSERT_GE(child, 0);
    // The first lap is on disk once the file is 1 MB long; half a lap more is then pushed.
    int64_t pushed = 0;
    int64_t lapPushes = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        int64_t n = 0;
        if (read(pushes[0], &n, sizeof n) != sizeof n) break;
        pushed = n;
        if (lapPushes < 0 && file_size(path) >= 1000000) lapPushes = pushed;
        if (lapPushes > 0 && pushed >= lapPushes + lapPushes / 2) break;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pushes[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(lapPushes, 0) << "the ring never filled its first lap";

    const std::vector<uint8_t> file = read_entire_file(path);
    std::vector<int64_t> whole = whole_records_by_brute_force(file);
    RawIndex index;
    const auto records = TestUtil::read_records(path, &index);
    EXPECT_FALSE(index.fromFooter);
    std::vector<int64_t> indexed;
    for (const RawIndexEntry& e : index.entries) indexed.push_back(e.offset);
    ASSERT_EQ(records.size(), indexed.size());
    // The newest record stands before the older lap's records in the file: the ring wrapped.
    const auto newest = std::max_element(index.entries.begin(), index.entries.end(),
                                         [](const RawIndexEntry& a, const RawIndexEntry& b) { return a.time < b.time; });
    ASSERT_NE(newest, index.entries.end());
    EXPECT_TRUE(std::any_of(index.entries.begin(), index.entries.end(),
                            [&](const RawIndexEntry& e) { return e.offset > newest->offset; }))
        << "no record of the older lap";
    std::vector<int64_t> sortedIndexed = indexed;
    std::sort(sortedIndexed.begin(), sortedIndexed.end());
    EXPECT_EQ(sortedIndexed, whole) << index.entries.size() << " indexed, " << whole.size() << " whole in the file";
    // Oldest first, each one a unit of the camera's stream as it was pushed.
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_GT(records[i].header.recordTime, records[i - 1].header.recordTime);
        }
        EXPECT_EQ(records[i].header.kind, -4601);
        EXPECT_NE(std::find(units.begin(), units.end(), records[i].payload), units.end());
    }
}

// A 1 s time ring of coded frames whose sizes vary widely (its laps differ in bytes, so past the
// end of the lap before last lie the remains of older, longer laps), killed at random moments
// several laps in, with and without a streamer's statistics records between the frames. What
// plays is one unbroken run of the frames pushed, oldest first, at most the ring's last two laps
// long: no frame of a lap the ring had dropped.
TEST(RawRecorderCrash, AKilledTimeRingPlaysOnlyItsLastTwoLaps) {
    std::mt19937 rng(std::random_device{}());
    for (int round = 0; round < 4; ++round) {
        const bool statistics = round % 2 == 1;
        const int killAfterMs = std::uniform_int_distribution<int>(3500, 5500)(rng);
        SCOPED_TRACE(testing::Message() << "kill " << round << " after " << killAfterMs << " ms"
                                        << (statistics ? ", with statistics" : ""));
        const std::string dir = TestUtil::make_temp_dir("killed_time_ring");
        const std::string path = raw_camera_file(dir, "child", 4, 0);
        RawRecorderRingOverride ring;
        ring.use_ring_buffer = true;
        ring.time_based_ring_buffer = true;
        ring.size_based_ring_buffer = false;
        ring.time_limit_sec = 1;
        int pushes[2];
        const uint32_t seed = rng();
        const auto push = [seed, statistics](RawRecorder& recorder, int64_t n) {
            // Frame n: its number, then filler; 300 bytes to 12 kB, in bursts of large ones.
            std::mt19937 sizes(seed + static_cast<uint32_t>(n));
            const bool burst = (n / 40) % 3 == 0;
            std::vector<uint8_t> frame(static_cast<size_t>(
                std::uniform_int_distribution<int>(burst ? 6000 : 300, burst ? 12000 : 3000)(sizes)), 0x11);
            std::memcpy(frame.data(), &n, sizeof n);
            recorder.threadedApi()->pushCodedFrame({frame.data(), static_cast<int32_t>(frame.size())}, 0, 4);
            if (statistics) {
                const uint8_t stats[24] = {};
                RawRecorderRecord record;
                record.kind = int32_t(RawRecordKind::streamer_statistics);
                record.data = stats;
                record.length = sizeof stats;
                recorder.threadedApi()->pushRecord(record, 4);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        const pid_t child = fork_recording_child(dir, ring, pushes, push);
        ASSERT_GE(child, 0);
        const auto startedAt = std::chrono::steady_clock::now();
        int64_t pushed = 0;
        while (std::chrono::steady_clock::now() - startedAt < std::chrono::milliseconds(killAfterMs)) {
            int64_t n = 0;
            if (read(pushes[0], &n, sizeof n) != sizeof n) break;
            pushed = n;
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(pushes[0]);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_GT(pushed, 100);

        RawIndex index;
        const auto records = TestUtil::read_records(path, &index);
        EXPECT_FALSE(index.fromFooter);
        ASSERT_GE(records.size(), 20u);
        for (size_t i = 1; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            int64_t previous = 0, current = 0;
            ASSERT_GE(records[i].payload.size(), sizeof current);
            std::memcpy(&previous, records[i - 1].payload.data(), sizeof previous);
            std::memcpy(&current, records[i].payload.data(), sizeof current);
            EXPECT_EQ(current, previous + 1) << "a hole, or frames of a dropped lap";
            EXPECT_GT(records[i].header.recordTime, records[i - 1].header.recordTime);
        }
        // Two laps of a second each; a lap ends at the first frame written after its second is up.
        const int64_t span = records.back().header.recordTime - records.front().header.recordTime;
        EXPECT_LE(span, int64_t{2500000000}) << records.size() << " records";
    }
}

}  // namespace
}  // namespace Mirn
