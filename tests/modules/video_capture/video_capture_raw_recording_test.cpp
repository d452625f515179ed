// Raw-recording playback: what a recorded stream file plays back as (sizes, time stamps,
// metadata, bytes), the transfer switches, the playback controls (pause, seek, loop, speed),
// and files that are cut short or corrupt.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "capture_test_support.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/update_context.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/log_capture.h"
#include "modules/video_capture/video_capture_raw_recording.h"
#include "modules/video_decoder/image_transfer_hw_decoder.h"
#include "processing/raw_recorder/raw_file_writer.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "processing/raw_recorder/raw_test_source.h"
#include "services/sources/playback_controls.h"
#include "support/process_descriptors.h"
#include "support/test_support.h"
#include "support/undo_outside_check.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using TestUtil::expected_payload;
using TestUtil::RecordingTransfer;
using TestUtil::SubmittedFrame;

constexpr VideoCaptureFormat kUyvy = VideoCaptureFormat::uyvy;
// A new source starts with a transfer of this format, so such files play from their first record.
constexpr VideoCaptureFormat kRaw = VideoCaptureFormat::raw;
constexpr int64_t kMs = 1000000;

// A stream file written directly: `count` pictures of w x h every `stepMs` from `firstMs`, picture
// n (from 1) with source time stamp n and the test metadata; optional footer.
struct FileSpec {
    VideoCaptureFormat format = kRaw;
    int32_t width = 8, height = 4;
    int64_t count = 10;
    int64_t firstMs = 0, stepMs = 10;
    bool footer = true;
};

std::string write_file(const std::string& path, const FileSpec& spec) {
    RawStreamWriter writer;
    EXPECT_TRUE(writer.open(path));
    EXPECT_TRUE(writer.writeHeader(RawFileHeader{}));
    std::vector<RawIndexEntry> index;
    for (int64_t n = 1; n <= spec.count; ++n) {
        const std::vector<uint8_t> payload = expected_payload(spec.format, spec.width, spec.height, n);
        const std::vector<uint8_t> metadata = TestUtil::test_metadata(n);
        RawRecordHeader h;
        h.streamId = 1;
        h.width = spec.width;
        h.height = spec.height;
        h.kind = static_cast<int32_t>(spec.format);
        h.sourceTimestamp = n;
        h.recordTime = (spec.firstMs + (n - 1) * spec.stepMs) * kMs;
        h.payloadSize = static_cast<int64_t>(payload.size());
        index.push_back({writer.position(), h.recordTime});
        EXPECT_TRUE(writer.writeRecord(h, payload.data(), metadata.data(), static_cast<uint32_t>(metadata.size())));
    }
    if (spec.footer) {
        EXPECT_TRUE(writer.writeFooter(index.data(), static_cast<int32_t>(index.size())));
    }
    EXPECT_TRUE(writer.close());
    return path;
}

class RawPlayback : public testing::Test {
protected:
    void SetUp() override { TestUtil::ensure_render_thread(); }

