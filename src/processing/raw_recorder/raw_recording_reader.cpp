#include "processing/raw_recorder/raw_recording_reader.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "processing/raw_recorder/raw_file_format.h"
#include "processing/raw_recorder/raw_file_reader.h"
#include "processing/raw_recorder/raw_index_log.h"
#include "services/sources/playback_controls.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

constexpr int64_t kMs = 1'000'000;  // ns
// After a change of the clock (a seek, a loop, a pause, a new registration), a position more than
// this past the last delivery (or any step back) is a jump: the index is searched again from
// where the change put the position, or from this much behind the position if that is earlier.
// Without a change the clock only ran on: a reader that a busy machine held longer delivers the
// records that fell due meanwhile, late and in order, and loses none.
constexpr int64_t kJumpNs = 50 * kMs;
// Records further ahead are not waited for but looked at again after kPollMs, so that a paused
// or seeking clock is followed.
constexpr int64_t kFarAheadMs = 200;
constexpr int64_t kPollMs = 100;

void sleep_ms(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until the playback position reaches `due`: yields the time slice once less than 2 ms
// remain, for at most 3 ms of real time (a standing clock would keep it spinning), and sleeps in
// 1 ms steps otherwise. False when the thread is stopped or the clock went back behind `from`,
// the position the caller chose `due` at, or behind a position seen since (the caller looks at
// the index again). Going by `from` also sees a loop or seek back that came while the caller
// slept towards `due`: otherwise the reader would wait for that record through the whole next
// pass and deliver nothing before it. Also false when the controls moved the clock since
// `chose`, the clock read the caller chose `due` at (a wake that another playback's end gives is
// no move: at a scene's teardown the videos' playbacks end before this one, and their wake taken
// for a jump back delivered the whole pass again): a seek ahead puts the position past `due` as well, yet
// the records up to its target are passed over, not reached (and a pause or a seek while paused
// reaches nothing). `reached` is the clock read that found the position there.
bool wait_for_position(PlaybackControlsThreadedApi* clock, const std::atomic<bool>& running, int64_t due,
                       int64_t from, const PlaybackClock& chose, PlaybackClock* reached) {
    int64_t previous = from;
    double yieldingSince = -1.0;
    while (running.load()) {
        *reached = clock->currentTime();
        if (reached->moves != chose.moves) return false;
        const int64_t now = reached->elapsedNs();
        if (now >= due) return true;
        if (now < previous - kMs) return false;
        previous = now;
        if (due - now <= 2 * kMs) {
            const double t = time_now_s();
            if (yieldingSince < 0.0) yieldingSince = t;
            if (t - yieldingSince < 0.003) {
                std::this_thread::yield();
                continue;
            }
        }
        sleep_ms(1);
    }
    return false;
}

}  // namespace

const char* recording_replay_thread_name(RecordingReplayKind kind) {
    switch (kind) {
    case RecordingReplayKind::statistics: return "Remote Streamer Stats RAW Rec Playback";
    case RecordingReplayKind::audio: return "Remote Streamer Audio RAW Rec Playback";
    case RecordingReplayKind::extendedStatistics: return "Remote Streamer Extended Stats RAW Rec Playback";
    }
    dump_core_and_abort("Invalid enum value");
}

int32_t recording_replay_record_kind(RecordingReplayKind kind) {
    switch (kind) {
    case RecordingReplayKind::statistics: return static_cast<int32_t>(RawRecordKind::streamer_statistics);
    case RecordingReplayKind::audio: return static_cast<int32_t>(RawRecordKind::audio);
    case RecordingReplayKind::extendedStatistics: return static_cast<int32_t>(RawRecordKind::extended_frame_stats);
    }
    dump_core_and_abort("Invalid enum value");
}

void recording_reader(std::atomic<bool>* running, RecordingReplayKind kind, PlaybackControlsThreadedApi* clock,
                      RecordingReplaySink sink, std::string path, RecordingReplayRewind rewound) {
    RecordingReplay replay;
    replay.threadName = recording_replay_thread_name(kind);
    replay.recordKind = recording_replay_record_kind(kind);
    replay.openFailure = "Failed to open Remote Streamer raw recording file";
    replay.sharedWithVideo = kind == RecordingReplayKind::statistics;
    switch (kind) {
    case RecordingReplayKind::statistics: replay.emptyWarning = "Recording contains no stats"; break;
    case RecordingReplayKind::audio: replay.emptyWarning = "Recording contains no audio"; break;
    case RecordingReplayKind::extendedStatistics: replay.emptyWarning = "Recording contains no extended stats"; break;
    }
    replay_recording(running, replay, clock, std::move(sink), std::move(path), std::move(rewound));
}

