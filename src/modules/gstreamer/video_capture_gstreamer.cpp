/*
 * Runs one GStreamer pipeline as a video source and carries its frames to whichever transfer fits:
 * the owned one for raw video, a CUDA one, or the hardware decoder for coded video. The streaming
 * thread never rebuilds anything; when the caps differ it leaves a request behind a lock, and
 * update() on the render thread picks it up, tears the pipeline down and starts another. Starts
 * pass through startPipeline(), which refuses to run again too soon after lastStop, so code that
 * wants an immediate start sets that timer back first. Impl is the pipeline's target and must
 * outlive it.
 */
#include "modules/gstreamer/video_capture_gstreamer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

#include "engine/engine.h"
#include "entity/entity.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/texture/texture.h"
#include "modules/gstreamer/gstreamer_input.h"
#include "modules/gstreamer/gstreamer_presets.h"
#include "modules/gstreamer/video_capture_gstreamer_impl.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/stream_report.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "services/sources/uuid_priority_table.h"
#include "sync/image_transfer_api.h"
#include "sync/transfer_services.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/path.h"
#include "utils/str.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

Config::PanoramaVideoStreamCaptureVideoGstreamer& settings_of(Config::PanoramaVideoStream& stream) {
    return stream.typeData.video.capture.implData.gstreamer();
}
const Config::PanoramaVideoStreamCaptureVideoGstreamer& settings_of_const(const Config::PanoramaVideoStream& stream) {
    return stream.typeData.video.capture.implData.gstreamer();
}

// The IPv4 addresses of the local adapters, loopback included.
std::vector<std::string> local_ipv4_addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    // When the adapters cannot be listed the result is empty, and the RTP panel then shows no
    // address under its heading.
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // getifaddrs also lists interfaces without an address, whose ifa_addr is null, so the null
        // test has to come before the family is read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) out.emplace_back(text);
    }
    freeifaddrs(list);
    return out;
}

// A timer that already reads about kGstreamerStopSetsBackS elapsed. startPipeline() returns early
// while lastStop is younger than kGstreamerRestartWaitS, so this value is what lets the next start
// through without the wait.
Timer timer_set_back() { return Timer::fromSeconds(time_now_s() - kGstreamerStopSetsBackS); }

// The input the settings lead one to expect, raw or a codec. The caps may prove it wrong, after
// which inputFromCaps keeps startPipeline() from asking here again.
int32_t settings_input(const Config::PanoramaVideoStream& stream) {
    return gstreamer_settings_input(settings_of_const(stream).use_nvdec, stream.typeData.video.image_transfer.nvdec_codec);
}

}  // namespace

// ---- Sink target (streaming thread) ------------------------------------------------------------

ImageTransferThreadedApi* VideoCaptureGstreamer::Impl::rawTransfer() { return owner->imageTransferThreadedApi(); }

bool VideoCaptureGstreamer::Impl::requestFormatChange(int32_t width, int32_t height, VideoCaptureFormat format,
                                                      int32_t memoryKind) {
    // The whole request is overwritten under the lock, so of several changes between two updates
    // only the last one is followed.
    auto request = formatChangeRequest.lock();
    *request = {true, width, height, format, memoryKind, kSinkInputRaw};
    return true;
}

bool VideoCaptureGstreamer::Impl::requestCodedInput(int32_t codec) {
    // Only the flag and the codec are written; size, format and memory kind keep their earlier
    // values. update() copies size and format into the settings for raw input alone.
    auto request = formatChangeRequest.lock();
    request->requested = true;
    request->input = codec;
    return true;
}

void VideoCaptureGstreamer::Impl::recordFrame(const Frame& frame) {
    // The local shared_ptr keeps the cache alive until the push is over, even if the owner lets go
    // of it meanwhile.
    const std::shared_ptr<FrameCacheManager> cache = owner->frameCacheManager();
    if (cache == nullptr || !cache->isValid()) return;
    FrameMetadataOption metadata;
    cache->pushFrame(frame, owner->streamId(), metadata);
}

