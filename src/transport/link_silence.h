#pragma once
// The log's word on a link that carries nothing: once a link has let nothing through for more
// than 2.5 s, one warning names it and the time of its last datagram; once it carries again, one
// line says so with how long it was silent: from the last datagram before the silence to the
// first one after it. A link that has not received anything since it was made (its peer not
// there yet) is not said. Keep-alives count: a peer that sends them keeps its link from being
// said.
//
// The times are the datagrams' arrivals at this host (the kernel's receive stamps, see
// LinkArrivals), not the times a receive thread got round to them: when the station itself
// stood still (SIGSTOP, a frozen machine), its peer's datagrams waited in the socket and the
// link was not silent. The network manager's link worker looks at each link about once a second,
// so the warning comes within about 3.5 s of the last datagram; a silence that ended between two
// looks is said all the same, with its return, at the next look. A gap in the arrivals that this
// station's own stand-still made (its socket overflowed meanwhile) is said as the station's, not
// as the link's (own_stall.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Mirn::Transport {

inline constexpr int64_t kLinkSilentAfterNs = 2'500'000'000;

// A stretch without arrivals, on time_now_ns's clock: the last datagram before it and the first
// one after it.
struct ArrivalGap {
    int64_t fromNs = 0;
    int64_t toNs = 0;
};

// The arrivals of one link, over all its connections: the receive threads note each datagram,
// the link worker takes what they noted. note() takes no lock but for a gap over the threshold.
class LinkArrivals {
public:
    static constexpr size_t kMaxGaps = 16;  // kept between two takes; the oldest go first

    // A datagram that arrived at `arrivalNs`; one older than the newest noted changes nothing.
    void note(int64_t arrivalNs);
    // A silence was said from the last arrival at `sinceNs`: the first arrival after it ends it,
    // however soon it came. A receive thread that lagged behind (the look came before it had read
    // the socket) may bring datagrams that arrived less than the threshold after `sinceNs`; they
    // leave no gap over the threshold, and the silence said would never end.
    void silenceSaid(int64_t sinceNs);

    struct Look {
        std::optional<int64_t> lastNs;   // the newest arrival, none before the first
        std::vector<ArrivalGap> gaps;    // over kLinkSilentAfterNs, ended since the last take
    };
    Look take();

private:
    static constexpr int64_t kNone = INT64_MIN;
    std::atomic<int64_t> last_{kNone};
    std::atomic<int64_t> silentSince_{kNone};  // a silence said, until the first arrival after it
    std::mutex mutex_;  // LinkArrivals::mutex_ guards gaps_
    std::vector<ArrivalGap> gaps_;
    void addGap(ArrivalGap gap);  // with mutex_ held
};

// Whether this station itself stood still for most of [fromNs, toNs] (time_now_ns's clock).
using OwnStallCheck = std::function<bool(int64_t fromNs, int64_t toNs)>;
// The stall watch's answer (own_stall.h), on time_now_ns's clock.
bool link_gap_was_own_stall(int64_t fromNs, int64_t toNs);

class LinkSilence {
public:
    // One look at the link named `name` (its name and id) at `nowNs`: takes what `arrivals` noted.
    void observe(const std::string& name, LinkArrivals& arrivals, int64_t nowNs, const OwnStallCheck& ownStall);
    bool silent() const { return silentSince_.has_value(); }

private:
    std::optional<int64_t> silentSince_;  // its last datagram before the silence said
};

}  // namespace Mirn::Transport
