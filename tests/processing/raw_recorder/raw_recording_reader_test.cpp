// The replay reader of a remote streamer's side data: real stream files written by the raw
// recorder's writer, a real playback clock, and the reader on its own thread delivering into a
// sink. Timing checks assert order and lower bounds (a loaded machine only makes things later).

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "graphics/log_capture.h"
#include "processing/raw_recorder/raw_file_writer.h"
#include "processing/raw_recorder/raw_recording_reader.h"
#include "processing/raw_recorder/raw_test_source.h"
#include "services/sources/playback_controls.h"
#include "support/test_support.h"
#include "utils/chrono.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

constexpr int64_t kMs = 1'000'000;

struct Record {
    int32_t kind = 0;
    int64_t time = 0;  // ns
    std::vector<uint8_t> payload;
};

std::string write_file(const std::string& path, const std::vector<Record>& records) {
    RawStreamWriter writer;
    EXPECT_TRUE(writer.open(path));
    EXPECT_TRUE(writer.writeHeader(RawFileHeader()));
    std::vector<RawIndexEntry> index;
    for (const Record& r : records) {
        RawRecordHeader h;
        h.kind = r.kind;
        h.recordTime = r.time;
        h.payloadSize = static_cast<int64_t>(r.payload.size());
        index.push_back({writer.position(), r.time});
        EXPECT_TRUE(writer.writeRecord(h, r.payload.data(), nullptr, 0));
    }
    EXPECT_TRUE(writer.writeFooter(index.data(), static_cast<int32_t>(index.size())));
    EXPECT_TRUE(writer.close());
    return path;
}

std::vector<uint8_t> bytes_of(const std::string& path) {
    std::vector<uint8_t> out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return out;
}

void put_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A line of that level ("ERROR", "WARN") holding the text, logged by the reader's own function
// or by the index log it shares with the video's playback.
bool logged(const TestUtil::CountingLogCapture& log, const std::string& level, const std::string& text) {
    std::istringstream lines(log.all());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[" + level, 0) == 0 && line.find(text) != std::string::npos &&
            (line.find("recording_reader") != std::string::npos || line.find("raw_index_log") != std::string::npos)) {
            return true;
        }
    }
    return false;
}

constexpr int32_t kStats = -4701;
constexpr int32_t kAudio = -4702;
constexpr const char* kStatsThread = "Remote Streamer Stats RAW Rec Playback";

// A reader thread over a file, recording what it delivers with the playback position at that
// moment and the name of the thread that delivered it, and how many deliveries came before each
// rewind it reported.
class Replay {
public:
    struct Delivery {
        std::vector<uint8_t> payload;
        int64_t position = 0;
        std::string thread;
    };

    // `held` runs in the sink on the reader's thread after each delivery (with their count so
    // far): a reader held there is one that a busy machine kept from looking at the clock.
    Replay(PlaybackControls& controls, RecordingReplayKind kind, const std::string& path,
           std::function<void(size_t)> held = {}) {
        PlaybackControlsThreadedApi* clock = controls.threadedApi();
        thread_ = std::thread(recording_reader, &running_, kind, clock,
                              [this, clock, held](const uint8_t* data, int32_t size) {
                                  size_t count = 0;
                                  {
                                      std::lock_guard<std::mutex> lock(mutex_);
                                      deliveries_.push_back({std::vector<uint8_t>(data, data + size),
                                                             clock->currentTime().elapsedNs(), get_thread_name()});
                                      count = deliveries_.size();
                                  }
                                  delivered_.notify_all();
                                  if (held) held(count);
                              },
                              path,
                              [this] {
                                  std::lock_guard<std::mutex> lock(mutex_);
                                  rewinds_.push_back(deliveries_.size());
                              });
    }
    ~Replay() { stop(); }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    // Woken by each delivery: a poll that held the lock would hold the reader in its sink.
    bool waitFor(size_t count, double seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        return delivered_.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [&] { return deliveries_.size() >= count; });
    }
    // What came, with the position at each delivery, for a failed check.
    std::string describe() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::ostringstream out;
        out << deliveries_.size() << " deliveries:";
        for (const Delivery& d : deliveries_) {
            out << " [" << (d.payload.empty() ? -1 : int{d.payload[0]}) << " at " << d.position / kMs << " ms]";
        }
        out << "; rewinds after:";
        for (size_t r : rewinds_) out << " " << r;
        return out.str();
    }
    std::vector<Delivery> deliveries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return deliveries_;
    }
    std::vector<size_t> rewinds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return rewinds_;
    }

