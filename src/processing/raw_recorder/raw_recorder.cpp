/*
 * Couples producer threads, a record thread and the render thread through one shared RawRecording.
 * Producers copy their data into items and queue them, the record thread works on that queue, and
 * the render thread starts, stops and polls. Callers hold the latest recording by shared_ptr, so a
 * start beside them cannot free it while they use it. A start first stops the previous recording,
 * keeps it in the finishing list while its thread is still to be joined, and then publishes the
 * new one. queueMutex guards the queue, the accepting flag, the repeat marks and the spare
 * payloads.
 */
#include "processing/raw_recorder/raw_recorder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "processing/raw_recorder/detail/raw_recorder_impl.h"
#include "processing/raw_recorder/raw_file_format.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// Below this the stored rate counts as not measured yet (the first measurement replaces it).
constexpr double kRateUnset = 2.220446049250313e-16;
// Share of the gap to the newest measurement closed by each update: after 125 updates about 63
// percent of a step in the rate has arrived, so the shown number stays calm.
constexpr double kRateSmoothing = 0.008;
// A stream counts as not recordable while its last picture in such a format is this recent (a
// source that stopped, or went away with its stream, drops out of the panel by itself).
constexpr double kUnrecordableShownSeconds = 2.0;

// The thread takes a plain function and a void pointer; the recording behind the pointer must
// outlive the thread.
void record_thread_entry(void* recording) { static_cast<RawRecording*>(recording)->recordThreadMain(); }

}  // namespace

// ---- items --------------------------------------------------------------------------------

RawRecordItem::RawRecordItem(RawRecordItem&& other) noexcept
    : streamId(other.streamId),
      sourceTimestamp(other.sourceTimestamp),
      recordTime(other.recordTime),
      width(other.width),
      height(other.height),
      payloadSize(other.payloadSize),
      kind(other.kind),
      flags(other.flags),
      payload(std::exchange(other.payload, PodVec<uint8_t>{})),
      metadata(std::move(other.metadata)) {}

// The old payload is freed by hand before the other's handle replaces it, or its memory would
// leak. The exchange leaves the source empty, so one item alone owns the buffer, and the self test
// keeps an item from freeing its own payload.
RawRecordItem& RawRecordItem::operator=(RawRecordItem&& other) noexcept {
    if (this != &other) {
        payload.free();
        streamId = other.streamId;
        sourceTimestamp = other.sourceTimestamp;
        recordTime = other.recordTime;
        width = other.width;
        height = other.height;
        payloadSize = other.payloadSize;
        kind = other.kind;
        flags = other.flags;
        payload = std::exchange(other.payload, PodVec<uint8_t>{});
        metadata = std::move(other.metadata);
    }
    return *this;
}

// ---- one recording ----------------------------------------------------------------------

RawRecording::~RawRecording() {
    // The spares are bare handles that the vector's destructor would not free.
    for (PodVec<uint8_t>& spare : sparePayloads) spare.free();
}

// Counts turns without a lock, over all producer threads. With a skip of 2 and the counter at 0,
// three calls store 1, 2 and 0, and the third returns true; with a skip of 0 each call does. When
// another thread changed the counter first, the exchange fails, reloads current and the step is
// computed again, so no turn is counted twice.
bool RawRecording::takeFrameskipTurn() {
    const int32_t skip = frameskip.load();
    int32_t current = skipCounter.load();
    for (;;) {
        const int32_t next = current + 1 > skip ? 0 : current + 1;
        if (skipCounter.compare_exchange_weak(current, next)) return next == 0;
    }
}

// The caller holds queueMutex. The item is moved from only when this returns true; after false it
// is still whole.
bool RawRecording::queueLocked(RawRecordItem& item) {
    // Made after the stop (or after the thread ended): not part of this recording.
    if (!accepting) return false;
    if (queue.size() >= kQueueLimit) {
        // The disk does not keep up: the producers must not wait, so the item goes, counted.
        droppedItems.fetch_add(1);
        return false;
    }
    queue.push_back(std::move(item));
    return true;
}