void replay_recording(std::atomic<bool>* running, const RecordingReplay& replay, PlaybackControlsThreadedApi* clock,
                      RecordingReplaySink sink, std::string path, RecordingReplayRewind rewound) {
    set_thread_info(replay.threadName, kThreadWorker);
    const int32_t recordKind = replay.recordKind;
    const char* file_path = path.c_str();

    RawFileSource file;
    if (!file.open(path)) {
        MIRN_LOG_ERROR("%s: %s", replay.openFailure, file_path);
        return;
    }
    // The records are found as a video's are: by the footer's index, else, in a file that a
    // killed station left without one, by walking its whole records.
    const RawIndex built = raw_build_index(file, recordKind, running);
    if (built.stopped) return;
    if (!replay.sharedWithVideo) log_raw_index(built, path, file.size());
    if (!built.usable() && !built.problems.empty()) return;  // said by log_raw_index (here or the video's)
    const std::vector<RawIndexEntry>& index = built.entries;
    if (index.empty()) {
        MIRN_LOG_WARN("%s", replay.emptyWarning);
        return;
    }
    const int32_t count = static_cast<int32_t>(index.size());
    const int64_t size = file.size();
    const int64_t firstTime = built.firstTime;
    const int64_t lastTime = built.lastTime;
    const RawRecordingReaderHandle registration = clock->registerPlayback(firstTime, lastTime);

    std::vector<uint8_t> payload;
    int64_t due = 0;      // record time of the last delivery
    int32_t last = -1;    // its entry; none yet
    int32_t seen = 0;     // the clock's moves (PlaybackClock::moves) when the position reached it
    bool pausedSeen = false;    // the last look found the clock paused
    bool onlyPaused = false;    // and nothing but the pause changed since the last delivery
    int32_t pausedChanges = 0;  // the clock's moves at the first look that found it paused
    while (running->load()) {
        const PlaybackClock at = clock->currentTime();
        // Paused, nothing is delivered (nothing is heard), not even the record due at the paused
        // position or just before a seek's target: the resume delivers from there on.
        if (at.paused) {
            if (!pausedSeen) {
                pausedSeen = true;
                onlyPaused = last >= 0 && at.moves == seen + 1;
                pausedChanges = at.moves;
            }
            clock->waitForChange(at, std::chrono::milliseconds(kPollMs));
            continue;
        }
        const bool resumed = std::exchange(pausedSeen, false);
        // A pause and its resume alone move nothing: the stream goes on after its last delivery,
        // with the records that fell due before the pause. Anything more while paused (a seek)
        // is a jump to where it put the position.
        const bool moved = resumed && !(onlyPaused && at.moves == pausedChanges + 1);
        const int64_t now = at.elapsedNs();
        int32_t e = 0;
        if (!moved && last >= 0 && now >= due && (at.moves == seen || now - due < kJumpNs || resumed)) {
            e = last + 1;
        } else {
            // First look, a resume, or the clock jumped: the first record from where the change
            // put the position, or not more than kJumpNs behind it. A change that left the
            // position at or after the last delivery (a pause, a speed change, a seek ahead)
            // delivers from where it put the position: what a seek ahead passed over is not
            // played, and the last delivery does not come again. A resume after a seek delivers
            // from the target, which may lie before the last delivery.
            const bool ahead = last >= 0 && now >= due && at.changedToNs >= due;
            const int64_t from = ahead || moved ? at.changedToNs : std::min(now - kJumpNs, at.changedToNs);
            const auto first = std::find_if(index.begin(), index.end(),
                                            [&](const RawIndexEntry& x) { return x.time >= from; });
            e = static_cast<int32_t>(first - index.begin());
            if (ahead) e = std::max(e, last + 1);
            // Delivered records come again: say so once per jump, before the first of them.
            if (last >= 0 && e <= last) {
                if (rewound) rewound();
                last = -1;
            }
        }
        if (e >= count) {
            sleep_ms(1);  // past the last record: idle until the clock goes back
            continue;
        }
        RawRecordHeader record;
        if (!file.readAt(index[e].offset, &record, sizeof record)) {
            MIRN_LOG_ERROR("Failed to read frame metadata from file: %s", file_path);
            return;
        }
        if (record.magic != kRawRecordMagic) {
            MIRN_LOG_ERROR("File is corrupt: %s", file_path);
            return;
        }
        const int64_t payloadAt = index[e].offset + kRawRecordHeaderSize;
        if (record.payloadSize < 0 || record.payloadSize > std::numeric_limits<int32_t>::max() ||
            record.payloadSize > size - payloadAt) {
            MIRN_LOG_ERROR("File is corrupt: %s (a record states a payload of %lld bytes)", file_path,
                           static_cast<long long>(record.payloadSize));
            return;
        }
        payload.resize(static_cast<size_t>(record.payloadSize));
        if (!file.readAt(payloadAt, payload.data(), record.payloadSize)) {
            MIRN_LOG_ERROR("Failed to frame read metadata from file: %s", file_path);
            return;
        }
        const int64_t next = index[e].time;
        const int64_t waitMs = (next - now) / kMs;
        if (waitMs > kFarAheadMs) {
            sleep_ms(kPollMs);
            continue;
        }
        if (waitMs > 5) sleep_ms(waitMs - 3);
        PlaybackClock reached;
        if (!wait_for_position(clock, *running, next, now, at, &reached)) continue;
        // A repeat holds no new sample (the link was silent): the replay stays silent too.
        if ((record.reserved & kRawRecordRepeat) == 0) sink(payload.data(), static_cast<int32_t>(payload.size()));
        last = e;
        due = next;
        seen = reached.moves;
    }
}

}  // namespace Mirn
