/*
 * Turns single LLTP datagrams into frames. Each one passes the sender filter and the parser, then
 * joins a frame in a list kept oldest first, and may cause that frame or older ones to be handed
 * over. Packets too old for the list raise a count per sender, and a high enough count empties the
 * list so that a restarted stream can begin again. Statistics leave on a channel without waiting,
 * so a slow reader loses records instead of delaying frames.
 */
#include "transport/lltp_depay_core.h"

#include <algorithm>
#include <mutex>

#include "utils/log.h"

namespace Mirn::Transport {
namespace {

void send_stats(StatsChannel* channel, const FrameStats& record, const std::optional<SocketAddress>& sender,
                int32_t linkIndex) {
    // A null channel means statistics are off. The presence of a sender, not the link index, marks
    // a record as an interface record.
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

DepayCore::DepayCore(LltpDepaySettings settings, FrameCallback onFrame, SenderFilter acceptSender, StatsChannel* stats)
    : settings_(settings), onFrame_(std::move(onFrame)), acceptSender_(std::move(acceptSender)), stats_(stats) {
    frames_.reserve(10);
    sources_.reserve(16);
}

std::vector<SocketAddress> DepayCore::sources() const {
    std::shared_lock lock(sourcesMutex_);
    return sources_;
}

// Known senders, the usual case, need just the shared lock. The search is repeated under the
// exclusive lock because the first lock is released in between. A sender that finds the list full
// is still served, but does not show up in sources().
void DepayCore::recordSender(const SocketAddress& sender) {
    {
        std::shared_lock lock(sourcesMutex_);
        if (std::find(sources_.begin(), sources_.end(), sender) != sources_.end()) return;
    }
    std::unique_lock lock(sourcesMutex_);
    if (std::find(sources_.begin(), sources_.end(), sender) != sources_.end()) return;
    if (sources_.size() < kMaxSources) {
        sources_.push_back(sender);
    } else {
        MIRN_LOG_TRACE("LLTP sender list full; %s not recorded", sender.toString().c_str());
    }
}

// Finds or creates the sender's count, starting at 0. The reference points into the vector, so it
// must be used before the next insertion or removal.
int32_t& DepayCore::staleCount(const SocketAddress& sender) {
    for (auto& entry : staleBySender_) {
        if (entry.first == sender) return entry.second;
    }
    if (staleBySender_.size() >= kMaxSources) staleBySender_.erase(staleBySender_.begin());
    return staleBySender_.emplace_back(sender, 0).second;
}

// Runs before the current packet is classified, so it judges the stale packets counted so far.
// With a limit of 3, four stale packets make the fifth packet due for a reset.
bool DepayCore::resetDue(const SocketAddress& sender) {
    const auto counted = std::find_if(staleBySender_.begin(), staleBySender_.end(),
                                      [&](const auto& entry) { return entry.first == sender; });
    if (counted == staleBySender_.end() || counted->second <= settings_.max_invalid_packets_in_a_row) return false;
    // With a limit of 3 the window is 4: new data from another sender at packet 100 blocks a reset
    // up to packet 104 and allows it at 105. The cast comes before the addition so that the
    // largest limit cannot overflow.
    const uint64_t window = static_cast<uint64_t>(std::max(settings_.max_invalid_packets_in_a_row, 0)) + 1;
    if (lastNewDataSender_ && !(*lastNewDataSender_ == sender) && packets_ - lastNewDataPacket_ <= window) {
        // Set to the limit rather than 0, so one more stale packet makes the sender due again and
        // the window is checked anew.
        counted->second = settings_.max_invalid_packets_in_a_row;  // behind the others: its packet stays stale
        return false;
    }
    return true;
}

void DepayCore::clearStaleCount(const SocketAddress& sender) {
    std::erase_if(staleBySender_, [&](const auto& entry) { return entry.first == sender; });
}

void DepayCore::handOver(FrameData& frame, const SocketAddress& sender, uint64_t now, bool finishInterface) {
    // The partial result is taken first, so that the statistics and the callback below see
    // whatever the decoder could recover.
    if (frame.hasDecoder() && !frame.decoded()) frame.takePartialResult();
    if (finishInterface) {
        if (auto record = frame.finishInterfaceStats(sender, frameIntervalNs_, now)) {
            if (record->linkIndex != -1) send_stats(stats_, *record, sender, record->linkIndex);
        }
    }
    if (auto record = frame.finishFrameStats(frameIntervalNs_, now)) send_stats(stats_, *record, std::nullopt, 0);
    // Statistics above do not depend on this test, so a frame handed over earlier can still
    // report. A frame without data is not marked and may be handed over later. Without a callback,
    // a frame with data is marked all the same.
    if (!frame.handedOver() && !frame.data().empty()) {
        if (onFrame_) onFrame_(frame.data(), static_cast<uint16_t>(frame.frameNo()), frame.complete());
        frame.markHandedOver();
    }
}

void DepayCore::handle(QueuedDatagram datagram, uint64_t now) {
    if (!acceptSender_ || !acceptSender_(datagram.sender)) {
        rejected_.fetch_add(1);
        MIRN_LOG_TRACE("LLTP datagram from unknown sender %s dropped", datagram.sender.toString().c_str());
        return;
    }
    // Copied now because the datagram is moved into the parser, while the address is needed to the
    // end.
    const SocketAddress sender = datagram.sender;
    PacketError error;
    std::optional<LltpPacket> packet = parse_packet(std::move(datagram), error);
    if (!packet) {
        MIRN_LOG_DEBUG("%s", error.debugText().c_str());
        return;
    }

    ++packets_;
    // After a reset the same packet carries on below and becomes the first frame of the emptied
    // list. Its sender is recorded again with its next packet.
    if (resetDue(sender)) {
        frames_.clear();
        {
            std::unique_lock lock(sourcesMutex_);
            sources_.clear();
        }
        staleBySender_.clear();
        if (stats_) {
            StatsMessage reset;
            reset.kind = StatsMessage::Kind::Reset;
            const SendResult result = stats_->trySend(std::move(reset));
            if (result != SendResult::Sent) MIRN_LOG_ERROR("Couldn't send reset stats message: %s", send_error_text(result));
        }
    } else {
        recordSender(sender);
    }

    auto find_frame = [&](uint32_t frameNo) -> size_t {
        for (size_t i = 0; i < frames_.size(); ++i) {
            if (frames_[i]->frameNo() == frameNo) return i;
        }
        return frames_.size();
    };
    size_t position = find_frame(packet->frameNo);
    bool created = false;
    if (position == frames_.size()) {
        const FrameData* newestFinished = nullptr;
        for (const auto& frame : frames_) {
            // The list runs from oldest to newest, so the last match is the newest finished frame.
            if (frame->frameStats().finished) newestFinished = frame.get();
        }
        // With frame 10 finished and 12 still open, a first packet of 11 is accepted and one of 9
        // is stale. Packets of frames still in the list do not reach this test.
        if (newestFinished && !frame_number_newer(packet->frameNo, newestFinished->frameNo())) {
            ++staleCount(sender);
            return;
        }
        std::unique_ptr<FrameData> frame = FrameData::create(*packet);
        if (!frame) {
            MIRN_LOG_DEBUG("LLTP frame %u: FEC header does not fit its packets", packet->frameNo);
            return;
        }
        // The list is sorted: the stable sort of it with one record appended is an insertion
        // from the back. Serial order is not transitive over the whole 16-bit range, so a
        // library sort could be handed an inconsistent order by a hostile peer.
        size_t at = frames_.size();
        while (at > 0 && compare_frame_numbers(frame->frameNo(), frames_[at - 1]->frameNo()) < 0) --at;
        // Wrap-around is handled by the comparison: frame 1 goes after 65535.
        frames_.insert(frames_.begin() + static_cast<std::ptrdiff_t>(at), std::move(frame));
        position = at;
        created = true;
    }
    FrameData& frame = *frames_[position];
    // Asked before recordPacket enters this packet, or the sender's first packet would no longer
    // count as first.
    const bool firstFromSender = frame.isFirstPacketFrom(sender);
    if (packet->data.size != frame.packetDataSize() || packet->bufferCount != frame.expectedPacketCount()) return;
    if (created) {
        // The first gap is taken as it is, later ones move the average by a hundredth: an average
        // of 16 ms and a gap of 26 ms give 16.1 ms. The comparison keeps the unsigned subtraction
        // from wrapping.
        if (previousNewFrame_ != 0 && now > previousNewFrame_) {
            const double dt = static_cast<double>(now - previousNewFrame_);
            frameIntervalNs_ = frameIntervalNs_ == 0.0 ? dt : frameIntervalNs_ + (dt - frameIntervalNs_) * 0.01;
        }
        previousNewFrame_ = now;
    }
    frame.recordPacket(sender, packet->bufferIndex, packet->interfaceKind, now, packet->linkIndex);
    const bool waiting = !frame.handedOver();
    // addPacketData stands first so that data is stored even for a frame already handed over. Such
    // data does not count as progress, so it leaves the stale count alone.
    if (frame.addPacketData(packet->bufferIndex, packet->data) && waiting) {
        clearStaleCount(sender);
        lastNewDataPacket_ = packets_;
        lastNewDataSender_ = sender;
    }

    // Without waiting, a sender's first packet of a frame flushes all older frames. With waiting,
    // the newest max_reorder_frames before this one are spared: position 7 and a limit of 5 flush
    // frames 0 and 1.
    if (firstFromSender || settings_.wait_for_reorder) {
        size_t n = position;
        if (settings_.wait_for_reorder) n = position > settings_.max_reorder_frames ? position - settings_.max_reorder_frames : 0;
        for (size_t k = 0; k < n; ++k) handOver(*frames_[k], sender, now, true);
    }
    if (frame.complete() && !frame.handedOver()) {
        // In waiting mode the older frames go out first, even incomplete, to keep the order.
        // Interface records stay open here, as other links may still deliver packets of these
        // frames.
        if (settings_.wait_for_reorder) {
            for (size_t k = 0; k <= position; ++k) handOver(*frames_[k], sender, now, false);
        } else {
            handOver(frame, sender, now, false);
        }
    }
    // A limit of 5 keeps 15 frames. Trimming comes last because removing from the front shifts the
    // positions used above.
    const size_t maxFrames = static_cast<size_t>(settings_.max_reorder_frames) + 10;
    while (frames_.size() > maxFrames) frames_.erase(frames_.begin());
}

}  // namespace Mirn::Transport
