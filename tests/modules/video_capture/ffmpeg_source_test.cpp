// The ffmpeg source on clips the tests make with Debian's ffmpeg: every frame in order with its
// size, pixel format, content and timing, loops and ends, pause, seek and stop, the playtime
// master, the errors of bad inputs, and the format rules.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>

#include "ffmpeg_source_fixture.h"
#include "graphics/log_capture.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "scene/entity_register.h"
#include "support/media_tools.h"
#include "support/undo_outside_check.h"
#include "types/frame/frame.h"
#include "utils/file.h"
#include "utils/path.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace Mirn {
namespace {

using TestUtil::FfmpegPlayer;
using TestUtil::SubmittedFrame;
using F = VideoCaptureFormat;

constexpr int32_t kSourceW = 64;
constexpr int32_t kSourceH = 48;

std::vector<std::string> test_video(int frames, int rate, int w = kSourceW, int h = kSourceH) {
    return {"-f", "lavfi", "-i",
            "testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=" + std::to_string(rate) +
                ":duration=" + std::to_string(static_cast<double>(frames) / rate)};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string& clip_dir() {
    static const std::string dir = TestUtil::make_temp_dir("clips");
    return dir;
}

// A raw RGB clip of `frames` test pictures at `rate` per second, in the container the name's
// extension gives; empty when ffmpeg failed.
std::string rgb_clip(const char* name, int frames, int rate = 25) {
    const std::string path = clip_dir() + name;
    const bool made = TestUtil::ffmpeg_make(test_video(frames, rate) + std::vector<std::string>{"-c:v", "rawvideo", "-pix_fmt", "rgb24"}, path);
    return made ? path : std::string();
}

class FfmpegSource : public TestUtil::FfmpegSourceTest {};

// ---- Every frame, in order, with the right size, format, content and timing ---------------------

// The playback clock as the source reads it, sampled after every render-thread update: the
// playtime and the time of the update that set it. The source estimates the clock between
// updates as playtime + the time since that update, at most 0.1 s.
class PlaybackClockLog {
public:
    void sample(const VideoCaptureFfmpeg& capture) {
        double playtime = 0.0, updated = 0.0;
        if (!capture.playbackPosition(&playtime, &updated, nullptr)) return;
        if (samples_.empty() || samples_.back().updated != updated || samples_.back().playtime != playtime) {
            samples_.push_back({updated, playtime});
        }
    }
    // The clock at wall time `t` (0 before the first update).
    double at(double t) const {
        double clock = 0.0;
        for (const Sample& s : samples_) {
            if (s.updated > t) break;
            clock = s.playtime + std::min(t - s.updated, 0.1);
        }
        return clock;
    }
    // The time between the last update before `t` and the one before it. The source reads the
    // playtime and its update time one after the other, so it may pair a new playtime with the
    // update time before it and see the clock that much ahead.
    double updateGapAt(double t) const {
        double last = 0.0, before = 0.0;
        for (const Sample& s : samples_) {
            if (s.updated > t) break;
            before = last;
            last = s.updated;
        }
        return before > 0.0 ? last - before : 0.0;
    }

private:
    struct Sample {
        double updated, playtime;
    };
    std::vector<Sample> samples_;
};

TEST_F(FfmpegSource, PlaysEveryFrameOfClipsInSeveralPixelFormats) {
    struct Case {
        const char* what;
        const char* file;
        std::vector<std::string> args;
        const char* pixelFormat;  // of the clip, for the reference decode
        F format;
        size_t frameBytes;
        size_t frames = 25;
        double rate = 25.0;
        std::optional<float> decodeBufferS = std::nullopt;  // the record's when not given
    };
    const std::vector<std::string> sine = {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    const Case cases[] = {
        {"H.264 yuv420p with AAC audio in MP4", "h264_aac.mp4",
         test_video(25, 25) + sine + std::vector<std::string>{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "5", "-c:a", "aac", "-shortest"},
         "yuv420p", F::yuv, kSourceW * kSourceH * 3 / 2},
        {"raw rgb24 in NUT", "rgb24.nut", test_video(25, 25) + std::vector<std::string>{"-c:v", "rawvideo", "-pix_fmt", "rgb24"},
         "rgb24", F::rgb, kSourceW * kSourceH * 3},
        {"raw bgr24 in AVI (stored bottom-up)", "bgr24.avi", test_video(25, 25) + std::vector<std::string>{"-c:v", "rawvideo", "-pix_fmt", "bgr24"},
         "bgr24", F::bgr, kSourceW * kSourceH * 3},
        {"raw yuyv422 in AVI with PCM audio", "yuyv.avi",
         test_video(25, 25) + sine + std::vector<std::string>{"-c:v", "rawvideo", "-pix_fmt", "yuyv422", "-c:a", "pcm_s16le", "-shortest"},
         "yuyv422", F::yuyv, kSourceW * kSourceH * 2},
        {"raw uyvy422 in Matroska", "uyvy.mkv", test_video(25, 25) + std::vector<std::string>{"-c:v", "rawvideo", "-pix_fmt", "uyvy422"},
         "uyvy422", F::uyvy, kSourceW * kSourceH * 2},
        {"raw nv12 in NUT", "nv12.nut", test_video(25, 25) + std::vector<std::string>{"-c:v", "rawvideo", "-pix_fmt", "nv12"},
         "nv12", F::nv12, kSourceW * kSourceH * 3 / 2},
        {"raw bgra in NUT", "bgra.nut", test_video(25, 25) + std::vector<std::string>{"-c:v", "rawvideo", "-pix_fmt", "bgra"},
         "bgra", F::bgra, kSourceW * kSourceH * 4},
        {"Motion JPEG yuvj420p at 30 fps", "mjpeg.avi",
         test_video(30, 30) + std::vector<std::string>{"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "3"}, "yuvj420p",
         F::yuv, kSourceW * kSourceH * 3 / 2, 30, 30.0},
        // The whole clip is buffered at once and the input ends at the start: the clock must run
        // on to the last frame, not stand still for the fifth of the buffer it waits for
        // otherwise (0.3 s, more than the push thread's wait of 0.1 s).
        {"raw rgb24 in NUT with a buffer longer than the clip", "rgb24_long_buffer.nut",
         test_video(25, 25) + std::vector<std::string>{"-c:v", "rawvideo", "-pix_fmt", "rgb24"}, "rgb24", F::rgb,
         kSourceW * kSourceH * 3, 25, 25.0, 1.5f},
        // Low rates (time-lapses): a frame stands for its whole quarter or half second, far
        // longer than a render frame or the clock's own run-on of 0.1 s.
        {"H.264 at 4 fps in MP4", "h264_4fps.mp4",
         test_video(8, 4) + std::vector<std::string>{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "4"}, "yuv420p",
         F::yuv, kSourceW * kSourceH * 3 / 2, 8, 4.0},
        {"raw rgb24 at 2 fps in NUT", "rgb24_2fps.nut",
         test_video(5, 2) + std::vector<std::string>{"-c:v", "rawvideo", "-pix_fmt", "rgb24"}, "rgb24", F::rgb,
         kSourceW * kSourceH * 3, 5, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = clip_dir() + c.file;
        ASSERT_TRUE(TestUtil::ffmpeg_make(c.args, path));
        const auto reference = TestUtil::ffmpeg_reference_frames(path, c.pixelFormat, c.frameBytes);
        ASSERT_EQ(reference.size(), c.frames);
        const double rate = c.rate;

        auto stream = TestUtil::ffmpeg_stream(path);
        if (c.decodeBufferS) stream.typeData.video.capture.implData.ffmpeg().decode_buffer_s = *c.decodeBufferS;
        const double created = time_now_s();
        FfmpegPlayer player(&engine_, stream);
        PlaybackClockLog clock;
        const bool ended = TestUtil::run_until(
            {&player},
            [&] {
                clock.sample(*player.capture);
                return player.log->frameCount() >= reference.size() && !player.impl().running;
            },
            15.0);
        ASSERT_TRUE(ended) << player.log->frameCount() << " of " << reference.size();
        EXPECT_EQ(player.capture->captureState(), CaptureState::stopped);

        // What the source found is now the stream's record.
        EXPECT_EQ(player.video().width, kSourceW);
        EXPECT_EQ(player.video().height, kSourceH);
        EXPECT_FLOAT_EQ(player.video().fps, static_cast<float>(rate));
        EXPECT_EQ(player.settings().pixel_format, c.format);
        EXPECT_GE(player.transferChanges, 1);

        const std::vector<SubmittedFrame> frames = player.log->frames();
        ASSERT_EQ(frames.size(), reference.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].format, c.format);
            EXPECT_EQ(frames[i].width, kSourceW);
            EXPECT_EQ(frames[i].height, kSourceH);
            EXPECT_TRUE(TestUtil::packed_bytes(frames[i]) == reference[i]);
            if (i > 0) {
                EXPECT_GT(frames[i].timestamp, frames[i - 1].timestamp);
            }
            // Paced by the clock it is given (the render thread's updates), never by the wall
            // clock: a frame is shown once that clock reaches its time, however far apart the
            // times are. A busy machine only delays frames, so this holds under load.
            const double due = static_cast<double>(i) / rate;
            const double shownAt = clock.at(frames[i].submitTime);
            EXPECT_GE(shownAt, due - 0.002 - clock.updateGapAt(frames[i].submitTime))
                << "shown " << frames[i].submitTime - (i > 0 ? frames[i - 1].submitTime : created)
                << " s after the one before";
        }
        EXPECT_EQ(player.log->emptySubmissions(), 0);
    }
}

TEST_F(FfmpegSource, LoopsWithoutRestartingAndEndsWithoutLoop) {
    struct Case {
        const char* what;
        const char* file;
        int frames;
        int rate;
        size_t shown;  // frames to watch: more than three passes
        std::optional<float> decodeBufferS;  // the record's when not given
    };
    const Case cases[] = {
        {"the record's buffer", "ten.nut", 10, 25, 32, std::nullopt},
        // A buffer longer than the clip: then the input ends before the clock starts, and the
        // last pictures of every pass must still be shown before the next.
        {"a 1.5 s buffer", "ten.nut", 10, 25, 32, 1.5f},
        // The last frame of every pass stands for its half second before the next pass begins.
        {"2 fps", "three_2fps.nut", 3, 2, 7, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = rgb_clip(c.file, c.frames, c.rate);
        ASSERT_FALSE(path.empty());
        const auto reference = TestUtil::ffmpeg_reference_frames(path, "rgb24", kSourceW * kSourceH * 3);
        ASSERT_EQ(reference.size(), static_cast<size_t>(c.frames));
        auto stream = TestUtil::ffmpeg_stream(path);
        stream.typeData.video.capture.implData.ffmpeg().loop = true;
        if (c.decodeBufferS) stream.typeData.video.capture.implData.ffmpeg().decode_buffer_s = *c.decodeBufferS;
        FfmpegPlayer looping(&engine_, stream);
        PlaybackClockLog clock;
        ASSERT_TRUE(TestUtil::run_until(
            {&looping},
            [&] {
                clock.sample(*looping.capture);
                return looping.log->frameCount() >= c.shown;
            },
            20.0));
        EXPECT_EQ(looping.capture->captureState(), CaptureState::running);
        const int32_t transfers = looping.transfersMade;
        const auto frames = looping.log->frames();
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(TestUtil::packed_bytes(frames[i]) == reference[i % reference.size()]);
            // Every pass starts the clock at 0 again; each frame waits for it to reach its time.
            const double due = static_cast<double>(i % reference.size()) / c.rate;
            EXPECT_GE(clock.at(frames[i].submitTime), due - 0.002 - clock.updateGapAt(frames[i].submitTime));
        }
        // The loop goes on in the same thread run: no new transfer, no restart.
        TestUtil::run_for({&looping}, 0.3);
        EXPECT_EQ(looping.transfersMade, transfers);
        double playtime = -1.0;
        ASSERT_TRUE(looping.capture->playbackPosition(&playtime, nullptr, nullptr));
        EXPECT_LT(playtime, static_cast<double>(c.frames) / c.rate + 0.1);  // within the clip

        // Turning the loop off in the record takes effect in the running source.
        looping.settings().loop = false;
        ASSERT_TRUE(TestUtil::run_until({&looping}, [&] { return !looping.impl().running; }, 5.0));
        EXPECT_EQ(looping.capture->captureState(), CaptureState::stopped);
        EXPECT_FALSE(looping.capture->playbackPosition(nullptr, nullptr, nullptr));
    }
}

// A raw H.264 elementary stream (Annex-B, as a camera dump is) has no time stamps to seek by;
// looped, each pass starts again from the file's first picture, shown after the last, and the
// failed time seek is said once, not at every end of the input (nor at every read).
TEST_F(FfmpegSource, ALoopedRawH264FileStartsAgainAtEachPass) {
    const std::string path = clip_dir() + "camera.h264";
    constexpr int kFrames = 24;  // 3 s at 8 fps
    ASSERT_TRUE(TestUtil::ffmpeg_make(test_video(kFrames, 8) + std::vector<std::string>{"-c:v", "libx264", "-pix_fmt",
                                                                                         "yuv420p", "-g", "8", "-f", "h264"},
                                      path));
    const auto reference = TestUtil::ffmpeg_reference_frames(path, "yuv420p", kSourceW * kSourceH * 3 / 2);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
    TestUtil::CountingLogCapture log;
    auto stream = TestUtil::ffmpeg_stream(path);
    stream.typeData.video.capture.implData.ffmpeg().loop = true;
    FfmpegPlayer looping(&engine_, stream);
    const size_t shown = 2 * kFrames + 6;  // into the third pass
    PlaybackClockLog clock;
    ASSERT_TRUE(TestUtil::run_until(
        {&looping},
        [&] {
            clock.sample(*looping.capture);
            return looping.log->frameCount() >= shown;
        },
        30.0))
        << looping.log->frameCount() << " frames shown; " << log.all();
    EXPECT_EQ(looping.capture->captureState(), CaptureState::running);
    const auto frames = looping.log->frames();
    for (size_t i = 0; i < shown; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TestUtil::reference_index(frames[i], reference), static_cast<int>(i % reference.size()));
        // Every pass starts the clock at 0 again; each frame waits for it to reach its time.
        const double due = static_cast<double>(i % reference.size()) / 8.0;
        EXPECT_GE(clock.at(frames[i].submitTime), due - 0.002 - clock.updateGapAt(frames[i].submitTime));
    }
    EXPECT_LE(log.count("Failed to seek"), 1) << log.all();
    EXPECT_EQ(log.count("Operation not permitted"), log.count("Failed to seek")) << log.all();
}

// An input that no seek takes back (a clip written into a named pipe) cannot loop: at its end
// the rewind fails or reads nothing, which is said once, and the source ends as it would
// without loop instead of rewinding again and again, each time with another line in the log.
TEST_F(FfmpegSource, ALoopedInputThatCannotRewindEndsWithOneLine) {
    const std::string clip = rgb_clip("piped.nut", 10);
    ASSERT_FALSE(clip.empty());
    const std::vector<unsigned char> bytes = read_entire_file(clip);
    const std::string fifo = clip_dir() + "clip.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    });
    TestUtil::CountingLogCapture log;
    auto stream = TestUtil::ffmpeg_stream_known(fifo, kSourceW, kSourceH, 25.0f, F::rgb);
    stream.typeData.video.capture.implData.ffmpeg().loop = true;
    {
        FfmpegPlayer looping(&engine_, stream);
        EXPECT_TRUE(TestUtil::run_until({&looping}, [&] { return !looping.impl().running; }, 20.0)) << log.all();
        EXPECT_GE(looping.log->frameCount(), 10u);
    }
    writer.join();
    EXPECT_LE(log.count("Failed to seek"), 1) << log.all();
    EXPECT_EQ(log.count("Cannot loop " + fifo + ": it cannot be rewound"), 1) << log.all();
}

// ---- A stand-still of the station ------------------------------------------------------------------

// The render thread stands still for 6 s (no update: the push thread holds its frame and the
// capture thread stays a buffer ahead), then its next update moves the clock by those 6 s at
// once, as after a stop of the whole program. The frames the clock left behind are not replayed
// fast-forward: of the 150 frames of those 6 s, at most a second's worth is shown more than 2 s
// (the skip bound) behind the clock, and within 2 s the source shows the frames at the clock
// again. Before, it showed each of them in turn, with the pictures decoded meanwhile queued.
TEST_F(FfmpegSource, AfterAStandStillTheFramesTheClockLeftBehindAreSkipped) {
    constexpr int kRate = 25;
    const std::string path = rgb_clip("twenty_seconds.nut", 20 * kRate, kRate);
    ASSERT_FALSE(path.empty());
    FfmpegPlayer player(&engine_, TestUtil::ffmpeg_stream_known(path, kSourceW, kSourceH, kRate, F::rgb));
    PlaybackClockLog clock;
    auto sampled = [&] {
        clock.sample(*player.capture);
        return false;
    };
    // Playing, past its first second.
    ASSERT_TRUE(TestUtil::run_until({&player}, [&] {
        sampled();
        return player.log->frameCount() >= static_cast<size_t>(kRate);
    }, 15.0)) << player.log->frameCount();
    const size_t before = player.log->frameCount();
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const double resumed = time_now_s();
    TestUtil::run_until({&player}, sampled, 3.0);

    // A frame's time from its time stamp: the clip's first two frames give the step.
    const std::vector<SubmittedFrame> frames = player.log->frames();
    ASSERT_GT(frames.size(), before);
    const int64_t first = frames[0].timestamp, step = frames[1].timestamp - frames[0].timestamp;
    ASSERT_GT(step, 0);
    auto time_of = [&](const SubmittedFrame& f) { return static_cast<double>(f.timestamp - first) / step / kRate; };
    int shownAfter = 0, farBehind = 0;
    double currentAt = -1.0;
    for (size_t i = before; i < frames.size(); ++i) {
        if (frames[i].submitTime < resumed) continue;
        EXPECT_GT(frames[i].timestamp, frames[i - 1].timestamp) << i;
        const double behind = clock.at(frames[i].submitTime) - time_of(frames[i]);
        if (behind > 2.0) ++farBehind;
        if (behind < 0.5 && currentAt < 0.0) currentAt = frames[i].submitTime - resumed;
        ++shownAfter;
    }
    ASSERT_GT(shownAfter, 0) << "nothing shown after the stand-still";
    EXPECT_LE(farBehind, kRate) << shownAfter << " frames shown after it";
    EXPECT_GE(currentAt, 0.0) << "never back at the clock";
    EXPECT_LT(currentAt, 2.0);
}

// ---- Pause, seek and the stop command ----------------------------------------------------------------

TEST_F(FfmpegSource, PauseSeekAndStopCommand) {
    const std::string path = rgb_clip("fifty.nut", 50);
    ASSERT_FALSE(path.empty());
    const auto reference = TestUtil::ffmpeg_reference_frames(path, "rgb24", kSourceW * kSourceH * 3);
    ASSERT_EQ(reference.size(), 50u);
    FfmpegPlayer player(&engine_, TestUtil::ffmpeg_stream_known(path, kSourceW, kSourceH, 25.0f, F::rgb));
    auto index_of = [&](const SubmittedFrame& f) { return TestUtil::reference_index(f, reference); };

    ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return player.log->frameCount() >= 5; }, 5.0));
    EXPECT_EQ(player.transfersMade, 1);  // the record matched the clip: no format change
    double duration = 0.0;
    ASSERT_TRUE(player.capture->playbackDuration(&duration));
    EXPECT_NEAR(duration, 2.0, 0.05);

    EXPECT_TRUE(player.capture->applyCaptureCommand(CaptureCommand::pause));
    EXPECT_EQ(player.capture->captureState(), CaptureState::paused);
    TestUtil::run_for({&player}, 0.15);  // a frame already waiting may still be shown
    size_t count = player.log->frameCount();
    TestUtil::run_for({&player}, 0.4);
    EXPECT_EQ(player.log->frameCount(), count);

    // A seek while paused shows the frame at the new position and stays paused.
    const double asked = time_now_s();
    player.impl().postSeek(1.2);
    ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return player.log->frameCount() > count; }, 3.0));
    TestUtil::run_for({&player}, 0.3);
    auto frames = player.log->frames();
    ASSERT_EQ(frames.size(), count + 1);
    EXPECT_EQ(index_of(frames.back()), 30);
    EXPECT_EQ(player.capture->captureState(), CaptureState::paused);
    double playtime = 0.0, updated = 0.0;
    ASSERT_TRUE(player.capture->playbackPosition(&playtime, &updated, nullptr));
    EXPECT_NEAR(playtime, 1.2, 0.001);
    // The seek stamped the clock: read with the time of the last advance before it, the clock
    // would stand up to 0.1 s ahead of the new position.
    EXPECT_GE(updated, asked);

    // Play on from there, in order.
    EXPECT_TRUE(player.capture->applyCaptureCommand(CaptureCommand::start));
    EXPECT_EQ(player.capture->captureState(), CaptureState::running);
    ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return player.log->frameCount() >= count + 6; }, 3.0));
    frames = player.log->frames();
    for (size_t i = count + 1; i < count + 6; ++i) EXPECT_EQ(index_of(frames[i]), 30 + static_cast<int>(i - count));

    // The stop command of a player: paused at the start, the thread still running.
    EXPECT_TRUE(player.capture->applyCaptureCommand(CaptureCommand::stop));
    EXPECT_EQ(player.capture->captureState(), CaptureState::paused);
    EXPECT_TRUE(TestUtil::run_until({&player}, [&] { return index_of(player.log->frames().back()) == 0; }, 3.0));
    EXPECT_EQ(player.capture->captureState(), CaptureState::paused);
    EXPECT_FALSE(player.capture->applyCaptureCommand(CaptureCommand::none));
}