    Config::PanoramaVideoStream stream(const std::string& path, int32_t width, int32_t height) {
        Config::PanoramaVideoStream s;
        s.id = 1;
        s.typeData.video.width = width;
        s.typeData.video.height = height;
        s.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::raw_recording;
        s.typeData.video.capture.implData.raw_recording().recoring_path = path;
        return s;
    }
    std::unique_ptr<VideoCaptureRawRecording> play(const Config::PanoramaVideoStream& s,
                                                   DecoderTransferMaker decoders = {}) {
        VideoCaptureRawRecording::Setup setup;
        setup.controls = controls.threadedApi();
        setup.projectDirectory = projectDirectory;
        setup.makeTransfer = [this](VideoCaptureFormat format, int32_t w, int32_t h) {
            made.push_back({format, w, h});
            return std::make_unique<RecordingTransfer>(format, w, h, log);
        };
        setup.makeDecoderTransfer = std::move(decoders);
        setup.transferReplaced = [this] { ++replaced; };
        setup.wait = wait;
        return VideoCaptureRawRecording::create(s, std::move(setup));
    }
    // Runs the render thread's part (transfer switches, loop handling) until the condition holds.
    bool runUntil(VideoCaptureRawRecording& capture, Config::PanoramaVideoStream& s, const std::function<bool()>& done,
                  double seconds = 10.0) {
        const double end = time_now_s() + seconds;
        while (time_now_s() < end) {
            capture.update(UpdateContext{}, s);
            controls.update(project, nullptr);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // A remote streamer's recording `name` in `dir` of 20 coded H.265 frames (an access unit
    // delimiter and a count), with a statistics record after each.
    void recordCoded(const std::string& name) {
        RawRecorder recorder = RawRecorder::create(nullptr, {});
        Config::EntitySettings entity;
        entity.type = Config::EntityType::remote_streamer;
        RawRecordingStart start;
        start.startSeconds = time_now_s();
        start.folder = dir;
        start.name = name;
        recorder.startRecording(project, entity, start);
        for (uint8_t n = 1; n <= 20; ++n) {
            const uint8_t frame[6] = {0, 0, 0, 1, 0x26, n};
            recorder.threadedApi()->pushCodedFrame({frame, 6}, 1, 1);
            recorder.threadedApi()->pushRecord({0, 0.0, -4701, frame, 2}, 1);  // statistics between frames
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        TestUtil::stop_and_wait_until_written(recorder);
    }
    std::vector<int64_t> timestamps() const {
        std::vector<int64_t> out;
        for (const SubmittedFrame& f : log->frames()) out.push_back(f.timestamp);
        return out;
    }

    struct Made {
        VideoCaptureFormat format;
        int32_t width, height;
    };
    std::string dir = TestUtil::recording_dir("playback");
    PlaybackControls controls = PlaybackControls::New::create();
    Config::ProjectSettings project;
    std::shared_ptr<TestUtil::FrameLog> log = std::make_shared<TestUtil::FrameLog>();
    std::vector<Made> made;
    int replaced = 0;
    PlaybackWait wait;  // the playback thread's wait for a record (empty: the engine's)
    std::string projectDirectory;  // the open project's folder (empty: none)
};

void expect_picture(const SubmittedFrame& f, VideoCaptureFormat format, int32_t w, int32_t h) {
    SCOPED_TRACE(f.timestamp);
    EXPECT_EQ(f.width, w);
    EXPECT_EQ(f.height, h);
    EXPECT_EQ(f.format, format);
    std::vector<uint8_t> bytes;
    for (const auto& plane : f.planes) bytes.insert(bytes.end(), plane.begin(), plane.end());
    EXPECT_EQ(bytes, expected_payload(format, w, h, f.timestamp));
    const std::vector<uint8_t> metadata = TestUtil::test_metadata(f.timestamp);
    EXPECT_EQ(f.metadata.hasValue(), !metadata.empty());
    if (f.metadata.hasValue()) {
        EXPECT_EQ(f.metadata.value.payload, metadata);
    }
}

// Frames pushed to a recorder come back from playback as they went in.
TEST_F(RawPlayback, RecordedFramesPlayBackAsTheyWereRecorded) {
    RawRecorder recorder = RawRecorder::create(nullptr, {});
    Config::EntitySettings entity = TestUtil::panorama_entity({1});
    RawRecordingStart start;
    start.startSeconds = time_now_s();
    start.wallStart = wall_clock_now();
    start.folder = dir;
    start.name = "rt";
    recorder.startRecording(project, entity, start);
    for (int64_t n = 1; n <= 25; ++n) {
        TestUtil::PatternPicture picture(kRaw, 32, 16, n, n % 5 == 0 ? 3 : 0);
        FrameMetadataOption metadata;
        metadata.flag = 0;
        metadata.value.payload = TestUtil::test_metadata(n);
        recorder.threadedApi()->pushFrame(picture.frame, 1, std::move(metadata));
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    TestUtil::stop_and_wait_until_written(recorder);
    ASSERT_EQ(recorder.droppedFrames(), 0);

    // The stream is set up as recorded, so the first record already fits the transfer. A quarter
    // of the speed keeps a busy machine's scheduling stalls under the clock jump that skips
    // records.
    Config::PanoramaVideoStream s = stream(raw_camera_file(dir, "rt", 1, 0), 32, 16);
    controls.setSpeed(0.25);
    auto capture = play(s);
    ASSERT_TRUE(runUntil(*capture, s, [&] { return log->frameCount() >= 25; }));
    const std::vector<SubmittedFrame> frames = log->frames();
    ASSERT_GE(frames.size(), 25u);
    for (int64_t n = 1; n <= 25; ++n) {
        EXPECT_EQ(frames[static_cast<size_t>(n - 1)].timestamp, n);
        expect_picture(frames[static_cast<size_t>(n - 1)], kRaw, 32, 16);
    }
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(capture->name(), std::string("TRAW"));
}

// Playback starts with the first record when the clock reaches its time, wherever on the
// recording's time axis that lies.
TEST_F(RawPlayback, PlaybackStartsWithTheFirstRecordWhereverItLies) {
    // A quarter of the speed, as above.
    controls.setSpeed(0.25);
    for (int64_t firstMs : {0, 20, 80, 500}) {
        SCOPED_TRACE(firstMs);
        const std::string path =
            write_file(dir + "/f" + std::to_string(firstMs) + ".traw", {kRaw, 8, 4, 5, firstMs, 10});
        Config::PanoramaVideoStream s = stream(path, 8, 4);
        log->clear();
        auto capture = play(s);
        ASSERT_TRUE(runUntil(*capture, s, [&] { return log->frameCount() >= 3; }));
        const std::vector<int64_t> t = timestamps();
        EXPECT_EQ(std::vector<int64_t>(t.begin(), t.begin() + 3), (std::vector<int64_t>{1, 2, 3}));
        double start = 0;
        controls.getTimes(&start, nullptr, nullptr);
        EXPECT_DOUBLE_EQ(start, static_cast<double>(firstMs) / 1000.0);  // the clock starts there
    }
}

TEST_F(RawPlayback, AnotherSizeOrFormatSwitchesTheTransfer) {
    const std::string path = write_file(dir + "/u.traw", {kUyvy});
    Config::PanoramaVideoStream s = stream(path, 16, 8);  // configured as something else
    auto capture = play(s);
    ASSERT_TRUE(runUntil(*capture, s, [&] { return log->frameCount() >= 5; }));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].format, VideoCaptureFormat::raw);
    EXPECT_EQ(made[1].format, kUyvy);
    EXPECT_EQ(made[1].width, 8);
    EXPECT_EQ(made[1].height, 4);
    EXPECT_EQ(s.typeData.video.width, 8);  // the stream reports the size it delivers
    EXPECT_EQ(s.typeData.video.height, 4);
    EXPECT_EQ(replaced, 1);
    for (const SubmittedFrame& f : log->frames()) expect_picture(f, kUyvy, 8, 4);
    EXPECT_GT(log->frames().front().timestamp, 1);  // the record that asked for the switch is skipped
}

// A paused playback shows the record due at its position and then sleeps until the controls
// change: no picture comes again and the thread uses no CPU time, also where the next record lies
// less than the 2 ms ahead that a wait for a record spends yielding (paused there, or sought there
// while paused). A seek and a step each show the record due at the new position, play goes on.
TEST_F(RawPlayback, APausedPlaybackSleepsUntilPlaySeekOrStep) {
    constexpr int64_t kStep = 10 * kMs;
    const std::string path = write_file(dir + "/p.traw", {kRaw, 8, 4, 300, 0, 10});  // record n at (n - 1) x 10 ms
    Config::PanoramaVideoStream s = stream(path, 8, 4);
    auto capture = play(s);
    ASSERT_TRUE(runUntil(*capture, s, [&] { return log->frameCount() >= 5; }));
    const auto dueAt = [](int64_t ns) { return ns / kStep + 1; };  // the last record at or before
    auto shownSince = [&](double since) {
        std::vector<int64_t> out;
        for (const SubmittedFrame& f : log->frames()) {
            if (f.submitTime > since) out.push_back(f.timestamp);
        }
        return out;
    };
    // Once the thread sleeps on the controls (in a futex wait; /proc keeps 15 bytes of its name),
    // 1.5 s paused: nothing shown, and the thread's CPU time stays that of a few wake-ups.
    auto expectAsleep = [&] {
        EXPECT_TRUE(TestUtil::wait_for_thread_in_syscall("Raw Recording P", SYS_futex, 5000));
        const double cpu = TestUtil::thread_cpu_seconds(getpid(), "Raw Recording Playback");
        ASSERT_GE(cpu, 0.0);
        const double from = time_now_s();
        runUntil(*capture, s, [&] { return time_now_s() - from > 1.5; });
        EXPECT_EQ(shownSince(from), std::vector<int64_t>{}) << shownSince(from).size() << " pictures in 1.5 s paused";
        const double used = TestUtil::thread_cpu_seconds(getpid(), "Raw Recording Playback") - cpu;
        EXPECT_LT(used, 0.05) << "CPU seconds in 1.5 s paused";
    };

    {
        SCOPED_TRACE("paused 1 ms before a record");
        const double deadline = time_now_s() + 10.0;
        while (controls.positionNs() % kStep < 8 * kMs + kMs / 2 && time_now_s() < deadline) {
        }
        controls.pause();
        const double paused = time_now_s();
        const int64_t at = controls.positionNs();
        SCOPED_TRACE(testing::Message() << "the next record " << (kStep - at % kStep) / 1000 << " us ahead");
        expectAsleep();
        // The record due at the pause may have come (the thread was late for it); nothing after it.
        const std::vector<int64_t> shown = shownSince(paused);
        EXPECT_LE(shown.size(), 1u) << testing::PrintToString(shown);
        for (int64_t n : shown) EXPECT_LE(n, dueAt(at));
    }
    {
        SCOPED_TRACE("sought to 1 ms before a record while paused");
        const double sought = time_now_s();
        controls.seek(1.499);
        ASSERT_TRUE(runUntil(*capture, s, [&] { return !shownSince(sought).empty(); }));
        EXPECT_EQ(shownSince(sought), std::vector<int64_t>{150});
        expectAsleep();
    }
    const double stepped = time_now_s();
    controls.step(0.05);  // to 1.549 s
    ASSERT_TRUE(runUntil(*capture, s, [&] { return !shownSince(stepped).empty(); }));
    EXPECT_EQ(shownSince(stepped), std::vector<int64_t>{155});
    const double sought = time_now_s();
    controls.seek(0.505);
    ASSERT_TRUE(runUntil(*capture, s, [&] { return !shownSince(sought).empty(); }));
    EXPECT_EQ(shownSince(sought), std::vector<int64_t>{51});

    const double resumed = time_now_s();
    controls.resume();
    ASSERT_TRUE(runUntil(*capture, s, [&] { return shownSince(resumed).size() >= 5; }));
    const std::vector<int64_t> after = shownSince(resumed);
    EXPECT_GT(after.front(), 51) << testing::PrintToString(after);
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end())) << testing::PrintToString(after);
    EXPECT_TRUE(controls.isPlaying());
}

