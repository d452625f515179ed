/*
 * Turns one coded frame into send jobs for the links of a table. sendFrame checks the input, lets
 * choose_packet_size pick the payload size, sorts the links into bonding groups and derives each
 * link's range within 0 to 1 from its feedback. With FEC it encodes the frame once and gives each
 * group its own slice of the result. account_frame then updates the statistics, and the jobs run
 * send_payload on the worker pool. The locks are taken in the order stateMutex_, the table's mutex
 * (shared), poolMutex_, and stay held until the return.
 */
#include "transport/lltp_sender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "mirn_rs_utils/time.h"
#include "transport/lltp_packet.h"
#include "transport/lltp_payload.h"
#include "transport/raptorq/fec.h"
#include "utils/log.h"

namespace Mirn::Transport {
namespace {

// Rounds up: ceil_div(100, 64) is 2. b must not be 0.
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// f32 to unsigned with saturation: negative and NaN give 0.
uint32_t saturate_u32(float v) {
    // The negated test also catches NaN, which v <= 0 would let through to the cast.
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

// One link's part in the current frame. The default range of 0 to 1 means the whole frame and
// stays for a link without dynamic bonding.
struct LinkSendState {
    std::shared_ptr<LltpLink> link;
    LinkFeedback feedback;
    float rangeStart = 0.0f;
    float rangeEnd = 1.0f;
    bool active = false;
};

// The links that share one copy of the frame. byteCount and offset locate the group's slice in the
// encoded buffer and are set with FEC alone.
struct BondingGroup {
    int32_t id = 0;
    std::vector<LinkSendState> links;  // sorted by uuid
    int32_t redundancy = 0;
    uint32_t activeCount = 0;
    bool noLinkActive = true;
    uint32_t extraPackets = 0;
    size_t byteCount = 0;
    size_t offset = 0;
};

// Gives the links of a group an order that does not depend on the table, so their ranges follow
// one another the same way in each frame.
bool uuid_less(const Uuid& a, const Uuid& b) { return a.bytes < b.bytes; }

// Estimates what the link could carry at full usage: 50 Mbit at a usage of 0.5 weighs 100. A usage
// of 0 or below gives 0 instead of a division by zero.
float link_weight(const LinkFeedback& f) {
    if (!std::isfinite(f.channel_usage) || !std::isfinite(f.bandwidth_mbit)) return 0.0f;
    return f.channel_usage > 0.0f ? f.bandwidth_mbit / f.channel_usage : 0.0f;
}

// The identifier byte order of the statistics boundary: groups of 4, 2, 2 bytes reversed.
void boundary_uuid(const Uuid& uuid, uint8_t out[16]) {
    const auto& b = uuid.bytes;
    const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) out[i] = b[order[i]];
}

}  // namespace

PacketSizeChoice choose_packet_size(size_t frameLength, std::span<const int32_t> bondingGroups, bool useFec,
                                    int32_t minExtraPackets, int64_t maxPacketSize) {
    // Counts the links per group. With two links in one group and one in another, m becomes 2 and
    // p, the wanted number of packets, 8.
    std::vector<std::pair<int32_t, uint32_t>> counts;
    for (int32_t group : bondingGroups) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == group; });
        if (it == counts.end()) {
            counts.emplace_back(group, 1);
        } else {
            ++it->second;
        }
    }
    uint32_t m = 0;
    for (const auto& c : counts) m = std::max(m, c.second);
    const int64_t p = 4 * static_cast<int64_t>(std::max<uint32_t>(m, 1));
    const int64_t minimum = useFec ? 64 : 1;
    const int64_t step = useFec ? 8 : 1;
    const int64_t overhead = useFec ? 50 : 36;
    const int64_t header = useFec ? 18 : 8;
    const int64_t l = static_cast<int64_t>(frameLength);
    const int64_t e = minExtraPackets;
    int64_t extra = 0;
    // Comes to the larger of e and what a small frame lacks to reach p packets even at the
    // smallest size. With 100 bytes, p = 8 and e = 2, the frame fills 2 packets of 64, so extra is
    // 2 + (8 - 2 - 2) = 6.
    if (useFec) extra = e + std::max<int64_t>(0, p - static_cast<int64_t>(ceil_div(frameLength, 64)) - e);
    const uint32_t second = static_cast<uint32_t>(std::max<int64_t>(0, useFec ? extra : e));
    // Repair packets count towards p, so the frame itself must fill just the remainder, 8 - 6 = 2
    // in that example.
    const int64_t w = std::max<int64_t>(0, p - extra);
    const int64_t smax = maxPacketSize - header;
    if (smax < minimum) return {static_cast<size_t>(minimum), second};
    int64_t best = -1;
    int64_t bestCost = INT64_MAX;
    for (int64_t s = minimum; s <= smax; s += step) {
        const int64_t g = static_cast<int64_t>(ceil_div(static_cast<uint64_t>(l), static_cast<uint64_t>(s)));
        if (g < w) continue;
        // The cost is what goes out beyond the frame: padding, overhead and extra packets. For
        // 1000 bytes without FEC and one link, size 250 costs 4 * 286 - 1000 = 144, while 249
        // needs a fifth packet and costs 425. From 334 on there are fewer than 4 packets, so 250
        // wins. On a tie the smaller size stays.
        const int64_t cost = (g + extra) * (s + overhead) - l;
        if (cost < bestCost) {
            bestCost = cost;
            best = s;
        }
    }
    // A frame too small for w packets at any size takes the largest one: 3 bytes without FEC
    // cannot fill 4 packets and go out as one.
    return {static_cast<size_t>(best < 0 ? smax : best), second};
}