void RawRecording::enqueue(RawRecordItem&& item) {
    {
        std::lock_guard lock(queueMutex);
        if (!queueLocked(item)) return;
    }
    queueCondition.notify_one();
}

// Clears a repeat mark that playback could not resolve. Example: a first sample meets a full
// queue, so its entry stays false; the producer's next push is marked as a repeat, finds false,
// loses the mark and is queued as a sample in its own right. Only after that do repeats of this
// stream and kind keep their mark.
void RawRecording::enqueueRecord(RawRecordItem&& item) {
    bool queued = false;
    {
        std::lock_guard lock(queueMutex);
        // The producer compares with what it pushed, not with what reached the file: a repeat
        // of a dropped sample would otherwise leave that sample out of the recording, as every
        // later record of it is passed over in playback.
        auto [sample, first] = sampleWritten.try_emplace({item.streamId, item.kind}, false);
        if (first || !sample->second) item.flags &= ~kRawRecordRepeat;
        const bool fresh = (item.flags & kRawRecordRepeat) == 0;
        queued = queueLocked(item);
        // A repeat that stays marked leaves the sample written, whether it was queued or dropped.
        if (fresh) sample->second = queued;
    }
    if (queued) queueCondition.notify_one();
}

void RawRecording::requestStop() {
    {
        // Under the lock, so the thread's test for an empty queue and the wake-up cannot miss it,
        // and no item can slip in after the thread found the queue drained.
        std::lock_guard lock(queueMutex);
        accepting = false;
        keepRunning.store(false);
    }
    // Set after accepting was cleared, so whoever reads false here knows that the queue takes
    // nothing more.
    recording.store(false);
    queueCondition.notify_all();
}

void RawRecording::setLastError(std::string text) { *lastError.lock() = std::move(text); }

// Hands out a used buffer to save an allocation per picture, or an empty one when none is left. It
// can still hold an earlier picture's size and bytes, so the caller must resize and overwrite it.
PodVec<uint8_t> RawRecording::takeSparePayload() {
    std::lock_guard lock(queueMutex);
    if (sparePayloads.empty()) return {};
    PodVec<uint8_t> spare = sparePayloads.back();
    sparePayloads.pop_back();
    return spare;
}

// Takes no lock itself: the caller must hold queueMutex, as takeSparePayload pops from the same
// list. Either way the argument no longer serves as an owner afterwards, and beyond kSparePayloads
// the memory is given back.
void RawRecording::recyclePayload(PodVec<uint8_t>& payload) {
    if (payload.data == nullptr) return;
    if (sparePayloads.size() < kSparePayloads) {
        sparePayloads.push_back(std::exchange(payload, PodVec<uint8_t>{}));
    } else {
        payload.free();
    }
}

// ---- producer face ----------------------------------------------------------------------

bool RawRecorder::Impl::isRecording() const {
    const std::shared_ptr<RawRecording> r = current();
    return r && r->recording.load();
}

void RawRecorder::Impl::noteFormat(int32_t streamId, VideoCaptureFormat format, bool recordable) {
    // The common case, nothing unrecordable on any stream, costs one atomic load per picture and
    // no lock.
    if (recordable && unrecordableCount.load() == 0) return;
    auto streams = unrecordable.lock();
    if (recordable) {
        streams->erase(streamId);
    } else {
        (*streams)[streamId] = Unrecordable{format, time_now_s()};
    }
    // Stored while the map is still locked, so that the count cannot fall behind a change made by
    // another producer.
    unrecordableCount.store(static_cast<int32_t>(streams->size()));
}

