#pragma once
// The raw recorder's implementation object, shared by its source files (handle and producers,
// record thread, file names and settings, panel). Not for use outside the recorder.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/gui_open_file.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "processing/raw_recorder/raw_file_writer.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "utils/mutex.h"
#include "utils/pod_vec.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace Mirn {

// One queued item: an owned copy of what a producer pushed. Moves, never copies.
struct RawRecordItem {
    int32_t streamId = 0;
    int64_t sourceTimestamp = 0;
    int64_t recordTime = 0;  // ns since the recording's start
    int32_t width = 0;
    int32_t height = 0;
    int64_t payloadSize = 0;
    int32_t kind = 0;
    uint32_t flags = 0;  // RawRecordHeader::reserved
    PodVec<uint8_t> payload;
    std::vector<uint8_t> metadata;

    RawRecordItem() = default;
    ~RawRecordItem() { payload.free(); }
    RawRecordItem(RawRecordItem&& other) noexcept;
    RawRecordItem& operator=(RawRecordItem&& other) noexcept;
    RawRecordItem(const RawRecordItem&) = delete;
    RawRecordItem& operator=(const RawRecordItem&) = delete;
};

// What the record thread works from: copies taken at the start.
struct RawRecordJob {
    Config::EntitySettings entity;
    Config::ProjectSettings project;
    std::string folder;
    std::string name;
    TimeSpec wallStart;
    bool relativePaths = false;
    std::string projectFolder;  // RawRecordingStart::projectFolder
    RawRecorderTarget target;
};

// One recording, from its start until its record thread has closed the files: the queue the
// producers fill and the record thread empties, what the panel and the recording manager read
// about it, and the copies the thread works from. A stopped recording whose thread still writes
// out what was queued before the stop lives on beside a newer one, which has its own queue and
// files, until the thread ends.
struct RawRecording {
    // The queue never holds more items than this; a push beyond it is dropped and counted.
    static constexpr size_t kQueueLimit = 101;
    // Payload buffers already written, kept for the next pictures: a fresh 4 MB buffer per 1080p
    // frame costs a page fault per 4 kB page, which is more than the copy into it.
    static constexpr size_t kSparePayloads = 4;

    std::mutex queueMutex;  // "RawRecording::queue": the queue, the spare payloads, accepting, the wake-up
    std::condition_variable queueCondition;
    std::deque<RawRecordItem> queue;
    std::vector<PodVec<uint8_t>> sparePayloads;
    // Items are queued only while this is set: from the start until the stop, or until the
    // record thread ends by itself. Whatever was queued before is written or counted as dropped.
    bool accepting = true;
    // Per stream and kind of the records pushed as such (statistics, audio, plug-in data): whether
    // the sample that the last unmarked record carried was queued. A repeat stands for that
    // sample, so it keeps its mark only when the sample is in the recording; a repeat of a dropped
    // sample is written as a fresh one, and a dropped repeat takes nothing away.
    std::map<std::pair<int32_t, int32_t>, bool> sampleWritten;

    Timer startClock;  // start: the recording's start in monotonic seconds
    std::atomic<int32_t> droppedItems{0};
    std::atomic<int64_t> bytesSinceRate{0};
    std::atomic<int64_t> bytesTotal{0};

    std::atomic<bool> keepRunning{true};  // cleared by the stop: the thread writes out the queue, then ends
    std::atomic<bool> recording{false};
    std::atomic<bool> openFailed{false};
    std::atomic<bool> ended{false};  // the record thread has closed its files and counted what it left
    Mutex<std::string> lastError{"RawRecording::lastError"};

    std::atomic<int32_t> frameskip{0};
    std::atomic<int32_t> skipCounter{0};
    std::string name;
    std::string entityName;  // the recorded entity's id; set before producers can see the recording
    // Pictures that passed frameskip in a format the recorder does not write: the first one
    // warns (once per recording), the end of the recording says how many there were.
    std::atomic<bool> unrecordableWarned{false};
    std::atomic<int64_t> unrecordableFrames{0};
    std::atomic<int32_t> unrecordableFormat{static_cast<int32_t>(VideoCaptureFormat::invalid)};
    RawRecordJob job;  // read by the record thread only

    NamedThread recordThread;
    std::atomic<std::thread::id> recordThreadId{};

