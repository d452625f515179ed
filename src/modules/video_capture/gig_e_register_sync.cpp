// The register synchronisation of a GigE control channel: the GenICam value code appends reads
// and writes to the description's request lists; this file carries them to the camera over GVCP
// and files the answers. Runs under the channel's mutex (update on the render thread, the
// acknowledge filing on the port's receive thread).

#include <algorithm>

#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/gig_e_command_channel_state.h"
#include "utils/log.h"

namespace Mirn {
namespace {

using Shared = GigECommandChannel::SharedState;
using RegisterRead = GigECommandChannel::RegisterRead;
using RegisterWrite = GigECommandChannel::RegisterWrite;

// Seconds until an unanswered request goes out again. Each sending takes a new id, so an answer
// that comes after the repeat no longer passes ack_matches, although the limit there is 1 s.
constexpr double kRepeat = 0.5;
// Datagrams per update, counted separately for reads and writes, so one call sends at most four.
constexpr int32_t kBudget = 2;
constexpr int32_t kMaxWritePairs = 63;

// Reads and writes GVCP cannot express: a 64-bit address, or a length beyond 16 bits. Refused
// once with a message; they never hold back the stream.
bool refuse_read(RegisterRead& read) {
    if (read.refused) return true;
    // The order of the tests matters: the sum is formed only once the address is known to fit 32
    // bits and the length is not negative, so it cannot wrap. A read may end exactly at the top of
    // the address space: 0xFFFFFFFC with 4 bytes passes, with 8 bytes it is refused.
    if (read.address > 0xFFFFFFFFull || read.length > 0xFFFF || read.length < 0 ||
        read.address + static_cast<uint64_t>(read.length) > 0x100000000ull) {
        MIRN_LOG_ERROR("Register read out of GVCP's reach (address 0x%llX, %lld bytes): refused",
                       static_cast<unsigned long long>(read.address), static_cast<long long>(read.length));
        read.refused = true;
    }
    return read.refused;
}

bool refuse_write(RegisterWrite& write) {
    if (write.refused) return true;
    if (write.address > 0xFFFFFFFFull) {
        MIRN_LOG_ERROR("Register write out of GVCP's reach (address 0x%llX): refused",
                       static_cast<unsigned long long>(write.address));
        write.refused = true;
    }
    return write.refused;
}

// Expects an entry that refuse_read let through, as the address is cut to 32 bits here, and a
// fresh requestId. A failed send is only logged; the caller notes the sending time all the same,
// so the next try comes after kRepeat and not on each update.
void send_read(Shared& s, RegisterRead& read) {
    const uint32_t address = static_cast<uint32_t>(read.address);
    if (read.length <= 4) {
        if (read.length % 4 != 0) MIRN_LOG_ERROR("registers can only be fetched in 32 bit blocks");
        std::vector<uint32_t> addresses;
        for (int64_t i = 0; i < read.length / 4; ++i) addresses.push_back(address + static_cast<uint32_t>(4 * i));
        if (!gvcp_send(s, gvcp::readreg_command(read.requestId, static_cast<uint16_t>(read.length), addresses))) {
            MIRN_LOG_ERROR("Failed to send read reg packet");
        }
        return;
    }
    // Longer reads go out as consecutive READMEM chunks; the next one follows the previous answer.
    const int64_t offset = static_cast<int64_t>(read.data.size());
    // The offset is what data already holds, so a repeat asks for the same chunk again and not for
    // the whole range. A read of 1200 bytes goes out as 512 at 0, 512 at 512 and 176 at 1024.
    const int64_t count = std::min(kGvcpReadChunk, read.length - offset);
    if (count % 4 != 0) MIRN_LOG_ERROR("memory can only be fetched in 32 bit blocks");
    if (!gvcp_send(s, gvcp::readmem_command(read.requestId, address + static_cast<uint32_t>(offset),
                                           static_cast<uint16_t>(count)))) {
        MIRN_LOG_ERROR("Failed to send read mem packet");
    }
}

// WRITEREG of consecutive registers with the data as it stands (the general form the
// synchronisation uses for 4-byte writes).
bool send_writereg_cmd(Shared& s, uint16_t requestId, uint32_t address, const std::vector<uint8_t>& data) {
    if (data.size() % 4 != 0) MIRN_LOG_ERROR("Register send size must be divisible by 4");
    if (data.size() / 4 > static_cast<size_t>(kMaxWritePairs)) {
        MIRN_LOG_ERROR("Too large send size");
        return false;
    }
    return gvcp_send(s, gvcp::writereg_bytes_command(requestId, address, data.data(), static_cast<int32_t>(data.size())));
}

void send_write(Shared& s, RegisterWrite& write) {
    const uint32_t address = static_cast<uint32_t>(write.address);
    const int32_t size = static_cast<int32_t>(write.data.size());
    if (size == 4) {
        if (!send_writereg_cmd(s, write.requestId, address, write.data)) MIRN_LOG_ERROR("Failed to send packet");
    } else if (size == 8) {
        if (!gvcp_send(s, gvcp::writemem_command(write.requestId, address, write.data.data(), size))) {
            MIRN_LOG_ERROR("Failed to send packet");
        }
    } else {
        MIRN_LOG_ERROR("GigE: Unexpected write register size - only 4 and 8 supported");
    }
}

}  // namespace

// Takes the settings, matches and sends the reads, then the writes, and if nothing is open takes
// the settings a second time. Entries of registerReads and registerWrites stay after their answer:
// their stamps and times tell the next call what is new. The caller holds the channel's mutex.
bool update_genicam_xml(Shared& s, Config::GenicamSettings& settings, const Config::GenicamSettings* master,
                        double now) {
    GenicamXml& xml = s.description;
    xml.applySettings(settings, master);
    bool inStep = true;

    for (genicam::ReadRequest& request : xml.readRequests()) {
        auto it = std::find_if(s.registerReads.begin(), s.registerReads.end(), [&](const RegisterRead& r) {
            return r.address == request.address && r.length == request.length;
        });
        if (it == s.registerReads.end()) {
            RegisterRead read;
            read.address = request.address;
            read.stamp = request.wanted_stamp;
            read.length = request.length;
            s.registerReads.push_back(std::move(read));
            if (!refuse_read(s.registerReads.back())) inStep = false;
            continue;
        }
        if (it->refused) continue;
        if (it->complete()) {
            // Hands an answer over once: data_time becomes ackTime, so the next update finds
            // nothing newer. This has to come before the stamp test, which clears the data.
            if (it->ackTime > request.data_time) {
                request.data = it->data;
                request.data_time = it->ackTime;
                request.data_stamp = it->stamp;
            }
            // A later wanted_stamp reuses the entry; kNeverSent makes it due at once, without the
            // kRepeat wait after its previous sending.
            if (request.wanted_stamp > it->stamp) {
                it->data.clear();
                it->stamp = request.wanted_stamp;
                it->sentTime = kNeverSent;
            }
        } else {
            inStep = false;
        }
    }

    int32_t sent = 0;
    // Walked from the front, yet later entries get their turn, as one just sent is not due for
    // kRepeat. Five new reads go out as 2, 2 and 1 over three updates in quick succession.
    for (RegisterRead& read : s.registerReads) {
        if (sent >= kBudget) break;
        if (read.refused || read.complete() || !request_due(read.sentTime, now, kRepeat)) continue;
        read.requestId = s.takeRequestId();
        send_read(s, read);
        read.sentTime = now;
        ++sent;
    }

    for (genicam::WriteRequest& request : xml.writeRequests()) {
        auto it = std::find_if(s.registerWrites.begin(), s.registerWrites.end(),
                               [&](const RegisterWrite& w) { return w.address == request.address; });
        if (it == s.registerWrites.end()) {
            RegisterWrite write;
            write.address = request.address;
            write.stamp = request.stamp;
            write.data = request.data;
            s.registerWrites.push_back(std::move(write));
            if (!refuse_write(s.registerWrites.back())) inStep = false;
            continue;
        }
        if (it->refused) continue;
        // A newer value replaces one still unanswered at the same address. Until it is sent,
        // kNeverSent also makes ack_matches turn down the answer to the old value, which would
        // otherwise pass for the new one.
        if (request.stamp > it->stamp) {
            it->data = request.data;
            it->stamp = request.stamp;
            it->sentTime = kNeverSent;
            inStep = false;
        } else if (!it->data.empty()) {
            inStep = false;
        } else if (it->ackTime > request.ack_time) {
            request.ack_time = it->ackTime;
            request.acked_stamp = it->stamp;
        }
    }

    sent = 0;
    for (RegisterWrite& write : s.registerWrites) {
        if (sent >= kBudget) break;
        if (write.refused || write.data.empty() || !request_due(write.sentTime, now, kRepeat)) continue;
        write.requestId = s.takeRequestId();
        send_write(s, write);
        write.sentTime = now;
        ++sent;
    }

    // With the answers handed over, the settings are applied again, since this can add requests. A
    // list that grew means another round: the next update mirrors and sends the new entries.
    if (inStep) {
        const size_t reads = xml.readRequests().size();
        const size_t writes = xml.writeRequests().size();
        xml.applySettings(settings, master);
        if (xml.readRequests().size() != reads || xml.writeRequests().size() != writes) inStep = false;
        for (const genicam::ReadRequest& request : xml.readRequests()) {
            if (static_cast<int64_t>(request.data.size()) == request.length) continue;
            // A refused read gets no data, so its size would never match the length; without this
            // test it would keep the channel out of step for good.
            const bool refused = std::any_of(s.registerReads.begin(), s.registerReads.end(), [&](const RegisterRead& r) {
                return r.refused && r.address == request.address && r.length == request.length;
            });
            if (!refused) inStep = false;
        }
    }
    return inStep;
}

}  // namespace Mirn
