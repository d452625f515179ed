/*
 * Converts the LLTP source's samples into the frame records that the feedback code reads.
 * receive_statistics_of converts the aggregate first and then the history of each sender, with
 * frame_of doing one sample at a time. Both passes look packets up in the same sender list, and
 * the interfaces are output in that list's order, so a packet's interface number is an index into
 * the result.
 */
#include "entity/remote_streamer/lltp_receive_statistics.h"

#include <algorithm>

#include "modules/video_capture/video_capture_lltp.h"

namespace Mirn {

namespace {

// A slot never written keeps key 0, which readers skip.
LinkFrameStats frame_of(const LltpStatisticsSample& sample, const std::vector<LltpReceiveStatistics::Sender>& senders) {
    LinkFrameStats frame;
    frame.frameKey = sample.frameKey;
    frame.packetLoss = sample.missingCount;
    frame.frameNumber = static_cast<int32_t>(sample.frameNumber);
    frame.channelUsage = sample.usage;
    frame.arrivalTime = sample.lastArrival;
    frame.statsTime = sample.finishTime;
    // Clamped while still unsigned, so 3000000000 becomes 2147483647 and not a negative count.
    frame.bytes = static_cast<int32_t>(std::min<uint32_t>(sample.wireBytes, INT32_MAX));
    frame.packetInterfaces.reserve(sample.values.size());
    // Each packet carries its sender's value, which is replaced by the sender's position: with
    // senders 7 and 9, a packet of 9 gets 1. An unknown value gets -1.
    for (uint32_t link : sample.values) {
        const auto sender = std::find_if(senders.begin(), senders.end(), [&](const LltpReceiveStatistics::Sender& s) {
            return s.value == static_cast<int32_t>(link);
        });
        frame.packetInterfaces.push_back(sender != senders.end() ? static_cast<int32_t>(sender - senders.begin()) : -1);
    }
    frame.packetFlags = sample.flags;
    return frame;
}

}  // namespace

ReceiveStatistics receive_statistics_of(const LltpReceiveStatistics& source) {
    ReceiveStatistics out;
    out.reset = source.reset;
    // Stops at the shorter of the two, and frames beyond the source's samples keep their defaults.
    for (size_t k = 0; k < out.frames.size() && k < source.aggregate.size(); ++k) {
        out.frames[k] = frame_of(source.aggregate[k], source.senders);
    }
    out.interfaces.reserve(source.senders.size());
    for (const LltpReceiveStatistics::Sender& sender : source.senders) {
        InterfaceReceiveStatistics& face = out.interfaces.emplace_back();
        face.key = InterfaceKey{sender.ipv4, sender.port, 1};
        face.id = sender.value;
        face.timer = sender.sinceLastSample;
        for (size_t k = 0; k < face.frames.size() && k < sender.history.size(); ++k) {
            face.frames[k] = frame_of(sender.history[k], source.senders);
        }
    }
    return out;
}

}  // namespace Mirn
