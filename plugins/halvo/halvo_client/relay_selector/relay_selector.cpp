#include "plugins/halvo/halvo_client/relay_selector/relay_selector.h"

#include <cstdio>

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_shared/client_requests.h"
#include "utils/plain/uuid_text.h"

namespace Mirn::halvo_client {
namespace {

constexpr std::chrono::seconds kRequestRepeat{5};
constexpr std::chrono::seconds kMeasurementLimit{3};

void queue(const halvo_shared::SessionToken& token, Sender<halvo_shared::ClientMessage>& requests,
           halvo_shared::AuthenticatedClientMessage message) {
    halvo_shared::ClientMessage record = halvo_shared::authenticated_message(token, std::move(message));
    requests.trySend(record);  // full or closed: dropped, the repetition makes up for it
}

std::string duration_text(const RoundTrip& d) {
    const double ns = static_cast<double>(d.seconds) * 1e9 + d.nanoseconds;
    char text[48];
    if (ns >= 1e9) std::snprintf(text, sizeof text, "%.6gs", ns / 1e9);
    else if (ns >= 1e6) std::snprintf(text, sizeof text, "%.6gms", ns / 1e6);
    else if (ns >= 1e3) std::snprintf(text, sizeof text, "%.6g\xC2\xB5s", ns / 1e3);
    else std::snprintf(text, sizeof text, "%.0fns", ns);
    return text;
}

}  // namespace

RelaySelector::~RelaySelector() { stopPinger(); }

void RelaySelector::stopPinger() {
    pinger_.reset();
    results_.reset();
    roundTrips_.clear();
}

void RelaySelector::run(const halvo_shared::SessionToken& token, Sender<halvo_shared::ClientMessage>& requests) {
    const Clock::time_point now = options_.now();
    switch (state_) {
    case State::Start:
        queue(token, requests, halvo_shared::AuthenticatedClientMessage(halvo_shared::Unit<"ListRelayRequest">{}));
        state_ = State::WaitingForRelayList;
        last_ = now;
        return;
    case State::WaitingForRelayList: {
        if (now - last_ > kRequestRepeat) {
            last_ = now;
            queue(token, requests, halvo_shared::AuthenticatedClientMessage(halvo_shared::Unit<"ListRelayRequest">{}));
        }
        if (!relays_) return;
        std::vector<halvo_shared::RelayInformation> relays = std::move(*relays_);
        relays_.reset();
        if (relays.empty()) return;
        expected_ = static_cast<uint32_t>(kPingsPerRelay * relays.size());
        received_ = 0;
        roundTrips_.clear();
        results_ = std::make_shared<PingResults>(expected_);
        pinger_ = std::make_unique<RelayPinger>(std::move(relays), results_, options_.pingPort);
        state_ = State::Pinging;
        last_ = now;
        return;
    }
    case State::Pinging:
        // Every result that came since the last step: a long relay list answers faster than one a frame.
        while (std::optional<PingResult> result = results_->tryPop()) {
            roundTrips_[result->relayId].push_back(result->roundTrip);
            ++received_;
        }
        if (received_ == expected_ || now - last_ > kMeasurementLimit) finishMeasurement(now);
        return;
    case State::SendingPreferredRelays:
        if (now - last_ > kRequestRepeat) {
            last_ = now;
            queue(token, requests, halvo_shared::AuthenticatedClientMessage(halvo_shared::PreferredRelayRequest{preferred_}));
        }
        if (preferredAnswered_) state_ = State::Done;
        return;
    case State::Done: return;
    }
}

void RelaySelector::finishMeasurement(Clock::time_point now) {
    RoundTripTable table = std::move(roundTrips_);
    stopPinger();
    if (table.empty()) {
        state_ = State::Start;
        return;
    }
    const std::vector<RelayRoundTrip> means = mean_round_trips(table);
    RoundTrip best = means.front().mean;
    for (const RelayRoundTrip& r : means) best = std::min(best, r.mean);
    const std::vector<RelayRoundTrip> kept = relays_within_margin(means, best);
    if (Sdk::log_enabled(Sdk::LogLevel::Info)) {
        std::string text = "Preferred Relays [";
        for (size_t i = 0; i < kept.size(); ++i) {
            char id[kUuidTextLength + 1];
            uuid_text_write(kept[i].id.bytes.data(), id);
            if (i > 0) text += ", ";
            text += std::string("(RelayId(") + id + "), " + duration_text(kept[i].mean) + ")";
        }
        text += "]";
        Sdk::mirn_log_text(Sdk::LogLevel::Info, "halvo_client::relay_selector", __FILE__, __LINE__, text.c_str());
    }
    preferred_ = relay_ids(kept);
    state_ = State::SendingPreferredRelays;
    last_ = now;
}

}  // namespace Mirn::halvo_client