void VideoCaptureGstreamer::Impl::recordCodedFrame(const uint8_t* data, int32_t size, int32_t codec) {
    // Stores the frame still coded, along with its codec, and without metadata. As with raw
    // frames, a missing or invalid cache means that nothing is recorded.
    const std::shared_ptr<FrameCacheManager> cache = owner->frameCacheManager();
    if (cache == nullptr || !cache->isValid()) return;
    cache->pushCodedFrame(RawCodedFrame{data, size}, codec, owner->streamId());
}

void VideoCaptureGstreamer::Impl::pushCodedFrame(const uint8_t* data, int32_t size, FrameMetadataOption&& metadata,
                                                 const std::atomic<bool>* holdUntil) {
    // A null flag selects the ordinary push. Either way the metadata is moved from, so the caller
    // must not read it afterwards.
    if (holdUntil != nullptr) {
        hwDecoder.pushCodedFrameHeld(data, size, std::move(metadata), *holdUntil);
    } else {
        hwDecoder.pushCodedFrame(data, size, std::move(metadata));
    }
}

bool VideoCaptureGstreamer::Impl::pushCudaFrame(CudaMemoryFrame&& frame) {
    // The release callback moves into the transfer along with the device pointer, so the caller's
    // frame no longer holds it once this returns.
    return cudaTransfer.submitFrame(frame.devicePointer, frame.width, frame.height, frame.pitch,
                                    std::move(frame.release));
}

void VideoCaptureGstreamer::Impl::releaseCudaBuffers() {
    if (cudaTransfer.isInitialized()) cudaTransfer.releaseHeldBuffers();
}

void VideoCaptureGstreamer::Impl::retirePipeline(bool toCuda) {
    // Threads that have finished are collected here first, so repeated rebuilds do not pile up
    // joinable threads.
    joinRetired(true);
    if (pipeline == nullptr) return;
    // With CUDA on either side the teardown happens on the calling thread, because update() may
    // replace cudaTransfer right afterwards and the old pipeline has to be gone by then. Otherwise
    // the render thread does not wait for it.
    if (toCuda || cudaTransfer.isInitialized()) {
        pipeline.reset();
        return;
    }
    // Shared by the thread and its entry in the list. It turns true only after the pipeline is
    // destroyed, so a join that follows a true value has next to nothing to wait for.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([old = std::move(pipeline), done]() mutable {
        set_thread_info("GStreamer teardown", kThreadWorker);
        old.reset();
        done->store(true);
    });
    retiring.push_back({std::move(thread), std::move(done)});
}

void VideoCaptureGstreamer::Impl::joinRetired(bool onlyDone) {
    // An entry may be erased only after its join, since destroying a std::thread that is still
    // joinable ends the program. With onlyDone, two entries of which one is done become one entry,
    // without waiting; without it the call blocks until the list is empty.
    std::erase_if(retiring, [&](Retiring& r) {
        if (onlyDone && !r.done->load()) return false;
        r.thread.join();
        return true;
    });
}

bool VideoCaptureGstreamer::Impl::buildPreset(Config::PanoramaVideoStream& stream) {
    auto& gst = settings_of(stream);
    // The codec setting goes to the preset builders as a plain number. They write their text into
    // gst, where startPipeline() reads it.
    const int32_t codec = static_cast<int32_t>(stream.typeData.video.image_transfer.nvdec_codec);
    bool built = true;
    switch (gst.gui_settings.type) {
        case Config::GstreamerType::rtp:
            build_rtp_pipeline(gst, codec, gst.gui_settings.typeData.rtp.port, gst.gui_settings.typeData.rtp.mux);
            break;
        case Config::GstreamerType::rtsp: built = build_rtsp_pipeline(gst, codec); break;
        case Config::GstreamerType::srt: built = build_srt_pipeline(gst, codec); break;
        // The other kinds keep the text they have: a user pipeline is its own text, and the panel
        // writes those of desktop capture and the test pattern.
        default: break;
    }
    // Set on failure and cleared on success, so an old message cannot outlast a good build.
    // reportStatus() and the panel both read it.
    presetError = built ? "" : "A setting holds a double quote, a backslash or a control character";
    return built;
}