TEST_F(RawPlayback, SeekingJumpsToTheRecordAfterTheTarget) {
    const std::string path = write_file(dir + "/s.traw", {kRaw, 8, 4, 300, 0, 10});  // 0 ... 2.99 s
    Config::PanoramaVideoStream s = stream(path, 8, 4);
    auto capture = play(s);
    ASSERT_TRUE(runUntil(*capture, s, [&] { return log->frameCount() >= 3; }));
    controls.seek(2.0);
    const double seeked = time_now_s();
    // The records shown before and after the seek.
    auto shown = [&](bool after) {
        std::vector<int64_t> out;
        for (const SubmittedFrame& f : log->frames()) {
            if ((f.submitTime > seeked) == after) out.push_back(f.timestamp);
        }
        return out;
    };
    ASSERT_TRUE(runUntil(*capture, s, [&] { return shown(true).size() >= 3; }));
    const std::vector<int64_t> shownAfter = shown(true);
    std::vector<int64_t> after = shownAfter;
    // The thread waits for a record on the clock it read before, which runs on: the record it was
    // waiting for when the clock jumped may still come, once, but none between it and the target.
    // That record is the next after the last shown, or, for a thread that woke a jump late (a
    // loaded machine), the first after the clock it read then, which passes over the ones between.
    const std::vector<int64_t> before = shown(false);
    ASSERT_FALSE(before.empty());
    // Record n lies at (n - 1) x 10 ms: the first after 2.0 s (and a few ms) is about n = 202.
    if (after.front() > before.back() && after.front() < 201) after.erase(after.begin());
    ASSERT_FALSE(after.empty());
    EXPECT_GE(after.front(), 201) << testing::PrintToString(before) << " " << testing::PrintToString(shownAfter);
    EXPECT_LE(after.front(), 215);
    // Seeking beyond the end stops at the end.
    controls.seek(100.0);
    double start = 0, end = 0, position = 0;
    controls.getTimes(&start, &end, &position);
    EXPECT_DOUBLE_EQ(end, 2.99);
    EXPECT_NEAR(position, 2.99, 0.05);
}