// A frame of a slow clip waits seconds for its time: a pause, a seek and a stop that come
// meanwhile are still taken at once, not when the frame is due.
TEST_F(FfmpegSource, ASlowClipTakesPauseSeekAndStopAtOnce) {
    constexpr int kRate = 1;  // a frame every second
    const std::string path = rgb_clip("slow.mov", 8, kRate);
    ASSERT_FALSE(path.empty());
    const auto reference = TestUtil::ffmpeg_reference_frames(path, "rgb24", kSourceW * kSourceH * 3);
    ASSERT_EQ(reference.size(), 8u);
    FfmpegPlayer player(&engine_, TestUtil::ffmpeg_stream_known(path, kSourceW, kSourceH, static_cast<float>(kRate), F::rgb));
    auto index_of = [&](const SubmittedFrame& f) { return TestUtil::reference_index(f, reference); };
    auto last_index = [&] { return index_of(player.log->frames().back()); };
    // Well under the second the waiting frame would otherwise stand, and generous for a busy machine.
    constexpr double kPrompt = 0.6;

    ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return player.log->frameCount() >= 1; }, 5.0));
    TestUtil::run_for({&player}, 0.2);  // frame 1 is taken and waits for its time
    ASSERT_EQ(player.log->frameCount(), 1u);

    // A pause shows the waiting frame as the still picture at once, and then nothing more.
    double asked = time_now_s();
    EXPECT_TRUE(player.capture->applyCaptureCommand(CaptureCommand::pause));
    ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return player.log->frameCount() >= 2; }, 3.0));
    EXPECT_LT(player.log->frames().back().submitTime - asked, kPrompt);
    EXPECT_EQ(last_index(), 1);
    TestUtil::run_for({&player}, 0.4);
    EXPECT_EQ(player.log->frameCount(), 2u);

    // Playing on, frame 2 waits; a seek shows the frame at the new position at once. (The
    // waiting frame and one the queue already held, of the old position, may go just before it.)
    EXPECT_TRUE(player.capture->applyCaptureCommand(CaptureCommand::start));
    TestUtil::run_for({&player}, 0.2);
    const size_t before = player.log->frameCount();
    asked = time_now_s();
    player.impl().postSeek(5.0);
    ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return last_index() == 5; }, 3.0));
    EXPECT_LT(player.log->frames().back().submitTime - asked, kPrompt);
    const std::vector<SubmittedFrame> frames = player.log->frames();
    for (size_t i = before; i + 1 < frames.size(); ++i) {
        EXPECT_TRUE(index_of(frames[i]) == 2 || index_of(frames[i]) == 3) << index_of(frames[i]);
    }

    // Frame 6 waits now; a stop ends the threads at once.
    TestUtil::run_for({&player}, 0.2);
    ASSERT_TRUE(player.impl().running);
    asked = time_now_s();
    player.impl().stop();
    EXPECT_LT(time_now_s() - asked, kPrompt);
    EXPECT_EQ(player.capture->captureState(), CaptureState::stopped);
}

