#include "modules/video_capture/video_capture_raw_recording.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/detector/gpu_drop_detector.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "modules/video_decoder/image_transfer_hw_decoder.h"
#include "processing/raw_recorder/raw_file_reader.h"
#include "processing/raw_recorder/raw_index_log.h"
#include "processing/raw_recorder/recorded_file_path.h"
#include "services/sources/playback_controls.h"
#include "sync/image_transfer_api.h"
#include "sync/transfer_services.h"
#include "utils/log.h"
#include "utils/looked_in.h"
#include "utils/mirn_assert.h"
#include "utils/mutex.h"
#include "utils/path.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

using Config::PanoramaVideoStream;

// A clock jump of this much or more (a seek, a loop, a pause's end) makes the thread look the
// next record up in the index instead of stepping to the following one.
constexpr int64_t kJumpNs = 50000000;
// Records further ahead than this are looked at again after kFarSleep (or a change of the
// controls), not waited for.
constexpr double kFarSeconds = 0.201;
constexpr auto kFarSleep = std::chrono::milliseconds(100);
// The sleep ends this much before a record's time; the rest is spent yielding.
constexpr double kSpinSeconds = 0.002;
// While paused the thread sleeps until the controls change; it looks at its running flag at
// least this often (a stop wakes it at once, wakePlaybacks).
constexpr auto kPausedWake = std::chrono::milliseconds(1000);
// While paused on a record that waits for the render thread's switch of transfer, the thread
// looks again this often.
constexpr auto kSwitchPoll = std::chrono::milliseconds(10);

}  // namespace

void raw_playback_wait(const PlaybackClock& clock, int64_t positionNs, const std::atomic<bool>& running) {
    const double sleep = clock.secondsUntil(positionNs) - kSpinSeconds;
    if (sleep > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(sleep));
    while (clock.elapsedNs() < positionNs && running.load()) std::this_thread::yield();
}

struct VideoCaptureRawRecording::State {
    std::atomic<bool> running{false};
    std::atomic<bool> changePending{false};
    std::atomic<int32_t> width{0};
    std::atomic<int32_t> height{0};
    std::atomic<int32_t> format{static_cast<int32_t>(VideoCaptureFormat::raw)};
    std::atomic<int32_t> codec{-1};
    std::atomic<bool> coded{false};
    // The owned transfer is a per-format one of width x height in format (not after a switch to
    // decoding, which removes it).
    std::atomic<bool> rawTransfer{true};
    NamedThread thread;
    std::atomic<std::thread::id> threadId{};

    // The decoder transfer and its capture face; the playback thread pushes holding the mutex.
    struct Decoding {
        std::unique_ptr<ImageTransferApi> transfer;
        ImageTransferHwDecThreadedApi* sink = nullptr;
    };
    Mutex<Decoding> decoding{"VideoCaptureRawRecording::nvdecThreadedApi"};
    std::atomic<ImageTransferApi*> decoderTransfer{nullptr};  // render thread's quick look

    Mutex<std::string> endReason{"VideoCaptureRawRecording::endReason"};

    // What the thread works from, copied at the start.
    VideoCaptureRawRecording* capture = nullptr;
    std::string path;
    PlaybackControlsThreadedApi* controls = nullptr;
    PlaybackWait wait;
    int32_t streamId = 0;

    // The path as the project gives it, and whether this playback has shown a picture (render
    // thread): until then the source's status says why it has none.
    std::string given;
    bool shown = false;
};

namespace {

// The playback thread's work over one file.
class PlaybackThread {
public:
    PlaybackThread(VideoCaptureRawRecording::State& state, VideoCaptureBase& capture)
        : s_(state), capture_(capture) {}
    void run();

private:
    bool openIndex();
    // Reads record `index` of the index into header_/payload_ unless it is there; false (the
    // thread ends) on a read error.
    bool readRecord(int64_t index);
    // Reads and delivers record `index` (not while a transfer change is pending).
    bool show(int64_t index);
    void deliverRaw();
    void deliverCoded();
    void end(const std::string& reason) {
        *s_.endReason.lock() = reason;
    }
    void logProblem(RawReadStatus status, int64_t offset, const std::string& detail);

