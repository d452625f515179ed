// The receive side of a GigE control channel: every acknowledge the camera sends is checked
// against the channel's outstanding requests and filed under the channel's mutex. Runs on the
// port's receive thread; it needs nothing of the settings or the interface, so the fuzz target
// drives it alone.

#include <algorithm>

#include "modules/video_capture/gig_e_command_channel_state.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mutex.h"

namespace Mirn {
namespace {

using gvcp::AckHeader;
using State = GigECommandChannel::ChannelState;
using Shared = GigECommandChannel::SharedState;
using RegisterRead = GigECommandChannel::RegisterRead;
using RegisterWrite = GigECommandChannel::RegisterWrite;
using Request = GigECommandChannel::Request;


}  // namespace

// Files acknowledges for the feature registers that the description reads and writes. Long reads
// arrive in chunks appended to read.data, so the length received so far is also the offset of the
// next chunk.
void file_register_acks(Shared& s, const gvcp::AckHeader& h, const uint8_t* data, int32_t size, double now) {
    const bool ok = gvcp::status_success(h.status);
    if ((h.code == gvcp::READREG_ACK || h.code == gvcp::READMEM_ACK) && ok) {
        const bool mem = h.code == gvcp::READMEM_ACK;
        for (RegisterRead& read : s.registerReads) {
            // A completed read is skipped, so a repeated acknowledge does not append its bytes
            // twice.
            if (!ack_matches(h.ackId, read.requestId, read.sentTime, now) || read.complete()) continue;
            // Both acknowledges have an 8-byte header. READMEM then repeats the 4-byte address, so
            // its data starts at 12 and is 4 bytes shorter than h.length: length 516 carries 512
            // bytes in a datagram of 524.
            const int64_t payloadOffset = mem ? 12 : 8;
            const int64_t payloadLength = mem ? static_cast<int64_t>(h.length) - 4 : h.length;
            const int64_t offset = static_cast<int64_t>(read.data.size());
            // Up to 4 bytes must come in one piece. Longer reads expect a full chunk, or the rest
            // if that is smaller.
            const int64_t expected = read.length <= 4 ? read.length : std::min(kGvcpReadChunk, read.length - offset);
            // The datagram must really hold the length its header claims before bytes are copied
            // from it, and a READMEM length below 4 would make payloadLength negative.
            if (size >= h.length + 8 && payloadLength == expected && payloadLength >= 0) {
                read.data.insert(read.data.end(), data + payloadOffset, data + payloadOffset + payloadLength);
                if (read.complete()) {
                    read.ackTime = now;
                } else {
                    read.sentTime = kNeverSent;  // the next chunk goes out at the next update
                }
            } else {
                MIRN_LOG_ERROR("Unexpected register fetch ack packet size (%d, %d, %d, %d, %08llX)", size,
                               static_cast<int32_t>(payloadLength), mem ? 4 : 0, static_cast<int32_t>(expected),
                               static_cast<unsigned long long>(read.address));
                if (payloadLength == 4 && size >= 12) {
                    const uint32_t value = static_cast<uint32_t>(data[8]) | (static_cast<uint32_t>(data[9]) << 8) |
                                           (static_cast<uint32_t>(data[10]) << 16) |
                                           (static_cast<uint32_t>(data[11]) << 24);
                    MIRN_LOG_ERROR("Data: 0x%08X", value);
                }
            }
        }
    }
    if ((h.code == gvcp::WRITEREG_ACK || h.code == gvcp::WRITEMEM_ACK) && ok) {
        for (RegisterWrite& write : s.registerWrites) {
            if (!ack_matches(h.ackId, write.requestId, write.sentTime, now)) continue;
            write.ackTime = now;
            // The value has reached the camera, so the pending bytes are dropped.
            write.data.clear();
        }
    }
}


bool GigECommandChannel::udp_rx_callback(void* userData, const uint8_t* data, int32_t size, const char* senderAddress,
                                         int32_t /*senderPort*/) {
    // The cast must match the pointer that update passes to udp_open_port. The time is taken
    // before the mutex is awaited, so waiting for the render thread does not make an acknowledge
    // look older.
    return gig_e_channel_receive(*static_cast<Mutex<Shared>*>(userData), data, size, senderAddress, time_now_s());
}

// Checks one datagram against the outstanding requests and files what matches. The tests are
// separate ifs, since each request has its own id. Header and sender are checked before anything
// in the state changes, and the result is false on every path.
bool gig_e_channel_receive(Mutex<GigECommandChannel::SharedState>& shared, const uint8_t* data, int32_t size,
                           const char* senderAddress, double now) {
    const std::optional<AckHeader> header = gvcp::parse_ack_header(data, size);
    if (!header) return false;
    auto guard = shared.lock();
    Shared& s = *guard;
    if (!senderAddress || s.cameraAddress != senderAddress) return false;
    const AckHeader& h = *header;
    const bool ok = gvcp::status_success(h.status);
    // Busy is neither success nor failure: the branches below do nothing for it, and the request
    // is sent again when its period has passed.
    const bool failed = !ok && h.status != gvcp::kStatusBusy;
    const char* name = gvcp::gev_status_name(h.status);
    auto matches = [&](const Request& r) { return ack_matches(h.ackId, r.requestId, r.sentTime, now); };

    // The state test keeps a late answer to the control request from pulling a channel that is
    // already further on back to Configuring.
    if (h.code == gvcp::WRITEREG_ACK && matches(s.controlPrivilege) && s.state == State::RequestingControl) {
        if (ok) {
            s.state = State::Configuring;
        } else if (h.status == gvcp::kStatusAccessDenied) {
            s.state = State::AccessDenied;
        } else if (failed) {
            // Other refusals leave the state at RequestingControl, so update asks again.
            MIRN_LOG_WARN("Problem taking control of camera (0x%04X / %s)", h.status, name);
        }
    }
    // 8 header bytes plus one 4-byte register value, the least that the reads at data + 8 need.
    if (h.code == gvcp::READREG_ACK && size >= 12 && ok) {
        if (matches(s.streamAddressReadRequest)) {
            s.streamAddressValue = gvcp::read_u32(data + 8);
            s.streamAddressRead = true;
        }
        if (matches(s.streamPortReadRequest)) {
            s.streamPortValue = gvcp::read_u32(data + 8);
            s.streamPortRead = true;
        }
    }
    if (h.code == gvcp::WRITEREG_ACK) {
        if (matches(s.streamAddress)) {
            if (ok) s.streamAddressSet = true;
            else if (failed) MIRN_LOG_ERROR("Failed to set stream ip (0x%04X / %s)", h.status, name);
        }
        // Accepted only while Configuring, so the acknowledge is what moves the channel to
        // Streaming.
        if (matches(s.acquisitionStart) && s.state == State::Configuring) {
            if (ok) s.state = State::Streaming;
            else if (failed) MIRN_LOG_ERROR("Failed to start acquisition (0x%04X / %s)", h.status, name);
        }
        if (matches(s.acquisitionStop) && s.state == State::Streaming) {
            if (ok) {
                s.state = State::Configuring;
                // Address and port must be written again before the next start, because the
                // capture may come back with another receive port. The packet size flag is left
                // set, so that register is not rewritten.
                s.streamAddressSet = false;
                s.streamPortSet = false;
            } else if (failed) {
                MIRN_LOG_ERROR("Failed to stop acquisition (0x%04X / %s)", h.status, name);
            }
        } else if (matches(s.acquisitionStop) && s.state == State::Configuring && s.stopBeforeStart &&
                   !s.stoppedBeforeStart) {
            // A refusal is reported and passed over: a camera that was not acquiring may refuse
            // to stop, and the stream must still be set up.
            if (failed) MIRN_LOG_ERROR("Failed to stop acquisition (0x%04X / %s)", h.status, name);
            // A busy answer sets nothing, so configure repeats the stop and holds back features
            // and destination until a definite answer comes.
            if (ok || failed) s.stoppedBeforeStart = true;
        }
        if (matches(s.streamPort)) {
            if (ok) s.streamPortSet = true;
            else if (failed) MIRN_LOG_ERROR("Failed to set stream port (0x%04X / %s)", h.status, name);
        }
        if (matches(s.packetSize)) {
            if (ok) s.packetSizeSet = true;
            else if (failed) MIRN_LOG_ERROR("Failed to set packet size (0x%04X / %s)", h.status, name);
        }
    }
    if (h.code == gvcp::READMEM_ACK && matches(s.firstUrl) && !s.firstUrlReceived) {
        if (ok) {
            // The length must cover at least the repeated address; a smaller one would wrap around
            // in the unsigned count below.
            if (size < h.length + 8 || h.length < 4) {
                MIRN_LOG_ERROR("Unexpected first url packet size");
            } else {
                const char* text = reinterpret_cast<const char*>(data + 12);
                const size_t n = static_cast<size_t>(h.length - 4);
                // The text ends at the first zero byte, or after all n bytes if there is none, so
                // the search does not run past the datagram.
                s.firstUrlText = std::string(text, std::find(text, text + n, '\0'));
                s.firstUrlReceived = true;
            }
        } else if (failed) {
            MIRN_LOG_WARN("Problem fetching first xml url (0x%04X / %s)", h.status, name);
        }
    }
    // Once the fetch is finished, late chunks are ignored and the buffer keeps the bytes that were
    // loaded.
    if (h.code == gvcp::READMEM_ACK && matches(s.descriptionChunk) && !s.descriptionFetchFinished) {
        if (ok) {
            if (size < h.length + 8) {
                MIRN_LOG_ERROR("Unexpected xml data packet size");
            } else if (h.length <= 4) {
                MIRN_LOG_ERROR("Xml data packet has no data");
            } else {
                const uint32_t address = gvcp::read_u32(data + 8);
                // Chunks are accepted strictly in order. With the description at 0x10000 and 512
                // bytes received, only address 0x10200 fits; a chunk already counted has a lower
                // address and is not copied again.
                const uint32_t expected = s.descriptionAddress + s.bytesReceived;
                if (address != expected) {
                    MIRN_LOG_WARN("Unexpected address (0x%08X != 0x%08X)", address, expected);
                } else {
                    // Cuts off the padding of the rounded last chunk and keeps the copy inside the
                    // buffer: a length of 284 carries 280 bytes, but with 277 outstanding only 277
                    // are copied.
                    const uint32_t n = std::min<uint32_t>(h.length - 4u, s.descriptionSize - s.bytesReceived);
                    std::copy(data + 12, data + 12 + n, s.descriptionBuffer.begin() + s.bytesReceived);
                    s.bytesReceived += n;
                    // Makes ackTime newer than sentTime, which tells fetch_description to go on at
                    // the next update. A rejected chunk leaves it alone and is requested again
                    // after the chunk period.
                    s.descriptionChunk.ackTime = now;
                }
            }
        } else if (failed) {
            MIRN_LOG_WARN("Problem fetching xml data");
        }
    }
    // Feature registers have their own request lists, so this runs whether or not a request above
    // matched.
    file_register_acks(s, h, data, size, now);
    return false;
}

}  // namespace Mirn
