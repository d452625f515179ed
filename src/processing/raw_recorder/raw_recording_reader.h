#pragma once
// The replay of a remote streamer's side data: one thread per kind of record (streamer
// statistics, audio, extended link statistics) reads the records of that kind from a raw
// recording (.traw, raw_file_format.h) and hands each payload to a sink at its record time on the
// shared playback clock, so the side data plays in step with the recorded video; a record marked
// kRawRecordRepeat (no new sample came: the link was silent) is passed over. While the clock is
// paused nothing is delivered (a seek while paused included); the resume delivers from where
// the position stands; seeking or looping it makes the reader search its index again; after
// the last record it idles until the clock goes back. When the clock goes back (a loop, a seek
// back, a new playback restarting the clock), records already delivered come again, and the sink
// is told before the first of them (a receiver that drops what it has seen plays them again).
//
// The records are found as a video's are (raw_build_index): by the footer's index, else, in a
// file that a killed station left without one, by walking its whole records, so a killed
// recording's side data plays up to its last whole record (log_raw_index says so, once).
//
// Threads: recording_reader is a thread body; it touches only its file, its buffers, the running
// flag and its sink (which must be thread-safe). The owner clears the flag and joins the thread.
// The trap: every file error ends the thread after one log line and nothing else; the owner is
// not told. A record's header and payload length are checked against the file before they are
// used: a payload length outside 0 .. 2^31 - 1 (or beyond the end of the file) ends the thread
// with "File is corrupt".

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Mirn {

class PlaybackControlsThreadedApi;

enum class RecordingReplayKind : int32_t {
    statistics = 0,          // record kind -4701, 24-byte streamer statistics samples
    audio = 1,               // -4702
    extendedStatistics = 2,  // -4703
};

// "Remote Streamer Stats RAW Rec Playback", "Remote Streamer Audio RAW Rec Playback",
// "Remote Streamer Extended Stats RAW Rec Playback".
const char* recording_replay_thread_name(RecordingReplayKind kind);
// The raw record kind that the replay of this kind reads.
int32_t recording_replay_record_kind(RecordingReplayKind kind);

// A payload and its length in bytes; the bytes are valid during the call only.
using RecordingReplaySink = std::function<void(const uint8_t* data, int32_t size)>;
// Called on the reader's thread before records already delivered are delivered again; may be empty.
using RecordingReplayRewind = std::function<void()>;

// What one replay thread reads and how it names itself: the thread name, the record kind whose
// payloads it delivers, the warning for a file without records and the error text for a file
// that does not open (the path follows it).
struct RecordingReplay {
    const char* threadName = "";
    int32_t recordKind = 0;
    const char* emptyWarning = "";
    const char* openFailure = "Failed to open file";  // followed by ": <path>"
    // The file is a video's too, whose playback says what its index met (a streamer's
    // statistics lie between its frames): this reader says it no second time.
    bool sharedWithVideo = false;
};
void replay_recording(std::atomic<bool>* running, const RecordingReplay& replay, PlaybackControlsThreadedApi* clock,
                      RecordingReplaySink sink, std::string path, RecordingReplayRewind rewound = {});

// Thread body: names the thread, builds the index of the file at `path` (already resolved),
// registers the recording's time range with the playback clock and delivers the payloads of
// `kind` in time order until `running` is cleared or the file fails.
void recording_reader(std::atomic<bool>* running, RecordingReplayKind kind, PlaybackControlsThreadedApi* clock,
                      RecordingReplaySink sink, std::string path, RecordingReplayRewind rewound);

}  // namespace Mirn
