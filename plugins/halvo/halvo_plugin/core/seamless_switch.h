#pragma once
// Moving a session's links to another relay without a gap. Links that can be pointed at the new
// relay at once (monitor and relay links, and links with an established direct path) are
// retargeted in place; every other link gets a second link to the new relay with the same keys,
// and the old one is dropped when the new one receives and the old one has gone quiet (more than
// 250 ms), when both have received side by side for the handshake grace, or after 30 s. Both
// sides use it; each completes its finished entries itself.
//
// Threads: the update callback's. Time comes in from the caller (a monotonic clock).

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "plugins/halvo/halvo_plugin/core/links.h"

namespace Mirn::halvo_plugin {

using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;

inline constexpr std::chrono::seconds kSwitchTimeout{30};
inline constexpr int64_t kNewLinkReceivingNs = 9'999'999'999;
inline constexpr int64_t kOldLinkReceivingNs = 250'000'000;

struct SeamlessSwitch {
    Link newLink;
    MonoTime startedAt;
    std::chrono::nanoseconds handshakeGrace{};
    std::optional<MonoTime> newLinkReceivingSince;
    LinkId oldLinkId{};
    LinkKind kind = LinkKind::NotConnected;

    struct StartOptions {
        bool dropOutgoing = false;  // the second links' drop-outgoing flag while the switch runs
        std::chrono::nanoseconds handshakeGrace{};
    };
    // Entries for the links that got a second link (possibly none), or the first failure.
    static std::optional<std::vector<SeamlessSwitch>> start(const Sdk::LinkCalls& links,
                                                            const halvo_shared::RelayServerInfo& relay, LinkKind kind,
                                                            const std::vector<Link>& moving,
                                                            const std::filesystem::path& keyDir,
                                                            const StartOptions& options, MonoTime now,
                                                            PluginError* error);
    // Done? `oldIndex` is the old link's host index when it is still present.
    bool poll(const Sdk::LinkCalls& links, std::optional<uint32_t> oldIndex, MonoTime now);
};

// Gives up a switch that a newer one replaces: the second links it added go.
void cancel_seamless_switch(const std::vector<SeamlessSwitch>& entries, const Sdk::LinkCalls& links, LinkKind kind);

// One step of a running switch. `find` gives the side's own record of a link (null once it has
// none). Every finished entry drops its old link, lets its new one send, and is handed to
// `finished` with the old link's id for the side to replace its record; the unfinished entries
// are returned.
std::vector<SeamlessSwitch> advance_seamless_switch(std::vector<SeamlessSwitch> entries, const Sdk::LinkCalls& links,
                                                    MonoTime now, const std::function<const Link*(const LinkId&)>& find,
                                                    const std::function<void(Link&& newLink, const LinkId& oldId)>& finished);

}  // namespace Mirn::halvo_plugin