private:
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    std::condition_variable delivered_;
    std::vector<Delivery> deliveries_;
    std::vector<size_t> rewinds_;
    std::thread thread_;
};

class RecordingReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = TestUtil::make_temp_dir("replay");
        if (dir_.back() != '/') dir_ += '/';
        controls_ = PlaybackControls::New::create();
    }
    std::string dir_;
    PlaybackControls controls_;
};

TEST_F(RecordingReaderTest, ThreeRecordsArriveInOrderAtTheirTimesOnANamedThread) {
    const std::string path = write_file(dir_ + "stats.traw", {{kStats, 0, {1}}, {kStats, 10 * kMs, {2, 2}},
                                                              {kStats, 20 * kMs, {3, 3, 3}}});
    Replay replay(controls_, RecordingReplayKind::statistics, path);
    ASSERT_TRUE(replay.waitFor(3, 5.0)) << replay.describe();
    const auto got = replay.deliveries();
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].payload, std::vector<uint8_t>(i + 1, static_cast<uint8_t>(i + 1)));
        // Never early; the clock started at the recording's start when the reader registered.
        EXPECT_GE(got[i].position, static_cast<int64_t>(i) * 10 * kMs);
        EXPECT_EQ(got[i].thread, "Remote Streamer Stats RAW Rec Playback");
    }
    // After the last record the reader idles: nothing more comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(replay.deliveries().size(), 3u);
    EXPECT_TRUE(controls_.hasPlayback());
    replay.stop();
    EXPECT_FALSE(controls_.hasPlayback());  // the registration went with the thread
}

TEST_F(RecordingReaderTest, OnlyRecordsOfItsKindAreDelivered) {
    // The statistics sit between other records (coded video, audio) of the same file.
    const std::string path = write_file(dir_ + "mixed.traw", {{-4601, 0, {9}}, {kStats, 2 * kMs, {1}},
                                                              {kAudio, 4 * kMs, {7}}, {-4601, 6 * kMs, {9}},
                                                              {kStats, 8 * kMs, {2}}, {-4601, 9 * kMs, {9}}});
    // One reader at a time: a second registration would start the shared clock over.
    {
        Replay stats(controls_, RecordingReplayKind::statistics, path);
        ASSERT_TRUE(stats.waitFor(2, 5.0)) << stats.describe();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        const auto s = stats.deliveries();
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].payload, std::vector<uint8_t>{1});
        EXPECT_EQ(s[1].payload, std::vector<uint8_t>{2});
    }
    Replay audio(controls_, RecordingReplayKind::audio, path);
    ASSERT_TRUE(audio.waitFor(1, 5.0)) << audio.describe();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const auto a = audio.deliveries();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].payload, std::vector<uint8_t>{7});
    EXPECT_EQ(a[0].thread, "Remote Streamer Audio RAW Rec Playback");
}

// Paused, nothing comes, not even the record due at the paused position: the resume delivers
// from there on.
TEST_F(RecordingReaderTest, APausedClockDeliversNothingUntilItResumes) {
    controls_.pause();
    controls_.seek(0.0);
    const std::string path = write_file(dir_ + "paused.traw", {{kStats, 0, {1}}, {kStats, 10 * kMs, {2}},
                                                               {kStats, 20 * kMs, {3}}});
    Replay replay(controls_, RecordingReplayKind::statistics, path);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(replay.deliveries().size(), 0u) << "delivered while paused: " << replay.describe();
    controls_.resume();
    ASSERT_TRUE(replay.waitFor(3, 5.0)) << replay.describe();
    const auto got = replay.deliveries();
    EXPECT_EQ(got[0].payload, std::vector<uint8_t>{1});
    EXPECT_EQ(got[1].payload, std::vector<uint8_t>{2});
    EXPECT_GE(got[1].position, 10 * kMs);
    EXPECT_EQ(got[2].payload, std::vector<uint8_t>{3});
}