void VideoCaptureGstreamer::Impl::reportStatus(const Config::PanoramaVideoStream& stream) {
    // A latch: once a picture has been uploaded the transfer is not asked again, and only
    // stopPipeline() clears it. A rebuild therefore does not send the card back to connecting.
    if (!shown) {
        ImageTransferApi* transfer = owner->imageTransfer(stream);
        shown = transfer != nullptr && transfer->status().hasUploaded;
    }
    if (shown) {
        failure.clear();
        owner->setSourceStatus({});
        return;
    }
    if (pipeline != nullptr && !pipeline->lastError().empty()) {
        // A text that does not parse is not started again by itself; one that failed to play
        // (a camera that refuses, a missing file) is, on the restart rhythm.
        failure = "Cannot open the pipeline: " + pipeline->lastError() +
                  (pipeline->parseFailed() ? "; not tried again: mend it, then press Stop and Start"
                                           : format_string("; tried again every %.0f s", kGstreamerRestartWaitS));
    } else if (pipeline == nullptr && !startRequested && !presetError.empty()) {
        failure = presetError + ": the pipeline was not started";
    }
    // The failure text survives a rebuild, whose fresh pipeline has no error yet. The card thus
    // stays on the failure between tries instead of flickering to connecting; a first picture or a
    // stop clears it.
    if (!failure.empty()) {
        owner->setSourceStatus({SourceStatus::Kind::failed, failure});
    } else if (pipeline != nullptr || startRequested) {
        owner->setSourceStatus({SourceStatus::Kind::connecting, {}});
    } else {
        owner->setSourceStatus({});
    }
}

// ---- The source (render thread) ----------------------------------------------------------------

std::unique_ptr<VideoCaptureBase> VideoCaptureGstreamer::create(Engine* engine,
                                                                const Config::PanoramaVideoStream& stream,
                                                                std::function<void()> transferChanged) {
    // The engine is dereferenced here, so it must not be null. The overload below takes a maker of
    // its own and accepts a null engine.
    return create(engine, stream, std::move(transferChanged), engine_image_transfer_maker(engine->transferServices()));
}

std::unique_ptr<VideoCaptureGstreamer> VideoCaptureGstreamer::create(Engine* engine,
                                                                     const Config::PanoramaVideoStream& stream,
                                                                     std::function<void()> transferChanged,
                                                                     ImageTransferMaker makeTransfer) {
    const auto& video = stream.typeData.video;
    const auto& gst = video.capture.implData.gstreamer();
    std::unique_ptr<ImageTransferApi> transfer;
    // With hardware decoding the source begins without an owned transfer, since coded frames go to
    // the decoder. This call has to come before makeTransfer is moved into Impl.
    if (!gst.use_nvdec) transfer = makeTransfer(gst.pixel_format, video.width, video.height);

    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    impl->transferChanged = std::move(transferChanged);
    impl->makeTransfer = std::move(makeTransfer);
    // Read once for the life of the capture; the RTP panel shows this list and does not look
    // again.
    impl->adapters = local_ipv4_addresses();
    // A stream whose settings already hold a pipeline text starts by itself on the first update();
    // an empty text waits for a command or the panel.
    impl->startRequested = !gst.pipeline.empty();
    impl->lastStop = timer_set_back();
    impl->input = settings_input(stream);
    {
        // Gives every field a value while the flag stays false, because a later
        // requestCodedInput() fills in only two of them.
        auto request = impl->formatChangeRequest.lock();
        *request = {false, video.width, video.height, VideoCaptureFormat::yuv, kSinkMemorySystem, kSinkInputRaw};
    }
    EntityRegister* entityRegister = engine != nullptr ? &engine->entityRegister() : nullptr;
    std::unique_ptr<VideoCaptureGstreamer> capture(
        new VideoCaptureGstreamer(stream.id, stream.uuid, entityRegister, std::move(transfer), std::move(impl)));
    // Impl's callbacks reach the capture through this pointer, so it must be set before a pipeline
    // exists; the first start comes from update() at the earliest.
    capture->impl_->owner = capture.get();
    return capture;
}