    VideoCaptureRawRecording::State& s_;
    VideoCaptureBase& capture_;
    RawFileSource source_;
    RawIndex index_;
    RawRecordHeader header_;
    std::vector<uint8_t> payload_;
    std::vector<uint8_t> metadata_;
    int64_t cached_ = -1;  // index position whose record is in header_/payload_
    bool sorted_ = true;   // index times ascend (a ring buffer's need not)
    std::set<int32_t> unsupportedLogged_;
};

void PlaybackThread::logProblem(RawReadStatus status, int64_t offset, const std::string& detail) {
    log_raw_read_problem(status, offset, detail, s_.path);
}

bool PlaybackThread::openIndex() {
    if (!source_.open(s_.path)) {
        MIRN_LOG_ERROR("Failed to open file: %s", s_.path.c_str());
        end("Failed to open file: " + s_.path);
        return false;
    }
    index_ = raw_build_index(source_, std::nullopt, &s_.running);
    if (index_.stopped) return false;  // stopped while it walked a long file
    log_raw_index(index_, s_.path, source_.size());
    if (!index_.usable()) {
        end(index_.problems.empty() ? "No records in " + s_.path
                                    : raw_read_text(index_.problems.back().status, s_.path));
        return false;
    }
    // Whole records, none of them a frame (a remote streamer that sent audio but no video
    // leaves its statistics alone in the video's file): nothing to show, nothing wrong.
    if (index_.entries.empty()) {
        end("No frames in " + s_.path);
        return false;
    }
    return true;
}

void PlaybackThread::run() {
    s_.threadId.store(std::this_thread::get_id());
    if (!openIndex()) return;
    RawRecordingReaderHandle registration = s_.controls->registerPlayback(index_.firstTime, index_.lastTime);
    const std::vector<RawIndexEntry>& entries = index_.entries;
    sorted_ = std::is_sorted(entries.begin(), entries.end(),
                             [](const RawIndexEntry& a, const RawIndexEntry& b) { return a.time < b.time; });
    const int64_t count = static_cast<int64_t>(entries.size());
    // The first record whose time `pick` accepts, else the last.
    auto first_record = [&](auto pick) {
        auto it = sorted_ ? std::partition_point(entries.begin(), entries.end(), std::not_fn(pick))
                          : std::find_if(entries.begin(), entries.end(), pick);
        return it == entries.end() ? count - 1 : static_cast<int64_t>(it - entries.begin());
    };
    // The last record whose time is at most `end` (-1 when none is).
    auto last_until = [&](int64_t end) -> int64_t {
        if (sorted_) {
            auto it = std::partition_point(entries.begin(), entries.end(),
                                           [end](const RawIndexEntry& e) { return e.time <= end; });
            return static_cast<int64_t>(it - entries.begin()) - 1;
        }
        for (int64_t i = count - 1; i >= 0; --i) {
            if (entries[static_cast<size_t>(i)].time <= end) return i;
        }
        return -1;
    };
    // Nothing delivered yet: the thread stands just before the recording's first record, which a
    // clock standing at the start of the range has already reached, so normal progress starts
    // with it also where the recording's time axis starts a jump or more after 0 (a source that
    // took a while to deliver its first picture).
    int64_t last = -1;
    int64_t lastTime = index_.firstTime > INT64_MIN ? index_.firstTime - 1 : index_.firstTime;
    uint32_t loops = s_.controls->currentTime().loops;
    // The pass being played: it ends with record passLast. When the clock loops back, the thread
    // first plays out the pass it was on, by the same rule as everywhere (a thread that woke late
    // shows the records that fell due since the last it showed, or jumps over them when the
    // clock has moved a jump away, but never past the pass's last record); `behind`, the clock's
    // jump back, turns the clock into the position on that pass. Then the new pass starts at the
    // first record of the loop (not at the first after the clock, which has moved on from it).
    int64_t passLast = count - 1;
    int64_t behind = 0;
    bool loopPending = false;
    int64_t loopTo = 0;
    while (s_.running.load()) {
        PlaybackClock clock = s_.controls->currentTime();
        if (clock.loops != loops) {
            loops = clock.loops;
            loopPending = true;
            loopTo = clock.loopToNs;
            behind = std::max<int64_t>(clock.loopFromNs - clock.loopToNs, 0);
            passLast = last_until(clock.loopFromNs);
        }
        if (clock.paused) {
            // The position stands: the thread shows the record due at it once (the position a
            // seek or a step moved to, or the record a late thread had not shown yet when the
            // pause came) and sleeps until the controls change. A clock read while paused runs
            // on from the paused position, so waiting on it for the next record would show that
            // record again after every wait.
            const int64_t at = clock.positionNs;
            int64_t target = last_until(at);
            if (target < 0) target = first_record([at](const RawIndexEntry& e) { return e.time > at; });
            if (target != last) {
                if (!show(target)) return;
                if (s_.changePending.load()) {
                    // Shown once the render thread has switched the transfer.
                    s_.controls->waitForChange(clock, kSwitchPoll);
                    continue;
                }
                last = target;
                lastTime = entries[static_cast<size_t>(target)].time;
                // The position lies on the pass now playing.
                loopPending = false;
                behind = 0;
                passLast = count - 1;
            }
            s_.controls->waitForChange(clock, kPausedWake);
            continue;
        }
        const int64_t now = clock.elapsedNs() + behind;
        // The pass is played out once its last record was shown and the clock has run past it
        // (after a loop it has).
        const bool played = passLast < 0 || (lastTime >= entries[static_cast<size_t>(passLast)].time &&
                                             (loopPending || now > entries[static_cast<size_t>(passLast)].time));
        int64_t next = 0;
        if (played && loopPending) {
            loopPending = false;
            behind = 0;
            passLast = count - 1;
            const int64_t start = loopTo;
            next = first_record([start](const RawIndexEntry& e) { return e.time >= start; });
        } else if (played) {
            // The clock ran past the end: wait for a loop or seek.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        } else if (lastTime < now && now - lastTime < kJumpNs) {
            next = std::min(last + 1, passLast);
        } else {
            // A start, seek, pause or a thread a jump late: the first record after the clock.
            next = std::min(first_record([now](const RawIndexEntry& e) { return e.time > now; }), passLast);
        }
        const int64_t time = entries[static_cast<size_t>(next)].time;
        if (!readRecord(next)) return;
        clock = s_.controls->currentTime();
        // A loop since the clock was read: the choice is made again on the pass it left.
        if (clock.loops != loops) continue;
        const int64_t due = time - behind;  // on the clock
        if (clock.secondsUntil(due) >= kFarSeconds) {
            s_.controls->waitForChange(clock, kFarSleep);
            continue;
        }
        s_.wait(clock, due, s_.running);
        if (!s_.running.load()) break;
        // Paused during the wait: the record is not due on a clock that stands (the paused
        // branch shows what is).
        if (s_.controls->currentTime().paused) continue;
        if (!show(next)) return;
        last = next;
        lastTime = time;
    }
}

bool PlaybackThread::readRecord(int64_t index) {
    if (cached_ == index) return true;
    const int64_t offset = index_.entries[static_cast<size_t>(index)].offset;
    const RawRecordRead read = raw_read_record(source_, offset, &header_, &payload_, &metadata_);
    if (read.status != RawReadStatus::ok) {
        logProblem(read.status, offset, read.detail);
        end(raw_read_text(read.status, s_.path));
        return false;
    }
    cached_ = index;
    return true;
}

bool PlaybackThread::show(int64_t index) {
    if (!readRecord(index)) return false;
    if (s_.changePending.load()) return true;
    if (raw_kind_is_coded(header_.kind)) {
        deliverCoded();
    } else {
        deliverRaw();
    }
    return true;
}

void PlaybackThread::deliverCoded() {
    auto decoding = s_.decoding.lock();
    const int32_t codec = raw_kind_codec(header_.kind);
    if (codec == s_.codec.load() && decoding->sink && decoding->sink->isInitialized()) {
        const int64_t size = static_cast<int64_t>(payload_.size());
        FrameMetadataOption metadata =
            parse_frame_metadata_from_sei(payload_.data(), size, static_cast<uint64_t>(header_.recordTime));
        // A remote streamer appends its packing records to each coded frame; the decoder gets
        // the frame without them.
        const int64_t trailer = parse_packing_trailer(payload_.data(), size, metadata);
        decoding->sink->pushCodedFrame(payload_.data(), static_cast<int32_t>(size - trailer), std::move(metadata));
        return;
    }
    s_.coded.store(true);
    s_.codec.store(codec);
    s_.changePending.store(true);
}

void PlaybackThread::deliverRaw() {
    const int32_t kind = header_.kind;
    if (!raw_kind_is_recorded_format(kind)) {
        // Logged once per kind: the file goes on playing its other records.
        if (kind != int32_t(RawRecordKind::streamer_statistics) && unsupportedLogged_.insert(kind).second) {
            MIRN_LOG_ERROR("%s is not a supported pixel format for raw recording",
                           video_capture_format_name(static_cast<VideoCaptureFormat>(kind)));
        }
        return;
    }
    const bool matches = s_.rawTransfer.load() && header_.width == s_.width.load() &&
                         header_.height == s_.height.load() && kind == s_.format.load();
    if (!matches) {
        if (!s_.changePending.load()) {
            s_.width.store(header_.width);
            s_.height.store(header_.height);
            s_.format.store(kind);
            s_.changePending.store(true);
        }
        return;
    }
    FrameMetadataOption metadata;
    if (!metadata_.empty()) {
        metadata.flag = 0;
        metadata.value.payload = metadata_;
    }
    ImageTransferThreadedApi* api = capture_.imageTransferThreadedApi();
    if (api == nullptr) return;
    // The payload holds the planes back to back at the format's tight strides.
    const VideoCaptureFormat format = static_cast<VideoCaptureFormat>(kind);
    const PlaneLayout layout = frame_plane_layout(format, header_.width, header_.height);
    uint8_t* planes[3] = {};
    int32_t sizes[3] = {};
    int32_t strides[3] = {};
    int64_t offset = 0;
    for (int p = 0; p < 3; ++p) {
        if (layout.rowBytes[p] == 0) continue;
        planes[p] = payload_.data() + offset;
        strides[p] = layout.rowBytes[p];
        sizes[p] = layout.rowBytes[p] * layout.rows[p];
        offset += sizes[p];
    }
    Frame frame = frame_new_from_external_data(format, header_.width, header_.height, sizes, strides, planes);
    frame.timestamp = header_.sourceTimestamp > 0 ? header_.sourceTimestamp : header_.recordTime;
    if (Frame* buffer = api->nextBuffer()) {
        if (std::shared_ptr<FrameCacheManager> cache = capture_.frameCacheManager(); cache && cache->isValid()) {
            FrameMetadataOption copy = metadata;
            cache->pushFrame(frame, capture_.streamId(), copy);
        }
        frame_copy(frame, *buffer);
    }
    api->submitFrame(std::move(metadata));
}

void playback_thread_entry(void* state) {
    auto* s = static_cast<VideoCaptureRawRecording::State*>(state);
    PlaybackThread(*s, *s->capture).run();
    s->threadId.store(std::thread::id());
    s->running.store(false);
}

}  // namespace