TEST_F(RawPlayback, TheEndLoopsToTheStart) {
    const std::string path = write_file(dir + "/l.traw", {kRaw, 8, 4, 20, 100, 10});  // 0.10 ... 0.29 s
    Config::PanoramaVideoStream s = stream(path, 8, 4);
    struct Case {
        float loopStart, loopStop;
        int64_t lastBefore, firstAfter;
    };
    // Every pass ends with the last record of the range and starts again with its first, also
    // when the thread wakes late. A loop window loops when a frame finds the position past its
    // stop, so a slow frame may still show the record after the stop (0.25 s: record 16). The
    // window's ends are floats of seconds: these two are exact.
    for (const Case& c : std::initializer_list<Case>{{0.0f, 0.0f, 20, 1}, {0.125f, 0.25f, 16, 4}}) {
        SCOPED_TRACE(testing::Message() << c.loopStart << " " << c.loopStop);
        project.raw_rec_loop_settings.start_time_s = c.loopStart;
        project.raw_rec_loop_settings.stop_time_s = c.loopStop;
        auto capture = play(s);
        log->clear();
        auto looped = [&] {
            const std::vector<int64_t> t = timestamps();
            return std::adjacent_find(t.begin(), t.end(), std::greater<>()) != t.end();  // went back
        };
        ASSERT_TRUE(runUntil(*capture, s, looped));
        const std::vector<int64_t> t = timestamps();
        const auto back = std::adjacent_find(t.begin(), t.end(), std::greater<>());
        if (c.loopStop == 0.0f) {
            EXPECT_EQ(*back, c.lastBefore);
        } else {
            EXPECT_GE(*back, c.lastBefore);
        }
        EXPECT_EQ(*(back + 1), c.firstAfter);
    }
    project.raw_rec_loop_settings = {};
    auto capture = play(s);
    log->clear();
    ASSERT_TRUE(runUntil(*capture, s, [&] { return log->frameCount() > 0; }));

    // Without loop the end pauses at the start of the range.
    controls.setLoop(false);
    ASSERT_TRUE(runUntil(*capture, s, [&] { return !controls.isPlaying(); }, 5.0));
    double start = 0, end = 0, position = 0;
    controls.getTimes(&start, &end, &position);
    EXPECT_DOUBLE_EQ(position, 0.1);
}

