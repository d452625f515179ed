/*
 * Gathers the packets of one frame and measures how they arrived. Without FEC each payload is
 * copied to its place by index; with FEC payloads go to a RaptorQ decoder that yields the whole
 * frame at once. Arrival statistics are kept apart from the data, once for the frame and once per
 * sender, and finishing a record freezes it. The caller drives both sides: create takes only the
 * layout from the first packet, whose payload must still go through addPacketData.
 */
#include "transport/frame_data.h"

#include <algorithm>
#include <cstring>

namespace Mirn::Transport {

std::unique_ptr<FrameData> FrameData::create(const LltpPacket& first) {
    auto frame = std::unique_ptr<FrameData>(new FrameData());
    frame->frameNo_ = first.frameNo;
    frame->packetDataSize_ = static_cast<uint32_t>(first.data.size);
    frame->expectedPacketCount_ = first.bufferCount;
    // Sized for the largest index addPacketData accepts, not for this frame's count; finish reads
    // it up to expectedPacketCount_, which must therefore not exceed this size.
    frame->received_.assign(kLltpMaxBufferCount, 0);
    if (first.fec) {
        const uint32_t k = lltp_source_symbols(first.fec->transferLength, first.fec->symbolSize);
        // Fewer packets than source symbols could never decode, so such a frame is refused at
        // once, as is a payload that is not one symbol plus its id.
        if (first.data.size != first.fec->symbolSize + Raptorq::kFecPayloadIdSize || k > first.bufferCount) {
            return nullptr;
        }
        Raptorq::FecConfig config;
        config.transferLength = first.fec->transferLength;
        config.symbolSize = first.fec->symbolSize;
        frame->decoder_.emplace();
        if (!frame->decoder_->init(config)) return nullptr;
    } else {
        frame->data_.assign(static_cast<size_t>(frame->expectedPacketCount_) * frame->packetDataSize_, 0);
    }
    return frame;
}

// With FEC the packet count does not matter, only that decoding left no block open. Neither case
// looks at data_, so the answer survives markHandedOver.
bool FrameData::complete() const {
    if (decoder_) return decoded_ && undecodedBlocks_ == 0;
    return receivedCount_ == expectedPacketCount_;
}

void FrameData::markHandedOver() {
    handedOver_ = true;
    data_.clear();
}

// Ends an FEC frame early with the blocks recovered so far. Setting decoded_ makes addPacketData
// refuse later packets, while complete() stays false if a block is missing.
void FrameData::takePartialResult() {
    if (!decoder_ || decoded_) return;
    undecodedBlocks_ = decoder_->partialResult(data_);
    decoded_ = true;
}

// Ask this before recordPacket, which adds the sender.
bool FrameData::isFirstPacketFrom(const SocketAddress& sender) const {
    return std::none_of(interfaces_.begin(), interfaces_.end(), [&](const auto& e) { return e.first == sender; });
}

FrameStats& FrameData::interfaceRecord(const SocketAddress& sender, int32_t linkIndex) {
    for (auto& entry : interfaces_) {
        if (entry.first == sender) return entry.second;
    }
    FrameStats stats;
    stats.linkIndex = linkIndex;
    interfaces_.emplace_back(sender, std::move(stats));
    return interfaces_.back().second;
}

void FrameData::account(FrameStats& stats, uint32_t bufferIndex, uint8_t interfaceKind, uint64_t now,
                        int32_t linkIndex) {
    if (stats.finished) return;
    // An arrival time of 0 means no packet yet, so now must not be 0.
    if (stats.firstArrival == 0) {
        stats.firstArrival = now;
        stats.lastArrival = now;
        stats.frameNumber = frameNo_;
        stats.missingCount = static_cast<int32_t>(expectedPacketCount_) - 1;
        stats.expectedBytes = expectedPacketCount_ * packetDataSize_;
        // Stays at 1 when finish has no time span to measure, as with a single packet.
        stats.usage = 1.0f;
        stats.linkIndices.assign(expectedPacketCount_, -1);
        stats.interfaceFlags.assign(expectedPacketCount_, 0);
    }
    // The first arrival of an index decides its link; a duplicate over another link changes
    // nothing here but still adds to wireBytes.
    if (bufferIndex < stats.linkIndices.size() && stats.linkIndices[bufferIndex] == -1) {
        stats.linkIndices[bufferIndex] = linkIndex;
        if (interfaceKind != 0) stats.interfaceFlags[bufferIndex] = interfaceKind == 3 ? 1 : 0;
    }
    stats.lastArrival = now;
    if (stats.missingCount > 0) --stats.missingCount;
    stats.wireBytes += packetDataSize_ +
                       static_cast<uint32_t>(decoder_ ? kLltpFecHeaderSize : kLltpPlainHeaderSize);
}

void FrameData::recordPacket(const SocketAddress& sender, uint32_t bufferIndex, uint8_t interfaceKind, uint64_t now,
                             uint32_t linkIndex) {
    FrameStats& iface = interfaceRecord(sender, static_cast<int32_t>(linkIndex));
    // Both records get the link index stored when the sender was first seen, even if this packet
    // names another.
    account(frameStats_, bufferIndex, interfaceKind, now, iface.linkIndex);
    account(iface, bufferIndex, interfaceKind, now, iface.linkIndex);
}

bool FrameData::addPacketData(uint32_t bufferIndex, const ByteView& payload) {
    if (bufferIndex >= kLltpMaxBufferCount) return false;
    if (!decoder_) {
        if (handedOver_ || data_.empty() || received_[bufferIndex]) return false;
        // The place follows from this packet's own size: index 3 with 1000 bytes fills 3000 to
        // 3999. Packets line up only if they share one size.
        const size_t end = (static_cast<size_t>(bufferIndex) + 1) * payload.size;
        if (end > data_.size()) return false;
        std::memcpy(data_.data() + static_cast<size_t>(bufferIndex) * payload.size, payload.data, payload.size);
        received_[bufferIndex] = 1;
        ++receivedCount_;
        return true;
    }
    if (decoded_) return false;
    // Read before the mark is set below; the decoder gets the packet either way, and the result
    // tells the caller whether the index was new.
    const bool fresh = !received_[bufferIndex];
    if (auto frame = decoder_->decode(std::span<const uint8_t>(payload.data, payload.size))) {
        data_.assign(frame->begin(), frame->end());
        decoded_ = true;
        undecodedBlocks_ = 0;
    }
    received_[bufferIndex] = 1;
    ++receivedCount_;
    return fresh;
}

std::optional<FrameStats> FrameData::finish(FrameStats& stats, double frameIntervalNs, uint64_t now,
                                            bool frameRecord) {
    // A record is reported once; a second call returns empty.
    if (stats.finished) return std::nullopt;
    if (expectedPacketCount_ > receivedCount_) {
        stats.missingCount = static_cast<int32_t>(expectedPacketCount_ - receivedCount_);
    }
    // A full decode has recovered the lost packets, so none count as missing.
    if (decoder_ && decoded_ && undecodedBlocks_ == 0) stats.missingCount = 0;
    if (stats.lastArrival != 0 && stats.firstArrival != 0 && frameIntervalNs != 0.0 &&
        stats.lastArrival > stats.firstArrival) {
        const double span = static_cast<double>(stats.lastArrival - stats.firstArrival);
        double extra = 0.0;
        // Adds the time the lost packets would have taken at the average pace. With 100 expected,
        // 20 missing and a span of 8 ms, extra is 8 / 80 * 20 = 2 ms; an interval of 16 ms then
        // gives a usage of 0.625.
        if (frameRecord && decoder_) {
            uint32_t missing = 0;
            for (uint32_t i = 0; i < expectedPacketCount_; ++i) missing += received_[i] == 0;
            if (expectedPacketCount_ > missing) extra = span / (expectedPacketCount_ - missing) * missing;
        }
        stats.usage = static_cast<float>(std::clamp((span + extra) / frameIntervalNs, 0.0, 1.0));
    }
    stats.finishTime = now;
    stats.finished = true;
    return stats;
}

std::optional<FrameStats> FrameData::finishInterfaceStats(const SocketAddress& sender, double frameIntervalNs,
                                                          uint64_t now) {
    // An unknown sender gets a record with link index -1 that is finished at once, so its later
    // packets are no longer accounted to it.
    return finish(interfaceRecord(sender, -1), frameIntervalNs, now, false);
}

std::optional<FrameStats> FrameData::finishFrameStats(double frameIntervalNs, uint64_t now) {
    return finish(frameStats_, frameIntervalNs, now, true);
}

}  // namespace Mirn::Transport