// Timestamps that start again (two MPEG-TS recordings joined byte by byte, as a restarted live
// sender gives them) put the clock back to 0. The frame that waited for the old clock must not
// stand until the new one comes round to its time: the second recording plays at once, at its
// own times.
TEST_F(FfmpegSource, TimestampsThatStartAgainDoNotHoldThePicture) {
    const std::string dir = clip_dir();
    // Intra-only MPEG-2 without B-frames: its decoder hands out each picture as it reads it (no
    // frame threads), so the second recording starts while the clock is where the buffer puts
    // it, about 2.5 s into the first.
    const std::vector<std::string> mpeg2 = {"-c:v", "mpeg2video", "-g", "1", "-bf", "0", "-q:v", "2"};
    ASSERT_TRUE(TestUtil::ffmpeg_make(test_video(75, 25) + mpeg2, dir + "first.ts"));
    // The second recording: the same pictures in negative, each one unlike every first one.
    ASSERT_TRUE(TestUtil::ffmpeg_make(test_video(25, 25) + std::vector<std::string>{"-vf", "negate"} + mpeg2,
                                      dir + "second.ts"));
    const std::string joined = dir + "joined.ts";
    {
        std::ofstream out(joined, std::ios::binary);
        out << std::ifstream(dir + "first.ts", std::ios::binary).rdbuf()
            << std::ifstream(dir + "second.ts", std::ios::binary).rdbuf();
    }
    const auto second = TestUtil::ffmpeg_reference_frames(dir + "second.ts", "yuv420p", kSourceW * kSourceH * 3 / 2);
    ASSERT_EQ(second.size(), 25u);

    auto stream = TestUtil::ffmpeg_stream(joined);
    FfmpegPlayer player(&engine_, stream);
    PlaybackClockLog clock;
    double lastPlaytime = 0.0, restartedAfter = -1.0;
    ASSERT_TRUE(TestUtil::run_until(
        {&player},
        [&] {
            clock.sample(*player.capture);
            double playtime = 0.0, updated = 0.0;
            if (player.capture->playbackPosition(&playtime, &updated, nullptr)) {
                if (restartedAfter < 0.0 && playtime < lastPlaytime - 0.5) restartedAfter = updated;
                lastPlaytime = playtime;
            }
            return !player.impl().running && player.log->frameCount() > 0;
        },
        20.0));
    ASSERT_GT(restartedAfter, 0.0) << "the clock never went back";

    std::vector<SubmittedFrame> shown;
    for (const SubmittedFrame& f : player.log->frames()) {
        if (TestUtil::reference_index(f, second) >= 0) shown.push_back(f);
    }
    ASSERT_EQ(shown.size(), second.size());
    // The update before the one that saw the clock back came before the restart; the frame that
    // waited was due up to the buffer time after the old clock.
    EXPECT_LT(shown[0].submitTime - restartedAfter, 1.0);
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TestUtil::reference_index(shown[i], second), static_cast<int>(i));
        EXPECT_GE(clock.at(shown[i].submitTime), i / 25.0 - 0.002 - clock.updateGapAt(shown[i].submitTime));
    }
}