VideoCaptureGstreamer::VideoCaptureGstreamer(int32_t streamId, const Uuid& captureId, EntityRegister* entityRegister,
                                             std::unique_ptr<ImageTransferApi> transfer, std::unique_ptr<Impl> impl)
    : VideoCaptureBase(streamId, captureId, entityRegister, std::move(transfer)), impl_(std::move(impl)) {}

// Ends the pipeline and joins the teardown threads while impl_ still exists, as they would
// otherwise work on a destroyed target.
VideoCaptureGstreamer::~VideoCaptureGstreamer() { stopPipeline(); }

ImageTransferApi* VideoCaptureGstreamer::imageTransfer(const Config::PanoramaVideoStream&) {
    Impl& s = *impl_;
    // The input decides, not what happens to be initialized: for coded video the result is the
    // decoder or null, never the owned transfer. Callers have to cope with null, for instance
    // while the decoder is not ready.
    if (s.input != kSinkInputRaw) {
        return s.hwDecoder.isInitialized() && s.hwDecoder.decoder() != nullptr ? &s.hwDecoder : nullptr;
    }
    if (s.cudaTransfer.isInitialized()) return &s.cudaTransfer;
    return ownedImageTransfer();
}

// Called repeatedly with the stream's settings, which it also writes to. Starts and restarts come
// before the caps request, and the status comes last so that it describes what this pass has done.
void VideoCaptureGstreamer::update(const UpdateContext&, Config::PanoramaVideoStream& stream) {
    Impl& s = *impl_;
    auto& gst = settings_of(stream);
    auto& video = stream.typeData.video;

    // 1. A wanted start, when the engine grants this source its turn (if it takes turns).
    if (s.startRequested) {
        // Without the engine's table there is nobody to take turns with.
        const bool granted = !gst.use_exclusive_start || s.engine == nullptr || !s.engine->uuidPriorityTable() ||
                             s.engine->uuidPriorityTable().request(&s.exclusiveStartId, gst.exclusive_start_duration,
                                                                   gst.exclusive_start_priority);
        // A start that is not granted keeps startRequested, so the next update() asks for the turn
        // again.
        if (granted) {
            // Cleared before the build, so a preset that cannot be built is tried once and not on
            // every update. reportStatus() then shows presetError.
            s.startRequested = false;
            if (s.buildPreset(stream)) startPipeline(stream);
        }
    }

    // 2. A pipeline that ended by itself (error, end of stream) starts again on the 5 s rhythm.
    if (!gst.pipeline.empty() && s.pipeline != nullptr && s.pipeline->running() && !s.pipeline->alive()) {
        // The condition holds on every update while the pipeline is dead; the lastStop check
        // inside startPipeline() is what turns that into one try per wait.
        startPipeline(stream, true);
    }

    // 3. The sink met other caps: other raw caps (take the new size and format), raw video where
    // a decoder was made, or coded video of another codec; the pipeline is rebuilt for them.
    // The request is copied out first, so the sink never waits on this lock while the pipeline
    // is torn down.
    GstreamerFormatChange change;
    {
        auto request = s.formatChangeRequest.lock();
        change = *request;
        // Cleared under the same lock as the copy: a request that the sink posts after this point
        // sets the flag again and is seen by the next update().
        request->requested = false;
    }
    // On refusal followCaps() has already retired the pipeline and arranged the retry, so the
    // change is dropped and the rebuild below must not run.
    if (change.requested && !followCaps(stream)) change.requested = false;
    if (change.requested) {
        // Not a stop: what the stream met and said is kept.
        s.retirePipeline(change.memoryKind == kSinkMemoryCuda);
        // Without this the startPipeline() call below would be refused whenever the last start was
        // less than kGstreamerRestartWaitS ago, and new caps often arrive right after a start.
        s.lastStop = timer_set_back();
        s.input = change.input;
        // Makes startPipeline() keep the input just met. Otherwise it would go back to the
        // settings' input and the sink would ask for the same change again.
        s.inputFromCaps = true;
        noteInput(stream, change);
        if (change.input == kSinkInputRaw) {
            // The caps the pipeline settled on are the source's report, not the operator's edit.
            report_stream(s.engine, stream, [&change](Config::PanoramaVideoStream& to) {
                Config::PanoramaVideoStreamCaptureVideo& capture = to.typeData.video.capture;
                // The stream handed in may have another capture kind selected, and then implData
                // must not be read as GStreamer settings.
                if (capture.impl != Config::PanoramaVideoStreamCaptureVideoType::gstreamer) return;
                to.typeData.video.width = change.width;
                to.typeData.video.height = change.height;
                capture.implData.gstreamer().pixel_format = change.format;
            });
            if (change.memoryKind == kSinkMemoryCuda) {
                s.cudaTransfer = s.engine != nullptr ? ImageTransferCudaMemory(s.engine->transferServices())
                                                     : ImageTransferCudaMemory();
            } else {
                // imageTransfer() prefers an initialized CUDA transfer to the owned one, so an old
                // one has to go when frames come through system memory.
                s.cudaTransfer = ImageTransferCudaMemory();
                setImageTransfer(s.makeTransfer(change.format, change.width, change.height));
            }
            if (s.transferChanged) s.transferChanged();
        }
        startPipeline(stream, true);
    }

    // A source stopped because its caps kept changing tries again after the restart wait.
    if (s.capsRetryDue && s.pipeline == nullptr && s.lastStop.elapsed() >= kGstreamerRestartWaitS) {
        s.capsRetryDue = false;
        // The steady time that followCaps() looks for counts from this retry, not from the stop
        // before it.
        s.capsRetryTime = time_now_s();
        startPipeline(stream, true);
    }

    // 4. Coded input: the stream's size is the decoded picture's (the black fallback has none).
    if (s.input != kSinkInputRaw && s.hwDecoder.isInitialized() && s.hwDecoder.decoder() != nullptr &&
        s.engine != nullptr) {
        const Texture texture = s.hwDecoder.texture(hw_decoder_transfer_settings(stream), 0);
        if (texture.valid() && texture.id() != s.engine->defaultTexture().id()) {
            // The settings follow the picture: a stream set to 1280 x 720 that decodes to 1920 x
            // 1080 reads 1920 x 1080 from here on.
            video.width = texture.width();
            video.height = texture.height();
        }
    }

    // 5. What the card and the panel say until a picture comes.
    s.reportStatus(stream);
}

