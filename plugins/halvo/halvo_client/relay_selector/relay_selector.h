#pragma once
// The vehicle side's choice of relays, owned by an authenticated session of a vehicle-side client
// whose service speaks protocol version 6 or later, and dropped with that session. Its step runs
// once per frame inside the client's per-frame upkeep, under the authentication state, with the
// session token and the request queue (it queues without waiting; a full queue drops the
// record, and the 5 s repetitions make up for it):
//
//   Start -> ListRelayRequest -> WaitingForRelayList (asks again every 5 s)
//   a non-empty list -> Pinging (5 pings per relay; each step takes every result that came)
//   all results, or more than 3 s -> the relays whose mean round trip is below best + 15 ms
//     -> SendingPreferredRelays (PreferredRelayRequest more than 5 s after the ranking, then
//        every 5 s until the service answers Success) -> Done
//   a measurement without any answer -> Start again.
//
// The receive task hands it the relay list and the answer under the same state lock.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "plugins/halvo/halvo_client/channel.h"
#include "plugins/halvo/halvo_client/relay_ranking.h"
#include "plugins/halvo/halvo_client/relay_selector/pinger.h"
#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_client {

class RelaySelector {
public:
    using Clock = std::chrono::steady_clock;
    struct Options {
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
        uint16_t pingPort = kRelayPingPort;
    };
    enum class State { Start, WaitingForRelayList, Pinging, SendingPreferredRelays, Done };

    RelaySelector() : RelaySelector(Options{}) {}
    explicit RelaySelector(Options options) : options_(std::move(options)) {}
    ~RelaySelector();

    // ListRelayResponse::Success: the new list replaces the stored one.
    void setRelays(std::vector<halvo_shared::RelayInformation> relays) { relays_ = std::move(relays); }
    // PreferredRelayResponse::Success.
    void markPreferredRelaysAnswered() { preferredAnswered_ = true; }

    const std::optional<std::vector<halvo_shared::RelayInformation>>& relays() const { return relays_; }
    bool preferredRelaysAnswered() const { return preferredAnswered_; }
    State state() const { return state_; }
    const std::vector<halvo_shared::RelayId>& preferredRelays() const { return preferred_; }

    // One step of the machine.
    void run(const halvo_shared::SessionToken& token, Sender<halvo_shared::ClientMessage>& requests);

private:
    void finishMeasurement(Clock::time_point now);
    void stopPinger();

    Options options_;
    std::optional<std::vector<halvo_shared::RelayInformation>> relays_;
    bool preferredAnswered_ = false;
    State state_ = State::Start;
    Clock::time_point last_{};  // the latest request, the measurement's start or the ranking
    std::unique_ptr<RelayPinger> pinger_;
    std::shared_ptr<PingResults> results_;
    RoundTripTable roundTrips_;
    uint32_t expected_ = 0;
    uint32_t received_ = 0;
    std::vector<halvo_shared::RelayId> preferred_;
};

}  // namespace Mirn::halvo_client