TEST_F(FfmpegSource, FailedSeekBeyondTheEndRewindsAndPauses) {
    const std::string path = rgb_clip("seekend.mov", 25);
    ASSERT_FALSE(path.empty());
    auto stream = TestUtil::ffmpeg_stream(path);
    stream.typeData.video.capture.implData.ffmpeg().loop = true;
    FfmpegPlayer player(&engine_, stream);
    ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return player.log->frameCount() >= 3; }, 5.0));
    // Far past the end and beyond what a time stamp can hold: both fail and rewind.
    for (double position : {1.0e6, 1.0e300}) {
        SCOPED_TRACE(position);
        player.impl().params.paused = false;
        player.impl().postSeek(position);
        ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return !player.impl().pendingSeek(nullptr); }, 2.0));
        TestUtil::run_for({&player}, 0.3);
        EXPECT_EQ(player.capture->captureState(), CaptureState::paused);
        double playtime = -1.0;
        ASSERT_TRUE(player.capture->playbackPosition(&playtime, nullptr, nullptr));
        EXPECT_LT(playtime, 0.1);
    }
}

// ---- Playtime master ------------------------------------------------------------------------------

TEST_F(FfmpegSource, FollowsARunningPlaytimeMaster) {
    const std::string path = rgb_clip("master.nut", 50);
    ASSERT_FALSE(path.empty());
    auto masterStream = TestUtil::ffmpeg_stream(path);
    masterStream.typeData.video.capture.implData.ffmpeg().loop = true;
    FfmpegPlayer master(&engine_, masterStream);
    auto followerStream = TestUtil::ffmpeg_stream(path);
    followerStream.typeData.video.capture.implData.ffmpeg().playtime_master = master.stream.uuid;
    FfmpegPlayer follower(&engine_, followerStream);
    engine_.entityRegister().registerVideoCapture(master.stream.uuid, master.capture.get());
    engine_.entityRegister().registerVideoCapture(follower.stream.uuid, follower.capture.get());

    ASSERT_TRUE(TestUtil::run_until({&master, &follower}, [&] { return follower.log->frameCount() >= 10; }, 10.0));
    for (int i = 0; i < 20; ++i) {
        master.update();
        follower.update();
        double a[3], b[3];
        ASSERT_TRUE(master.capture->playbackPosition(&a[0], &a[1], &a[2]));
        ASSERT_TRUE(follower.capture->playbackPosition(&b[0], &b[1], &b[2]));
        EXPECT_EQ(a[0], b[0]);
        EXPECT_EQ(a[1], b[1]);
        EXPECT_EQ(a[2], b[2]);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A paused master is still running: the follower stands with it.
    master.capture->applyCaptureCommand(CaptureCommand::pause);
    TestUtil::run_for({&master, &follower}, 0.2);
    double before = 0.0, after = 0.0;
    follower.capture->playbackPosition(&before, nullptr, nullptr);
    TestUtil::run_for({&master, &follower}, 0.3);
    follower.capture->playbackPosition(&after, nullptr, nullptr);
    EXPECT_EQ(before, after);

    // Without a running master the follower keeps its own clock.
    master.impl().stop();
    follower.capture->playbackPosition(&before, nullptr, nullptr);
    TestUtil::run_for({&master, &follower}, 0.4);
    follower.capture->playbackPosition(&after, nullptr, nullptr);
    EXPECT_GT(after, before + 0.1);
}

// ---- Frames reach the entity's frame cache -------------------------------------------------------------

TEST_F(FfmpegSource, FramesReachTheFrameCache) {
    const std::string path = rgb_clip("cache.nut", 10);
    ASSERT_FALSE(path.empty());
    TestUtil::CountingRecorder recorder;
    FfmpegPlayer player(&engine_, TestUtil::ffmpeg_stream(path));
    player.capture->setFrameCacheManager(std::make_shared<FrameCacheManager>(FrameCacheManager::create(&recorder)));
    ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return !player.impl().running && player.log->frameCount() == 10; }, 10.0));
    const auto raw = recorder.rawFrames();
    ASSERT_EQ(raw.size(), 10u);
    for (const auto& r : raw) {
        EXPECT_EQ(r.width, kSourceW);
        EXPECT_EQ(r.streamId, 4);
        EXPECT_FALSE(r.hasMetadata);
    }
}