// Replaces the pipeline in a fixed order: old pipeline out, transfer or decoder renewed, new
// pipeline made. With rebuild the slow parts leave the render thread. It may return without doing
// anything, so callers must not assume that a pipeline exists afterwards.
void VideoCaptureGstreamer::startPipeline(Config::PanoramaVideoStream& stream, bool rebuild) {
    Impl& s = *impl_;
    // Spaces out the tries. With a wait of 5 s, a pipeline started at 0 s that dies at 1 s is
    // refused at 2 s and replaced by the first call from 5 s on.
    if (s.lastStop.elapsed() < kGstreamerRestartWaitS) return;
    s.lastStop.reset();
    auto& gst = settings_of(stream);
    const auto& video = stream.typeData.video;

    if (!s.inputFromCaps) s.input = settings_input(stream);

    // The old pipeline goes first: its streaming thread may still be writing into the transfer
    // that is replaced next. One that ended by itself no longer streams: a rebuild leaves its
    // teardown to a thread of its own.
    if (rebuild && s.pipeline != nullptr && !s.pipeline->alive()) s.retirePipeline();
    // Does nothing if the pipeline was already retired; otherwise it is destroyed here, on the
    // calling thread.
    s.pipeline.reset();
    if (s.input == kSinkInputRaw) {
        s.hwDecoder.reset();
        setImageTransfer(s.makeTransfer(gst.pixel_format, video.width, video.height));
        if (s.transferChanged) s.transferChanged();
    } else {
        // The decoder is made for the codec the sink gets, which the caps may have told.
        s.hwDecoder.reset();
        s.cudaTransfer = ImageTransferCudaMemory();
        // Listeners are told only if there was an owned transfer to drop, so restarting a coded
        // stream does not announce a change each time.
        if (ownedImageTransfer() != nullptr) {
            setImageTransfer(nullptr);
            if (s.transferChanged) s.transferChanged();
        }
        ImageTransferSettings settings = hw_decoder_transfer_settings(stream);
        // For coded video the input value is the codec number, and it overrides the setting. If
        // the settings say H.264 but the caps said H.265, the decoder is made for H.265.
        settings.nvdec_codec = static_cast<Config::NvdecCodec>(s.input);
        // Without an engine the decoder stays uninitialized and imageTransfer() returns null for
        // coded input.
        if (s.engine != nullptr) s.hwDecoder.init(s.engine->transferServices(), settings);
    }

    GstreamerPipelineSetup setup;
    setup.width = video.width;
    setup.height = video.height;
    setup.format = gst.pixel_format;
    const std::string projectDirectory = s.engine != nullptr ? s.engine->projectDirectory() : std::string();
    // The expanded text goes only into the setup. The settings keep their placeholders, and each
    // start expands them anew.
    setup.text = expand_filename_template(gst.pipeline, projectDirectory, "127.0.0.1", 27000);
    setup.latencyNs = gst.latency;
    setup.target = &s;
    setup.sync = gst.use_sync;
    setup.extractSei = gst.extract_sei_data;
    setup.input = s.input;
    // A rebuild (new caps, a retry, a restart of an ended pipeline) parses on the bus thread: the
    // render thread never waits on the parse or the state changes.
    setup.buildOnBusThread = rebuild;
    // Made last, because its threads may call into the target as soon as it exists, and the
    // transfer or decoder they write to has to be in place.
    s.pipeline = std::make_unique<GstreamerSrcPipeline>(setup);
}

