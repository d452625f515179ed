/*
 * Takes coded frames from a depayloader and passes them to a hardware decoder, to a raw recording
 * when one is attached, and keeps histories of how they arrived. A start ends the former run,
 * readies the decoder transfer and then builds the depayloader with callbacks into the shared
 * Impl; update makes that start on the render thread and repeats it until it succeeds. The
 * depayloader's existence is itself the running state. A stop closes the frame gate, joins the
 * callback threads and only then resets the transfer they write into. Statistics cross threads
 * under one mutex, and readers get a copy.
 */
#include "modules/video_capture/video_capture_lltp.h"

#include <algorithm>
#include <atomic>

#include "engine/engine.h"
#include "entity/entity.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "modules/video_decoder/image_transfer_hw_decoder.h"
#include "scene/entity_register.h"
#include "sync/transfer_services.h"
#include "transport/lltp_depay_wrapper.h"
#include "transport/network_manager.h"
#include "types/frame/frame_metadata.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mutex.h"
#include "utils/receive_stats_utils.h"

namespace Mirn {

struct VideoCaptureLltp::Impl {
    Engine* engine = nullptr;
    Uuid owner;
    std::shared_ptr<Transport::NetworkManager> manager;
    VideoCaptureLltp* capture = nullptr;
    ImageTransferHwDecoder transfer;
    // Set from the beginning so that the first update starts the source; only a start made by
    // update clears it, so a refused one is tried again at the next update.
    bool startRequested = true;
    Mutex<LltpReceiveStatistics> statistics{"VideoCaptureLltp::receiveStatistics"};
    std::unique_ptr<Transport::LltpDepayWrapper> depay;
    // Read by the callbacks.
    std::atomic<bool> receiving{false};
    // Runs on across stops and restarts; nothing resets it.
    std::atomic<uint64_t> frames{0};
    // This and extractSeiData are plain fields although the frame callback reads them: start
    // writes them after the old callback threads are joined and before the new depayloader exists.
    Config::NvdecCodec codec{};
    bool extractSeiData = true;

