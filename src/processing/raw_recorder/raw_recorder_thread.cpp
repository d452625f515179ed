// The record thread of one recording: file sets, records, limits, ring buffers, footers, and
// the clean-up after a failed write. After the stop it goes on until everything queued before
// the stop is written, then finishes the set and ends.

#include <algorithm>
#include <cstring>
#include <limits>

#include "processing/raw_recorder/detail/raw_recorder_impl.h"
#include "processing/raw_recorder/raw_file_format.h"
#include "platform/platform.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {

namespace {

constexpr int64_t kBytesPerMb = 1000000;
// How long the thread waits for an item before it looks at the stop flag again.
constexpr int64_t kQueueWaitNs = 89000000;

// Free megabytes (10^6 bytes) of the folder's volume; -1 when unknown.
int64_t free_mb(const std::string& folder) {
    uint64_t bytes = 0;
    if (folder.empty() || !disk_free_space(folder, bytes)) return -1;
    return static_cast<int64_t>(bytes / kBytesPerMb);
}

std::string error_text(int code) { return Platform::system_error_message(code); }

// How a set ended.
enum class SetEnd { finished, failed };

class RecordThread {
public:
    explicit RecordThread(RawRecording& recording) : r_(recording), job_(recording.job) {}

    void run();

private:
    bool openSet(int32_t set);
    SetEnd recordLoop();
    bool writeItem(RawStreamFile& file, RawRecordItem& item);
    // Hands every file's buffer to the system once its oldest byte has waited long enough, so
    // each stream is in its file within a second whatever its rate; false after a failed write
    // (that file salvaged).
    bool flushDue();
    // A write of `size` bytes at offset `at` failed: says so and salvages the file, whose bytes
    // from the last accepted one up to `lostEnd` may be missing.
    void writeFailed(RawStreamFile& file, int64_t size, int64_t at, int64_t lostEnd);
    bool rewind(RawStreamFile& file);
    // Footers for every file of the set, then closes them.
    void finishSet();
    void finishFile(RawStreamFile& file);
    // After a failed write: drops the records that did not reach the disk whole (counted),
    // cuts the file back to its last complete record and writes a footer when the disk takes it.
    void salvage(RawStreamFile& file, int64_t lostBegin, int64_t lostEnd);
    void writeFooterOrCut(RawStreamFile& file, int64_t footerPos);
    // The next queued item, or null when none came within the wait; `drained` then tells that
    // the recording was stopped and nothing is left (decided under the lock: no item can follow).
    RawRecordItem* takeItem(RawRecordItem& slot, bool& drained);
    // Whether there is more to record: not stopped, or items still queued.
    bool more();
    // At the end: no more items; whatever is still queued is counted as dropped.
    void discardLeft();
    void fail(const std::string& text);

