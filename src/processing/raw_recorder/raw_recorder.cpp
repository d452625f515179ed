#include "processing/raw_recorder/raw_recorder.h"

#include <cstring>
#include <limits>
#include <utility>

#include "processing/raw_recorder/detail/raw_recorder_impl.h"
#include "processing/raw_recorder/raw_file_format.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"

namespace Mirn {

namespace {

// Below this the stored rate counts as not measured yet (the first measurement replaces it).
constexpr double kRateUnset = 2.220446049250313e-16;
constexpr double kRateSmoothing = 0.008;

void record_thread_entry(void* impl) { static_cast<RawRecorder::Impl*>(impl)->recordThreadMain(); }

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
      payload(std::exchange(other.payload, PodVec<uint8_t>{})),
      metadata(std::move(other.metadata)) {}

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
        payload = std::exchange(other.payload, PodVec<uint8_t>{});
        metadata = std::move(other.metadata);
    }
    return *this;
}

// ---- producer face ----------------------------------------------------------------------

bool RawRecorder::Impl::takeFrameskipTurn() {
    const int32_t skip = frameskip.load();
    int32_t current = skipCounter.load();
    for (;;) {
        const int32_t next = current + 1 > skip ? 0 : current + 1;
        if (skipCounter.compare_exchange_weak(current, next)) return next == 0;
    }
}

void RawRecorder::Impl::enqueue(RawRecordItem&& item) {
    {
        std::lock_guard lock(queueMutex);
        if (queue.size() >= kQueueLimit) {
            // The disk does not keep up: the producers must not wait, so the item goes, counted.
            droppedItems.fetch_add(1);
            return;
        }
        queue.push_back(std::move(item));
    }
    queueCondition.notify_one();
}

void RawRecorder::Impl::pushFrame(const Frame& frame, int32_t streamId, FrameMetadataOption&& metadata) {
    if (!recording.load()) return;
    if (!takeFrameskipTurn()) return;
    const int32_t kind = static_cast<int32_t>(frame.format);
    if (!raw_kind_is_recorded_format(kind)) {
        MIRN_LOG_WARN(
            "Record only works with raw, uyvy, uyyvyy, yuyv, yuv420p, mono16, raw16, mono8, rgb and bgr color formats");
        return;
    }
    // The payload holds the rows at the format's tight stride, planes back to back; its size is
    // what the frame's planes span as handed over (padding rows leave zeros at its end).
    const int64_t tight = frame_byte_size(frame.format, frame.width, frame.height);
    const int64_t handed = int64_t{frame.planeSizes[0]} + frame.planeSizes[1] + frame.planeSizes[2];
    const int64_t payloadSize = std::max(tight, handed);
    if (tight <= 0 || payloadSize > std::numeric_limits<int32_t>::max()) {
        MIRN_LOG_WARN("Raw recording: frame of stream %d (%d x %d %s) has no recordable size; dropped", streamId,
                      frame.width, frame.height, video_capture_format_name(frame.format));
        droppedItems.fetch_add(1);
        return;
    }
    RawRecordItem item;
    item.streamId = streamId;
    item.sourceTimestamp = frame.timestamp;
    item.recordTime = nanosecondsSinceStart();
    item.width = frame.width;
    item.height = frame.height;
    item.kind = kind;
    item.payloadSize = payloadSize;
    item.payload = takeSparePayload();
    item.payload.resize(static_cast<int32_t>(payloadSize));

    const PlaneLayout layout = frame_plane_layout(frame.format, frame.width, frame.height);
    uint8_t* planes[3] = {};
    int32_t strides[3] = {};
    int64_t offset = 0;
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
        droppedItems.fetch_add(1);
        return;
    }
    if (payloadSize > tight) std::memset(item.payload.data + tight, 0, static_cast<size_t>(payloadSize - tight));
    if (metadata) item.metadata = std::move(metadata.value.payload);
    enqueue(std::move(item));
}

void RawRecorder::Impl::pushCodedFrame(RawCodedFrame coded, int32_t codec, int32_t streamId) {
    if (codec < 0 || codec > 2) dump_core_and_abort("Invalid enum value");
    if (!recording.load()) return;
    if (coded.length < 0 || (coded.length > 0 && coded.data == nullptr)) {
        MIRN_LOG_WARN("Raw recording: coded frame of stream %d with %d bytes at %p; dropped", streamId, coded.length,
                      static_cast<const void*>(coded.data));
        droppedItems.fetch_add(1);
        return;
    }
    RawRecordItem item;
    item.streamId = streamId;
    item.recordTime = nanosecondsSinceStart();
    item.kind = raw_codec_kind(codec);
    item.payloadSize = coded.length;
    item.payload.append(coded.data, coded.length);
    enqueue(std::move(item));
}

void RawRecorder::Impl::pushRecord(const RawRecorderRecord& record, int32_t streamId) {
    if (!recording.load()) return;
    // A time-stamped record of an earlier recording would land at a wrong place on this one's axis.
    if (record.timestamp != 0 && record.recordingStartSeconds != startClock.startSeconds()) return;
    if (record.length < 0 || (record.length > 0 && record.data == nullptr)) {
        MIRN_LOG_WARN("Raw recording: record of kind %d for stream %d with %d bytes; dropped", record.kind, streamId,
                      record.length);
        droppedItems.fetch_add(1);
        return;
    }
    RawRecordItem item;
    item.streamId = streamId;
    item.sourceTimestamp = record.timestamp;
    item.recordTime = record.timestamp != 0 ? record.timestamp : nanosecondsSinceStart();
    item.kind = record.kind;
    item.payloadSize = record.length;
    item.payload.append(record.data, record.length);
    enqueue(std::move(item));
}

// ---- render-thread side ---------------------------------------------------------------

