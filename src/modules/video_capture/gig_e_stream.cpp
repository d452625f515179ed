/*
 * Assembles frames from single GVSP datagrams: gig_e_stream_callback tests the sender, and
 * gig_e_stream_receive splits what is left into leaders, trailers and payloads. A leader sets the
 * size of both buffers; payload packets are placed by their id and counted. A frame ends when the
 * count is reached or when a payload of a newer block arrives, whichever comes first; leaders and
 * trailers end none. Between datagrams the progress lives in the current buffer's counters and in
 * expectedBlockId, and a finished buffer changes hands by a pointer swap under frameLock.
 */
#include "modules/video_capture/gig_e_stream.h"

#include <algorithm>
#include <cstring>

#include "math/modulo.h"
#include "network/gvcp_wire.h"
#include "utils/log.h"

namespace Mirn {
namespace {

constexpr uint8_t kFormatLeader = 1;
constexpr uint8_t kFormatTrailer = 2;
constexpr uint8_t kFormatPayload = 3;
constexpr uint32_t kMaxField = 2147483647u;

using gvcp::read_u16;
using gvcp::read_u32;

// Falls back to one byte per pixel when the format yields no size: 1920 x 1080 then counts as
// 2073600 bytes. The product is 64-bit, so two sides up to kMaxField cannot overflow it.
int64_t expected_frame_bytes(int32_t pixelFormat, int64_t width, int64_t height) {
    int64_t size = 0;
    if (width <= INT32_MAX && height <= INT32_MAX) {
        size = frame_byte_size(static_cast<VideoCaptureFormat>(pixelFormat), static_cast<int32_t>(width),
                               static_cast<int32_t>(height));
    }
    return size > 0 ? size : width * height;
}

// The share of packets, not of bytes. expected is 0 until the first payload of a frame sets it,
// hence the test before the division.
float fill_ratio(const GigEFrameBuffer& buffer) {
    return buffer.expected == 0 ? 0.0f : static_cast<float>(buffer.received) / static_cast<float>(buffer.expected);
}

// Ratio and completeness are taken before the swap, since afterwards state.current is the other
// buffer. Moving expectedBlockId on makes further packets of the issued block count as late, so
// they cannot start a second frame.
void issue_frame(GigEStreamReceiveState& state) {
    GigEStreamShared& shared = *state.shared;
    const float ratio = fill_ratio(*state.current);
    const bool complete = state.current->received == state.current->expected;
    // Counted before it is handed on: the capture thread may pass it on before this thread runs
    // again, and no frame may be seen that the counters do not hold yet.
    {
        auto stats = shared.stats.lock();
        stats->issued += 1;
        stats->push(ratio);
        if (!complete) stats->incomplete += 1;
    }
    {
        std::lock_guard lock(shared.frameLock);
        std::swap(state.current, shared.readyBuffer);
        // The buffer taken back may not have been through the capture thread yet (it lagged a
        // frame): its counters must not count towards the next frame.
        state.current->clearCounters();
        shared.ready = true;
    }
    ++state.expectedBlockId;
    shared.frameSignal.notify_one();
}

// Settles a frame that a newer block cut short. With a limit of 0.7, 750 of 1000 packets are
// issued and counted as incomplete; 600 are dropped, and the history gets 0 instead of 0.6. A gap
// of several blocks is settled by one call, so it adds one entry, not one per block.
void end_of_block(GigEStreamReceiveState& state) {
    GigEStreamShared& shared = *state.shared;
    const float ratio = fill_ratio(*state.current);
    const float acceptable = shared.completionSettings.lock()->acceptableIssueRatio;
    if (ratio >= acceptable) {
        issue_frame(state);
        return;
    }
    {
        std::lock_guard lock(shared.frameLock);
        state.current->clearCounters();
    }
    ++state.expectedBlockId;
    auto stats = shared.stats.lock();
    stats->dropped += 1;
    stats->push(0.0f);
}

void record_packet(GigEStreamShared& shared, uint16_t blockId, uint32_t packetId) {
    auto history = shared.framePacketCounts.lock();
    if (!history->active) return;
    std::vector<GigEFramePacketCount>& blocks = history->blocks;
    // Trimmed before the search, because erasing would invalidate the iterator found. The
    // insertion follows the trim, so the list can stand at one block above the limit between
    // calls.
    if (blocks.size() > kGigEPacketHistoryBlocks) {
        blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() - kGigEPacketHistoryBlocks));
    }
    auto it = std::find_if(blocks.begin(), blocks.end(), [&](const GigEFramePacketCount& b) { return b.blockId == blockId; });
    if (it == blocks.end()) it = blocks.insert(blocks.end(), GigEFramePacketCount{blockId, {}});
    // The id comes from the network and sets the vector's length, so the limit also caps the
    // memory per block.
    if (packetId >= 1 && packetId <= kGigEPacketHistoryMaxId) {
        if (it->counts.size() < packetId) it->counts.resize(packetId, 0);
        it->counts[packetId - 1] = static_cast<uint8_t>(it->counts[packetId - 1] + 1);
    }
}