// The jump back is reported once, before the first record that comes again.
TEST_F(RecordingReaderTest, AJumpBackToTheStartDeliversFromTheFirstRecordAgainAndSaysSoFirst) {
    const std::string path = write_file(dir_ + "loop.traw", {{kStats, 0, {1}}, {kStats, 10 * kMs, {2}},
                                                             {kStats, 20 * kMs, {3}}});
    Replay replay(controls_, RecordingReplayKind::statistics, path);
    ASSERT_TRUE(replay.waitFor(3, 5.0)) << replay.describe();
    // Idling after the last record: its next sleep is the idle loop's.
    ASSERT_TRUE(TestUtil::wait_for_thread_in_syscall(kStatsThread, SYS_clock_nanosleep)) << "the reader never slept";
    controls_.seek(0.0);  // what the loop does at the range's end
    ASSERT_TRUE(replay.waitFor(6, 5.0)) << replay.describe();
    const auto got = replay.deliveries();
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].payload, std::vector<uint8_t>{static_cast<uint8_t>(i % 3 + 1)});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(80));  // idling past the end again
    EXPECT_EQ(replay.rewinds(), std::vector<size_t>{3});
}

// The end of a pass rewinds the clock while the reader sleeps towards the recording's last record:
// it must see the jump when it wakes, not wait for that record through the whole next pass.
TEST_F(RecordingReaderTest, AJumpBackWhileTheReaderSleepsTowardsARecordIsSeenWhenItWakes) {
    const std::string path = write_file(dir_ + "sleep.traw", {{kStats, 0, {1}}, {kStats, 500 * kMs, {2}},
                                                              {kStats, 510 * kMs, {3}}, {kStats, 690 * kMs, {4}}});
    Replay replay(controls_, RecordingReplayKind::statistics, path);
    ASSERT_TRUE(replay.waitFor(3, 5.0)) << replay.describe();
    // The reader's next sleep is the one for most of the 180 ms to the last record.
    ASSERT_TRUE(TestUtil::wait_for_thread_in_syscall(kStatsThread, SYS_clock_nanosleep)) << "the reader never slept";
    controls_.seek(0.0);
    const Timer t;
    while (t.elapsed() < 5.0) {
        const auto got = replay.deliveries();
        if (got.size() > 4 && got.back().payload == std::vector<uint8_t>{4}) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto got = replay.deliveries();
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[2].payload, std::vector<uint8_t>{3});
    // Once, before the first record that comes again; the pass then plays to its end.
    EXPECT_EQ(replay.rewinds(), std::vector<size_t>{3});
    EXPECT_GT(got.size(), 4u);
    EXPECT_EQ(got.back().payload, std::vector<uint8_t>{4});
    EXPECT_EQ(std::count_if(got.begin() + 3, got.end(),
                            [](const Replay::Delivery& d) { return d.payload == std::vector<uint8_t>{4}; }),
              1);
}

// A reader that a busy machine holds past the next records (here in its sink, 150 ms after the
// first of records 10 ms apart) delivers them late and in order: replayed statistics or audio
// that a late look passed over would be lost.
TEST_F(RecordingReaderTest, AReaderHeldPastTheNextRecordsDeliversThemLateAndInOrder) {
    const std::string path = write_file(dir_ + "held.traw", {{kStats, 0, {1}}, {kStats, 10 * kMs, {2}},
                                                             {kStats, 20 * kMs, {3}}, {kStats, 30 * kMs, {4}}});
    Replay replay(controls_, RecordingReplayKind::statistics, path, [](size_t count) {
        if (count == 1) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    ASSERT_TRUE(replay.waitFor(4, 5.0)) << replay.describe();
    const auto got = replay.deliveries();
    ASSERT_EQ(got.size(), 4u) << replay.describe();
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].payload, std::vector<uint8_t>{static_cast<uint8_t>(i + 1)});
        EXPECT_GE(got[i].position, static_cast<int64_t>(i) * 10 * kMs);
    }
    EXPECT_GE(got[1].position, 150 * kMs);  // held: these came late, not early
    EXPECT_TRUE(replay.rewinds().empty()) << replay.describe();
}