void RawRecorder::Impl::pushFrame(const Frame& frame, int32_t streamId, FrameMetadataOption&& metadata) {
    const int32_t kind = static_cast<int32_t>(frame.format);
    const bool recordable = raw_kind_is_recorded_format(kind);
    // Noted before and during a recording alike: the panel says which sources it cannot record.
    noteFormat(streamId, frame.format, recordable);
    const std::shared_ptr<RawRecording> r = current();
    if (!r || !r->recording.load()) return;
    // Taken only while recording and before the format test, so unrecordable pictures use up turns
    // too, and the count below holds just those whose turn it was.
    if (!r->takeFrameskipTurn()) return;
    if (!recordable) {
        // Once per recording, naming what is not recorded; the recording's end gives the count.
        r->unrecordableFrames.fetch_add(1);
        r->unrecordableFormat.store(kind);
        if (!r->unrecordableWarned.exchange(true)) {
            MIRN_LOG_WARN(
                "Record only works with raw, uyvy, uyyvyy, yuyv, yuv420p, mono16, raw16, mono8, rgb and bgr color "
                "formats (recording \"%s\": entity \"%s\", stream %d delivers %s; its pictures are not recorded)",
                r->name.c_str(), r->entityName.c_str(), streamId, video_capture_format_name(frame.format));
        }
        return;
    }
    // The payload holds the rows at the format's tight stride, planes back to back; its size is
    // what the frame's planes span as handed over (padding rows leave zeros at its end).
    const int64_t tight = frame_byte_size(frame.format, frame.width, frame.height);
    // Summed in 64 bits, as three 32-bit plane sizes could overflow before the limit is tested.
    const int64_t handed = int64_t{frame.planeSizes[0]} + frame.planeSizes[1] + frame.planeSizes[2];
    // Example: with a tight size of 2073600 and planes spanning 2088960 bytes, the payload takes
    // 2088960 and its last 15360 are zeros.
    const int64_t payloadSize = std::max(tight, handed);
    if (tight <= 0 || payloadSize > std::numeric_limits<int32_t>::max()) {
        MIRN_LOG_WARN("Raw recording: frame of stream %d (%d x %d %s) has no recordable size; dropped", streamId,
                      frame.width, frame.height, video_capture_format_name(frame.format));
        r->droppedItems.fetch_add(1);
        return;
    }
    RawRecordItem item;
    item.streamId = streamId;
    item.sourceTimestamp = frame.timestamp;
    // Taken before the copy, so the time the copy needs does not shift the picture on the
    // recording's axis.
    item.recordTime = r->nanosecondsSinceStart();
    item.width = frame.width;
    item.height = frame.height;
    item.kind = kind;
    item.payloadSize = payloadSize;
    item.payload = r->takeSparePayload();
    item.payload.resize(static_cast<int32_t>(payloadSize));

    const PlaneLayout layout = frame_plane_layout(frame.format, frame.width, frame.height);
    uint8_t* planes[3] = {};
    int32_t strides[3] = {};
    int64_t offset = 0;
    // Planes follow each other without gaps, and a plane the format lacks keeps a null pointer.
    // Example: planes of 2 rows of 4 bytes, then 1 row of 2, then another such row start at
    // offsets 0, 8 and 10.
    for (int p = 0; p < 3; ++p) {
        if (layout.rowBytes[p] == 0) continue;
        planes[p] = item.payload.data + offset;
        strides[p] = layout.rowBytes[p];
        offset += int64_t{layout.rowBytes[p]} * layout.rows[p];
    }
    Frame packed = frame_from_buffer(frame.format, frame.width, frame.height, strides, planes);
    if (!frame_copy(frame, packed)) {
        // frame_copy logged which plane does not describe its memory.
        MIRN_LOG_WARN("Raw recording: frame of stream %d could not be copied; dropped", streamId);
        r->droppedItems.fetch_add(1);
        return;
    }
    // A recycled buffer may hold bytes of an earlier picture here, which would otherwise end up in
    // the file.
    if (payloadSize > tight) std::memset(item.payload.data + tight, 0, static_cast<size_t>(payloadSize - tight));
    if (metadata) item.metadata = std::move(metadata.value.payload);
    r->enqueue(std::move(item));
}