uint32_t account_frame(uint64_t dataBytes, uint64_t links, bool fec, LltpSenderStatistics& stats,
                       uint64_t bytesPerPacket) {
    const auto now = std::chrono::steady_clock::now();
    const float s = static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - stats.lastFrameTime).count()) /
                    1e9f;
    stats.lastFrameTime = now;
    // With FEC dataBytes covers the packets of all groups, and `links` is the number of groups as
    // sendFrame passes it, so g reduces the figures to one group's average.
    const float g = fec && links > 0 ? 1.0f / static_cast<float>(links) : 1.0f;
    const float bitrate = 8.0f * g * static_cast<float>(dataBytes) / s / 1000.0f / 1000.0f;
    const float frameRate = 1.0f / s;
    // A negative value marks that there is no sample yet, and the first one is taken as it is.
    // Later samples move the average by 2 percent of the difference: 100 with a sample of 150
    // becomes 101.
    stats.bitrateMbps = stats.bitrateMbps < 0.0f ? bitrate : stats.bitrateMbps + (bitrate - stats.bitrateMbps) * 0.02f;
    stats.frameRateHz = stats.frameRateHz < 0.0f ? frameRate : stats.frameRateHz + (frameRate - stats.frameRateHz) * 0.02f;
    // The records stay in order of sending, oldest first. A full array drops its first entry and
    // moves the rest down, which frees index 31 for the new one.
    if (stats.sentFrameCount == 32) {
        std::memmove(&stats.sentFrames[0], &stats.sentFrames[1], 31 * sizeof(SentFrameRecord));
        stats.sentFrameCount = 31;
        stats.sentFrames[31] = SentFrameRecord{};
    }
    const uint64_t packets = bytesPerPacket == 0 ? 0 : (dataBytes - 1) / bytesPerPacket + 1;
    const float share = g * static_cast<float>(dataBytes);
    // Converted through 64 bits with a cap, so a huge share cannot overflow. Headers are added
    // after it: 3000 bytes in packets of 1392 make 3 packets and 3000 + 24 = 3024 bytes without
    // FEC.
    int64_t onWire = std::isnan(share) ? 0 : (share >= 2147483647.0f ? 2147483647 : static_cast<int64_t>(share));
    onWire += static_cast<int64_t>(packets) * (fec ? 18 : 8);
    stats.sentFrames[stats.sentFrameCount] = {mirn_rs_utils::time::now_ns(),
                                              static_cast<int32_t>(std::min<int64_t>(onWire, INT32_MAX)),
                                              static_cast<int32_t>(stats.frameNumber)};
    ++stats.sentFrameCount;
    return static_cast<uint32_t>(packets);
}

size_t lltp_send_worker_count(unsigned processors) {
    // hardware_concurrency may return 0 when the number is unknown; this branch also keeps the
    // unsigned subtraction below from wrapping.
    if (processors <= 3) return 1;
    return std::min<size_t>(processors - 2, 8);
}