TEST_F(FfmpegSource, EachPictureIsCopiedOnceOnItsWayToTheTransfer) {
    // Decoded pictures wait in the queue as the decoder's own buffers (H.264 with frame threads
    // keeps reusing them, raw video hands out the packets): the copy into the transfer's buffer is
    // the only one, and every picture still arrives intact.
    struct Case {
        const char* file;
        std::vector<std::string> codec;
        const char* pixelFormat;
        size_t frameBytes;
    };
    const Case cases[] = {
        {"once_h264.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "5"}, "yuv420p", kSourceW * kSourceH * 3 / 2},
        {"once_rgb.nut", {"-c:v", "rawvideo", "-pix_fmt", "rgb24"}, "rgb24", kSourceW * kSourceH * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = clip_dir() + c.file;
        ASSERT_TRUE(TestUtil::ffmpeg_make(test_video(20, 25) + c.codec, path));
        const auto reference = TestUtil::ffmpeg_reference_frames(path, c.pixelFormat, c.frameBytes);
        ASSERT_EQ(reference.size(), 20u);
        const uint64_t copiedBefore = frame_bytes_copied();
        FfmpegPlayer player(&engine_, TestUtil::ffmpeg_stream(path));
        ASSERT_TRUE(TestUtil::run_until(
            {&player}, [&] { return player.log->frameCount() >= reference.size() && !player.impl().running; }, 15.0));
        const uint64_t copied = frame_bytes_copied() - copiedBefore;
        const std::vector<SubmittedFrame> frames = player.log->frames();
        ASSERT_EQ(frames.size(), reference.size());
        EXPECT_EQ(copied, frames.size() * c.frameBytes);
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(TestUtil::packed_bytes(frames[i]) == reference[i]);
        }
    }
}

// ---- Decoders: hardware first, software always ----------------------------------------------------

TEST_F(FfmpegSource, FallsBackToSoftwareDecodingWithoutTheHardwareDecoder) {
    const std::string path = clip_dir() + "hw.mp4";
    ASSERT_TRUE(TestUtil::ffmpeg_make(test_video(10, 25) + std::vector<std::string>{"-c:v", "libx264", "-pix_fmt", "yuv420p"}, path));
    TestUtil::CountingLogCapture log;
    auto stream = TestUtil::ffmpeg_stream(path);
    stream.typeData.video.capture.implData.ffmpeg().decode_hw_acceleration = true;
    FfmpegPlayer player(&engine_, stream);
    ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return !player.impl().running && player.log->frameCount() == 10; }, 10.0));
    EXPECT_EQ(log.count("No video in"), 0);
    EXPECT_EQ(player.impl().codecInfo.lock()->videoCodec, "h264");
    // This machine has no NVIDIA device: said as such, at info level, not as a fault of its own.
    EXPECT_EQ(log.count("Operation not permitted"), 0) << log.all();
    EXPECT_EQ(log.countWarnings("h264_cuvid"), 0) << log.all();
    EXPECT_EQ(log.countErrors("h264_cuvid"), 0) << log.all();
    EXPECT_GE(log.count("Hardware decoder h264_cuvid not used: no NVIDIA device"), 1) << log.all();
}