// A seek ahead passes over the records between, also when the reader looks only long after it:
// the records from the seek's target on are due, those before it are not.
TEST_F(RecordingReaderTest, ASeekAheadThatTheReaderSeesLateDeliversFromItsTarget) {
    const std::string path =
        write_file(dir_ + "seek.traw", {{kStats, 0, {1}}, {kStats, 500 * kMs, {9}}, {kStats, 1000 * kMs, {2}},
                                        {kStats, 1010 * kMs, {3}}, {kStats, 1020 * kMs, {4}}});
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    Replay replay(controls_, RecordingReplayKind::statistics, path, [&](size_t count) {
        if (count != 1) return;
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return released; });
    });
    ASSERT_TRUE(replay.waitFor(1, 5.0)) << replay.describe();
    controls_.seek(0.99);
    // The reader, held in its sink, looks only after the clock has run well past the target.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(replay.waitFor(4, 5.0)) << replay.describe();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // nothing more is due
    const auto got = replay.deliveries();
    ASSERT_EQ(got.size(), 4u) << replay.describe();
    for (size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].payload, std::vector<uint8_t>{static_cast<uint8_t>(i + 1)});
        EXPECT_GE(got[i].position, 1000 * kMs + static_cast<int64_t>(i - 1) * 10 * kMs);
    }
    EXPECT_TRUE(replay.rewinds().empty()) << replay.describe();
}

TEST_F(RecordingReaderTest, FilesItCannotUseEndTheThreadWithTheirMessage) {
    const std::string good = write_file(dir_ + "good.traw", {{kAudio, 0, {1, 2, 3, 4}}, {kAudio, 10 * kMs, {5}}});
    const std::vector<uint8_t> bytes = bytes_of(good);
    ASSERT_GT(bytes.size(), 100u);
    const size_t trailerCount = bytes.size() - 4;
    const size_t firstPayloadLength = 16 + 40;  // the first record's i64 payload length

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        RecordingReplayKind kind;
        const char* message;
        const char* level;
    };
    auto set_i32 = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
    auto set_i64 = [](std::vector<uint8_t>& b, size_t at, int64_t v) { std::memcpy(&b[at], &v, 8); };
    const Case cases[] = {
        {"wrong magic", [](std::vector<uint8_t>& b) { b[0] = 0x00; }, RecordingReplayKind::audio,
         "File is not a tivrek raw recording: ", "ERROR"},
        {"short header", [](std::vector<uint8_t>& b) { b.resize(10); }, RecordingReplayKind::audio,
         "Failed to read metadata from file: ", "ERROR"},
        {"no records of its kind", [&](std::vector<uint8_t>& b) { set_i32(b, trailerCount, 0); },
         RecordingReplayKind::statistics, "Recording contains no stats", "WARN"},
        {"no records of its kind (extended)", [&](std::vector<uint8_t>& b) { set_i32(b, trailerCount, 0); },
         RecordingReplayKind::extendedStatistics, "Recording contains no extended stats", "WARN"},
        {"negative payload length", [&](std::vector<uint8_t>& b) { set_i64(b, firstPayloadLength, -1); },
         RecordingReplayKind::audio, "a record states a payload of -1 bytes", "ERROR"},
        {"payload length over 2^31 - 1",
         [&](std::vector<uint8_t>& b) { set_i64(b, firstPayloadLength, int64_t{1} << 31); },
         RecordingReplayKind::audio, "a record states a payload of 2147483648 bytes", "ERROR"},
        {"payload beyond the file", [&](std::vector<uint8_t>& b) { set_i64(b, firstPayloadLength, 100000); },
         RecordingReplayKind::audio, "a record states a payload of 100000 bytes", "ERROR"},
        // Both records' magic: a walk past the first finds the second whole.
        {"record magic (no whole record left)",
         [](std::vector<uint8_t>& b) {
             b[16] ^= 0xFF;
             b[16 + 64 + 4] ^= 0xFF;
         },
         RecordingReplayKind::audio, "File is corrupt: ", "ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestUtil::CountingLogCapture log;
        std::vector<uint8_t> damaged = bytes;
        c.damage(damaged);
        const std::string path = dir_ + "damaged.traw";
        put_bytes(path, damaged);
        std::atomic<bool> running{true};
        int32_t delivered = 0;
        std::thread reader(recording_reader, &running, c.kind, controls_.threadedApi(),
                           [&](const uint8_t*, int32_t) { ++delivered; }, path, RecordingReplayRewind());
        reader.join();  // it must end by itself, the flag still set
        EXPECT_TRUE(logged(log, c.level, c.message)) << log.all();
        EXPECT_EQ(delivered, 0);
        EXPECT_FALSE(controls_.hasPlayback());
    }
    TestUtil::CountingLogCapture log;
    std::atomic<bool> running{true};
    std::thread reader(recording_reader, &running, RecordingReplayKind::audio, controls_.threadedApi(),
                       [](const uint8_t*, int32_t) {}, dir_ + "missing.traw", RecordingReplayRewind());
    reader.join();
    EXPECT_TRUE(logged(log, "ERROR", "Failed to open Remote Streamer raw recording file: " + dir_ + "missing.traw"));
}