std::unique_ptr<LltpSender> LltpSender::New::create() {
    std::unique_ptr<LltpSender> sender(new LltpSender());
    sender->pool_ = std::make_unique<WorkerPool>(lltp_send_worker_count(std::thread::hardware_concurrency()),
                                                 "LLTP Send Worker");
    return sender;
}

bool LltpSender::sendFrame(const LltpLinkTable& table, const Frame& frame,
                           const Config::StreamerBandwidthControlSettings& settings) {
    std::unique_lock state(stateMutex_);
    // Held shared until the return, so no link enters or leaves the table while groups are formed
    // and jobs queued.
    std::shared_lock linksLock(table.mutex);
    if (table.links.empty() || !frame.bytes) return false;
    const size_t length = frame.bytes->size();
    bool useFec = settings.use_fec;
    const int64_t header = useFec ? kLltpFecHeaderSize : kLltpPlainHeaderSize;
    // The datagram's type byte takes one byte of the maximum, and at least one payload byte must
    // fit behind the header.
    if (frame.maxPacketSize > static_cast<int64_t>(kMaxDatagramSize - 1) || frame.maxPacketSize <= header) {
        MIRN_LOG_ERROR("LLTP max_packet_size %lld refused: a packet holds %lld to %zu bytes",
                       static_cast<long long>(frame.maxPacketSize), static_cast<long long>(header + 1),
                       kMaxDatagramSize - 1);
        return false;
    }
    if (useFec && (settings.fec_min_extra_packets < 0 || !std::isfinite(settings.fec_amount) || settings.fec_amount < 0.0f)) {
        MIRN_LOG_ERROR("LLTP repair settings refused: fec_min_extra_packets %d, fec_amount %f",
                       settings.fec_min_extra_packets, static_cast<double>(settings.fec_amount));
        return false;
    }
    if (useFec && length == 0) {
        MIRN_LOG_ERROR("Empty LLTP frame with FEC refused");
        return false;
    }

    std::vector<int32_t> groupsOfLinks;
    for (const auto& link : table.links) groupsOfLinks.push_back(link->settings().bonding_group);
    PacketSizeChoice choice =
        choose_packet_size(length, groupsOfLinks, useFec, settings.fec_min_extra_packets, frame.maxPacketSize);
    std::optional<Raptorq::FecConfig> fecConfig;
    if (useFec) {
        fecConfig = Raptorq::derive_fec_config(length, static_cast<uint32_t>(choice.dataPerPacket));
        if (!fecConfig) {
            MIRN_LOG_DEBUG("LLTP frame of %zu bytes is too large for one RaptorQ block; sent without repair", length);
            useFec = false;
            // The size has to be chosen anew, since header, step and overhead differ without FEC.
            choice = choose_packet_size(length, groupsOfLinks, false, settings.fec_min_extra_packets, frame.maxPacketSize);
        }
    }

    // Feedback by link index; a later record with the same index wins.
    auto feedback_of = [&](uint8_t index) -> const LinkFeedback* {
        const LinkFeedback* found = nullptr;
        for (const LinkFeedback& f : frame.feedback) {
            if (f.link_index == static_cast<int32_t>(index)) found = &f;
        }
        return found;
    };

    std::vector<BondingGroup> groups;
    for (const auto& link : table.links) {
        const Config::LinkSettings& ls = link->settings();
        LinkSendState st;
        st.link = link;
        const LinkFeedback* f = feedback_of(link->linkIndex());
        if (f) {
            st.feedback = *f;
        } else {
            // A link without feedback is inactive whatever this record says; the record is still
            // what onLink reports.
            st.feedback = LinkFeedback{1.0f, 0.0f, 0.0f, INT64_MAX, 0};
        }
        // Active needs recent figures: feedback 250,000,000 ns old is 250 ms, beyond the limit of
        // 200, and makes the link inactive.
        st.active = f && std::isfinite(f->channel_usage) && std::isfinite(f->bandwidth_mbit) &&
                    !(f->ms_behind > settings.max_ms_behind_for_max_channel_usage) &&
                    !(static_cast<float>(frame.feedbackAgeNs) / 1000000.0f > 200.0f) &&
                    !(static_cast<float>(f->ns_since_last_data) / 1000000.0f > 200.0f);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const BondingGroup& g) { return g.id == ls.bonding_group; });
        if (it == groups.end()) {
            groups.push_back(BondingGroup{});
            // push_back may move the elements, so the iterator is taken again.
            it = groups.end() - 1;
            it->id = ls.bonding_group;
        }
        // When the links of a group differ here, the last one in table order decides.
        it->redundancy = ls.group_fec_redundancy;
        if (st.active) {
            ++it->activeCount;
            it->noLinkActive = false;
        }
        it->links.push_back(std::move(st));
        std::stable_sort(it->links.begin(), it->links.end(), [](const LinkSendState& a, const LinkSendState& b) {
            return uuid_less(a.link->settings().uuid, b.link->settings().uuid);
        });
    }

    if (settings.enable) {
        for (BondingGroup& g : groups) {
            // At least one active link must remain after the losses to be covered: with 3 active
            // links a setting of 5 becomes 2, with none active it becomes 0.
            g.redundancy = std::clamp<int32_t>(g.redundancy, 0, std::max<int32_t>(static_cast<int32_t>(g.activeCount) - 1, 0));
            float sum = 0.0f;
            for (const LinkSendState& st : g.links) sum += st.active ? link_weight(st.feedback) : 0.0f;
            if (frame.onGroup) frame.onGroup(static_cast<uint32_t>(g.id), sum, g.noLinkActive);
            // Without feedback, an active link or a positive weight there is nothing to divide by,
            // so the links get equal shares.
            const bool equal = frame.feedback.empty() || g.noLinkActive || sum == 0.0f;
            float position = 0.0f;
            for (LinkSendState& st : g.links) {
                const Config::LinkSettings& ls = st.link->settings();
                bool equalFlag = false;
                if (ls.use_dynamic_bonding) {
                    equalFlag = equal;
                    // Weights of 30 and 10 give shares of 0.75 and 0.25, hence the ranges 0 to
                    // 0.75 and 0.75 to 1. An inactive link gets an empty range at the current
                    // position, for which send_payload still sends closing packets.
                    const float share = equal ? 1.0f / static_cast<float>(g.links.size())
                                              : (st.active ? link_weight(st.feedback) / sum : 0.0f);
                    st.rangeStart = position;
                    st.rangeEnd = position + share;
                    if (st.active || equal) position = st.rangeEnd;
                }
                if (frame.onLink) {
                    uint8_t id[16];
                    boundary_uuid(ls.uuid, id);
                    frame.onLink(static_cast<uint32_t>(g.id), id, st.feedback, st.rangeStart, st.rangeEnd,
                                 link_weight(st.feedback), st.active, equalFlag);
                }
            }
        }
    }

    SharedBytes data = frame.bytes;
    size_t dataPerPacket = choice.dataPerPacket;
    std::optional<LltpFecParams> fecParams;
    if (useFec) {
        const uint32_t t = fecConfig->symbolSize;
        const uint32_t k = static_cast<uint32_t>(ceil_div(length, t));
        // The repair count is the larger of the relative amount and the minimum: with k = 20, an
        // amount of 0.25 gives 5, and a minimum of 8 raises it to 8, so n is 28.
        const uint32_t r = std::max(saturate_u32(settings.fec_amount * static_cast<float>(k)), choice.extraPackets);
        const uint64_t n = static_cast<uint64_t>(k) + r;
        uint64_t totalExtra = 0;
        size_t total = 0;
        for (BondingGroup& g : groups) {
            g.extraPackets = 0;
            if (g.redundancy > 0) {
                std::vector<float> widths;
                for (const LinkSendState& st : g.links) widths.push_back(st.rangeEnd - st.rangeStart);
                // Widest shares first, so that the sum s below is the worst loss when m links
                // fail.
                std::sort(widths.begin(), widths.end(), [](float a, float b) { return a > b; });
                const size_t m = std::min<size_t>(static_cast<size_t>(g.redundancy), g.links.size() - 1);
                if (g.links.size() >= 2 && g.activeCount >= 2) {
                    float s = 0.0f;
                    for (size_t i = 0; i < m; ++i) s += widths[i];
                    // A loss of practically everything cannot be made up by more packets and would
                    // divide by about zero; such a group gets no extra.
                    if (s <= 0.99999988f) {
                        const float q = std::round(static_cast<float>(n) * s);
                        // Solves (n + x) * (1 - s) = n for x, so the surviving links still carry n
                        // packets. With n = 30 and s = 0.5, q is 15 and x is 30: half of 60
                        // packets is 30 again.
                        g.extraPackets = saturate_u32(q / (1.0f - s));
                    }
                }
            }
            g.byteCount = static_cast<size_t>(n + g.extraPackets) * (t + Raptorq::kFecPayloadIdSize);
            g.offset = total;
            total += g.byteCount;
            totalExtra += g.extraPackets;
        }
        const uint64_t groupCount = groups.size();
        // The k source packets exist once, so all other packets have to be repair packets. Two
        // groups with k = 20, r = 8 and no extra need 20 + 16 = 36, which makes 56 packets or 28
        // per group.
        totalExtra += (groupCount - 1) * k + groupCount * r;
        // RaptorQ numbers its encoding symbols with 24 bits, so a count near that limit is refused
        // before encoding.
        if (k + totalExtra > 0xFFFFFF - Raptorq::kMaxBlockSymbols) {
            MIRN_LOG_ERROR("LLTP frame would need %llu repair packets; refused", static_cast<unsigned long long>(totalExtra));
            return false;
        }
        auto encoded = std::make_shared<std::vector<uint8_t>>();
        uint32_t packetCount = 0;
        if (!Raptorq::fec_encode(*frame.bytes, static_cast<uint32_t>(totalExtra), *fecConfig, *encoded, packetCount)) {
            return false;
        }
        // The group offsets were computed before encoding; with another size the slices would not
        // match the buffer.
        if (k + totalExtra != packetCount || encoded->size() != total) {
            MIRN_LOG_ERROR("LLTP encoder gave %u packets (%zu bytes) for %llu (%zu bytes)", packetCount, encoded->size(),
                           static_cast<unsigned long long>(k + totalExtra), total);
            return false;
        }
        data = std::move(encoded);
        dataPerPacket = t + Raptorq::kFecPayloadIdSize;
        fecParams = LltpFecParams{static_cast<uint32_t>(length), static_cast<uint16_t>(t)};
    }
    // The refusals all return above, so a refused frame changes neither the statistics nor the
    // frame number.
    account_frame(data->size(), useFec ? groups.size() : 0, useFec, stats_, dataPerPacket);

    std::lock_guard poolLock(poolMutex_);
    if (pool_->queuedCount() > 0) MIRN_LOG_DEBUG("Sender workers are busy");
    pool_->waitIdle();
    for (const BondingGroup& g : groups) {
        for (const LinkSendState& st : g.links) {
            FramePayload payload;
            payload.fec = fecParams;
            payload.data = useFec ? ByteView::of(data, g.offset, g.byteCount) : ByteView::of(data, 0, data->size());
            payload.linkUuid = st.link->settings().uuid;
            payload.dataPerPacket = dataPerPacket;
            payload.frameNo = static_cast<uint16_t>(stats_.frameNumber);
            // With bandwidth control off, each link sends all packets of its group's data.
            payload.shareStart = settings.enable ? st.rangeStart : 0.0f;
            payload.shareEnd = settings.enable ? st.rangeEnd : 1.0f;
            // The job holds the link weakly: a link removed meanwhile is skipped.
            std::weak_ptr<LltpLink> weak = st.link;
            pool_->queue([weak, payload = std::move(payload)] {
                if (auto link = weak.lock()) send_payload(*link, payload);
            });
        }
    }
    // After 65535 comes 0, which keeps the number within the 16-bit header field.
    stats_.frameNumber = (stats_.frameNumber + 1) % 65536;
    return true;
}

std::vector<SentFrameRecord> LltpSender::statistics() const {
    std::shared_lock lock(stateMutex_);
    return std::vector<SentFrameRecord>(stats_.sentFrames, stats_.sentFrames + stats_.sentFrameCount);
}

// Returns -1 until the first frame has been accounted; frameRateHz does the same.
float LltpSender::bitrateMbps() const {
    std::shared_lock lock(stateMutex_);
    return stats_.bitrateMbps;
}

float LltpSender::frameRateHz() const {
    std::shared_lock lock(stateMutex_);
    return stats_.frameRateHz;
}

uint32_t LltpSender::nextFrameNumber() const {
    std::shared_lock lock(stateMutex_);
    return stats_.frameNumber;
}

}  // namespace Mirn::Transport