void RawRecorder::Impl::pushCodedFrame(RawCodedFrame coded, int32_t codec, int32_t streamId) {
    // Tested before the recording is looked up, so a wrong codec aborts even while nothing
    // records.
    if (codec < 0 || codec > 2) dump_core_and_abort("Invalid enum value");
    const std::shared_ptr<RawRecording> r = current();
    if (!r || !r->recording.load()) return;
    if (coded.length < 0 || (coded.length > 0 && coded.data == nullptr)) {
        MIRN_LOG_WARN("Raw recording: coded frame of stream %d with %d bytes at %p; dropped", streamId, coded.length,
                      static_cast<const void*>(coded.data));
        r->droppedItems.fetch_add(1);
        return;
    }
    RawRecordItem item;
    item.streamId = streamId;
    item.recordTime = r->nanosecondsSinceStart();
    item.kind = raw_codec_kind(codec);
    item.payloadSize = coded.length;
    item.payload.append(coded.data, coded.length);
    r->enqueue(std::move(item));
}

void RawRecorder::Impl::pushRecord(const RawRecorderRecord& record, int32_t streamId) {
    const std::shared_ptr<RawRecording> r = current();
    if (!r || !r->recording.load()) return;
    // A time-stamped record of an earlier recording would land at a wrong place on this one's axis.
    if (record.timestamp != 0 && record.recordingStartSeconds != r->startClock.startSeconds()) return;
    if (record.length < 0 || (record.length > 0 && record.data == nullptr)) {
        MIRN_LOG_WARN("Raw recording: record of kind %d for stream %d with %d bytes; dropped", record.kind, streamId,
                      record.length);
        r->droppedItems.fetch_add(1);
        return;
    }
    RawRecordItem item;
    item.streamId = streamId;
    item.sourceTimestamp = record.timestamp;
    // A timestamp of 0 means none was given: the record then gets its time of arrival.
    item.recordTime = record.timestamp != 0 ? record.timestamp : r->nanosecondsSinceStart();
    item.kind = record.kind;
    item.flags = record.repeat ? kRawRecordRepeat : 0u;
    item.payloadSize = record.length;
    item.payload.append(record.data, record.length);
    r->enqueueRecord(std::move(item));
}

// ---- render-thread side ---------------------------------------------------------------

void RawRecorder::Impl::stop() {
    // The record thread writes out what was queued before the stop and closes the files on its
    // own: the render thread does not wait for the disk.
    if (const std::shared_ptr<RawRecording> r = current()) r->requestStop();
    rate = 0.0;
    joinEnded(false);
}

// Joins record threads from the render thread. With false it takes only recordings that no longer
// write, so it does not wait for the disk; with true it also waits for each one told to stop. A
// recording still running is left alone in both cases. The running() test allows repeated calls on
// a recording already joined.
void RawRecorder::Impl::joinEnded(bool waitForStopped) {
    auto due = [&](const RawRecording& r) { return !r.writing() || (waitForStopped && !r.keepRunning.load()); };
    auto join = [](RawRecording& r) {
        if (!r.recordThread.running()) return;
        // A thread that joins itself would never return.
        MIRN_ASSERT(std::this_thread::get_id() != r.recordThreadId.load());
        r.recordThread.join();
    };
    std::erase_if(finishing, [&](const std::shared_ptr<RawRecording>& r) {
        if (!due(*r)) return false;
        join(*r);
        return true;
    });
    const std::shared_ptr<RawRecording> r = current();
    if (r && due(*r)) join(*r);
}

