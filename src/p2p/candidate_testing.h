#pragma once
// Candidate testing of a peer-to-peer attempt: which pairings of a local candidate socket and a
// peer's candidate address pass a datagram. Both ends at once listen on each of their candidate
// sockets for 500 ms and answer the first datagram with one byte 0x00 (the listening half), and,
// once the peer's StartTestingCandidates has come, probe every peer address from every
// candidate socket with one byte 0x00 every 50 ms from 25 ms on until an answer came or 300 ms
// passed (the probing half). This end's StartTestingCandidates leaves 50 ms after its listeners
// started. A pairing over which a datagram came (probe or answer) becomes a CandidatePair with
// the address that actually sent it. The wait for the peer's signal is bounded too: a peer that
// falls silent after the candidate exchange cannot hold the attempt here.
// One loop on the set-up thread drives all listeners and probers; a datagram on a candidate
// socket goes to the pending receive that matches its sender, else to the socket's listener,
// else to the first pending receive, else it is dropped.

#include <memory>
#include <vector>

#include "p2p/local_candidates.h"
#include "p2p/setup_channel.h"

namespace Mirn::P2p {

struct CandidatePair {
    SocketAddress local;
    std::shared_ptr<UdpSocket> socket;  // the local candidate's own socket
    SocketAddress remote;
};

inline constexpr milliseconds kListenTime{500};
inline constexpr milliseconds kSignalDelay{50};
inline constexpr milliseconds kFirstProbe{25};
inline constexpr milliseconds kProbeInterval{50};
inline constexpr milliseconds kProbeReceiveTime{300};
inline constexpr milliseconds kTestingSignalLimit{3000};

struct TestingResult {
    std::vector<CandidatePair> pairs;  // merged: sorted by local then remote address, each pairing once
    bool peerStarted = false;          // the peer's StartTestingCandidates came in time
};

TestingResult test_candidates(const std::vector<LocalCandidate>& candidates, const std::vector<SocketAddress>& remotes,
                              const SetupChannel& channel, bool roleFlag,
                              milliseconds signalLimit = kTestingSignalLimit);

// The two halves' lists concatenated (`first` before `second`), sorted stably by local and then
// remote address, and each local/remote pairing kept once.
std::vector<CandidatePair> merge_candidate_pairs(std::vector<CandidatePair> first, std::vector<CandidatePair> second);

}  // namespace Mirn::P2p