void on_leader(GigEStreamReceiveState& state, const uint8_t* data, int32_t size, int32_t h) {
    if (size < h + 36) {
        MIRN_LOG_ERROR("Unexpectedly small leader packet size (%d)", size);
        return;
    }
    const uint16_t payloadType = read_u16(data + h + 2);
    if (payloadType != 1) {
        MIRN_LOG_ERROR("Unexpected leader payload type (%hu)", payloadType);
        return;
    }
    const uint32_t x = read_u32(data + h + 16);
    const uint32_t y = read_u32(data + h + 20);
    if (x > kMaxField || y > kMaxField) return;
    GigEStreamShared& shared = *state.shared;
    const int64_t frameSize = expected_frame_bytes(shared.pixelFormat.load(), x, y);
    const int64_t bound = std::min(shared.maxFrameBytes.load(), kGigEMaxFrameBytes);
    if (frameSize > bound) {
        // A spoofed or corrupt leader must not make us allocate: the buffers keep their size.
        if (!state.oversizeReported) {
            state.oversizeReported = true;
            MIRN_LOG_ERROR("Leader refused: %ux%u is %lld bytes, more than the %lld bytes a frame of this camera may "
                           "have (reported once per stream)",
                           x, y, static_cast<long long>(frameSize), static_cast<long long>(bound));
        }
        return;
    }
    // The usual case, a leader like the last one, leaves the buffers alone. The byte count is
    // compared too, because a new pixel format can change it while width and height stay the same.
    if (static_cast<int32_t>(x) == shared.width.load() && static_cast<int32_t>(y) == shared.height.load() &&
        frameSize == static_cast<int64_t>(state.first.bytes.size())) {
        return;
    }
    // Resizing can move the bytes of both buffers, the ready one included, so it happens under the
    // lock. The cleared payloadSize makes the next payload work out expected from the new size.
    std::lock_guard lock(shared.frameLock);
    shared.width = static_cast<int32_t>(x);
    shared.height = static_cast<int32_t>(y);
    for (GigEFrameBuffer* buffer : {&state.first, &state.second}) {
        buffer->bytes.resize(static_cast<size_t>(frameSize));
        buffer->clearCounters();
    }
    shared.ready = false;
}

// Copies a payload to its place; bytes that would fall outside the frame are dropped (and an
// empty payload touches nothing: a frame of size 0 has no buffer at all).
void place(GigEFrameBuffer& buffer, uint32_t packetId, const uint8_t* bytes, int64_t n) {
    // Packet ids start at 1. The step is the frame's largest payload and not this packet's own n,
    // as the last packet is usually shorter.
    const int64_t offset = (static_cast<int64_t>(packetId) - 1) * buffer.payloadSize;
    if (n > 0 && offset >= 0 && offset + n <= static_cast<int64_t>(buffer.bytes.size())) {
        std::memcpy(buffer.bytes.data() + offset, bytes, static_cast<size_t>(n));
    }
}