void VideoCaptureGstreamer::stopPipeline() {
    // Unlike retirePipeline() this waits: when it returns, neither the pipeline nor any teardown
    // thread is left. The timer is then set back so that a start right after a stop is not
    // refused.
    impl_->pipeline.reset();
    impl_->joinRetired();
    impl_->lastStop = timer_set_back();
    // The next start prepares for what the settings say again (the user may have changed them).
    impl_->inputFromCaps = false;
    impl_->capsFollows.clear();
    impl_->capsStopped = impl_->capsRetryDue = false;
    impl_->noted.clear();
    impl_->shown = false;
    impl_->failure.clear();
    setSourceStatus({});
}

bool VideoCaptureGstreamer::followCaps(const Config::PanoramaVideoStream& stream) {
    Impl& s = *impl_;
    const double now = time_now_s();
    // A sliding window: changes older than kGstreamerCapsWindowS no longer count. If the limit
    // were 3, three changes within the window would be followed and a fourth would stop the
    // source.
    std::erase_if(s.capsFollows, [&](double at) { return now - at > kGstreamerCapsWindowS; });
    if (s.capsStopped && now - s.capsRetryTime > kGstreamerCapsWindowS) s.capsStopped = false;  // steady meanwhile
    // While capsStopped is set, a single further change stops the source again, even if the window
    // has emptied by then.
    if (!s.capsStopped && static_cast<int32_t>(s.capsFollows.size()) < kGstreamerCapsFollows) {
        s.capsFollows.push_back(now);
        return true;
    }
    // Stopped, not rebuilt; the warning once per start.
    s.retirePipeline();
    // Starts the wait from zero, the opposite of setting it back, so update() retries only after
    // the full kGstreamerRestartWaitS.
    s.lastStop.reset();
    s.capsRetryDue = true;
    if (!s.capsStopped) {
        MIRN_LOG_WARN("%s: its caps keep changing (%d rebuilds for new caps within %.0f s): the pipeline is stopped "
                      "and tried again every %.0f s",
                      sourceLabel(stream).c_str(), kGstreamerCapsFollows, kGstreamerCapsWindowS, kGstreamerRestartWaitS);
    }
    s.capsStopped = true;
    return false;
}

