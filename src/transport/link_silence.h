#pragma once
// The log's word on a link that carries nothing: once a link has let nothing through for more
// than 2.5 s, one warning names it and the time of its last datagram; once it carries again, one
// line says so with how long it was silent. A link that has not received anything since it was
// made (its peer not there yet) is not said. The network manager's link worker looks at each of
// its links about once a second, so the warning comes within about 3.5 s of the last datagram.
// Keep-alives count: a peer that sends them keeps its link from being said.
//
// Thread: the link worker only.

#include <cstdint>
#include <optional>
#include <string>

namespace Mirn::Transport {

inline constexpr int64_t kLinkSilentAfterNs = 2'500'000'000;

class LinkSilence {
public:
    // One look at the link named `name` (its name and id): `lastReceiveNs` is the link's last
    // datagram (its connection's start before the first), both on time_now_ns's clock.
    void observe(const std::string& name, int64_t lastReceiveNs, int64_t nowNs);
    bool silent() const { return silentSince_.has_value(); }

private:
    std::optional<int64_t> firstLook_;  // the last-receive value at the first look
    bool heard_ = false;
    std::optional<int64_t> silentSince_;  // its last datagram before the silence
};

}  // namespace Mirn::Transport