// A playback thread that wakes late at the loop plays out the pass it was on by the rule that
// holds away from the loop: the records that fell due since the last it showed come in order; a
// thread a clock jump (50 ms) late jumps over them, but not over the pass's last record. Then the
// new pass starts with its first record.
TEST_F(RawPlayback, AThreadLateAtTheLoopPlaysThePassOutToItsLastRecord) {
    const std::string path = write_file(dir + "/late.traw", {kRaw, 8, 4, 7, 0, 10});  // 0 ... 60 ms
    Config::PanoramaVideoStream s = stream(path, 8, 4);
    // A tenth of the speed: a loaded machine's delays in the render thread's loop and in the
    // thread's wake-up (each up to 100 ms of real time) move the clock by little against the
    // records' 10 ms and the 50 ms jump.
    controls.setSpeed(0.1);
    struct Case {
        int64_t held;                // the record whose wait ends only once the clock has looped
        std::vector<int64_t> shown;  // from it to the first record of the next pass
    };
    for (const Case& c : std::initializer_list<Case>{
             {5, {5, 6, 7, 1}},  // 40 ms: 6 and 7 fell due within the jump
             {2, {2, 7, 1}},     // 10 ms: over 50 ms late at the loop
         }) {
        SCOPED_TRACE(c.held);
        std::atomic<bool> held{false};
        wait = [&](const PlaybackClock& clock, int64_t position, const std::atomic<bool>& running) {
            raw_playback_wait(clock, position, running);
            if (position != (c.held - 1) * 10 * kMs || held.exchange(true)) return;
            while (running.load() && controls.threadedApi()->currentTime().loops == clock.loops) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        log->clear();
        auto capture = play(s);
        auto passEnds = [&](std::vector<int64_t>* out) {
            const std::vector<int64_t> t = timestamps();
            const auto from = std::find(t.begin(), t.end(), c.held);
            const auto back = std::adjacent_find(from, t.end(), std::greater<>());  // went back
            if (back == t.end()) return false;
            if (out) *out = std::vector<int64_t>(from, back + 2);
            return true;
        };
        ASSERT_TRUE(runUntil(*capture, s, [&] { return passEnds(nullptr); }));
        std::vector<int64_t> shown;
        passEnds(&shown);
        EXPECT_EQ(shown, c.shown) << testing::PrintToString(timestamps());
        for (const SubmittedFrame& f : log->frames()) expect_picture(f, kRaw, 8, 4);
    }
}

TEST_F(RawPlayback, SpeedScalesTheDeliveryTimes) {
    const std::string path = write_file(dir + "/v.traw", {kRaw, 8, 4, 300, 0, 10});  // 2.99 s recorded
    Config::PanoramaVideoStream s = stream(path, 8, 4);
    controls.setSpeed(4.0);
    auto capture = play(s);
    ASSERT_TRUE(runUntil(*capture, s, [&] {
        const std::vector<int64_t> t = timestamps();
        return !t.empty() && t.back() >= 250;
    }));
    const std::vector<SubmittedFrame> frames = log->frames();
    // Real time over recorded time between the first and the last picture: a quarter, and far
    // from one even when a busy machine delays some deliveries.
    const double recorded = static_cast<double>(frames.back().timestamp - frames.front().timestamp) * 0.010;
    ASSERT_GT(recorded, 2.0);
    const double ratio = (frames.back().submitTime - frames.front().submitTime) / recorded;
    EXPECT_GT(ratio, 0.15);
    EXPECT_LT(ratio, 0.6);
    EXPECT_DOUBLE_EQ(controls.speed(), 4.0);
    controls.setSpeed(1000.0);
    EXPECT_DOUBLE_EQ(controls.speed(), PlaybackControls::kMaxSpeed);
}

TEST_F(RawPlayback, AFileCutShortPlaysUpToItsLastWholeRecord) {
    const std::string full = write_file(dir + "/full.traw", {kRaw, 8, 4, 12, 0, 10, false});
    std::vector<uint8_t> bytes = read_entire_file(full);
    RawMemorySource source(bytes.data(), static_cast<int64_t>(bytes.size()));
    const RawIndex fullIndex = raw_build_index(source);
    bytes.resize(static_cast<size_t>(fullIndex.entries[7].offset) + 30);  // in the middle of record 8
    const std::string cut = dir + "/cut.traw";
    write_entire_file(cut, bytes);
    const size_t whole = TestUtil::read_records(cut).size();
    EXPECT_EQ(whole, 7u);
    Config::PanoramaVideoStream s = stream(cut, 8, 4);
    auto capture = play(s);
    // Once it has gone round (the loop at the end), every whole record has been offered.
    EXPECT_TRUE(runUntil(*capture, s, [&] { return log->frameCount() >= whole + 3; }));
    std::vector<int64_t> t = timestamps();
    std::sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end()), t.end());
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), static_cast<int64_t>(whole));  // nothing beyond the last whole record
    for (const SubmittedFrame& f : log->frames()) expect_picture(f, kRaw, 8, 4);
}