std::string VideoCaptureGstreamer::sourceLabel(const Config::PanoramaVideoStream& stream) const {
    const Entity* owner = ownerEntity();
    // Gives, for example, GStreamer source "Front", stream 2 when an owner is known, and GStreamer
    // source, stream 2 when not.
    const std::string name = owner != nullptr ? " \"" + owner->getName() + "\"," : std::string(",");
    return "GStreamer source" + name + " stream " + std::to_string(stream.id);
}

void VideoCaptureGstreamer::noteInput(const Config::PanoramaVideoStream& stream, const GstreamerFormatChange& met) {
    const auto& gst = settings_of_const(stream);
    const GstreamerInputNote note =
        gstreamer_input_note(sourceLabel(stream), gst.use_nvdec, stream.typeData.video.image_transfer.nvdec_codec,
                             GstreamerMetInput{met.input, met.format, met.width, met.height});
    if (note.text.empty()) return;
    std::vector<std::string>& noted = impl_->noted;
    // Each distinct text is logged once per start: rebuilds keep the list and stopPipeline()
    // empties it. A camera that switches back and forth between two formats thus does not fill the
    // log.
    if (std::find(noted.begin(), noted.end(), note.text) != noted.end()) return;
    noted.push_back(note.text);
    if (note.warning) {
        // The text contains the entity's name, which may hold a percent sign, so it is passed as
        // an argument and not as the format.
        MIRN_LOG_WARN("%s", note.text.c_str());
    } else {
        MIRN_LOG_INFO("%s", note.text.c_str());
    }
}

// Null while stopped. The pointer is good only until the next start, stop or rebuild, so it should
// not be kept.
const GstreamerSrcPipeline* VideoCaptureGstreamer::pipeline() const { return impl_->pipeline.get(); }

CaptureState VideoCaptureGstreamer::captureState() {
    // A pipeline that ended by itself and waits for its restart still counts as running; one
    // stopped for changing caps does not.
    return impl_->pipeline != nullptr ? CaptureState::running : CaptureState::stopped;
}

bool VideoCaptureGstreamer::applyCaptureCommand(CaptureCommand command) {
    switch (command) {
        case CaptureCommand::none: return false;
        case CaptureCommand::stop: stopPipeline(); return true;
        case CaptureCommand::start:
            // Only a wish: update() carries it out, after the turn-taking and the preset build.
            // With a pipeline present the command counts as handled and changes nothing.
            if (impl_->pipeline == nullptr) impl_->startRequested = true;
            return true;
        case CaptureCommand::pause: return false;
    }
    // Reached only by a value outside the enum, since each listed case returns.
    require_valid_capture_command(command);
    return false;
}

}  // namespace Mirn