// A record marked as a repeat (no new sample came: the link was silent) is passed over, so the
// replay is silent where the link was; the records around it come at their times.
TEST_F(RecordingReaderTest, ARepeatedSampleIsNotDeliveredAgain) {
    const std::string path = dir_ + "repeats.traw";
    RawStreamWriter writer;
    ASSERT_TRUE(writer.open(path));
    ASSERT_TRUE(writer.writeHeader(RawFileHeader()));
    std::vector<RawIndexEntry> index;
    for (uint8_t i = 1; i <= 4; ++i) {
        RawRecordHeader h;
        h.kind = kStats;
        h.recordTime = int64_t{i} * 5 * kMs;
        h.payloadSize = 1;
        h.reserved = i == 2 || i == 3 ? kRawRecordRepeat : 0u;
        const uint8_t payload = i == 4 ? 4 : 1;  // the repeats hold the sample before them
        index.push_back({writer.position(), h.recordTime});
        ASSERT_TRUE(writer.writeRecord(h, &payload, nullptr, 0));
    }
    ASSERT_TRUE(writer.writeFooter(index.data(), static_cast<int32_t>(index.size())));
    ASSERT_TRUE(writer.close());
    Replay replay(controls_, RecordingReplayKind::statistics, path);
    ASSERT_TRUE(replay.waitFor(2, 5.0)) << replay.describe();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    replay.stop();
    const auto got = replay.deliveries();
    ASSERT_EQ(got.size(), 2u) << replay.describe();
    EXPECT_EQ(got[0].payload, std::vector<uint8_t>{1});
    EXPECT_EQ(got[1].payload, std::vector<uint8_t>{4});
    EXPECT_GE(got[1].position, 20 * kMs);
}

// A damaged footer before whole records costs nothing: the records are walked, as a video's
// are, said once as a warning, and every record plays.
TEST_F(RecordingReaderTest, AFileWithADamagedFooterPlaysItsWholeRecords) {
    const std::string good = write_file(dir_ + "good.traw", {{kAudio, 0, {1, 2, 3, 4}}, {kAudio, 10 * kMs, {5}}});
    const std::vector<uint8_t> bytes = bytes_of(good);
    const size_t trailerCount = bytes.size() - 4;
    auto set_i32 = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"trailer magic", [&](std::vector<uint8_t>& b) { b[trailerCount - 4] ^= 0xFF; }, "cut short"},
        {"negative count", [&](std::vector<uint8_t>& b) { set_i32(b, trailerCount, -3); }, "its footer is damaged"},
        {"count beyond the file", [&](std::vector<uint8_t>& b) { set_i32(b, trailerCount, 1 << 28); },
         "its footer is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestUtil::CountingLogCapture log;
        std::vector<uint8_t> damaged = bytes;
        c.damage(damaged);
        const std::string path = dir_ + "damaged.traw";
        put_bytes(path, damaged);
        Replay replay(controls_, RecordingReplayKind::audio, path);
        ASSERT_TRUE(replay.waitFor(2, 5.0)) << replay.describe() << "\n" << log.all();
        replay.stop();
        EXPECT_EQ(replay.deliveries().back().payload, std::vector<uint8_t>{5});
        EXPECT_TRUE(logged(log, "WARN", c.message)) << log.all();
        EXPECT_TRUE(logged(log, "WARN", "playing its 2 whole records")) << log.all();
        EXPECT_EQ(log.countErrors(""), 0) << log.all();
    }
}