void RawRecorder::Impl::startRecord(const Config::ProjectSettings& project, Config::EntitySettings& entity,
                                    const RawRecordingStart& start) {
    stop();
    auto r = std::make_shared<RawRecording>();
    r->startClock.setStartSeconds(start.startSeconds);
    r->frameskip.store(start.frameskip);
    r->recording.store(true);
    r->name = start.name;
    r->entityName = entity.id;
    rateClock.reset();
    {
        // The stopped recording goes on writing beside the new one, into its own files.
        auto slot = latest.lock();
        // Keeps the old recording alive, since its thread holds only a raw pointer to it. One
        // whose thread was already joined needs no place in the list.
        if (*slot && (*slot)->recordThread.running()) finishing.push_back(*slot);
        *slot = r;
    }
    joinEnded(false);

    // Marks the new recording as failed after it was published, so openFailed() and lastError()
    // report this start and not the one before. No thread is started for it.
    auto refuse = [&](const char* why) {
        std::lock_guard lock(r->queueMutex);
        r->accepting = false;
        r->recording.store(false);
        r->openFailed.store(true);
        r->setLastError(why);
    };
    if (start.folder.empty()) {
        MIRN_LOG_ERROR("Could not start recording, no recording folder given.");
        refuse("No recording folder given");
        return;
    }
    if (!directory_exists(start.folder) && !create_directories(start.folder)) {
        MIRN_LOG_ERROR("Could not start recording, could not find or create recording folder at '%s'",
                       start.folder.c_str());
        refuse("Could not create the recording folder");
        return;
    }
    if (start.ring) {
        // A reference into the caller's entity: the limits stay in its settings, and must be there
        // before the job copies the entity below.
        Config::RawRecorderSettings& settings = RawRecorder::recorderSettingsOf(entity);
        settings.size_limit_mb = start.ring->size_limit_mb;
        settings.time_limit_sec = start.ring->time_limit_sec;
        settings.use_ring_buffer = start.ring->use_ring_buffer;
        settings.time_based_ring_buffer = start.ring->time_based_ring_buffer;
        settings.size_based_ring_buffer = start.ring->size_based_ring_buffer;
    }
    // The record thread works from these copies, so later changes to the settings do not reach a
    // running recording. All must be filled in before the thread starts.
    r->job.entity = entity;
    r->job.project = project;
    r->job.folder = start.folder;
    r->job.name = start.name;
    r->job.wallStart = start.wallStart;
    r->job.relativePaths = start.relativePaths;
    r->job.projectFolder = start.projectFolder;
    r->job.target = target;
    r->recordThread.start(record_thread_entry, r.get(), "Raw recording");
}

RawRecorder::Impl::~Impl() {
    stop();
    // A stopped recording's files must be complete: wait for its record thread.
    joinEnded(true);
}

// ---- handle -------------------------------------------------------------------------------

RawRecorder RawRecorder::create(Engine* engine, const RawRecorderTarget& target) {
    RawRecorder recorder;
    recorder.impl_ = std::make_unique<Impl>();
    recorder.impl_->engine = engine;
    recorder.impl_->target = target;
    return recorder;
}

// Defaulted here, where Impl is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
RawRecorder::RawRecorder() = default;
RawRecorder::~RawRecorder() = default;
RawRecorder::RawRecorder(RawRecorder&& other) noexcept = default;
RawRecorder& RawRecorder::operator=(RawRecorder&& other) noexcept = default;

// Blocks until the stopped recordings' threads have ended, as the Impl destructor joins them.
void RawRecorder::destroy() { impl_.reset(); }

// Moving the handle leaves this pointer valid, because the Impl itself stays where it is on the
// heap.
RawRecorderThreadedApi* RawRecorder::threadedApi() { return impl_.get(); }

// The playback settings come back even when the start was refused, so callers have to ask
// openFailed().
Config::EntitySettings RawRecorder::startRecording(const Config::ProjectSettings& project,
                                                   Config::EntitySettings& entity, const RawRecordingStart& start) {
    MIRN_ASSERT(impl_);
    impl_->startRecord(project, entity, start);
    return rewriteForPlayback(entity, start.folder, start.name, 0, start.relativePaths);
}