// ---- Bad inputs ---------------------------------------------------------------------------------------

TEST_F(FfmpegSource, ReportsBadInputsClearlyAndKeepsTheSettings) {
    const std::string dir = clip_dir();
    ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s16le"}, dir + "audio_only.wav"));
    ASSERT_TRUE(TestUtil::ffmpeg_make(test_video(25, 25) + std::vector<std::string>{"-c:v", "libx264", "-pix_fmt", "yuv444p"}, dir + "yuv444.mp4"));
    // MP4 with its index at the end: cut, the index is gone. With the index first (faststart): cut,
    // the samples it names are missing.
    ASSERT_TRUE(TestUtil::ffmpeg_make(test_video(50, 25) + std::vector<std::string>{"-c:v", "libx264"}, dir + "whole.mp4"));
    ASSERT_TRUE(TestUtil::ffmpeg_make(test_video(50, 25) + std::vector<std::string>{"-c:v", "rawvideo", "-pix_fmt", "rgb24", "-movflags", "+faststart"},
                                      dir + "whole_fast.mov"));
    auto cut = [](const std::string& from, const std::string& to) {
        std::ifstream in(from, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(to, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    };
    cut(dir + "whole.mp4", dir + "truncated.mp4");
    cut(dir + "whole_fast.mov", dir + "truncated_fast.mov");

    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> messages;
        bool playsSome;
    };
    const Case cases[] = {
        {"missing file", dir + "nothing_here.mp4",
         {"Failed to open ffmpeg input: " + dir + "nothing_here.mp4, No such file or directory"}, false},
        {"no video", dir + "audio_only.wav", {"No video in " + dir + "audio_only.wav"}, false},
        {"pixel format the source does not take", dir + "yuv444.mp4",
         {"No acceptable pixel format found for playng back video in: " + dir + "yuv444.mp4 (yuv444p)"}, false},
        {"truncated, index lost", dir + "truncated.mp4",
         {"Failed to open ffmpeg input: " + dir + "truncated.mp4, Invalid data found when processing input"}, false},
        {"truncated, samples lost", dir + "truncated_fast.mov",
         {"Corrupt video data in " + dir + "truncated_fast.mov (the input is damaged or cut short)"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestUtil::CountingLogCapture log;
        auto stream = TestUtil::ffmpeg_stream(c.file);
        auto& video = stream.typeData.video;
        video.width = 320;
        video.height = 200;
        video.fps = 30.0f;
        FfmpegPlayer player(&engine_, stream);
        const int32_t transfers = player.transfersMade;
        // Until the thread has met the failure (a loaded machine may start it late) and stopped.
        const auto reported = [&] {
            for (const std::string& m : c.messages) {
                if (log.countErrors(m) == 0) return false;
            }
            return !player.impl().running && player.capture->captureState() == CaptureState::stopped;
        };
        ASSERT_TRUE(TestUtil::run_until({&player}, reported, 10.0)) << log.all();
        TestUtil::run_for({&player}, 0.1);
        EXPECT_EQ(player.capture->captureState(), CaptureState::stopped);
        for (const std::string& m : c.messages) EXPECT_EQ(log.countErrors(m), 1) << m << "\n" << log.all();
        if (!c.playsSome) {
            EXPECT_EQ(player.log->frameCount(), 0u);
            // A failure never writes into the record.
            EXPECT_EQ(video.width, 320);
            EXPECT_EQ(player.video().width, 320);
            EXPECT_EQ(player.video().height, 200);
            EXPECT_EQ(player.video().fps, 30.0f);
            EXPECT_EQ(player.transfersMade, transfers);
        } else {
            EXPECT_GT(player.log->frameCount(), 0u);
            EXPECT_LT(player.log->frameCount(), 50u);
        }
    }
}

// What the file turns out to hold (its rate and pixel format) is the source's report, not an edit
// of the operator's: in a project whose undo history holds a click of the operator's, the report
// makes no step, and Ctrl+Z takes back the click and leaves the rate and the format, with or
// without a key between the two.
TEST_F(FfmpegSource, WhatTheFileHoldsStaysThroughTheOperatorsUndo) {
    const std::string path = rgb_clip("reported.nut", 50, 25);
    ASSERT_FALSE(path.empty());
    Config::PanoramaVideoSettings& pv = TestUtil::one_video_project(engine_.projectSettings());
    double t = 0;
    for (const bool keyBetween : {false, true}) {
        SCOPED_TRACE(keyBetween ? "a key between" : "no key between");
        // The record still says what an earlier file held.
        pv.streams.assign(1, TestUtil::ffmpeg_stream_known(path, kSourceW, kSourceH, 30.0f, F::yuv));
        Config::PanoramaVideoStream& stream = pv.streams[0];
        FfmpegPlayer player(&engine_, stream);
        const auto held = [&] {
            return stream.typeData.video.fps == 25.0f && stream.typeData.video.capture.implData.ffmpeg().pixel_format == F::rgb;
        };
        const auto report = [&] {
            const double end = time_now_s() + 15.0;
            while (!held() && time_now_s() < end) {
                UpdateContext context;
                context.deltaTime = 0.005;
                player.capture->update(context, stream);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        TestUtil::expect_outside_change_kept(engine_, keyBetween, t, report, held);
    }
}

TEST_F(FfmpegSource, UnspecifiedFileEndsAtOnceWithoutMessages) {
    for (const char* file : {"", "_unspecified_"}) {
        SCOPED_TRACE(file);
        TestUtil::CountingLogCapture log;
        FfmpegPlayer player(&engine_, TestUtil::ffmpeg_stream(file));
        ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return !player.impl().running; }, 2.0));
        EXPECT_EQ(player.capture->captureState(), CaptureState::stopped);
        EXPECT_EQ(log.countErrors(""), 0) << log.all();
    }
}

TEST_F(FfmpegSource, OpenTimeOutAndUnusedOptions) {
    // A listening socket that never answers: the open blocks until the time-out.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    // Probing without a format blocks in the open; with one it blocks in reading the stream
    // information. Both are bounded by the time-out.
    struct Case {
        const char* format;
        std::string error;
    };
    for (const Case& c : {Case{"", "Failed to open ffmpeg input: " + url + ", Immediate exit requested"},
                          Case{"mpegts", "Unable to get media info"}}) {
        SCOPED_TRACE(c.format);
        TestUtil::CountingLogCapture log;
        auto stream = TestUtil::ffmpeg_stream(url);
        auto& settings = stream.typeData.video.capture.implData.ffmpeg();
        settings.input_format = c.format;
        settings.src_open_timeout_s = 0.3f;
        FfmpegPlayer player(&engine_, stream);
        const double start = time_now_s();
        ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return !player.impl().running; }, 5.0));
        EXPECT_LT(time_now_s() - start, 2.0);
        EXPECT_EQ(log.countErrors(c.error), 1) << log.all();
        EXPECT_EQ(log.count("FFmpeg start was cancelled because of the src open timeout. (It can be increased.)"), 1);
    }
    close(listener);

    // An option the input does not know is reported, the input still plays.
    const std::string path = rgb_clip("options.nut", 5);
    ASSERT_FALSE(path.empty());
    auto withOptions = TestUtil::ffmpeg_stream(path);
    withOptions.typeData.video.capture.implData.ffmpeg().options = {{"no_such_option", "1"}, {"probesize", "100000"}};
    TestUtil::CountingLogCapture log;
    FfmpegPlayer options(&engine_, withOptions);
    ASSERT_TRUE(TestUtil::run_until({&options}, [&] { return options.log->frameCount() == 5 && !options.impl().running; }, 10.0));
    EXPECT_GE(log.countErrors("Unused ffmpeg parameter: [\"no_such_option\", \"1\"]"), 1);
    EXPECT_EQ(log.count("probesize"), 0);
}

