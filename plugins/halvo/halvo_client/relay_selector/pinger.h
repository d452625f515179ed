#pragma once
// One measurement of the UDP round trip to each relay of a list: from one IPv4 socket it sends
// 5 numbered pings per relay (FD, relay index u16 LE, sequence u16 LE), the first two back to
// back and then one every 10 ms, and matches the 4-byte replies (the ping's bytes 1-4) to the
// pings. Only a reply from the pinged relay's address and port counts. Every match goes to the
// results queue that the selector polls; a match that finds the queue full is dropped. Runs on a
// thread of its own from start until the pinger is released (which stops and joins it).

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "plugins/halvo/halvo_client/client_config.h"
#include "plugins/halvo/halvo_client/relay_ranking.h"
#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_client {

inline constexpr int kPingsPerRelay = 5;
inline constexpr std::chrono::milliseconds kPingInterval{10};

struct PingResult {
    halvo_shared::RelayId relayId;
    RoundTrip roundTrip;
};

// The results between the pinger's thread and the selector.
class PingResults {
public:
    explicit PingResults(size_t capacity) : capacity_(capacity) {}
    bool tryPush(PingResult result);
    std::optional<PingResult> tryPop();
    void close();         // the pinger gave up (no socket)
    bool closed() const;  // and nothing is left
private:
    mutable std::mutex mutex_;  // PingResults::mutex_ guards results_ and closed_
    std::deque<PingResult> results_;
    size_t capacity_;
    bool closed_ = false;
};

// The ping datagram and the reply's key; a reply of another length is no reply.
std::array<uint8_t, 5> ping_datagram(uint16_t relayIndex, uint16_t sequence);
std::optional<std::pair<uint16_t, uint16_t>> parse_ping_reply(const uint8_t* data, size_t size);

class RelayPinger {
public:
    RelayPinger(std::vector<halvo_shared::RelayInformation> relays, std::shared_ptr<PingResults> results,
                uint16_t port = kRelayPingPort);
    ~RelayPinger();  // stops at once and joins
    RelayPinger(const RelayPinger&) = delete;
    RelayPinger& operator=(const RelayPinger&) = delete;

private:
    void run();
    std::vector<halvo_shared::RelayInformation> relays_;
    std::shared_ptr<PingResults> results_;
    uint16_t port_;
    int wake_[2] = {-1, -1};  // the stop signal: a pipe the thread polls with its socket
    std::thread thread_;
};

}  // namespace Mirn::halvo_client
