#pragma once
// The fake host's link table carried by a real Transport::NetworkManager: after every update
// phase, as the program's network manager compares its links with their settings once a frame,
// the table is applied to the manager's links (added, updated softly when only the destination
// or the allowed keys changed, re-created otherwise, removed), and the time since a link last
// received is the manager's. The links are those of a streamer (program links).
//
// Threads: the test's (the host's phase thread); the manager runs its own.

#include <map>
#include <memory>

#include "plugin_sdk/support/fake_host.h"

namespace Mirn::Transport {
class NetworkManager;
}
namespace Mirn::Config {
struct LinkSettings;
}

namespace Mirn::Test {

class FakeHostNetwork {
public:
    explicit FakeHostNetwork(FakeHost& host);
    ~FakeHostNetwork();
    FakeHostNetwork(const FakeHostNetwork&) = delete;
    FakeHostNetwork& operator=(const FakeHostNetwork&) = delete;

    Transport::NetworkManager& manager() { return *manager_; }
    // The manager's settings of a link as last applied; null when it has none.
    const Config::LinkSettings* applied(const std::array<uint8_t, 16>& id) const;

private:
    void sync(FakeHost& host);
    FakeHost& host_;
    std::unique_ptr<Transport::NetworkManager> manager_;
    std::map<std::array<uint8_t, 16>, std::unique_ptr<Config::LinkSettings>> applied_;
};

}  // namespace Mirn::Test
