#include "transport/lltp_depay.h"

#include <algorithm>
#include <mutex>

#include "mirn_rs_utils/time.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::Transport {
namespace {

struct DepayState {
    std::vector<std::unique_ptr<FrameData>> frames;
    int32_t stalePackets = 0;
    double frameIntervalNs = 0.0;
    uint64_t previousNewFrame = 0;
};

void send_stats(StatsChannel* channel, const FrameStats& record, const std::optional<SocketAddress>& sender,
                int32_t linkIndex) {
    if (!channel) return;
    StatsMessage message;
    message.kind = StatsMessage::Kind::Stats;
    message.record = record;
    message.interfaceRecord = sender.has_value();
    message.sender = sender;
    message.linkIndex = linkIndex;
    const SendResult result = channel->trySend(std::move(message));
    if (result != SendResult::Sent) {
        MIRN_LOG_ERROR("Error sending interface stats to stats channel: %s", send_error_text(result));
    }
}

}  // namespace

std::unique_ptr<LltpDepay> LltpDepay::New::start(std::shared_ptr<std::atomic<bool>> running, Config config) {
    if (!config.acceptSender) {
        MIRN_LOG_ERROR("LLTP depayloader needs a sender filter (the link's known peers)");
        return nullptr;
    }
    std::unique_ptr<LltpDepay> depay(new LltpDepay());
    depay->running_ = std::move(running);
    depay->config_ = std::move(config);
    depay->input_ = std::make_shared<BoundedChannel<DepayInput>>(kInputCapacity);
    depay->sources_.reserve(16);
    depay->thread_ = std::thread([raw = depay.get()] {
        Mirn::set_thread_name("LLTP Depay");
        raw->loop();
    });
    return depay;
}

LltpDepay::~LltpDepay() {
    running_->store(false);
    input_->close();
    if (thread_.joinable()) thread_.join();
}

std::vector<SocketAddress> LltpDepay::sources() const {
    std::shared_lock lock(sourcesMutex_);
    return sources_;
}