// ---- capture ------------------------------------------------------------------------------

std::unique_ptr<VideoCaptureRawRecording> VideoCaptureRawRecording::create(Engine& engine,
                                                                           const PanoramaVideoStream& stream,
                                                                           std::function<void()> transferReplaced) {
    Setup setup;
    setup.controls = engine.playbackControls() ? engine.playbackControls().threadedApi() : nullptr;
    setup.projectDirectory = engine.projectDirectory();
    setup.makeTransfer = engine_image_transfer_maker(engine.transferServices());
    setup.makeDecoderTransfer = [&engine](const PanoramaVideoStream& stream) {
        auto transfer = std::make_unique<ImageTransferHwDecoder>();
        transfer->init(engine.transferServices(), hw_decoder_transfer_settings(stream));
        DecoderTransfer made;
        made.sink = transfer.get();
        made.transfer = std::move(transfer);
        return made;
    };
    setup.transferReplaced = std::move(transferReplaced);
    setup.entityRegister = &engine.entityRegister();
    setup.report = [&engine](PanoramaVideoStream& to, const std::function<void(PanoramaVideoStream&)>& write) {
        engine.changeStreamFromOutside(to, write);
    };
    return create(stream, std::move(setup));
}

std::unique_ptr<VideoCaptureRawRecording> VideoCaptureRawRecording::create(const PanoramaVideoStream& stream,
                                                                           Setup setup) {
    auto state = std::make_unique<State>();
    state->width.store(stream.typeData.video.width);
    state->height.store(stream.typeData.video.height);
    std::unique_ptr<VideoCaptureRawRecording> capture(
        new VideoCaptureRawRecording(stream, std::move(setup), std::move(state)));
    capture->startPlayback(stream);
    return capture;
}

