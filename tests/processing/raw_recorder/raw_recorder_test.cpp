// The raw recorder with real files: names, round trip of pictures and metadata, frameskip, the
// bounded queue, file sets, ring buffers, stopping, and the settings it writes for playback.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "generated_settings/project_settings.h"
#include "graphics/log_capture.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "processing/raw_recorder/raw_test_source.h"
#include "support/small_disk.h"
#include "support/test_support.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;
using TestUtil::expected_payload;
using TestUtil::panorama_entity;
using TestUtil::read_records;
using TestUtil::PatternPicture;

constexpr VideoCaptureFormat kUyvy = VideoCaptureFormat::uyvy;

class RawRecorderTest : public testing::Test {
protected:
    std::string dir = TestUtil::recording_dir("rawrec");
    Config::ProjectSettings project;
    RawRecorder recorder = RawRecorder::create(nullptr, {});

    RawRecordingStart start(const std::string& name, int32_t frameskip = 0) {
        RawRecordingStart s;
        s.startSeconds = time_now_s();
        s.wallStart = wall_clock_now();
        s.frameskip = frameskip;
        s.folder = dir;
        s.name = name;
        return s;
    }
    void push(int32_t streamId, int64_t number, VideoCaptureFormat format = kUyvy, int32_t w = 8, int32_t h = 4,
              int32_t padding = 0) {
        PatternPicture picture(format, w, h, number, padding);
        FrameMetadataOption metadata;
        const std::vector<uint8_t> bytes = TestUtil::test_metadata(number);
        if (!bytes.empty()) {
            metadata.flag = 0;
            metadata.value.payload = bytes;
        }
        recorder.threadedApi()->pushFrame(picture.frame, streamId, std::move(metadata));
    }
    // Starts recording `name` of stream 1 with a FIFO in place of its stream file, so the record
    // thread blocks opening it and what is pushed stays queued, then pushes pictures 1 ... count.
    // Returns the FIFO's path: the test must drain it, or the thread stays blocked.
    std::string recordIntoABlockedPipe(const std::string& name, int64_t count) {
        const std::string fifo = raw_camera_file(dir, name, 1, 0);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        EntitySettings entity = panorama_entity({1});
        recorder.startRecording(project, entity, start(name));
        for (int64_t n = 1; n <= count; ++n) push(1, n);
        EXPECT_TRUE(TestUtil::wait_for_thread_in_syscall("Raw recording", SYS_openat));
        return fifo;
    }
};