void RawRecorder::stopRecording() {
    if (impl_) impl_->stop();
}

void RawRecorder::update() {
    if (!impl_) return;
    Impl& r = *impl_;
    r.joinEnded(false);
    const std::shared_ptr<RawRecording> recording = r.current();
    if (!recording || !recording->recording.load()) return;
    const double seconds = static_cast<double>(r.rateClock.elapsedNs()) / 1e9;
    // Reads and clears in one step, so bytes added by the record thread in between go to the next
    // measurement.
    const int64_t bytes = recording->bytesSinceRate.exchange(0);
    const double current = seconds > 0.0 ? static_cast<double>(bytes) / (seconds * 1e6) : 0.0;
    // Example: 1600000 bytes in 0.016 s are 100 MB/s; a stored rate of 50 becomes 50 + 50 * 0.008
    // = 50.4, while a stored 0 becomes 100 at once.
    r.rate = r.rate < kRateUnset ? current : r.rate + (current - r.rate) * kRateSmoothing;
    r.rateClock.reset();
}

bool RawRecorder::state() const { return impl_ && impl_->isRecording(); }
double RawRecorder::recordedRate() const { return impl_ ? impl_->rate : 0.0; }

int32_t RawRecorder::droppedFrames() const {
    const std::shared_ptr<RawRecording> r = impl_ ? impl_->current() : nullptr;
    return r ? r->droppedItems.load() : 0;
}

bool RawRecorder::openFailed() const {
    const std::shared_ptr<RawRecording> r = impl_ ? impl_->current() : nullptr;
    return r && r->openFailed.load();
}

std::string RawRecorder::lastError() const {
    const std::shared_ptr<RawRecording> r = impl_ ? impl_->current() : nullptr;
    return r ? *r->lastError.lock() : std::string();
}

int64_t RawRecorder::recordedBytes() const {
    const std::shared_ptr<RawRecording> r = impl_ ? impl_->current() : nullptr;
    return r ? r->bytesTotal.load() : 0;
}

std::vector<UnrecordableStream> RawRecorder::unrecordableStreams() const {
    std::vector<UnrecordableStream> out;
    if (!impl_) return out;
    const double now = time_now_s();
    auto streams = impl_->unrecordable.lock();
    for (const auto& [streamId, seen] : *streams) {
        // Old entries are only passed over, not erased; a stream leaves the map when it delivers a
        // recordable picture.
        if (now - seen.seenSeconds <= kUnrecordableShownSeconds) out.push_back({streamId, seen.format});
    }
    return out;
}

std::string raw_unrecordable_text(const std::vector<UnrecordableStream>& streams) {
    std::string text;
    for (const UnrecordableStream& s : streams) {
        text += format_string("%sstream %d delivers %s", text.empty() ? "" : ", ", s.streamId,
                              video_capture_format_name(s.format));
    }
    return text.empty() ? text : "not recordable: " + text;
}

int32_t RawRecorder::queuedItems() const {
    const std::shared_ptr<RawRecording> r = impl_ ? impl_->current() : nullptr;
    if (!r) return 0;
    std::lock_guard lock(r->queueMutex);
    return static_cast<int32_t>(r->queue.size());
}

void RawRecorder::waitUntilWritten() {
    if (impl_) impl_->joinEnded(true);
}

// Looks at the latest recording as well as the list, because a stopped one moves to the list only
// at the next start.
bool RawRecorder::finishing() const {
    if (!impl_) return false;
    const std::shared_ptr<RawRecording> r = impl_->current();
    if (r && !r->recording.load() && r->writing()) return true;
    return std::any_of(impl_->finishing.begin(), impl_->finishing.end(),
                       [](const std::shared_ptr<RawRecording>& f) { return f->writing(); });
}

}  // namespace Mirn