void on_payload(GigEStreamReceiveState& state, const uint8_t* data, int32_t size, int32_t h, bool extended) {
    // Both header forms are brought to a 16-bit block id, so the comparisons below treat them
    // alike. In the short header the packet id shares its word with the format byte, which the
    // mask removes.
    const uint16_t blockId = extended ? static_cast<uint16_t>(read_u32(data + 12) & 0xFFFF) : read_u16(data + 2);
    const uint32_t packetId = extended ? read_u32(data + 16) : (read_u32(data + 4) & 0xFFFFFF);
    if (packetId > kMaxField) return;
    if (state.firstPacket) {
        state.firstPacket = false;
        state.expectedBlockId = blockId;
    }
    record_packet(*state.shared, blockId, packetId);
    if (blockId != state.expectedBlockId) {
        if (!sequence_newer(blockId, state.expectedBlockId)) return;  // a late packet of an earlier frame
        end_of_block(state);
        // end_of_block moves on by one only; blocks may have been skipped, so the id is taken from
        // the packet.
        state.expectedBlockId = blockId;
    }
    GigEFrameBuffer& buffer = *state.current;
    const int64_t n = size - h;
    const int64_t length = static_cast<int64_t>(buffer.bytes.size());
    if (buffer.received == 0) state.earlyCount = 0;
    if (n > buffer.payloadSize) {
        const bool grew = buffer.payloadSize > 0;
        buffer.payloadSize = n;
        // Rounded up for a short last packet: 307200 bytes at 1400 make 220 packets, the last with
        // 600. If that one arrives first, expected is 512 and it lands at 219 * 600 = 131400; the
        // next packet of 1400 corrects expected to 220 and the loop below puts it at 306600.
        buffer.expected = (length + n - 1) / n;
        // The packets placed so far used the smaller payload for their offsets: place them again.
        if (grew) {
            for (int32_t i = 0; i < state.earlyCount; ++i) place(buffer, state.early[i].packetId, state.early[i].bytes.data(),
                                                              static_cast<int64_t>(state.early[i].bytes.size()));
        }
    }
    place(buffer, packetId, data + h, n);
    if (state.earlyCount < kGigEEarlyPackets) {
        GigEEarlyPacket& early = state.early[state.earlyCount++];
        early.packetId = packetId;
        early.bytes.assign(data + h, data + size);
    }
    ++buffer.received;
    if (buffer.received >= buffer.expected) issue_frame(state);
}

}  // namespace

int64_t gig_e_frame_bound(int64_t payloadSize) {
    // Returning early for large values also keeps the sum below from overflowing. A payload of
    // 307200 gives 307200 + 38400 + 4096 = 349696.
    if (payloadSize <= 0 || payloadSize >= kGigEMaxFrameBytes) return kGigEMaxFrameBytes;
    return std::min(kGigEMaxFrameBytes, payloadSize + payloadSize / 8 + 4096);
}

void gig_e_stream_receive(GigEStreamReceiveState& state, const uint8_t* data, int32_t size) {
    if (size < 8) return;
    const bool extended = (data[4] & 0x80) != 0;
    const uint8_t format = data[4] & 0x7F;
    // The handlers read their fields relative to h, so one set of offsets serves both header
    // lengths.
    const int32_t h = extended ? 20 : 8;
    if (extended && size < 20) {
        MIRN_LOG_ERROR("Packet too small for extended header (%d bytes)", size);
        return;
    }
    switch (format) {
        case kFormatLeader: on_leader(state, data, size, h); break;
        case kFormatTrailer:
            if (size < h + 8) {
                MIRN_LOG_ERROR("Unexpectedly small trailer packet size (%d)", size);
            } else if (const uint16_t type = read_u16(data + h + 2); type != 1) {
                MIRN_LOG_ERROR("Unexpected trailer payload type (%hu)", type);
            }
            break;
        case kFormatPayload: on_payload(state, data, size, h, extended); break;
        default: MIRN_LOG_ERROR("Unexpected GVSP packet format: %hhu", format); break;
    }
}

bool gig_e_stream_callback(void* userData, const uint8_t* data, int32_t size, const char* senderAddress,
                           int32_t /*senderPort*/) {
    auto& state = *static_cast<GigEStreamReceiveState*>(userData);
    // The null test comes first because comparing a std::string with a null pointer is undefined.
    // The sender's port is not looked at.
    if (!senderAddress || state.cameraAddress != senderAddress) return false;
    gig_e_stream_receive(state, data, size);
    return false;
}

}  // namespace Mirn