TEST_F(RawRecorderTest, SoloRecordingOfTwoStreamsRoundTrips) {
    EntitySettings entity = panorama_entity({3, 7});
    const RawRecordingStart s = start("solo");
    const EntitySettings playback = recorder.startRecording(project, entity, s);
    ASSERT_TRUE(recorder.state());
    for (int64_t n = 1; n <= 12; ++n) {
        push(n % 2 ? 3 : 7, n, kUyvy, 8, 4, n % 4 == 0 ? 6 : 0);  // some padded rows
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TestUtil::stop_and_wait_until_written(recorder);
    EXPECT_FALSE(recorder.state());
    EXPECT_EQ(recorder.droppedFrames(), 0);

    const std::string f3 = dir + "/raw_recording_solo_camera_3_0.traw";
    const std::string f7 = dir + "/raw_recording_solo_camera_7_0.traw";
    const std::string project0 = dir + "/raw_recording_solo_camera_0.tproj";
    ASSERT_TRUE(file_exists(f3));
    ASSERT_TRUE(file_exists(f7));
    ASSERT_TRUE(file_exists(project0));

    for (const auto& [path, odd] : {std::pair{f3, 1}, std::pair{f7, 0}}) {
        SCOPED_TRACE(path);
        RawIndex index;
        const std::vector<TestUtil::ReadRecord> records = read_records(path, &index);
        EXPECT_TRUE(index.fromFooter);
        EXPECT_EQ(index.header.anchorSeconds, static_cast<int64_t>(s.wallStart.seconds));
        EXPECT_EQ(index.header.anchorNanoseconds, s.wallStart.nanoseconds);
        ASSERT_EQ(records.size(), 6u);
        int64_t lastTime = -1;
        for (size_t i = 0; i < records.size(); ++i) {
            const int64_t number = static_cast<int64_t>(i) * 2 + (odd ? 1 : 2);
            const TestUtil::ReadRecord& r = records[i];
            EXPECT_EQ(r.header.sourceTimestamp, number);
            EXPECT_EQ(r.header.streamId, odd ? 3 : 7);
            EXPECT_EQ(r.header.width, 8);
            EXPECT_EQ(r.header.height, 4);
            EXPECT_EQ(r.header.kind, static_cast<int32_t>(kUyvy));
            EXPECT_GT(r.header.recordTime, lastTime);
            lastTime = r.header.recordTime;
            // Padded rows: the payload is as long as the frame's planes, the picture tight at its start.
            const std::vector<uint8_t> tight = expected_payload(kUyvy, 8, 4, number);
            const size_t handed = number % 4 == 0 ? 4 * (16 + 6) : tight.size();
            ASSERT_EQ(r.payload.size(), handed);
            EXPECT_TRUE(std::equal(tight.begin(), tight.end(), r.payload.begin()));
            EXPECT_TRUE(std::all_of(r.payload.begin() + static_cast<long>(tight.size()), r.payload.end(),
                                    [](uint8_t b) { return b == 0; }));
            EXPECT_EQ(r.metadata, TestUtil::test_metadata(number));
        }
    }

    // The set's project plays the files back.
    Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(project0.c_str());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved.value.is_recorded);
    EXPECT_EQ(saved.value.unix_epoc_anchor_time_sec, static_cast<int64_t>(s.wallStart.seconds));
    EXPECT_EQ(saved.value.unix_epoc_anchor_time_relative_nsec, static_cast<int32_t>(s.wallStart.nanoseconds));
    ASSERT_EQ(saved.value.scene_manager.scenes.size(), 1u);
    EXPECT_EQ(saved.value.scene_manager.next_scene_id, 1);
    EXPECT_EQ(saved.value.scene_manager.scenes[0].scene_id, 0);
    ASSERT_EQ(saved.value.scene_manager.scenes[0].root_entity.children.size(), 1u);
    std::string savedText, playbackText;
    saved.value.scene_manager.scenes[0].root_entity.children[0].saveToMemory(&savedText, true);
    playback.saveToMemory(&playbackText, true);
    EXPECT_EQ(savedText, playbackText);
    const auto& streams = playback.typeData.panorama_video().pv.streams;
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].typeData.video.capture.impl, Config::PanoramaVideoStreamCaptureVideoType::raw_recording);
    EXPECT_EQ(streams[0].typeData.video.capture.implData.raw_recording().recoring_path, f3);
    EXPECT_EQ(streams[1].typeData.video.capture.implData.raw_recording().recoring_path, f7);
    EXPECT_EQ(streams[0].typeData.video.capture_src.impl, Config::PanoramaVideoStreamCaptureVideoType::ffmpeg);
    EXPECT_EQ(streams[0].typeData.video.capture_src.implData.ffmpeg().file, "/media/camera_3.mp4");
}

TEST_F(RawRecorderTest, FrameskipTakesOneOfEveryNPlusOneOverAllStreams) {
    for (int32_t skip : {0, 2}) {
        SCOPED_TRACE(skip);
        EntitySettings entity = panorama_entity({1, 2});
        recorder.startRecording(project, entity, start("skip" + std::to_string(skip), skip));
        for (int64_t n = 1; n <= 9; ++n) push(n % 2 ? 1 : 2, n);
        TestUtil::stop_and_wait_until_written(recorder);
        std::vector<int64_t> got;
        for (int32_t id : {1, 2}) {
            for (const auto& r : read_records(raw_camera_file(dir, "skip" + std::to_string(skip), id, 0))) {
                got.push_back(r.header.sourceTimestamp);
            }
        }
        std::sort(got.begin(), got.end());
        const std::vector<int64_t> wanted =
            skip == 0 ? std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9} : std::vector<int64_t>{3, 6, 9};
        EXPECT_EQ(got, wanted);
    }
}

// Ready when no stopped recording of the recorder is still being written (or after 10 s).
std::future<void> until_finished(RawRecorder& recorder) {
    return std::async(std::launch::async, [&recorder] { TestUtil::wait_until_written(recorder); });
}