TEST_F(RawPlayback, ACorruptRecordEndsPlaybackOfTheFile) {
    struct Case {
        const char* name;
        size_t field;   // offset in record 4's header
        int64_t value;  // written as 8 bytes (payloadSize) or 4 (width)
        int bytes;
    };
    // A quarter of the speed, as above: a thread a clock jump late would pass over record 3.
    controls.setSpeed(0.25);
    for (const Case& c : std::initializer_list<Case>{
             {"payload beyond the file", 40, int64_t{1} << 36, 8},
             {"picture larger than its payload", 12, 640, 4},
         }) {
        SCOPED_TRACE(c.name);
        TestUtil::CountingLogCapture capture_log;
        log->clear();
        const std::string path = write_file(dir + "/c.traw", {kRaw, 8, 4, 8, 0, 10});
        std::vector<uint8_t> bytes = read_entire_file(path);
        RawMemorySource source(bytes.data(), static_cast<int64_t>(bytes.size()));
        const RawIndex index = raw_build_index(source);
        const size_t at = static_cast<size_t>(index.entries[3].offset) + c.field;
        std::memcpy(bytes.data() + at, &c.value, static_cast<size_t>(c.bytes));
        write_entire_file(path, bytes);

        Config::PanoramaVideoStream s = stream(path, 8, 4);
        auto capture = play(s);
        ASSERT_TRUE(runUntil(*capture, s, [&] { return !capture->playing(); }, 5.0));
        EXPECT_EQ(capture->endReason(), "File is corrupt: " + path);
        EXPECT_EQ(capture_log.countErrors("File is corrupt: " + path), 1);
        EXPECT_EQ(capture_log.count("byte offset " + std::to_string(index.entries[3].offset)), 1);
        EXPECT_EQ(timestamps(), (std::vector<int64_t>{1, 2, 3}));
    }
}

TEST_F(RawPlayback, AMissingFileEndsPlaybackWithItsMessage) {
    TestUtil::CountingLogCapture capture_log;
    Config::PanoramaVideoStream s = stream(dir + "/none.traw", 8, 4);
    auto capture = play(s);
    ASSERT_TRUE(runUntil(*capture, s, [&] { return !capture->playing(); }, 5.0));
    EXPECT_EQ(capture_log.countErrors("Failed to open file: " + dir + "/none.traw"), 1);
    EXPECT_FALSE(controls.hasPlayback());
}

// What the source's card and panel say until the playback's first picture: nothing once a
// picture came; a file that is not there is named as the project
// gives it, with the folder it was looked for in, and is not tried again.
TEST_F(RawPlayback, SaysWhyItHasNoPictureUntilItsFirstOne) {
    projectDirectory = dir + "/";
    Config::PanoramaVideoStream missing = stream("rec/none.traw", 8, 4);
    auto absent = play(missing);
    ASSERT_TRUE(runUntil(*absent, missing, [&] { return absent->sourceStatus().kind == SourceStatus::Kind::failed; },
                         5.0));
    EXPECT_EQ(absent->sourceStatus().reason,
              "Cannot open rec/none.traw: no such file (looked in " + dir + "/rec/); not tried again: open the "
              "recording again");

    Config::PanoramaVideoStream s = stream(write_file(dir + "/s.traw", {kRaw, 8, 4, 5, 0, 10}), 8, 4);
    auto capture = play(s);
    ASSERT_TRUE(runUntil(*capture, s, [&] { return log->frameCount() >= 1; }));
    capture->update(UpdateContext{}, s);
    EXPECT_EQ(capture->sourceStatus().kind, SourceStatus::Kind::none);
}