// A station killed while it recorded leaves each side stream without its footer, its last
// record perhaps cut short: every kind plays its whole records, in order, and the file is said
// once as cut short, a warning, never as corrupt or unusable (the statistics, which lie between
// a streamer's frames, by the video's playback of the same file, not by their reader).
TEST_F(RecordingReaderTest, AKilledRecordingsSideStreamsPlayUpToTheirLastWholeRecord) {
    constexpr int32_t kExtended = -4703;
    const struct Case {
        RecordingReplayKind kind;
        int32_t recordKind;
    } cases[] = {{RecordingReplayKind::statistics, kStats},
                 {RecordingReplayKind::audio, kAudio},
                 {RecordingReplayKind::extendedStatistics, kExtended}};
    for (const Case& c : cases) {
        SCOPED_TRACE(recording_replay_thread_name(c.kind));
        // Its records, with a coded frame between them as in a streamer's video file.
        const std::string path = dir_ + "killed.traw";
        RawStreamWriter writer;
        ASSERT_TRUE(writer.open(path));
        ASSERT_TRUE(writer.writeHeader(RawFileHeader()));
        for (uint8_t i = 1; i <= 4; ++i) {
            RawRecordHeader h;
            h.kind = i == 2 ? -4601 : c.recordKind;
            h.recordTime = int64_t{i} * 5 * kMs;
            h.payloadSize = 3;
            const uint8_t payload[3] = {i, i, i};
            ASSERT_TRUE(writer.writeRecord(h, payload, nullptr, 0));
        }
        ASSERT_TRUE(writer.close());  // no footer
        std::vector<uint8_t> bytes = bytes_of(path);
        const size_t whole = bytes.size();
        bytes.resize(whole + 30, 0xAA);  // and the start of a record that the kill cut off
        std::memcpy(&bytes[whole], &kRawRecordMagic, 4);
        put_bytes(path, bytes);

        TestUtil::CountingLogCapture log;
        Replay replay(controls_, c.kind, path);
        ASSERT_TRUE(replay.waitFor(3, 5.0)) << replay.describe() << "\n" << log.all();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        replay.stop();
        std::vector<uint8_t> firsts;
        for (const Replay::Delivery& d : replay.deliveries()) firsts.push_back(d.payload.at(0));
        EXPECT_EQ(firsts, (std::vector<uint8_t>{1, 3, 4}));
        const bool ownLine = c.kind != RecordingReplayKind::statistics;
        EXPECT_EQ(log.count("cut short"), ownLine ? 1 : 0) << log.all();
        EXPECT_EQ(logged(log, "WARN", "playing its 4 whole records, up to byte " + std::to_string(whole) + " of " +
                                          std::to_string(bytes.size())),
                  ownLine)
            << log.all();
        EXPECT_EQ(log.countErrors(""), 0) << log.all();
        EXPECT_EQ(log.count("corrupt"), 0) << log.all();
        EXPECT_EQ(log.count("unusable"), 0) << log.all();
    }
}

