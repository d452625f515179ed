#pragma once
// The configurator over a remote streamer's peer links: the station's client (its link sends go
// through the streamer's network manager as packet type 6, the streamer's clipboard comes on the
// com channel "CLIPBOARD_MESSAGE_ID"), and the streamer's drain of the players' type-6 datagrams
// into its ConfiguratorServer.
//
// Player datagrams drive this program's interface (pointer, keys, clipboard): the drain takes
// them only from encrypted links, whose peers the tunnel has authenticated. A plain link's are
// dropped, with one warning per sender.
//
// Threads: the client as ConfiguratorClient says (render thread); a drain on the thread that
// owns it, the host's per-frame update.

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "configurator/configurator_client.h"
#include "configurator/configurator_client_core.h"
#include "transport/socket_address.h"

namespace Mirn {

class ComChannelManager;
class ConfiguratorServer;
namespace Transport {
class NetworkManager;
}

// The client of this build (discovery on, trust from configurator_trust_folder()).
std::unique_ptr<ConfiguratorClient> create_configurator_client();
std::unique_ptr<ConfiguratorClient> create_configurator_client(configurator::ClientOptions options);

// The streamer side of one network manager's links: what its links received for the
// configurator, into the server, every time drain() is called.
class ConfiguratorLinkDrain {
public:
    ConfiguratorLinkDrain(Transport::NetworkManager& links, ComChannelManager& channels);
    void drain(ConfiguratorServer& server);

private:
    Transport::NetworkManager& links_;
    ComChannelManager& channels_;
    std::set<Transport::SocketAddress> warned_;  // plain senders already warned about
};

// The streamer side of every network manager the host holds: one ConfiguratorLinkDrain per
// manager, kept while the manager lives, all drained into the server at each drain().
class ConfiguratorLinkDrains {
public:
    explicit ConfiguratorLinkDrains(ComChannelManager& channels) : channels_(channels) {}
    void drain(const std::vector<std::shared_ptr<Transport::NetworkManager>>& managers, ConfiguratorServer& server);

private:
    struct Kept {
        std::weak_ptr<Transport::NetworkManager> manager;
        std::unique_ptr<ConfiguratorLinkDrain> drain;
    };
    ComChannelManager& channels_;
    std::map<const Transport::NetworkManager*, Kept> drains_;
};

}  // namespace Mirn