// The recording's project names its file by the path it was recorded at; a recording folder moved
// since holds the file beside the project. Played from there, said once; a path that is right, or
// relative to the project's folder, is played as it is; a file that is nowhere is named in the
// error as the project gives it. The folder's own file comes first even while the recorded path
// still holds the original (a copy plays what it holds), and a file played from outside the
// folder is said once.
TEST_F(RawPlayback, AFileMovedWithItsProjectPlaysFromTheProjectsFolder) {
    ASSERT_TRUE(create_directories(dir + "/moved"));
    ASSERT_TRUE(create_directories(dir + "/original"));
    ASSERT_TRUE(create_directories(dir + "/elsewhere"));
    const std::string moved = write_file(dir + "/moved/r.traw", {kRaw, 8, 4, 5, 0, 10});
    // The original, still where it was recorded, and a file only outside the folder: pictures of
    // another size, so the transfer made tells which file plays.
    const std::string original = write_file(dir + "/original/r.traw", {kRaw, 16, 8, 5, 0, 10});
    const std::string outside = write_file(dir + "/elsewhere/o.traw", {kRaw, 16, 8, 5, 0, 10});
    projectDirectory = dir + "/moved/";
    struct Case {
        std::string recorded;
        bool plays;
        int fallbackSaid;
        std::string failedOpen;  // the path "Failed to open file" names; empty: none
        int32_t playedWidth = 8;  // 8: the folder's own file
        std::string said = {};    // a line said once
    };
    for (const Case& c : std::vector<Case>{
             {dir + "/gone/r.traw", true, 1, ""},
             {"r.traw", true, 0, ""},
             {moved, true, 0, ""},
             {dir + "/gone/other.traw", false, 0, dir + "/gone/other.traw"},
             {original, true, 0, "", 8,
              "Recorded file " + original + " is another copy; playing " + moved + " from the recording's folder"},
             {outside, true, 0, "", 16,
              "Recorded file " + outside + " is played from outside the recording's folder " + projectDirectory +
                  " (no o.traw there)"},
         }) {
        SCOPED_TRACE(c.recorded);
        TestUtil::CountingLogCapture capture_log;
        log->clear();
        made.clear();
        Config::PanoramaVideoStream s = stream(c.recorded, 8, 4);
        auto capture = play(s);
        if (c.plays) {
            ASSERT_TRUE(runUntil(*capture, s, [&] { return log->frameCount() >= 3; })) << capture_log.all();
            ASSERT_FALSE(made.empty());
            EXPECT_EQ(made.back().width, c.playedWidth);
            if (!c.said.empty()) {
                EXPECT_EQ(capture_log.count(c.said), 1) << capture_log.all();
            }
            EXPECT_EQ(capture_log.count("Recorded file "), c.said.empty() ? c.fallbackSaid : 1) << capture_log.all();
        } else {
            ASSERT_TRUE(runUntil(*capture, s, [&] { return !capture->playing(); }, 5.0));
        }
        EXPECT_EQ(capture_log.count("Recorded file " + c.recorded + " is not there; playing " + moved +
                                    " from the recording's folder instead"),
                  c.fallbackSaid)
            << capture_log.all();
        EXPECT_EQ(capture_log.countErrors("Failed to open file: "), c.failedOpen.empty() ? 0 : 1) << capture_log.all();
        if (!c.failedOpen.empty()) {
            EXPECT_EQ(capture_log.count("Failed to open file: " + c.failedOpen), 1);
        }
    }
}

// A decoder transfer that keeps what it is given.
class CodedLog final : public ImageTransferHwDecThreadedApi {
public:
    bool isInitialized() const override { return true; }
    void pushCodedFrame(const uint8_t* data, int32_t length, FrameMetadataOption&&) override {
        std::lock_guard lock(mutex);
        frames.emplace_back(data, data + length);
    }
    void tryPushCodedFrame(const uint8_t*, int32_t, FrameMetadataOption&&) override { ADD_FAILURE(); }
    void pushCodedFrameHeld(const uint8_t*, int32_t, FrameMetadataOption&&, const std::atomic<bool>&) override {
        ADD_FAILURE();
    }
    Config::NvdecCodec codec() const override { return Config::NvdecCodec::h265; }
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
};

TEST_F(RawPlayback, CodedRecordsGoToTheDecoderTransfer) {
    recordCoded("coded");

    auto sink = std::make_shared<CodedLog>();
    int codecAsked = -1;
    DecoderTransferMaker decoders = [&](const Config::PanoramaVideoStream& asked) {
        codecAsked = static_cast<int>(asked.typeData.video.image_transfer.nvdec_codec);
        DecoderTransfer made;
        made.transfer = std::make_unique<RecordingTransfer>(VideoCaptureFormat::rgba, 4, 4);
        made.sink = sink.get();
        return made;
    };
    Config::PanoramaVideoStream s = stream(raw_remote_streamer_file(dir, "coded", 0, 0), 0, 0);
    auto capture = play(s, decoders);
    ASSERT_TRUE(runUntil(*capture, s, [&] {
        std::lock_guard lock(sink->mutex);
        return sink->frames.size() >= 5;
    }));
    EXPECT_EQ(codecAsked, 1);
    EXPECT_EQ(s.typeData.video.image_transfer.nvdec_codec, Config::NvdecCodec::h265);
    EXPECT_NE(capture->imageTransfer(s), nullptr);
    EXPECT_EQ(capture->imageTransferThreadedApi(), nullptr);  // the per-format transfer is gone
    std::lock_guard lock(sink->mutex);
    for (const std::vector<uint8_t>& f : sink->frames) {
        ASSERT_EQ(f.size(), 6u);
        EXPECT_EQ(f[4], 0x26);
    }
}