VideoCaptureRawRecording::VideoCaptureRawRecording(const PanoramaVideoStream& stream, Setup setup,
                                                   std::unique_ptr<State> state)
    : VideoCaptureBase(stream.id, stream.uuid, setup.entityRegister,
                       setup.makeTransfer ? setup.makeTransfer(VideoCaptureFormat::raw, stream.typeData.video.width,
                                                               stream.typeData.video.height)
                                          : nullptr),
      setup_(std::move(setup)),
      state_(std::move(state)) {
    state_->capture = this;
    state_->streamId = stream.id;
}

VideoCaptureRawRecording::~VideoCaptureRawRecording() {
    stopPlayback();
    auto decoding = state_->decoding.lock();
    decoding->sink = nullptr;
    decoding->transfer.reset();
}

void VideoCaptureRawRecording::stopPlayback() {
    state_->running.store(false);
    if (state_->controls) state_->controls->wakePlaybacks();  // a paused thread sleeps on them
    if (state_->thread.running()) {
        MIRN_ASSERT(std::this_thread::get_id() != state_->threadId.load());
        state_->thread.join();
    }
}

void VideoCaptureRawRecording::startPlayback(const PanoramaVideoStream& stream) {
    stopPlayback();
    *state_->endReason.lock() = std::string();
    const std::string& recorded = stream.typeData.video.capture.implData.raw_recording().recoring_path;
    state_->path = resolve_recorded_file(recorded, setup_.projectDirectory);
    state_->given = recorded;
    state_->shown = false;
    state_->controls = setup_.controls;
    state_->wait = setup_.wait ? setup_.wait : PlaybackWait(raw_playback_wait);
    if (!state_->controls) {
        MIRN_LOG_ERROR("Raw recording playback of %s: no playback controls", state_->path.c_str());
        *state_->endReason.lock() = "No playback controls";
        return;
    }
    state_->running.store(true);
    state_->thread.start(playback_thread_entry, state_.get(), "Raw Recording Playback");
}