    ~RawRecording();
    // Producer side: a spare buffer (empty when there is none). Record thread: hands a written
    // buffer back, or frees it when enough are kept. Both under queueMutex.
    PodVec<uint8_t> takeSparePayload();
    void recyclePayload(PodVec<uint8_t>& payload);
    // Whether a frame passes frameskip (shared by all streams).
    bool takeFrameskipTurn();
    // Queues an item while the recording accepts them; a full queue drops it, counted.
    void enqueue(RawRecordItem&& item);
    // enqueue for a record pushed as such: its repeat mark goes when the record it repeats was
    // not queued.
    void enqueueRecord(RawRecordItem&& item);
    // Queues the item (moved from) unless the recording is over or the queue is full (counted).
    // Under queueMutex; the caller wakes the record thread.
    bool queueLocked(RawRecordItem& item);
    int64_t nanosecondsSinceStart() const { return startClock.elapsedNs(); }
    void setLastError(std::string text);
    // No more items from now on; the record thread writes what is queued and ends. Any thread.
    void requestStop();
    // A record thread that ran and has not ended yet.
    bool writing() const { return recordThread.running() && !ended.load(); }

    // The record thread's body (raw_recorder_thread.cpp).
    void recordThreadMain();
};

struct RawRecorder::Impl final : RawRecorderThreadedApi {
    Engine* engine = nullptr;
    RawRecorderTarget target;
    GuiOpenFile folderPicker;
    Timer rateClock;
    double rate = 0.0;  // MB/s (render thread)

    // The streams whose latest pictures came in a format the recorder does not write, with that
    // format and when it was last seen (monotonic seconds), noted from every push whether or not
    // a recording runs; `unrecordableCount` lets the pushes of recordable pictures skip the lock
    // while there is none.
    struct Unrecordable {
        VideoCaptureFormat format = VideoCaptureFormat::invalid;
        double seenSeconds = 0.0;
    };
    Mutex<std::map<int32_t, Unrecordable>> unrecordable{"RawRecorder::unrecordable"};
    std::atomic<int32_t> unrecordableCount{0};
    void noteFormat(int32_t streamId, VideoCaptureFormat format, bool recordable);

    // The latest recording, none before the first start. Producers take it under the lock; the
    // render thread replaces it at a start.
    mutable Mutex<std::shared_ptr<RawRecording>> latest{"RawRecorder::latest"};
    // Stopped recordings that a newer one replaced while their record thread still wrote (render
    // thread only).
    std::vector<std::shared_ptr<RawRecording>> finishing;

    ~Impl() override;
    std::shared_ptr<RawRecording> current() const { return *latest.lock(); }

    // Producer face.
    bool isRecording() const override;
    void pushFrame(const Frame& frame, int32_t streamId, FrameMetadataOption&& metadata) override;
    void pushCodedFrame(RawCodedFrame coded, int32_t codec, int32_t streamId) override;
    void pushRecord(const RawRecorderRecord& record, int32_t streamId) override;

    // Render thread.
    void startRecord(const Config::ProjectSettings& project, Config::EntitySettings& entity,
                     const RawRecordingStart& start);
    void stop();
    // Joins the record threads that have ended; with `waitForStopped`, also waits for those of
    // stopped recordings to end (never for a recording that still runs).
    void joinEnded(bool waitForStopped);
};

// One stream file of the current file set (record thread only).
struct RawStreamFile {
    struct Written {
        RawIndexEntry entry;
        int64_t size = 0;  // bytes of the record (64 + payload + metadata)
    };

    int32_t streamId = 0;
    RawStreamWriter writer;
    std::deque<Written> index;  // footer entries so far, oldest first
    int64_t writePos = 0;
    int64_t dataEnd = 0;  // furthest end of data (a ring buffer's footer goes there)
    bool wrapped = false;
    int64_t lapBytes = 0;
    Timer lapClock;
    bool overwroteAll = false;
};

// Opens the set's stream files into `files` and saves the set's project file
// (raw_recorder_files.cpp). False when a file cannot be opened (logged).
bool raw_open_stream_files(const RawRecordJob& job, int32_t set, std::vector<RawStreamFile>& files);

// The number of stream files per set for an entity: its streams for a panorama video or a
// remote stitched video, 3 for a remote streamer, otherwise 1.
int32_t raw_stream_file_count(const Config::EntitySettings& entity);

}  // namespace Mirn
