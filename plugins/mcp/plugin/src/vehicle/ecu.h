#pragma once
// The link to the vehicle computer: a listener on host:port (127.0.0.1, or 0.0.0.0 when remote
// access is allowed) that serves one vehicle computer at a time. While one is connected a writer
// sends an EcuCommand (length-prefixed compact JSON) after every forwarded control and after every
// 10 ms without one: the newest controller (neutral while any receiver fault is set), telemetry
// (loop latency, fault flag, fault texts) and a fresh keyed acknowledgement time. A command is
// written only while the computer keeps up with its reading (else the next pass's newer command
// takes its place once it has caught up): on this machine once it has read every one before (the
// kernel's count) and its echoes keep up (a relay there, a port forward or a container's proxy,
// reads at once for a computer behind it), on another while its echoed acknowledgement times lag
// by no more than its echo time and a margin (echo_gauge.h). So no queue builds in the connection behind a computer that
// stalls or reads slowly. No hold outlasts that bound: a command then goes anyway, neutral and
// marked as a fault. A link that broke off (its kernel retransmits, the oldest command not
// echoed is older than the latency limit) is reset, so the queue its kernel held never reaches the
// computer late. A reader takes the computer's answers into EcuStatus, the response queue
// and the gauge. Anything the computer sends costs
// at most its connection. It owns "High Latency", "Latency Loop Not Closed", "Internal Error (1)".
// Threads: one runner thread drives a single-threaded Asio runtime; the control thread only posts
// a wake-up to it; release stops the runtime (cancelling whatever it waits for) and joins.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plugins/mcp/plugin/src/vehicle/receiver.h"

namespace Mirn::Mcp {

struct EcuLinkConfig {
    std::string host = "127.0.0.1";
    uint16_t port = 4000;
    std::optional<uint32_t> latencyLimitMs;  // 500 when absent
};

// The EcuCommand body, keys in their fixed order.
std::string ecu_command_json(const std::optional<mcp::Controller>& controller, uint32_t latencyMs, bool fault,
                             uint32_t faultSet, uint64_t ackTime, uint32_t ackTimeMac,
                             const std::optional<nlohmann::json>& clientUserData);

class EcuLink {
public:
    EcuLink(EcuLinkConfig config, LinkShare share, std::shared_ptr<EcuStatus> status);
    ~EcuLink();
    EcuLink(const EcuLink&) = delete;
    EcuLink& operator=(const EcuLink&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn::Mcp
