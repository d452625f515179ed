#include "p2p/candidate_testing.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "utils/log.h"

namespace Mirn::P2p {
namespace {

constexpr uint8_t kProbe[1] = {0x00};

struct Listener {
    bool done = false;
    std::optional<SocketAddress> sender;
};

struct Prober {
    size_t candidate = 0;
    SocketAddress remote;
    Clock::time_point nextSend;
    Clock::time_point receiveEnd;
    bool received = false;
    std::optional<SocketAddress> answeredBy;
    bool finished = false;
    bool failedSend = false;

    bool receiving(Clock::time_point now) const { return !received && now < receiveEnd; }
};

}  // namespace

std::vector<CandidatePair> merge_candidate_pairs(std::vector<CandidatePair> first, std::vector<CandidatePair> second) {
    first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
    std::stable_sort(first.begin(), first.end(), [](const CandidatePair& a, const CandidatePair& b) {
        if (a.local != b.local) return a.local < b.local;
        return a.remote < b.remote;
    });
    std::vector<CandidatePair> out;
    for (CandidatePair& pair : first) {
        if (!out.empty() && out.back().local == pair.local && out.back().remote == pair.remote) continue;
        out.push_back(std::move(pair));
    }
    return out;
}

TestingResult test_candidates(const std::vector<LocalCandidate>& candidates, const std::vector<SocketAddress>& remotes,
                              const SetupChannel& channel, bool roleFlag, milliseconds signalLimit) {
    MIRN_LOG_TRACE("Listening on local candidates...");
    const Clock::time_point start = Clock::now();
    const Clock::time_point listenEnd = start + kListenTime;
    std::vector<Listener> listeners(candidates.size());
    for (const LocalCandidate& c : candidates) {
        MIRN_LOG_TRACE("Listening on %s in listen_on_local_candidates", c.address.toString().c_str());
    }
    bool signalDone = false;  // sent, or given up on a closed queue or at the end of listening
    Clock::time_point signalAt = start + kSignalDelay;

    // Probing half: drain, then wait for the peer's signal.
    MIRN_LOG_TRACE("Probing remote candidates...");
    enum class Probing { Waiting, Running, Over } probing = Probing::Waiting;
    bool peerStarted = false;
    const Clock::time_point signalDeadline = start + signalLimit;
    std::vector<Prober> probers;
    auto start_probing = [&](Clock::time_point now) {
        probing = Probing::Running;
        peerStarted = true;
        for (size_t c = 0; c < candidates.size(); ++c) {
            for (const SocketAddress& r : remotes) {
                MIRN_LOG_TRACE("Listening on %s in probe_remote_candidates", candidates[c].address.toString().c_str());
                Prober p;
                p.candidate = c;
                p.remote = r;
                p.nextSend = now + kFirstProbe;
                p.receiveEnd = now + kProbeReceiveTime;
                probers.push_back(p);
            }
        }
        if (probers.empty()) probing = Probing::Over;
    };
    auto drain = [&] {
        bool got = false;
        for (;;) {
            SetupInbox::Taken t = channel.inbox->tryTake();
            if (t.state != SetupInbox::State::Message) return std::pair(got, t.state == SetupInbox::State::Closed);
            got = got || t.message.kind == P2pMessage::Kind::StartTestingCandidates;
        }
    };
    if (const auto [got, closed] = drain(); got) {
        start_probing(Clock::now());
    } else if (closed) {
        probing = Probing::Over;
    }

    std::vector<uint8_t> buffer(2048);
    std::vector<pollfd> fds;
    for (;;) {
        Clock::time_point now = Clock::now();
        // Timers.
        if (!signalDone && now >= signalAt) {
            const SendOutcome sent = channel.send(P2pMessage::signal(P2pMessage::Kind::StartTestingCandidates));
            if (sent == SendOutcome::Full && now < listenEnd) {
                signalAt = now + milliseconds(5);
            } else {
                signalDone = true;
            }
        }
        for (Listener& l : listeners) l.done = l.done || now >= listenEnd;
        if (probing == Probing::Waiting && now >= signalDeadline) probing = Probing::Over;
        for (Prober& p : probers) {
            if (p.finished || now < p.nextSend) continue;
            const LocalCandidate& c = candidates[p.candidate];
            MIRN_LOG_TRACE("Probing socket: %s -> %s", c.address.toString().c_str(), p.remote.toString().c_str());
            if (const int error = c.socket->sendTo(kProbe, p.remote)) {
                MIRN_LOG_TRACE("Failed to probe socket: %s -> %s: %s", c.address.toString().c_str(),
                               p.remote.toString().c_str(), std::strerror(error));
                p.finished = true;
                p.failedSend = true;
                continue;
            }
            if (!p.receiving(now)) {
                p.finished = true;
            } else {
                p.nextSend += kProbeInterval;
            }
        }
        if (probing == Probing::Running &&
            std::all_of(probers.begin(), probers.end(), [](const Prober& p) { return p.finished; })) {
            probing = Probing::Over;
        }
        const bool listening = std::any_of(listeners.begin(), listeners.end(), [](const Listener& l) { return !l.done; });
        if (!listening && signalDone && probing == Probing::Over) break;
        if (channel.stop->raised()) break;

        // The next timer.
        Clock::time_point wake = listening ? listenEnd : now + milliseconds(1000);
        if (!signalDone) wake = std::min(wake, signalAt);
        if (probing == Probing::Waiting) wake = std::min(wake, signalDeadline);
        for (const Prober& p : probers) {
            if (!p.finished) wake = std::min(wake, p.nextSend);
        }
        fds.clear();
        for (const LocalCandidate& c : candidates) fds.push_back(pollfd{c.socket->fd(), POLLIN, 0});
        if (probing == Probing::Waiting) fds.push_back(pollfd{channel.inbox->fd(), POLLIN, 0});
        if (wait_readable(fds, wake, *channel.stop) != Wake::Ready) continue;
        now = Clock::now();

        if (probing == Probing::Waiting && (fds.back().revents & POLLIN)) {
            const SetupInbox::Taken t = channel.inbox->tryTake();
            if (t.state == SetupInbox::State::Closed) {
                probing = Probing::Over;
            } else if (t.state == SetupInbox::State::Message) {
                if (t.message.kind == P2pMessage::Kind::StartTestingCandidates) {
                    start_probing(now);
                } else {
                    probing = Probing::Over;  // another message first: no probing this attempt
                }
            }
        }
        for (size_t c = 0; c < candidates.size(); ++c) {
            if (!(fds[c].revents & POLLIN)) continue;
            while (auto got = candidates[c].socket->receive(buffer)) {
                const SocketAddress& from = got->from;
                Prober* taker = nullptr;
                for (Prober& p : probers) {
                    if (p.candidate == c && !p.finished && p.receiving(now) && p.remote == from) {
                        taker = &p;
                        break;
                    }
                }
                if (!taker && !listeners[c].done) {
                    Listener& l = listeners[c];
                    l.done = true;
                    MIRN_LOG_TRACE("Got a message from %s when listening on %s", from.toString().c_str(),
                                   candidates[c].address.toString().c_str());
                    if (const int error = candidates[c].socket->sendTo(kProbe, from)) {
                        MIRN_LOG_TRACE("Failed to respond to %s: %s", from.toString().c_str(), std::strerror(error));
                    } else {
                        l.sender = from;
                    }
                    continue;
                }
                for (Prober& p : probers) {
                    if (taker) break;
                    if (p.candidate == c && !p.finished && p.receiving(now)) taker = &p;
                }
                if (!taker) continue;
                taker->received = true;
                taker->answeredBy = from;
                MIRN_LOG_TRACE("Got a response from %s when probing socket: %s -> %s", from.toString().c_str(),
                               candidates[c].address.toString().c_str(), taker->remote.toString().c_str());
            }
        }
    }

    std::vector<CandidatePair> listened;
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (listeners[c].sender) listened.push_back({candidates[c].address, candidates[c].socket, *listeners[c].sender});
    }
    std::vector<CandidatePair> probed;
    for (const Prober& p : probers) {
        if (p.answeredBy && !p.failedSend) {
            probed.push_back({candidates[p.candidate].address, candidates[p.candidate].socket, *p.answeredBy});
        }
    }
    TestingResult result;
    result.peerStarted = peerStarted;
    result.pairs = roleFlag ? merge_candidate_pairs(std::move(probed), std::move(listened))
                            : merge_candidate_pairs(std::move(listened), std::move(probed));
    return result;
}

}  // namespace Mirn::P2p