bool VideoCaptureRawRecording::playing() const { return state_->running.load(); }

std::string VideoCaptureRawRecording::endReason() const { return *state_->endReason.lock(); }

ImageTransferApi* VideoCaptureRawRecording::imageTransfer(const PanoramaVideoStream& stream) {
    if (ImageTransferApi* decoder = state_->decoderTransfer.load()) return decoder;
    return VideoCaptureBase::imageTransfer(stream);
}

void VideoCaptureRawRecording::update(const UpdateContext&, PanoramaVideoStream& stream) {
    holdDetectorWhilePaused(stream);
    applyTransferChange(stream);
    reportStatus(stream);
}

void VideoCaptureRawRecording::reportStatus(const PanoramaVideoStream& stream) {
    State& s = *state_;
    if (!s.shown) {
        ImageTransferApi* transfer = imageTransfer(stream);
        s.shown = transfer != nullptr && transfer->status().hasUploaded;
    }
    const std::string reason = endReason();
    if (s.shown) {
        setSourceStatus({});
    } else if (!reason.empty()) {
        // The playback is started with its project (or a recording opened again), not retried.
        const std::string why = file_exists(s.path) ? reason : missing_file_text(s.given, s.path);
        setSourceStatus({SourceStatus::Kind::failed, why + "; not tried again: open the recording again"});
    } else if (playing()) {
        setSourceStatus({SourceStatus::Kind::connecting, {}});
    } else {
        setSourceStatus({});
    }
}