void RawRecorder::Impl::setLastError(std::string text) { *lastError.lock() = std::move(text); }

void RawRecorder::Impl::discardQueue(const char* when) {
    size_t discarded = 0;
    {
        std::lock_guard lock(queueMutex);
        discarded = queue.size();
        queue.clear();
    }
    if (discarded > 0) {
        droppedItems.fetch_add(MIRN_CAST(int32_t, discarded));
        MIRN_LOG_WARN("Raw recording \"%s\": %zu queued items were not written (%s); counted as dropped",
                      name.c_str(), discarded, when);
    }
}

void RawRecorder::Impl::stop() {
    keepRunning.store(false);
    {
        std::lock_guard lock(queueMutex);  // so the wake-up cannot fall between test and wait
    }
    queueCondition.notify_all();
    if (recordThread.running()) {
        MIRN_ASSERT(std::this_thread::get_id() != recordThreadId.load());
        recordThread.join();
    }
    rate = 0.0;
    discardQueue("stopped");
}

void RawRecorder::Impl::startRecord(const Config::ProjectSettings& project, Config::EntitySettings& entity,
                                    const RawRecordingStart& start) {
    stop();
    {
        std::lock_guard lock(queueMutex);
        queue.clear();
    }
    startClock.setStartSeconds(start.startSeconds);
    droppedItems.store(0);
    bytesSinceRate.store(0);
    bytesTotal.store(0);
    rateClock.reset();
    skipCounter.store(0);
    frameskip.store(start.frameskip);
    keepRunning.store(true);
    recording.store(true);
    openFailed.store(false);
    setLastError({});
    name = start.name;

    if (start.folder.empty()) {
        MIRN_LOG_ERROR("Could not start recording, no recording folder given.");
        recording.store(false);
        openFailed.store(true);
        setLastError("No recording folder given");
        return;
    }
    if (!directory_exists(start.folder) && !create_directories(start.folder)) {
        MIRN_LOG_ERROR("Could not start recording, could not find or create recording folder at '%s'",
                       start.folder.c_str());
        recording.store(false);
        openFailed.store(true);
        setLastError("Could not create the recording folder");
        return;
    }
    if (start.ring) {
        Config::RawRecorderSettings& settings = RawRecorder::recorderSettingsOf(entity);
        settings.size_limit_mb = start.ring->size_limit_mb;
        settings.time_limit_sec = start.ring->time_limit_sec;
        settings.use_ring_buffer = start.ring->use_ring_buffer;
        settings.time_based_ring_buffer = start.ring->time_based_ring_buffer;
        settings.size_based_ring_buffer = start.ring->size_based_ring_buffer;
    }
    job.entity = entity;
    job.project = project;
    job.folder = start.folder;
    job.name = start.name;
    job.wallStart = start.wallStart;
    job.relativePaths = start.relativePaths;
    job.target = target;
    recordThread.start(record_thread_entry, this, "Raw recording");
}

RawRecorder::Impl::~Impl() {
    stop();
    for (PodVec<uint8_t>& spare : sparePayloads) spare.free();
}

PodVec<uint8_t> RawRecorder::Impl::takeSparePayload() {
    std::lock_guard lock(queueMutex);
    if (sparePayloads.empty()) return {};
    PodVec<uint8_t> spare = sparePayloads.back();
    sparePayloads.pop_back();
    return spare;
}

void RawRecorder::Impl::recyclePayload(PodVec<uint8_t>& payload) {
    if (payload.data == nullptr) return;
    if (sparePayloads.size() < kSparePayloads) {
        sparePayloads.push_back(std::exchange(payload, PodVec<uint8_t>{}));
    } else {
        payload.free();
    }
}

// ---- handle -------------------------------------------------------------------------------

RawRecorder RawRecorder::create(Engine* engine, const RawRecorderTarget& target) {
    RawRecorder recorder;
    recorder.impl_ = std::make_unique<Impl>();
    recorder.impl_->engine = engine;
    recorder.impl_->target = target;
    return recorder;
}

RawRecorder::RawRecorder() = default;
RawRecorder::~RawRecorder() = default;
RawRecorder::RawRecorder(RawRecorder&& other) noexcept = default;
RawRecorder& RawRecorder::operator=(RawRecorder&& other) noexcept = default;

void RawRecorder::destroy() { impl_.reset(); }

RawRecorderThreadedApi* RawRecorder::threadedApi() { return impl_.get(); }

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
    if (!impl_ || !impl_->recording.load()) return;
    Impl& r = *impl_;
    const double seconds = static_cast<double>(r.rateClock.elapsedNs()) / 1e9;
    const int64_t bytes = r.bytesSinceRate.exchange(0);
    const double current = seconds > 0.0 ? static_cast<double>(bytes) / (seconds * 1e6) : 0.0;
    r.rate = r.rate < kRateUnset ? current : r.rate + (current - r.rate) * kRateSmoothing;
    r.rateClock.reset();
}

bool RawRecorder::state() const { return impl_ && impl_->recording.load(); }
double RawRecorder::recordedRate() const { return impl_ ? impl_->rate : 0.0; }
int32_t RawRecorder::droppedFrames() const { return impl_ ? impl_->droppedItems.load() : 0; }
bool RawRecorder::openFailed() const { return impl_ && impl_->openFailed.load(); }
std::string RawRecorder::lastError() const { return impl_ ? *impl_->lastError.lock() : std::string(); }
int64_t RawRecorder::recordedBytes() const { return impl_ ? impl_->bytesTotal.load() : 0; }

int32_t RawRecorder::queuedItems() const {
    if (!impl_) return 0;
    std::lock_guard lock(impl_->queueMutex);
    return static_cast<int32_t>(impl_->queue.size());
}

}  // namespace Mirn