// The numbers (source timestamps) of the records in a stream file's bytes, which must end with a footer.
std::vector<int64_t> recorded_numbers(const std::vector<uint8_t>& bytes) {
    RawMemorySource source(bytes.data(), static_cast<int64_t>(bytes.size()));
    const RawIndex index = raw_build_index(source);
    EXPECT_TRUE(index.fromFooter);
    std::vector<int64_t> numbers;
    for (const RawIndexEntry& entry : index.entries) {
        RawRecordHeader header;
        std::vector<uint8_t> payload;
        EXPECT_EQ(raw_read_record(source, entry.offset, &header, &payload).status, RawReadStatus::ok);
        numbers.push_back(header.sourceTimestamp);
    }
    return numbers;
}

std::vector<int64_t> numbers_from(int64_t first, int64_t last) {
    std::vector<int64_t> numbers;
    for (int64_t n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

// The record thread blocks opening a FIFO in place of its stream file, so the queue fills. The
// stop comes while every queued picture still waits: they are all written all the same.
TEST_F(RawRecorderTest, AFullQueueDropsAndCountsAndStopWritesEveryQueuedItem) {
    TestUtil::CountingLogCapture log;
    const std::string fifo = recordIntoABlockedPipe("q", 150);
    EXPECT_EQ(recorder.droppedFrames(), 49);  // 101 queued, the rest dropped

    // The stop does not wait for the disk: it returns while the thread is still blocked, before
    // a single record reached the file.
    recorder.stopRecording();
    EXPECT_FALSE(recorder.state());
    EXPECT_TRUE(recorder.finishing());
    EXPECT_EQ(recorder.queuedItems(), 101);
    push(1, 151);  // after the stop: not part of the recording
    std::future<void> finished = until_finished(recorder);
    const std::vector<uint8_t> drained = TestUtil::drain_pipe_until(fifo, finished);
    finished.get();
    EXPECT_FALSE(recorder.finishing());

    // Every queued picture is in the file, in order, and the file is closed with its footer.
    EXPECT_EQ(recorded_numbers(drained), numbers_from(1, 101));
    EXPECT_EQ(recorder.droppedFrames(), 49);  // only those the full queue refused
    EXPECT_EQ(log.count("Raw recording \"q\" ended: 101 records written to disk, 49 frames dropped"), 1);
}

// A camera of small coded frames (25 a second, far below what fills the writer's buffer) on a
// small disk that another program fills: the records pushed up to a second before the fill are
// in the file, which plays up to its last whole record; the recorder stops by itself, and its
// end line counts as written exactly the records in the file, the rest as dropped.
TEST_F(RawRecorderTest, ADiskFilledByAnotherProgramCostsOnlyTheLastSecond) {
    TestUtil::SmallDisk disk(dir + "/disk", int64_t{4} << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted (root only): " << std::strerror(disk.error());
    TestUtil::CountingLogCapture log;
    EntitySettings entity = panorama_entity({1});
    RawRecordingStart s = start("full");
    s.folder = disk.folder();
    recorder.startRecording(project, entity, s);
    std::vector<double> pushedAt;  // of picture n at n - 1
    const auto pushSome = [&](double seconds) {
        const double until = time_now_s() + seconds;
        while (recorder.state() && time_now_s() < until) {
            pushedAt.push_back(time_now_s());
            push(1, static_cast<int64_t>(pushedAt.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    };
    pushSome(2.0);
    const double filledAt = time_now_s();
    ASSERT_GT(disk.fill(), 0);
    pushSome(15.0);  // until the recorder stops by itself (the bound is a backstop)
    EXPECT_FALSE(recorder.state()) << "the recorder went on recording onto a full disk";
    TestUtil::stop_and_wait_until_written(recorder);
    EXPECT_TRUE(recorder.openFailed());

    const std::string path = raw_camera_file(disk.folder(), "full", 1, 0);
    RawIndex index;
    const std::vector<TestUtil::ReadRecord> records = read_records(path, &index);
    const size_t due = static_cast<size_t>(
        std::count_if(pushedAt.begin(), pushedAt.end(), [&](double at) { return at <= filledAt - 1.0; }));
    ASSERT_GE(due, 20u);
    ASSERT_GE(records.size(), due) << "the file lost records pushed more than a second before the disk filled";
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].header.sourceTimestamp, static_cast<int64_t>(i + 1));
        EXPECT_EQ(records[i].payload, expected_payload(kUyvy, 8, 4, static_cast<int64_t>(i + 1)));
    }
    // Each push is in the file or counted as dropped (one that raced with the recorder's own stop
    // may have been ignored as made after it), never both.
    const int64_t written = static_cast<int64_t>(records.size());
    const int64_t pushes = static_cast<int64_t>(pushedAt.size());
    const int64_t accounted = written + recorder.droppedFrames();
    EXPECT_TRUE(accounted == pushes || accounted == pushes - 1) << accounted << " of " << pushes;
    EXPECT_EQ(log.count("Raw recording \"full\" ended: " + std::to_string(written) + " records written to disk, " +
                        std::to_string(recorder.droppedFrames()) + " frames dropped"),
              1);
}

// A recording started right after a stop runs beside the stopped one, which still writes out
// what it had queued: each has its own queue, files and counters.
TEST_F(RawRecorderTest, ARecordingStartedRightAfterAStopDoesNotMixWithIt) {
    TestUtil::CountingLogCapture log;
    const std::string fifo = recordIntoABlockedPipe("first", 20);
    recorder.stopRecording();

    EntitySettings entity = panorama_entity({1});
    recorder.startRecording(project, entity, start("second"));
    EXPECT_TRUE(recorder.state());
    EXPECT_EQ(recorder.droppedFrames(), 0);
    EXPECT_EQ(recorder.queuedItems(), 0);
    for (int64_t n = 101; n <= 110; ++n) push(1, n);
    // The second recording's thread takes its items off the queue (no ASSERT: the first one's
    // thread waits for the pipe to be drained below).
    EXPECT_TRUE(TestUtil::wait_for([&] { return recorder.queuedItems() == 0; }, 20.0))
        << recorder.queuedItems() << " items still queued";
    recorder.stopRecording();
    EXPECT_TRUE(recorder.finishing());  // the first one is still blocked on its pipe

    std::future<void> finished = until_finished(recorder);
    const std::vector<uint8_t> first = TestUtil::drain_pipe_until(fifo, finished);
    finished.get();
    EXPECT_EQ(recorded_numbers(first), numbers_from(1, 20));
    std::vector<int64_t> second;
    int64_t secondBytes = 0;
    for (const TestUtil::ReadRecord& r : read_records(raw_camera_file(dir, "second", 1, 0))) {
        second.push_back(r.header.sourceTimestamp);
        secondBytes += 64 + static_cast<int64_t>(r.payload.size() + r.metadata.size());
    }
    EXPECT_EQ(second, numbers_from(101, 110));
    // The handle shows the latest recording: the first one's writes do not count in it.
    EXPECT_EQ(recorder.recordedBytes(), secondBytes);
    EXPECT_EQ(recorder.droppedFrames(), 0);
    EXPECT_EQ(log.count("Raw recording \"first\" ended: 20 records written to disk"), 1);
    EXPECT_EQ(log.count("Raw recording \"second\" ended: 10 records written to disk"), 1);
}

TEST_F(RawRecorderTest, SizeLimitStartsTheNextFileSet) {
    TestUtil::CountingLogCapture log;
    EntitySettings entity = panorama_entity({5});
    RawRecorder::recorderSettingsOf(entity).size_limit_mb = 1;
    recorder.startRecording(project, entity, start("sets"));
    // 300 x 500 uyvy: 300,000 bytes a picture; the set's total passes 2 MB with the 7th record.
    for (int64_t n = 1; n <= 10; ++n) {
        push(5, n, kUyvy, 300, 500);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    TestUtil::stop_and_wait_until_written(recorder);
    const auto set0 = read_records(raw_camera_file(dir, "sets", 5, 0));
    const auto set1 = read_records(raw_camera_file(dir, "sets", 5, 1));
    ASSERT_EQ(set0.size(), 7u);
    ASSERT_EQ(set1.size(), 3u);
    EXPECT_EQ(set0.back().header.sourceTimestamp, 7);
    EXPECT_EQ(set1.front().header.sourceTimestamp, 8);
    EXPECT_TRUE(file_exists(raw_camera_project_file(dir, "sets", 1)));
    EXPECT_EQ(log.count("No space left on device."), 1);
}

TEST_F(RawRecorderTest, SizeBasedRingBufferKeepsTheLastTwoLaps) {
    EntitySettings entity = panorama_entity({2});
    RawRecorderRingOverride ring;
    ring.use_ring_buffer = true;
    ring.size_based_ring_buffer = true;
    ring.size_limit_mb = 1;
    RawRecordingStart s = start("ring");
    s.ring = ring;
    recorder.startRecording(project, entity, s);
    // The override is written into the entity's recorder settings.
    EXPECT_TRUE(RawRecorder::recorderSettingsOf(entity).use_ring_buffer);
    EXPECT_EQ(RawRecorder::recorderSettingsOf(entity).size_limit_mb, 1);
    // 200 x 500 uyvy: records of 200,064 bytes; a lap ends after 5 of them (1,000,336 bytes).
    for (int64_t n = 1; n <= 12; ++n) {
        push(2, n, kUyvy, 200, 500);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    TestUtil::stop_and_wait_until_written(recorder);
    const std::string path = raw_camera_file(dir, "ring", 2, 0);
    RawIndex index;
    const auto records = read_records(path, &index);
    EXPECT_TRUE(index.fromFooter);
    std::vector<int64_t> numbers;
    for (const auto& r : records) {
        numbers.push_back(r.header.sourceTimestamp);
        EXPECT_TRUE(r.metadata.empty());  // no metadata in ring buffers
        EXPECT_EQ(r.payload, expected_payload(kUyvy, 200, 500, r.header.sourceTimestamp));
    }
    // Older survivors first (8, 9, 10 at the end of the file), then the new lap (11, 12).
    EXPECT_EQ(numbers, (std::vector<int64_t>{8, 9, 10, 11, 12}));
    const int64_t record = 64 + 200000;
    const std::vector<int64_t> offsets = {16 + 2 * record, 16 + 3 * record, 16 + 4 * record, 16, 16 + record};
    for (size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ(index.entries[i].offset, offsets[i]);
    // The footer follows the furthest data written.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 16 + 5 * record + 8 + 5 * 16 + 8);
}

TEST_F(RawRecorderTest, RecordsOfAnotherRecordingAreIgnored) {
    Config::EntitySettings entity;
    entity.type = EntityType::plugin_entity;
    const RawRecordingStart s = start("plug");
    recorder.startRecording(project, entity, s);
    const uint8_t data[3] = {1, 2, 3};
    recorder.threadedApi()->pushRecord({0, 0.0, 77, data, 3}, 0);                       // stamped on arrival
    recorder.threadedApi()->pushRecord({5000, s.startSeconds + 1.0, 78, data, 3}, 0);  // another recording
    recorder.threadedApi()->pushRecord({9000, s.startSeconds, 79, data, 2}, 0);        // this one
    TestUtil::stop_and_wait_until_written(recorder);
    const auto records = read_records(raw_plugin_file(dir, "plug", 0));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].header.kind, 77);
    EXPECT_EQ(records[0].header.sourceTimestamp, 0);
    EXPECT_EQ(records[1].header.kind, 79);
    EXPECT_EQ(records[1].header.recordTime, 9000);
    EXPECT_EQ(records[1].payload, (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(file_exists(raw_plugin_project_file(dir, "plug", 0)));
}

TEST_F(RawRecorderTest, RemoteStreamerFilesAndCodedFrames) {
    Config::EntitySettings entity;
    entity.type = EntityType::remote_streamer;
    const EntitySettings playback = recorder.startRecording(project, entity, start("rs"));
    const uint8_t coded[5] = {0, 0, 0, 1, 0x65};
    const uint8_t audio[2] = {0xA2, 0x00};
    recorder.threadedApi()->pushCodedFrame({coded, 5}, 1, 1);
    recorder.threadedApi()->pushRecord({0, 0.0, -4701, coded, 2}, 1);
    recorder.threadedApi()->pushRecord({0, 0.0, -4702, audio, 2}, 2);
    recorder.threadedApi()->pushRecord({0, 0.0, -4703, audio, 1}, 3);
    recorder.threadedApi()->pushRecord({0, 0.0, -4703, audio, 1, true}, 3);  // the same sample again
    TestUtil::stop_and_wait_until_written(recorder);
    const std::string video = raw_remote_streamer_file(dir, "rs", 0, 0);
    EXPECT_EQ(video, dir + "/raw_recording_rs_remote_streamer_0.traw");
    RawIndex index;
    const auto records = read_records(video, &index);
    ASSERT_EQ(records.size(), 1u);  // the statistics record is not indexed
    EXPECT_EQ(records[0].header.kind, -4602);
    EXPECT_EQ(records[0].header.sourceTimestamp, 0);
    EXPECT_EQ(records[0].payload, std::vector<uint8_t>(coded, coded + 5));
    EXPECT_EQ(read_records(dir + "/raw_recording_rs_remote_streamer_audio_0.traw")[0].header.streamId, 2);
    const auto extended = read_records(dir + "/raw_recording_rs_remote_streamer_extended_stats_0.traw");
    ASSERT_EQ(extended.size(), 2u);
    EXPECT_EQ(extended[0].header.kind, -4703);
    // A repeat is marked in the record header's flags, which readers that know no flag ignore.
    EXPECT_EQ(extended[0].header.reserved, 0u);
    EXPECT_EQ(extended[1].header.reserved, kRawRecordRepeat);
    EXPECT_EQ(playback.typeData.remote_streamer().recording_path, video);
    EXPECT_EQ(playback.typeData.remote_streamer().audio_recording_path,
              dir + "/raw_recording_rs_remote_streamer_audio_0.traw");
    EXPECT_TRUE(file_exists(dir + "/raw_recording_rs_remote_streamer_0.tproj"));
}

// A remote streamer's statistics while its record thread is held (a FIFO in place of its video
// file) and the queue fills: the sample whose first record the full queue refused goes on file
// with its next record, as a fresh sample, and only a record that repeats one on file is marked.
TEST_F(RawRecorderTest, ASampleWhoseFirstRecordWasDroppedIsWrittenUnmarked) {
    const std::string fifo = raw_remote_streamer_file(dir, "drop", 0, 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Config::EntitySettings entity;
    entity.type = EntityType::remote_streamer;
    recorder.startRecording(project, entity, start("drop"));
    ASSERT_TRUE(TestUtil::wait_for_thread_in_syscall("Raw recording", SYS_openat));
    RawRecorderThreadedApi* api = recorder.threadedApi();
    const uint8_t first[1] = {0xA};
    const uint8_t second[1] = {0xB};
    // The first sample and its repeats fill the queue; the second sample and its repeat are refused.
    api->pushRecord({0, 0.0, -4703, first, 1}, 3);
    for (int i = 0; i < 100; ++i) api->pushRecord({0, 0.0, -4703, first, 1, true}, 3);
    EXPECT_EQ(recorder.queuedItems(), 101);
    api->pushRecord({0, 0.0, -4703, second, 1}, 3);
    api->pushRecord({0, 0.0, -4703, second, 1, true}, 3);
    EXPECT_EQ(recorder.droppedFrames(), 2);

    std::promise<void> stop;
    std::future<void> stopping = stop.get_future();
    std::future<std::vector<uint8_t>> drained =
        std::async(std::launch::async, [&] { return TestUtil::drain_pipe_until(fifo, stopping); });
    EXPECT_TRUE(TestUtil::wait_for([&] { return recorder.queuedItems() == 0; }, 30));
    api->pushRecord({0, 0.0, -4703, second, 1, true}, 3);  // the producer calls it a repeat: none is on file
    api->pushRecord({0, 0.0, -4703, second, 1, true}, 3);  // this one repeats a record on file
    TestUtil::stop_and_wait_until_written(recorder);
    stop.set_value();
    drained.get();

    const auto records = read_records(raw_remote_streamer_file(dir, "drop", 2, 0));
    ASSERT_EQ(records.size(), 103u);
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const bool fresh = i == 0 || i == 101;
        EXPECT_EQ(records[i].payload, std::vector<uint8_t>{i < 101 ? first[0] : second[0]});
        EXPECT_EQ(records[i].header.reserved, fresh ? 0u : kRawRecordRepeat);
    }
}

// A file set's project names what the recorded project names by relative paths (a clip beside
// the project) from the recording's folder, and its stream file from there as before.
TEST_F(RawRecorderTest, ASetsProjectNamesTheProjectsFilesFromTheRecordingsFolder) {
    namespace fs = std::filesystem;
    const std::string projectFolder = dir + "/project/";
    ASSERT_TRUE(create_directories(projectFolder + "media"));
    ASSERT_TRUE(write_entire_file((projectFolder + "media/clip.mp4").c_str(), "a clip"));
    EntitySettings entity = panorama_entity({1});
    entity.typeData.panorama_video().pv.streams[0].typeData.video.capture.implData.ffmpeg().file = "media/clip.mp4";
    RawRecordingStart s = start("set");
    s.relativePaths = true;
    s.projectFolder = projectFolder;
    recorder.startRecording(project, entity, s);
    push(1, 1);
    TestUtil::stop_and_wait_until_written(recorder);
    Option<Config::ProjectSettings> set = Config::ProjectSettings::New::load(raw_camera_project_file(dir, "set", 0).c_str());
    ASSERT_TRUE(set.hasValue());
    const Config::PanoramaVideoStreamVideo& video = set.value.scene_manager.scenes.at(0)
                                                        .root_entity.children.at(0)
                                                        .typeData.panorama_video()
                                                        .pv.streams.at(0)
                                                        .typeData.video;
    const std::string clip = video.capture_src.implData.ffmpeg().file;
    const std::string file = video.capture.implData.raw_recording().recoring_path;
    std::error_code error;
    EXPECT_TRUE(fs::equivalent(path_resolve(clip, dir + "/"), projectFolder + "media/clip.mp4", error)) << clip;
    EXPECT_EQ(file, "./" + path_file_name(raw_camera_file(dir, "set", 1, 0)));
}

TEST_F(RawRecorderTest, AGlobalInstanceWritesOneFileNamedByItsId) {
    const Uuid id = Uuid::generate();
    recorder = RawRecorder::create(nullptr, {0, id});
    Config::EntitySettings entity;
    entity.type = EntityType::plugin_entity;
    recorder.startRecording(project, entity, start(""));
    const uint8_t data[1] = {9};
    recorder.threadedApi()->pushRecord({0, 0.0, 1234, data, 1}, 0);
    TestUtil::stop_and_wait_until_written(recorder);
    EXPECT_EQ(read_records(dir + "/raw_recording_" + id.toString() + ".traw").size(), 1u);
    EXPECT_EQ(list_directory(dir.c_str(), false).size(), 1u);  // no project file
}

// A source whose pictures the recorder does not write is known as such before a recording (the
// panels show it), warned of once per recording with the entity and the format named, and the
// recording's end says how many of its pictures were left out. A recordable picture of the
// stream takes it off the list.
TEST_F(RawRecorderTest, UnrecordableFramesAndStartFailuresAreReported) {
    TestUtil::CountingLogCapture log;
    EntitySettings entity = panorama_entity({1, 2});
    entity.id = "Cam";
    push(1, 1, VideoCaptureFormat::nv12, 8, 4);
    push(2, 1, kUyvy, 8, 4);
    EXPECT_EQ(raw_unrecordable_text(recorder.unrecordableStreams()), "not recordable: stream 1 delivers NV12");
    recorder.startRecording(project, entity, start("fmt"));
    for (int64_t n = 1; n <= 5; ++n) push(1, n, VideoCaptureFormat::nv12, 8, 4);
    EXPECT_EQ(raw_unrecordable_text(recorder.unrecordableStreams()), "not recordable: stream 1 delivers NV12");
    TestUtil::stop_and_wait_until_written(recorder);
    EXPECT_EQ(log.countWarnings("Record only works with raw, uyvy, uyyvyy, yuyv, yuv420p, mono16, raw16, mono8, rgb "
                                "and bgr color formats (recording \"fmt\": entity \"Cam\", stream 1 delivers NV12; "
                                "its pictures are not recorded)"),
              1)
        << log.all();
    EXPECT_EQ(log.count("Record only works with"), 1) << log.all();
    EXPECT_EQ(log.countWarnings("Raw recording \"fmt\": 5 frames of entity \"Cam\" were not written (NV12 is not a "
                                "recordable format)"),
              1)
        << log.all();
    EXPECT_TRUE(read_records(raw_camera_file(dir, "fmt", 1, 0)).empty());
    push(1, 6, kUyvy, 8, 4);
    EXPECT_TRUE(recorder.unrecordableStreams().empty());

    RawRecordingStart s = start("x");
    s.folder.clear();
    recorder.startRecording(project, entity, s);
    EXPECT_FALSE(recorder.state());
    EXPECT_TRUE(recorder.openFailed());
    EXPECT_EQ(log.countErrors("Could not start recording, no recording folder given."), 1);

    TestUtil::write_text(dir + "/file", "x");
    s.folder = dir + "/file/sub";
    recorder.startRecording(project, entity, s);
    EXPECT_FALSE(recorder.state());
    EXPECT_EQ(log.countErrors("Could not start recording, could not find or create recording folder at '" + s.folder +
                              "'"),
              1);

    // A ring buffer without its limit never starts writing.
    s = start("ringless");
    RawRecorderRingOverride ring;
    ring.use_ring_buffer = true;
    ring.size_based_ring_buffer = true;
    s.ring = ring;
    recorder.startRecording(project, entity, s);
    for (int i = 0; i < 100 && recorder.state(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(recorder.state());
    EXPECT_EQ(log.countErrors("Ring buffer raw recording needs a specificed maximum recording file size limit."), 1);
}

TEST_F(RawRecorderTest, PlaybackSettingsOfEveryRecordableKind) {
    using Capture = Config::PanoramaVideoStreamCaptureVideoType;
    EntitySettings pv = panorama_entity({1, 2, 3, 4});
    auto& streams = pv.typeData.panorama_video().pv.streams;
    streams[1].typeData.video.capture.impl = Capture::clone;
    streams[2].typeData.video.capture.impl = Capture::image;
    streams[3].typeData.video.capture.impl = Capture::encoder_test;
    const EntitySettings out = RawRecorder::rewriteForPlayback(pv, "/rec/a", "s0_e1", 2, false);
    const auto& played = out.typeData.panorama_video().pv.streams;
    EXPECT_EQ(played[0].typeData.video.capture.impl, Capture::raw_recording);
    EXPECT_EQ(played[0].typeData.video.capture.implData.raw_recording().recoring_path,
              "/rec/a/raw_recording_s0_e1_camera_1_2.traw");
    EXPECT_EQ(played[1].typeData.video.capture.impl, Capture::clone);  // a clone keeps cloning
    EXPECT_EQ(played[2], streams[2]);
    EXPECT_EQ(played[3], streams[3]);

    const EntitySettings relative = RawRecorder::rewriteForPlayback(pv, "/rec/a/", "solo", 0, true);
    EXPECT_EQ(relative.typeData.panorama_video().pv.streams[0].typeData.video.capture.implData.raw_recording().recoring_path,
              "./raw_recording_solo_camera_1_0.traw");

    EntitySettings plugin;
    plugin.type = EntityType::plugin_entity;
    EXPECT_EQ(RawRecorder::rewriteForPlayback(plugin, "/r", "n", 0, false).typeData.plugin_entity().recording_path,
              "/r/raw_recording_n_plugin_0.traw");

    EntitySettings stitched;
    stitched.type = EntityType::remote_stitched_video;
    stitched.typeData.remote_stitched_video().last_fake_settings_for_recording =
        panorama_entity({9}).typeData.panorama_video().pv;
    const EntitySettings flat = RawRecorder::rewriteForPlayback(stitched, "/r", "n", 0, false);
    EXPECT_EQ(flat.type, EntityType::panorama_video);
    EXPECT_EQ(flat.typeData.panorama_video().pv, stitched.typeData.remote_stitched_video().last_fake_settings_for_recording);
}

TEST(RawRecorderDeathTest, ACodecOutsideTheThreeIsAProgrammingError) {
    RawRecorder recorder = RawRecorder::create(nullptr, {});
    const uint8_t byte = 0;
    EXPECT_EXIT(recorder.threadedApi()->pushCodedFrame({&byte, 1}, 3, 0), testing::KilledBySignal(SIGTRAP),
                "Invalid enum value");
}

}  // namespace
}  // namespace Mirn