void LltpDepay::loop() {
    const LltpDepaySettings& settings = config_.settings;
    StatsChannel* stats = config_.stats.get();
    DepayState state;
    state.frames.reserve(10);
    const size_t maxFrames = static_cast<size_t>(settings.max_reorder_frames) + 10;

    auto hand_over = [&](FrameData& frame, const SocketAddress& sender, uint64_t now, bool finishInterface) {
        if (frame.hasDecoder() && !frame.decoded()) frame.takePartialResult();
        if (finishInterface) {
            if (auto record = frame.finishInterfaceStats(sender, state.frameIntervalNs, now)) {
                if (record->linkIndex != -1) send_stats(stats, *record, sender, record->linkIndex);
            }
        }
        if (auto record = frame.finishFrameStats(state.frameIntervalNs, now)) send_stats(stats, *record, std::nullopt, 0);
        if (!frame.handedOver() && !frame.data().empty()) {
            if (config_.onFrame) config_.onFrame(frame.data(), static_cast<uint16_t>(frame.frameNo()), frame.complete());
            frame.markHandedOver();
        }
    };

    while (running_->load()) {
        std::optional<DepayInput> item = input_->receive();
        if (!item) break;       // closed
        if (item->stop) {
            running_->store(false);
            break;
        }
        QueuedDatagram datagram = std::move(item->datagram);
        if (!config_.acceptSender(datagram.sender)) {
            rejected_.fetch_add(1);
            MIRN_LOG_TRACE("LLTP datagram from unknown sender %s dropped", datagram.sender.toString().c_str());
            continue;
        }
        const SocketAddress sender = datagram.sender;
        PacketError error;
        std::optional<LltpPacket> packet = parse_packet(std::move(datagram), error);
        if (!packet) {
            MIRN_LOG_DEBUG("%s", error.debugText().c_str());
            continue;
        }
        const uint64_t now = mirn_rs_utils::time::now_ns();

        if (state.stalePackets > settings.max_invalid_packets_in_a_row) {
            state.frames.clear();
            {
                std::unique_lock lock(sourcesMutex_);
                sources_.clear();
            }
            state.stalePackets = 0;
            if (stats) {
                StatsMessage reset;
                reset.kind = StatsMessage::Kind::Reset;
                const SendResult result = stats->trySend(std::move(reset));
                if (result != SendResult::Sent) {
                    MIRN_LOG_ERROR("Couldn't send reset stats message: %s", send_error_text(result));
                }
            }
        } else {
            bool known = false;
            {
                std::shared_lock lock(sourcesMutex_);
                known = std::find(sources_.begin(), sources_.end(), sender) != sources_.end();
            }
            if (!known) {
                std::unique_lock lock(sourcesMutex_);
                if (std::find(sources_.begin(), sources_.end(), sender) == sources_.end()) {
                    if (sources_.size() < kMaxSources) {
                        sources_.push_back(sender);
                    } else {
                        MIRN_LOG_TRACE("LLTP sender list full; %s not recorded", sender.toString().c_str());
                    }
                }
            }
        }

        auto find_frame = [&](uint32_t frameNo) -> size_t {
            for (size_t i = 0; i < state.frames.size(); ++i) {
                if (state.frames[i]->frameNo() == frameNo) return i;
            }
            return state.frames.size();
        };
        size_t position = find_frame(packet->frameNo);
        bool created = false;
        if (position == state.frames.size()) {
            const FrameData* newestFinished = nullptr;
            for (const auto& frame : state.frames) {
                if (frame->frameStats().finished) newestFinished = frame.get();
            }
            if (newestFinished && !frame_number_newer(packet->frameNo, newestFinished->frameNo())) {
                ++state.stalePackets;
                continue;
            }
            std::unique_ptr<FrameData> frame = FrameData::create(*packet);
            if (!frame) {
                MIRN_LOG_DEBUG("LLTP frame %u: FEC header does not fit its packets", packet->frameNo);
                continue;
            }
            // The list is sorted: the stable sort of it with one record appended is an insertion
            // from the back. Serial order is not transitive over the whole 16-bit range, so a
            // library sort could be handed an inconsistent order by a hostile peer.
            size_t at = state.frames.size();
            while (at > 0 && compare_frame_numbers(frame->frameNo(), state.frames[at - 1]->frameNo()) < 0) --at;
            state.frames.insert(state.frames.begin() + static_cast<std::ptrdiff_t>(at), std::move(frame));
            position = at;
            created = true;
        }
        FrameData& frame = *state.frames[position];
        const bool firstFromSender = frame.isFirstPacketFrom(sender);
        state.stalePackets = 0;
        if (packet->data.size != frame.packetDataSize() || packet->bufferCount != frame.expectedPacketCount()) continue;
        if (created) {
            if (state.previousNewFrame != 0) {
                const double dt = static_cast<double>(now - state.previousNewFrame);
                state.frameIntervalNs =
                    state.frameIntervalNs == 0.0 ? dt : state.frameIntervalNs + (dt - state.frameIntervalNs) * 0.01;
            }
            state.previousNewFrame = now;
        }
        frame.recordPacket(sender, packet->bufferIndex, packet->interfaceKind, now, packet->linkIndex);
        frame.addPacketData(packet->bufferIndex, packet->data);

        if (firstFromSender || settings.wait_for_reorder) {
            const size_t c = position;
            size_t n = c;
            if (settings.wait_for_reorder) n = c > settings.max_reorder_frames ? c - settings.max_reorder_frames : 0;
            for (size_t k = 0; k < n; ++k) hand_over(*state.frames[k], sender, now, true);
        }
        if (frame.complete() && !frame.handedOver()) {
            if (settings.wait_for_reorder) {
                for (size_t k = 0; k <= position; ++k) hand_over(*state.frames[k], sender, now, false);
            } else {
                hand_over(frame, sender, now, false);
            }
        }
        while (state.frames.size() > maxFrames) state.frames.erase(state.frames.begin());
        state.stalePackets = 0;
    }
    if (stats) {
        StatsMessage stop;
        stop.kind = StatsMessage::Kind::Stop;
        stats->send(std::move(stop));
    }
    input_->close();
}

}  // namespace Mirn::Transport