TEST_F(FfmpegSource, DestroyedWhileRunningStopsPromptly) {
    const std::string path = rgb_clip("destroy.nut", 50);
    ASSERT_FALSE(path.empty());
    FfmpegPlayer player(&engine_, TestUtil::ffmpeg_stream(path));
    ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return player.log->frameCount() >= 2; }, 10.0));
    const double start = time_now_s();
    player.capture.reset();
    EXPECT_LT(time_now_s() - start, 0.3);
}

// ---- Format rules -----------------------------------------------------------------------------------

TEST(FfmpegFormatRules, PixelFormatsAndChoice) {
    struct Case {
        AVPixelFormat ffmpeg;
        F format;
    };
    for (const Case& c : {Case{AV_PIX_FMT_YUV420P, F::yuv}, Case{AV_PIX_FMT_YUVJ420P, F::yuv}, Case{AV_PIX_FMT_YUYV422, F::yuyv},
                          Case{AV_PIX_FMT_RGB24, F::rgb}, Case{AV_PIX_FMT_BGR24, F::bgr}, Case{AV_PIX_FMT_UYVY422, F::uyvy},
                          Case{AV_PIX_FMT_UYYVYY411, F::uyyvyy}, Case{AV_PIX_FMT_NV12, F::nv12}, Case{AV_PIX_FMT_ARGB, F::argb},
                          Case{AV_PIX_FMT_RGBA, F::rgba}, Case{AV_PIX_FMT_BGRA, F::bgra}, Case{AV_PIX_FMT_YUV444P, F::invalid},
                          Case{AV_PIX_FMT_YUV420P10LE, F::invalid}, Case{AV_PIX_FMT_GRAY8, F::invalid}, Case{AV_PIX_FMT_NONE, F::invalid}}) {
        SCOPED_TRACE(c.ffmpeg);
        EXPECT_EQ(ffmpeg_pixel_format_to_capture_format(c.ffmpeg), c.format);
    }
    const int32_t a[] = {AV_PIX_FMT_CUDA, AV_PIX_FMT_YUV444P, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
    EXPECT_EQ(ffmpeg_choose_pixel_format(a), AV_PIX_FMT_NV12);  // the first offered that is taken
    const int32_t b[] = {AV_PIX_FMT_YUV444P, AV_PIX_FMT_GRAY8, AV_PIX_FMT_NONE};
    EXPECT_EQ(ffmpeg_choose_pixel_format(b), AV_PIX_FMT_YUV444P);  // none taken: the first
}

TEST(FfmpegFormatRules, FrameRatesAndPictureChecks) {
    EXPECT_FLOAT_EQ(ffmpeg_frame_rate(30000, 1001), 29.97003f);
    EXPECT_EQ(ffmpeg_frame_rate(0, 0), -1.0f);  // 0/0: unknown
    EXPECT_EQ(ffmpeg_frame_rate(1, 0), -1.0f);
    EXPECT_EQ(ffmpeg_frame_rate(0, 1), -1.0f);  // never a zero rate in the record

    Config::PanoramaVideoStreamVideo video;
    video.width = 64;
    video.height = 48;
    video.fps = 25.0f;
    Config::PanoramaVideoStreamCaptureVideoFfmpeg settings;
    settings.pixel_format = F::rgb;
    struct Case {
        const char* what;
        int32_t w, h;
        float rate;
        F format;
        float storedFps;
        bool differs;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{"same", 64, 48, 25.0f, F::rgb, 25.0f, false},
                          Case{"rate within 1.19e-4", 64, 48, 25.0001f, F::rgb, 25.0f, false},
                          Case{"rate further", 64, 48, 25.001f, F::rgb, 25.0f, true},
                          Case{"width", 66, 48, 25.0f, F::rgb, 25.0f, true},
                          Case{"height", 64, 50, 25.0f, F::rgb, 25.0f, true},
                          Case{"format", 64, 48, 25.0f, F::bgr, 25.0f, true},
                          Case{"unknown rate stored as -1", 64, 48, -1.0f, F::rgb, -1.0f, false},
                          Case{"stored NaN", 64, 48, 25.0f, F::rgb, nan, true},
                          Case{"stored infinity", 64, 48, 25.0f, F::rgb, inf, true}}) {
        SCOPED_TRACE(c.what);
        video.fps = c.storedFps;
        EXPECT_EQ(ffmpeg_picture_differs(c.w, c.h, c.rate, c.format, video, settings), c.differs);
    }
}