// A seek ahead moves the side stream to its target without delivering what lies between,
// whether it comes while paused (the reader waits for the record after the paused position) or
// while the reader sleeps towards its next record: every record before the target that is
// delivered at all was delivered before the seek. Paused, nothing comes (nothing is heard)
// until the resume, not even the record at the paused start; then the stream goes on from the
// target.
TEST_F(RecordingReaderTest, ASeekAheadDeliversNothingThatLiesBetween) {
    struct Case {
        const char* what;
        RecordingReplayKind kind;
        int32_t recordKind;
        std::vector<int64_t> timesMs;  // record i has the payload {i}
        bool paused;
        double targetS;
    };
    std::vector<int64_t> audioTimes;  // 10 ms blocks over one second
    for (int64_t t = 0; t < 1000; t += 10) audioTimes.push_back(t);
    const Case cases[] = {
        {"audio, paused", RecordingReplayKind::audio, kAudio, audioTimes, true, 0.505},
        {"statistics, playing", RecordingReplayKind::statistics, kStats, {0, 180, 300, 400, 500, 1000, 1010, 1020},
         false, 0.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Record> records;
        for (size_t i = 0; i < c.timesMs.size(); ++i) {
            records.push_back({c.recordKind, c.timesMs[i] * kMs, {static_cast<uint8_t>(i)}});
        }
        const std::string path = write_file(dir_ + "seek_ahead.traw", records);
        controls_.reset();
        if (c.paused) controls_.pause();
        const char* thread = recording_replay_thread_name(c.kind);
        Replay replay(controls_, c.kind, path);
        // Paused, the reader delivers nothing at all; playing, it sleeps towards the record
        // 180 ms on.
        if (!c.paused) {
            ASSERT_TRUE(replay.waitFor(1, 5.0)) << replay.describe();
            ASSERT_TRUE(TestUtil::wait_for_thread_in_syscall(thread, SYS_clock_nanosleep)) << "the reader never slept";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        controls_.seek(c.targetS);
        const int64_t target = static_cast<int64_t>(c.targetS * 1e9);
        if (c.paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            EXPECT_EQ(replay.deliveries().size(), 0u) << "delivered while paused: " << replay.describe();
            controls_.resume();
        }
        ASSERT_TRUE(replay.waitFor(4, 5.0)) << replay.describe();
        replay.stop();
        const auto got = replay.deliveries();
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const int64_t time = c.timesMs.at(got[i].payload.at(0)) * kMs;
            if (time < target) {
                EXPECT_LT(got[i].position, target) << "passed over by the seek, yet delivered: " << replay.describe();
            }
            if (i > 0) {
                EXPECT_GT(got[i].payload.at(0), got[i - 1].payload.at(0)) << replay.describe();
            }
        }
        EXPECT_TRUE(replay.rewinds().empty()) << replay.describe();
    }
}

// Seeks while paused, back and ahead of what was delivered, at random moments: nothing comes
// (nothing is heard) until the resume, not even the record just before a target; the resume
// delivers from the last target on, saying first that delivered records come again when that
// target lies behind them.
TEST_F(RecordingReaderTest, SeeksWhilePausedDeliverNothingUntilTheResumeDeliversFromTheTarget) {
    std::vector<Record> records;  // 10 ms audio blocks over three seconds; block i has time i * 10 ms
    for (int64_t i = 0; i < 300; ++i) {
        records.push_back({kAudio, i * 10 * kMs, {static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>(i >> 8)}});
    }
    const std::string path = write_file(dir_ + "paused_seeks.traw", records);
    std::mt19937 rng(std::random_device{}());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        controls_.reset();
        Replay replay(controls_, RecordingReplayKind::audio, path);
        ASSERT_TRUE(replay.waitFor(20, 5.0)) << replay.describe();
        controls_.pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a delivery under way ends
        const size_t before = replay.deliveries().size();
        double target = 0.0;
        for (int seek = 0; seek < 40; ++seek) {
            // Targets between the records (5 ms after one), so the record just before is 5 ms off.
            target = (static_cast<double>(std::uniform_int_distribution<int>(5, 250)(rng)) * 10.0 + 5.0) / 1000.0;
            controls_.seek(target);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 12)(rng)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(replay.deliveries().size(), before) << "delivered while paused: " << replay.describe();
        const auto beforeResume = replay.deliveries();
        const int64_t lastDelivered = beforeResume.back().payload[0] | (beforeResume.back().payload[1] << 8);
        const int64_t first = static_cast<int64_t>(target * 100.0) + 1;  // the first block after the target
        controls_.resume();
        ASSERT_TRUE(replay.waitFor(before + 3, 5.0)) << replay.describe();
        replay.stop();
        const auto got = replay.deliveries();
        const int64_t resumedWith = got[before].payload[0] | (got[before].payload[1] << 8);
        EXPECT_EQ(resumedWith, first) << "target " << target << " s; " << replay.describe();
        // A target behind what was delivered is a jump back, said once before its first record.
        EXPECT_EQ(replay.rewinds().size(), first <= lastDelivered ? 1u : 0u) << replay.describe();
    }
}

// Other playbacks that end (a scene's teardown ends the videos' playbacks first) wake every
// reader without moving the clock: no wake, at any moment, makes the reader deliver a record
// again or pass one over.
TEST_F(RecordingReaderTest, WakesOfOtherPlaybacksThatEndDeliverNothingAgain) {
    std::vector<Record> records;  // from 100 ms on, one every 150 ms: the reader sleeps towards each
    for (int64_t i = 0; i < 8; ++i) records.push_back({kStats, (100 + i * 150) * kMs, {static_cast<uint8_t>(i)}});
    const std::string path = write_file(dir_ + "woken.traw", records);
    Replay replay(controls_, RecordingReplayKind::statistics, path);
    ASSERT_TRUE(replay.waitFor(1, 5.0)) << replay.describe();
    std::mt19937 rng(std::random_device{}());
    const double end = time_now_s() + 10.0;
    while (replay.deliveries().size() < records.size() && replay.rewinds().empty() && time_now_s() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 90)(rng)));
        controls_.threadedApi()->wakePlaybacks();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    replay.stop();
    const auto got = replay.deliveries();
    ASSERT_EQ(got.size(), records.size()) << replay.describe();
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].payload, std::vector<uint8_t>{static_cast<uint8_t>(i)});
    EXPECT_TRUE(replay.rewinds().empty()) << replay.describe();
}

}  // namespace
}  // namespace Mirn