    RawRecording& r_;
    const RawRecordJob& job_;
    Config::RawRecorderSettings settings_;
    std::vector<RawStreamFile> files_;
    int64_t setBytes_ = 0;
    int64_t records_ = 0;
};

void RecordThread::fail(const std::string& text) {
    MIRN_LOG_ERROR("%s", text.c_str());
    r_.openFailed.store(true);
    r_.setLastError(text);
}

void RecordThread::run() {
    settings_ = RawRecorder::recorderSettingsOf(job_.entity);
    int32_t set = 0;
    // The first file set opens even when a stop came before this thread ran: the recording's
    // project files already name its stream files, which must exist. After the stop a set that
    // reached its limit is followed by another while queued items wait for it.
    for (bool first = true; first || more(); first = false) {
        if (settings_.use_ring_buffer) {
            if (settings_.size_based_ring_buffer && settings_.size_limit_mb < 1) {
                MIRN_LOG_ERROR("Ring buffer raw recording needs a specificed maximum recording file size limit.");
                r_.setLastError("Ring buffer needs a size limit");
                break;
            }
            if (settings_.time_based_ring_buffer && settings_.time_limit_sec < 1) {
                MIRN_LOG_ERROR("Ring buffer raw recording needs a specificed maximum recording time span limit.");
                r_.setLastError("Ring buffer needs a time span");
                break;
            }
        }
        const int64_t freeMb = free_mb(job_.folder);
        if (job_.folder.empty() || freeMb < 0 || freeMb <= settings_.size_limit_mb) {
            MIRN_LOG_ERROR("No valid recording device. Raw recording not possible.");
            r_.setLastError("No valid recording device");
            break;
        }
        if (!openSet(set)) break;
        const SetEnd end = recordLoop();
        finishSet();
        if (end == SetEnd::failed) break;
        set += 1;
    }
    for (RawStreamFile& file : files_) file.writer.close();
    files_.clear();
    discardLeft();
    r_.recording.store(false);
    if (const int64_t unwritten = r_.unrecordableFrames.load(); unwritten > 0) {
        const auto format = static_cast<VideoCaptureFormat>(r_.unrecordableFormat.load());
        MIRN_LOG_WARN("Raw recording \"%s\": %lld frames of entity \"%s\" were not written (%s is not a recordable "
                      "format)",
                      job_.name.c_str(), static_cast<long long>(unwritten), r_.entityName.c_str(),
                      video_capture_format_name(format));
    }
    const int32_t dropped = r_.droppedItems.load();
    if (dropped > 0) {
        MIRN_LOG_WARN("Raw recording \"%s\" ended: %lld records written to disk, %d frames dropped",
                      job_.name.c_str(), static_cast<long long>(records_), dropped);
    } else {
        MIRN_LOG_INFO("Raw recording \"%s\" ended: %lld records written to disk", job_.name.c_str(),
                      static_cast<long long>(records_));
    }
}

bool RecordThread::openSet(int32_t set) {
    files_.clear();
    if (!raw_open_stream_files(job_, set, files_)) {
        r_.openFailed.store(true);
        r_.setLastError("A stream file could not be opened");
        files_.clear();
        return false;
    }
    RawFileHeader header;
    header.anchorSeconds = static_cast<int64_t>(job_.wallStart.seconds);
    header.anchorNanoseconds = job_.wallStart.nanoseconds;
    setBytes_ = 0;
    for (RawStreamFile& file : files_) {
        // In the file at once: a stream file that holds its header is a recording, if an empty one.
        if (!file.writer.writeHeader(header) || !file.writer.flush()) {
            fail(format_string("Raw recording: %s: writing the header of %s failed",
                               error_text(file.writer.errorCode()).c_str(), file.writer.path().c_str()));
            files_.clear();
            return false;
        }
        file.writePos = file.lapBytes = kRawFileHeaderSize;
        file.dataEnd = kRawFileHeaderSize;
        file.lapClock.reset();
        setBytes_ += kRawFileHeaderSize;
    }
    return true;
}

RawRecordItem* RecordThread::takeItem(RawRecordItem& slot, bool& drained) {
    std::unique_lock lock(r_.queueMutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kQueueWaitNs);
    r_.queueCondition.wait_until(lock, deadline, [&] { return !r_.queue.empty() || !r_.keepRunning.load(); });
    drained = r_.queue.empty() && !r_.keepRunning.load();
    if (r_.queue.empty()) return nullptr;
    r_.recyclePayload(slot.payload);  // the slot's previous item is written
    slot = std::move(r_.queue.front());
    r_.queue.pop_front();
    return &slot;
}

bool RecordThread::more() {
    std::lock_guard lock(r_.queueMutex);
    return r_.keepRunning.load() || !r_.queue.empty();
}

void RecordThread::discardLeft() {
    size_t left = 0;
    {
        std::lock_guard lock(r_.queueMutex);
        r_.accepting = false;
        left = r_.queue.size();
        r_.queue.clear();
    }
    if (left > 0) {
        r_.droppedItems.fetch_add(MIRN_CAST(int32_t, left));
        MIRN_LOG_WARN("Raw recording \"%s\": %zu queued items were not written (the recording ended); counted as dropped",
                      job_.name.c_str(), left);
    }
}

SetEnd RecordThread::recordLoop() {
    RawRecordItem slot;
    for (;;) {
        // Before an item is taken: a failed flush ends the set with nothing taken in hand.
        if (!flushDue()) return SetEnd::failed;
        bool drained = false;
        RawRecordItem* item = takeItem(slot, drained);
        if (!item) {
            if (drained) return SetEnd::finished;
            continue;
        }
        auto found = std::find_if(files_.begin(), files_.end(),
                                  [&](const RawStreamFile& f) { return f.streamId == item->streamId; });
        if (found == files_.end()) {
            MIRN_LOG_WARN("Unable to find file for stream with id: %d", item->streamId);
            r_.droppedItems.fetch_add(1);
            return SetEnd::finished;
        }
        RawStreamFile& file = *found;
        if (!writeItem(file, *item)) return SetEnd::failed;

        // Leave the disk its margin: the next set's free-space check then ends the recording.
        if (settings_.size_limit_mb >= 1) {
            const int64_t freeMb = free_mb(job_.folder);
            if (freeMb >= 0 && freeMb < settings_.size_limit_mb) return SetEnd::finished;
        }
        if (!settings_.use_ring_buffer) {
            if (settings_.size_limit_mb >= 1 && setBytes_ / kBytesPerMb > settings_.size_limit_mb) {
                MIRN_LOG_ERROR("No space left on device.");
                return SetEnd::finished;
            }
        } else {
            if (settings_.time_based_ring_buffer && file.lapClock.elapsed() >= settings_.time_limit_sec) {
                file.lapClock.reset();
                if (!rewind(file)) return SetEnd::failed;
            }
            if (settings_.size_based_ring_buffer && file.lapBytes / kBytesPerMb >= settings_.size_limit_mb) {
                if (!rewind(file)) return SetEnd::failed;
            }
        }
    }
}

void RecordThread::writeFailed(RawStreamFile& file, int64_t size, int64_t at, int64_t lostEnd) {
    fail(format_string("Raw recording stopped: %s: writing %lld bytes at offset %lld of %s failed",
                       error_text(file.writer.errorCode()).c_str(), static_cast<long long>(size),
                       static_cast<long long>(at), file.writer.path().c_str()));
    salvage(file, file.writer.acceptedEnd(), lostEnd);
}

bool RecordThread::flushDue() {
    const uint64_t now = time_now_ns();
    for (RawStreamFile& file : files_) {
        if (file.writer.flushIfDue(now)) continue;
        const int64_t at = file.writer.acceptedEnd();
        writeFailed(file, file.writer.position() - at, at, file.writer.position());
        return false;
    }
    return true;
}

bool RecordThread::writeItem(RawStreamFile& file, RawRecordItem& item) {
    // Ring-buffer recordings carry no metadata, so a record's size stays what the frame needs.
    const uint32_t metadataSize =
        settings_.use_ring_buffer ? 0u : MIRN_CAST(uint32_t, item.metadata.size());
    const int64_t size = raw_record_size(item.payloadSize, metadataSize);
    RawRecordHeader header;
    header.streamId = item.streamId;
    header.width = item.width;
    header.height = item.height;
    header.kind = item.kind;
    header.reserved = item.flags;
    header.sourceTimestamp = item.sourceTimestamp;
    header.recordTime = item.recordTime;
    header.payloadSize = item.payloadSize;

    const int64_t at = file.writePos;
    if (!file.writer.writeRecord(header, item.payload.data, item.metadata.data(), metadataSize)) {
        r_.droppedItems.fetch_add(1);
        writeFailed(file, size, at, std::max(file.writer.position(), at + size));
        return false;
    }
    file.index.push_back({{at, item.recordTime}, size});
    records_ += 1;

    // Ring buffer: the records of the previous lap that this one has just overwritten leave the
    // index, until the lap has come round to the first of them.
    if (file.wrapped && !file.overwroteAll) {
        while (file.index.size() > 1 && file.index.front().entry.offset - at < size) {
            file.index.pop_front();
            if (file.index.front().entry.offset == kRawFileHeaderSize) {
                file.overwroteAll = true;
                break;
            }
        }
    }
    file.dataEnd = std::max(file.dataEnd, at + size);
    file.lapBytes += size;
    file.writePos += size;
    setBytes_ += size;
    r_.bytesSinceRate.fetch_add(size);
    r_.bytesTotal.fetch_add(size);
    return true;
}

bool RecordThread::rewind(RawStreamFile& file) {
    file.dataEnd = std::max(file.dataEnd, file.writePos);
    file.overwroteAll = false;
    // What is left of the lap before last goes; the last lap's records stay until overwritten.
    while (!file.index.empty() && file.index.front().entry.offset > kRawFileHeaderSize) file.index.pop_front();
    file.wrapped = true;
    file.lapBytes = file.writePos = kRawFileHeaderSize;
    if (!file.writer.seek(kRawFileHeaderSize)) {
        MIRN_LOG_ERROR("Failed to seek");
        fail(format_string("Raw recording stopped: %s: rewinding %s failed", error_text(file.writer.errorCode()).c_str(),
                           file.writer.path().c_str()));
        salvage(file, file.writer.acceptedEnd(), std::numeric_limits<int64_t>::max());
        return false;
    }
    return true;
}

void RecordThread::finishSet() {
    for (RawStreamFile& file : files_) finishFile(file);
    files_.clear();
}

void RecordThread::finishFile(RawStreamFile& file) {
    if (!file.writer.isOpen()) return;
    if (file.writer.failed()) {
        file.writer.close();  // already salvaged
        return;
    }
    const int64_t footerPos = settings_.use_ring_buffer && file.wrapped ? file.dataEnd : file.writePos;
    if (footerPos != file.writePos && !file.writer.seek(footerPos)) {
        MIRN_LOG_ERROR("Failed to seek");
        salvage(file, file.writer.acceptedEnd(), std::numeric_limits<int64_t>::max());
        file.writer.close();
        return;
    }
    writeFooterOrCut(file, footerPos);
    file.writer.close();
}

void RecordThread::writeFooterOrCut(RawStreamFile& file, int64_t footerPos) {
    std::vector<RawIndexEntry> entries;
    entries.reserve(file.index.size());
    for (const RawStreamFile::Written& w : file.index) entries.push_back(w.entry);
    const int32_t count = MIRN_CAST(int32_t, entries.size());
    if (file.writer.writeFooter(entries.data(), count) && file.writer.flush()) return;

    const int code = file.writer.errorCode();
    const int64_t accepted = file.writer.acceptedEnd();
    if (accepted >= footerPos) {
        // The records are whole on disk; only the footer is cut. Without it the file still plays
        // (readers walk the records), so cut the partial footer off and keep the rest.
        MIRN_LOG_ERROR("Raw recording: the footer of %s could not be written (%s); the file ends at its last record",
                       file.writer.path().c_str(), error_text(code).c_str());
        r_.openFailed.store(true);
        file.writer.truncate(footerPos);
        return;
    }
    // Buffered records did not reach the disk either.
    fail(format_string("Raw recording: %s: closing %s failed at offset %lld", error_text(code).c_str(),
                       file.writer.path().c_str(), static_cast<long long>(accepted)));
    salvage(file, accepted, std::numeric_limits<int64_t>::max());
}

void RecordThread::salvage(RawStreamFile& file, int64_t lostBegin, int64_t lostEnd) {
    // Bytes in [lostBegin, lostEnd) may be missing or partial; every record that touches them goes.
    size_t lost = 0;
    int64_t lostBytes = 0;
    std::deque<RawStreamFile::Written> kept;
    int64_t lastEnd = kRawFileHeaderSize;
    for (const RawStreamFile::Written& w : file.index) {
        const int64_t begin = w.entry.offset;
        const int64_t end = begin + w.size;
        if (end > lostBegin && begin < lostEnd) {
            lost += 1;
            lostBytes += w.size;
            continue;
        }
        kept.push_back(w);
        lastEnd = std::max(lastEnd, end);
    }
    file.index = std::move(kept);
    if (lost > 0) {
        // They were counted as written when the buffer took them; they are dropped instead.
        records_ -= MIRN_CAST(int64_t, lost);
        r_.bytesTotal.fetch_sub(lostBytes);
        r_.droppedItems.fetch_add(MIRN_CAST(int32_t, lost));
        MIRN_LOG_ERROR("Raw recording: %zu records of %s did not reach the disk whole; counted as dropped", lost,
                       file.writer.path().c_str());
    }
    if (lostBegin < kRawFileHeaderSize) {
        // Not even the file header is on disk: the file holds nothing to play.
        file.writer.truncate(0);
        file.index.clear();
        return;
    }
    // A wrapped ring keeps the older lap's records behind the lost part; the footer follows them.
    const int64_t footerPos = file.wrapped ? std::max(file.dataEnd, lastEnd) : lastEnd;
    if (!file.writer.truncate(footerPos)) {
        MIRN_LOG_ERROR("Raw recording: %s could not be cut back to %lld bytes (%s)", file.writer.path().c_str(),
                       static_cast<long long>(footerPos), error_text(file.writer.errorCode()).c_str());
        return;
    }
    std::vector<RawIndexEntry> entries;
    for (const RawStreamFile::Written& w : file.index) entries.push_back(w.entry);
    if (!file.writer.writeFooter(entries.data(), MIRN_CAST(int32_t, entries.size())) || !file.writer.flush()) {
        // The disk takes nothing more: end the file at its last complete record (readable by
        // walking the records).
        file.writer.truncate(footerPos);
        MIRN_LOG_ERROR("Raw recording: %s ends at its last complete record (offset %lld) without a footer",
                       file.writer.path().c_str(), static_cast<long long>(footerPos));
    }
    file.writer.close();
}

}  // namespace

void RawRecording::recordThreadMain() {
    recordThreadId.store(std::this_thread::get_id());
    RecordThread(*this).run();
    recordThreadId.store(std::thread::id());
    ended.store(true);
}

}  // namespace Mirn