    // Looks the entity up by id at each call instead of keeping a pointer, so an entity that is
    // gone gives null and not a dangling address.
    const Config::EntitySettings* ownerSettings() const {
        Entity* entity = engine->entityRegister().findEntity(owner);
        return entity ? entity->getSettings() : nullptr;
    }
    void onFrame(std::span<const uint8_t> frame, uint16_t frameNumber);
    void onStatistics(const Transport::LltpDepayWrapper::StatsCall& call);
    void onReset();
};

namespace {

// Shifts the record in as the newest sample, keyed after `lastKey` (which it advances).
void shift_in(std::array<LltpStatisticsSample, LltpReceiveStatistics::kHistory>& history, int64_t& lastKey,
              int64_t& largestKey, const Transport::LltpDepayWrapper::StatsCall& call) {
    // Moves the oldest sample to the back, where it is overwritten in place. A field added to the
    // sample must be assigned below too, or it would show the value from 64 samples ago.
    std::rotate(history.begin(), history.begin() + 1, history.end());
    LltpStatisticsSample& s = history.back();
    const Transport::LltpStatsRecord& r = *call.record;
    lastKey = receive_stats_utils::next_frame_key(lastKey, r.frame_number);
    // Shared by the aggregate and all senders, while lastKey belongs to the one history being
    // written.
    largestKey = std::max(largestKey, lastKey);
    s.frameKey = lastKey;
    s.finishTime = r.finish_time;
    s.missingCount = r.missing_count;
    s.frameNumber = r.frame_number;
    s.usage = r.usage;
    s.firstArrival = r.first_arrival;
    s.lastArrival = r.last_arrival;
    s.expectedBytes = r.expected_bytes;
    s.wireBytes = r.wire_bytes;
    s.values.assign(call.linkIndices.begin(), call.linkIndices.end());
    s.flags.assign(call.interfaceFlags.size(), false);
    for (size_t i = 0; i < call.interfaceFlags.size(); ++i) s.flags[i] = call.interfaceFlags[i] != 0;
}

// Any owner that is not a remote streamer, or none at all, gets one second.
float statistics_timeout_s(const Config::EntitySettings* owner) {
    if (owner && owner->type == Config::EntityType::remote_streamer) {
        return owner->typeData.remote_streamer().streamer_feedback.streamer_stats_links_timeout_s;
    }
    return 1.0f;
}

}  // namespace

void VideoCaptureLltp::Impl::onFrame(std::span<const uint8_t> frame, uint16_t frameNumber) {
    // Drops frames that still arrive while stop is joining the callback threads.
    if (!receiving.load()) return;
    const uint64_t now = time_now_ns();
    FrameMetadataOption metadata;
    const auto length = static_cast<int64_t>(frame.size());
    if (extractSeiData) metadata = parse_frame_metadata_from_sei(frame.data(), length, now);
    // Runs after the SEI parse because it takes the same metadata. With a frame of 50000 bytes and
    // a trailer of 24, the decoder gets 49976 bytes and the recording 50000.
    const int64_t trailer = parse_packing_trailer(frame.data(), length, metadata);
    // The transport's number replaces whatever number the parsed metadata carried; a frame without
    // metadata goes on without one.
    if (metadata) metadata.value.frameNumber = frameNumber;
    transfer.pushCodedFrame(frame.data(), static_cast<int32_t>(length - trailer), std::move(metadata));
    frames.fetch_add(1);
    // The recording keeps the whole frame, packing trailer included.
    if (std::shared_ptr<FrameCacheManager> cache = capture->frameCacheManager(); cache && cache->isValid()) {
        cache->pushCodedFrame({frame.data(), static_cast<int32_t>(length)}, static_cast<int32_t>(codec), capture->streamId());
    }
}

// A call describes either a whole frame, which goes into the aggregate, or one sender's share of
// it, which goes into the history kept for that address and port.
void VideoCaptureLltp::Impl::onStatistics(const Transport::LltpDepayWrapper::StatsCall& call) {
    auto stats = statistics.lock();
    if (call.frameRecord) {
        shift_in(stats->aggregate, stats->lastFrameKey, stats->largestFrameKey, call);
        return;
    }
    auto sender = std::find_if(stats->senders.begin(), stats->senders.end(),
                               [&](const LltpReceiveStatistics::Sender& s) { return s.ipv4 == call.ipv4 && s.port == call.port; });
    if (sender == stats->senders.end()) {
        stats->senders.emplace_back();
        // Taken afresh because emplace_back may have moved the vector's storage.
        sender = stats->senders.end() - 1;
        sender->ipv4 = call.ipv4;
        sender->port = call.port;
        // A reader may still hold keys of this sender from before it went silent.
        sender->lastFrameKey = stats->largestFrameKey;
    }
    sender->sinceLastSample.reset();
    sender->value = call.linkIndex;
    shift_in(sender->history, sender->lastFrameKey, stats->largestFrameKey, call);
}

// The aggregate and the key counters stay, so senders that come back continue above the keys
// already handed out.
void VideoCaptureLltp::Impl::onReset() {
    auto stats = statistics.lock();
    stats->reset = true;
    stats->senders.clear();
}

VideoCaptureLltp::VideoCaptureLltp(Engine& engine, const Uuid& owner, std::shared_ptr<Transport::NetworkManager> manager,
                                   const Config::PanoramaVideoStream& stream)
    : VideoCaptureBase(stream.id, stream.uuid, &engine.entityRegister(), nullptr), impl_(std::make_unique<Impl>()) {
    impl_->engine = &engine;
    impl_->owner = owner;
    impl_->manager = std::move(manager);
    impl_->capture = this;
}

// The callbacks hold a raw pointer to Impl, so their threads must be joined before impl_ is
// destroyed.
VideoCaptureLltp::~VideoCaptureLltp() { stop(); }

ImageTransferApi* VideoCaptureLltp::imageTransfer(const Config::PanoramaVideoStream& /*stream*/) {
    return impl_->transfer.isInitialized() ? &impl_->transfer : nullptr;
}

bool VideoCaptureLltp::start(const Config::PanoramaVideoStream& stream) {
    if (impl_->ownerSettings() == nullptr) return false;
    if (!impl_->manager) {
        MIRN_LOG_ERROR("LLTP source %s has no network manager", stream.uuid.toString().c_str());
        return false;
    }
    // Comes after the checks, so a refused start leaves a running capture as it was.
    stop();
    impl_->transfer.init(impl_->engine->transferServices(), hw_decoder_transfer_settings(stream));
    const auto& lltp = stream.typeData.video.capture.implData.lltp();
    impl_->codec = stream.typeData.video.image_transfer.nvdec_codec;
    impl_->extractSeiData = lltp.extract_sei_data;
    // Opened before the depayloader is created, or its first frames would be dropped by onFrame.
    impl_->receiving.store(true);

    Transport::LltpDepayWrapper::Config config;
    config.lltpQueue = impl_->manager->lltpQueue();
    config.settings.wait_for_reorder = lltp.wait_for_reorder ? 1 : 0;
    // A hand-edited value beyond the 16-bit field is clamped rather than refused.
    config.settings.max_reorder_frames = static_cast<uint16_t>(std::clamp(lltp.max_reorder_frames, 0, 65535));
    // Copied once per start: a later change of the setting reaches the depayloader at the next
    // start, while receiveStatistics reads the current value.
    config.settings.streamer_stats_links_timeout_s = statistics_timeout_s(impl_->ownerSettings());
    config.settings.max_invalid_packets_in_a_row = lltp.max_invalid_packets_in_a_row;
    Impl* impl = impl_.get();
    // The completeness flag is ignored here, so an incomplete frame takes the same way to the
    // decoder as a whole one.
    config.onFrame = [impl](std::span<const uint8_t> frame, uint16_t number, bool /*complete*/) { impl->onFrame(frame, number); };
    config.onStats = [impl](const Transport::LltpDepayWrapper::StatsCall& call) { impl->onStatistics(call); };
    config.onReset = [impl] { impl->onReset(); };
    // Holds its own share of the manager, so the filter can be called for as long as the
    // depayloader keeps it.
    config.acceptSender = [manager = impl_->manager](const Transport::SocketAddress& sender) { return manager->isPeer(sender); };
    impl_->depay = Transport::LltpDepayWrapper::New::create(std::move(config));
    MIRN_ASSERT(impl_->depay != nullptr);
    return true;
}

// May be called when nothing runs; the manager is then left alone. The transfer is reset after the
// join because onFrame pushes into it.
void VideoCaptureLltp::stop() {
    impl_->receiving.store(false);
    const bool wasRunning = impl_->depay != nullptr;
    impl_->depay.reset();  // joins the callback threads
    impl_->transfer.reset();
    if (wasRunning && impl_->manager) impl_->manager->discardPacket(Transport::NetworkPacketType::Lltp);
}

void VideoCaptureLltp::update(const UpdateContext& /*context*/, Config::PanoramaVideoStream& stream) {
    if (impl_->startRequested && start(stream)) impl_->startRequested = false;
    write_decoded_size(*impl_->engine, impl_->transfer, stream);
    // Until the streamer's first picture: "Connecting…" while the links wait for it; a source
    // without a network manager never receives (its entity has no links), which no retry mends.
    if (impl_->startRequested && impl_->ownerSettings() != nullptr && !impl_->manager) {
        setSourceStatus({SourceStatus::Kind::failed,
                         "Cannot open the streamer's video: its entity has no network links; not tried again"});
    } else if (impl_->depay != nullptr && !(impl_->transfer.isInitialized() && impl_->transfer.status().hasUploaded)) {
        setSourceStatus({SourceStatus::Kind::connecting, {}});
    } else {
        // Also reached when the source was stopped or its owner is not registered yet, so neither
        // case shows a message.
        setSourceStatus({});
    }
}

CaptureState VideoCaptureLltp::captureState() { return impl_->depay ? CaptureState::running : CaptureState::stopped; }

bool VideoCaptureLltp::applyCaptureCommand(CaptureCommand command) {
    require_valid_capture_command(command);
    switch (command) {
        case CaptureCommand::stop: stop(); return true;
        case CaptureCommand::start:
            // Only a request, since starting needs the stream settings that update is given. A
            // source already running is not restarted.
            if (!impl_->depay) impl_->startRequested = true;
            return true;
        case CaptureCommand::none:
        case CaptureCommand::pause: return false;
    }
    return false;
}

LltpReceiveStatistics VideoCaptureLltp::receiveStatistics(bool clearReset) {
    const Config::EntitySettings* owner = impl_->ownerSettings();
    auto stats = impl_->statistics.lock();
    if (owner) {
        const double limit = statistics_timeout_s(owner) + 0.5;
        // Besides a reset, the only place where silent senders are removed. With a time-out of 1
        // s, a sender last heard 1.6 s ago goes and one heard 1.4 s ago stays.
        std::erase_if(stats->senders, [&](const LltpReceiveStatistics::Sender& s) { return s.sinceLastSample.elapsed() > limit; });
    }
    LltpReceiveStatistics copy = *stats;
    if (clearReset) stats->reset = false;
    return copy;
}

std::vector<uint32_t> VideoCaptureLltp::allowedSources() const {
    if (!impl_->depay) return {};
    std::array<uint32_t, 16> ips{};
    const uint32_t n = impl_->depay->sourceIps(ips);
    return std::vector<uint32_t>(ips.begin(), ips.begin() + n);
}

uint64_t VideoCaptureLltp::framesReceived() const { return impl_->frames.load(); }

}  // namespace Mirn