void VideoCaptureRawRecording::holdDetectorWhilePaused(const PanoramaVideoStream& stream) {
    // A paused playback delivers nothing new: the picture stands still on purpose, not for a
    // lost source.
    const bool paused = setup_.controls != nullptr && setup_.controls->currentTime().paused;
    ImageTransferApi* transfer = imageTransfer(stream);
    if (GpuDropDetector* detector = transfer != nullptr ? transfer->gpuDropDetector() : nullptr) {
        detector->setHeld(paused);
    }
}

void VideoCaptureRawRecording::applyTransferChange(PanoramaVideoStream& stream) {
    State& s = *state_;
    if (!s.changePending.load()) return;
    bool replaced = false;
    {
        auto decoding = s.decoding.lock();
        s.decoderTransfer.store(nullptr);
        decoding->sink = nullptr;
        decoding->transfer.reset();
        if (s.coded.load()) {
            s.coded.store(false);
            const int32_t codec = s.codec.load();
            const auto recorded = static_cast<Config::NvdecCodec>(codec);
            const auto write = [recorded](PanoramaVideoStream& to) { to.typeData.video.image_transfer.nvdec_codec = recorded; };
            if (stream.typeData.video.image_transfer.nvdec_codec != recorded) {
                if (setup_.report) {
                    setup_.report(stream, write);
                } else {
                    write(stream);
                }
            }
            if (setup_.makeDecoderTransfer) {
                DecoderTransfer made = setup_.makeDecoderTransfer(stream);
                decoding->transfer = std::move(made.transfer);
                decoding->sink = made.sink;
            }
            if (!decoding->sink || !decoding->sink->isInitialized()) {
                // The next coded record asks again, and the switch is retried then.
                MIRN_LOG_WARN("Raw recording playback of %s: no decoder for codec %d", s.path.c_str(), codec);
            } else {
                s.decoderTransfer.store(decoding->transfer.get());
            }
            setImageTransfer(nullptr);
            s.rawTransfer.store(false);
            replaced = true;
        }
    }
    const VideoCaptureFormat format = static_cast<VideoCaptureFormat>(s.format.load());
    if (!replaced && raw_kind_is_recorded_format(static_cast<int32_t>(format)) && setup_.makeTransfer) {
        const int32_t width = s.width.load();
        const int32_t height = s.height.load();
        stream.typeData.video.width = width;
        stream.typeData.video.height = height;
        setImageTransfer(setup_.makeTransfer(format, width, height));
        s.rawTransfer.store(true);
        replaced = true;
    }
    s.changePending.store(false);
    if (replaced && setup_.transferReplaced) setup_.transferReplaced();
}

void VideoCaptureRawRecording::drawStreamGui(PanoramaVideoStream& stream) {
    label("Path: %s", stream.typeData.video.capture.implData.raw_recording().recoring_path.c_str());
    const std::string reason = endReason();
    if (!reason.empty()) ImGui::TextColored(im_color(color_red()), "%s", reason.c_str());
}

}  // namespace Mirn
