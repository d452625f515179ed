#pragma once
// A test source of raw recordings: pictures whose every byte follows from (format, size, frame
// number), so a test can check a played-back or re-read payload without keeping the original;
// entity settings of the recordable kinds; and the records of a stream file read back.

#include <cstdint>
#include <string>
#include <vector>

#include <future>

#include "generated_settings/entity_settings.h"
#include "processing/raw_recorder/raw_file_reader.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "types/frame/frame.h"

namespace Mirn::TestUtil {

// The byte at `offset` of the tight payload of picture `number`.
inline uint8_t picture_byte(int64_t number, int64_t offset) {
    return static_cast<uint8_t>((number * 131 + offset * 7 + (offset >> 9)) & 0xFF);
}

// A picture of picture_byte bytes, rows at the tight stride (or `padding` bytes longer), with the
// frame number as its time stamp.
struct PatternPicture {
    std::vector<uint8_t> memory;
    Frame frame;

    PatternPicture(VideoCaptureFormat format, int32_t width, int32_t height, int64_t number, int32_t padding = 0);
    PatternPicture(const PatternPicture&) = delete;
    PatternPicture& operator=(const PatternPicture&) = delete;
};

// The tight payload that picture `number` must have in a recording.
std::vector<uint8_t> expected_payload(VideoCaptureFormat format, int32_t width, int32_t height, int64_t number);

// Metadata bytes of picture `number` (empty for every third one).
std::vector<uint8_t> test_metadata(int64_t number);

// Waits (up to 10 s) until no stopped recording of the recorder is still being written: its
// record thread has written every item queued before the stop and closed the files.
bool wait_until_written(const RawRecorder& recorder);
// Stops, then waits as above.
void stop_and_wait_until_written(RawRecorder& recorder);

// Reads the named pipe without ever blocking until `stopping` is ready, and returns its bytes.
// The record thread may wait for a reader of the pipe or, on a busy machine, may not have opened
// it yet and then never will: a blocking reader would hang in that case.
std::vector<uint8_t> drain_pipe_until(const std::string& fifo, std::future<void>& stopping);

// Waits (up to `timeoutMs`) until a thread of this process named `threadName` (as threads_named
// compares names) sits in the system call `syscallNumber` (read from /proc/self/task/*/syscall):
// the way a test knows that a thread is blocked where it wants it (in openat on a FIFO without a
// reader, in the futex of a join, asleep towards a record) instead of guessing with a sleep that a
// busy machine outlasts.
bool wait_for_thread_in_syscall(const char* threadName, long syscallNumber, int timeoutMs = 10000);

// A folder for a test's recordings, without a trailing '/'.
std::string recording_dir(const char* name);

// A panorama video entity with one video stream per id (an ffmpeg capture each).
Config::EntitySettings panorama_entity(const std::vector<int32_t>& streamIds);

struct ReadRecord {
    RawRecordHeader header;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> metadata;
};
// Every indexed record of a stream file, in index order; `index` receives the index itself.
std::vector<ReadRecord> read_records(const std::string& path, RawIndex* index = nullptr);

}  // namespace Mirn::TestUtil