TEST(FfmpegFormatRules, RestartRequestsNeverWriteZeros) {
    Config::PanoramaVideoStreamVideo video;
    video.width = 1280;
    video.height = 720;
    video.fps = 50.0f;
    Config::PanoramaVideoStreamCaptureVideoFfmpeg settings;
    settings.pixel_format = F::nv12;

    // Before any request the restart carries the record's own values.
    FfmpegFormatChangeRequest restart = ffmpeg_restart_request(FfmpegFormatChangeRequest{}, video, settings);
    EXPECT_TRUE(restart.pending);
    EXPECT_EQ(restart.width, 1280);
    EXPECT_EQ(restart.height, 720);
    EXPECT_EQ(restart.frameRate, 50.0f);
    EXPECT_EQ(restart.format, F::nv12);
    Config::PanoramaVideoStreamVideo applied = video;
    Config::PanoramaVideoStreamCaptureVideoFfmpeg appliedSettings = settings;
    ffmpeg_apply_format_change(restart, applied, appliedSettings);
    EXPECT_EQ(applied, video);
    EXPECT_EQ(appliedSettings, settings);

    // After a real request the restart repeats it.
    const FfmpegFormatChangeRequest last{false, 640, 480, F::yuv, AV_PIX_FMT_YUV420P, 25.0f};
    restart = ffmpeg_restart_request(last, video, settings);
    EXPECT_TRUE(restart.pending);
    EXPECT_EQ(restart.width, 640);
    EXPECT_EQ(restart.format, F::yuv);

    // An applied request with a zero size or rate keeps the stored ones.
    ffmpeg_apply_format_change(FfmpegFormatChangeRequest{true, 0, 0, F::rgb, AV_PIX_FMT_RGB24, 0.0f}, applied, appliedSettings);
    EXPECT_EQ(applied.width, 1280);
    EXPECT_EQ(applied.height, 720);
    EXPECT_EQ(applied.fps, 50.0f);
    EXPECT_EQ(appliedSettings.pixel_format, F::rgb);
}

}  // namespace
}  // namespace Mirn