// The codec a coded recording reports is the recording's, not an edit of the operator's: in a
// project whose undo history has a click of the operator's, the codec the playback fills in makes
// no step, and Ctrl+Z takes back the click and leaves the codec, with or without a key between.
TEST_F(RawPlayback, TheCodecARecordingReportsStaysThroughTheOperatorsUndo) {
    recordCoded("reported");

    Engine engine = Engine::New::createWith(EngineConfig{});
    ASSERT_TRUE(engine);
    Config::ProjectSettings& live = engine.projectSettings();
    live.scene_manager.scenes.resize(1);
    Config::EntitySettings video;
    video.uuid = Uuid::generate();
    video.type = Config::EntityType::panorama_video;
    video.typeData.panorama_video().pv.streams.push_back(stream(raw_remote_streamer_file(dir, "reported", 0, 0), 0, 0));
    live.scene_manager.scenes[0].root_entity.children.push_back(video);
    Config::PanoramaVideoStream& s = live.scene_manager.scenes[0].root_entity.children[0].typeData.panorama_video().pv.streams[0];
    const auto held = [&] { return s.typeData.video.image_transfer.nvdec_codec == Config::NvdecCodec::h265; };

    double t = 0;
    for (const bool keyBetween : {false, true}) {
        SCOPED_TRACE(keyBetween ? "a key between" : "no key between");
        s.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
        auto sink = std::make_shared<CodedLog>();
        VideoCaptureRawRecording::Setup setup;
        setup.controls = controls.threadedApi();
        setup.makeTransfer = [this](VideoCaptureFormat format, int32_t w, int32_t h) {
            return std::make_unique<RecordingTransfer>(format, w, h, log);
        };
        setup.makeDecoderTransfer = [&](const Config::PanoramaVideoStream&) {
            DecoderTransfer made;
            made.transfer = std::make_unique<RecordingTransfer>(VideoCaptureFormat::rgba, 4, 4);
            made.sink = sink.get();
            return made;
        };
        // What the engine's own playback is given (VideoCaptureRawRecording::create with an engine).
        setup.report = [&engine](Config::PanoramaVideoStream& to, const std::function<void(Config::PanoramaVideoStream&)>& write) {
            engine.changeStreamFromOutside(to, write);
        };
        std::unique_ptr<VideoCaptureRawRecording> capture;
        TestUtil::expect_outside_change_kept(engine, keyBetween, t, [&] {
            // The playback is started after the operator's click: its codec comes after it.
            capture = VideoCaptureRawRecording::create(s, std::move(setup));
            EXPECT_TRUE(runUntil(*capture, s, held)) << "the playback did not report the recording's codec";
        }, held);
    }
}

// A killed recording's long file has its index rebuilt by a walk on the playback thread; a
// quit or a project change (the source destroyed) during that walk ends it where it is: the
// playback ends without playing, so the walk's result is never said ("cut short ... playing its
// ... whole records"), which comes once a walk has gone through the whole file.
TEST_F(RawPlayback, DestroyedWhileItWalksALongFileEndsTheWalk) {
    const std::string path = dir + "/long.traw";
    {
        RawStreamWriter writer;
        ASSERT_TRUE(writer.open(path));
        ASSERT_TRUE(writer.writeHeader(RawFileHeader{}));
        const uint8_t payload[1] = {0x65};
        RawRecordHeader h;
        h.streamId = 1;
        h.kind = static_cast<int32_t>(RawRecordKind::h264);
        h.payloadSize = 1;
        for (int64_t n = 0; n < 600000; ++n) {
            h.recordTime = n * kMs;
            ASSERT_TRUE(writer.writeRecord(h, payload, nullptr, 0));
        }
        ASSERT_TRUE(writer.close());  // no footer: a killed station's file
    }
    {
        // The same file played to its end is said to be cut short, after the walk.
        TestUtil::CountingLogCapture capture_log;
        auto s = stream(path, 8, 4);
        auto capture = play(s);
        ASSERT_TRUE(runUntil(*capture, s, [&] { return capture_log.count("cut short") > 0; }, 60.0));
    }
    TestUtil::CountingLogCapture capture_log;
    auto s = stream(path, 8, 4);
    auto capture = play(s);
    capture.reset();
    EXPECT_EQ(capture_log.count("cut short"), 0) << capture_log.all();
    EXPECT_EQ(capture_log.countErrors(""), 0) << capture_log.all();
}

}  // namespace
}  // namespace Mirn
