/*
 * Connects the configurator's client core and server to the network manager and the com channels.
 * On the client side, LinkClient forwards calls to its core and wraps the link given with each
 * call in a short-lived sender. On the server side, ConfiguratorLinkDrains keeps one drain per
 * live manager, and each drain hands the server a port that pulls queued input datagrams and sends
 * clipboard records back. Datagrams in both directions carry the Configurator packet type, while
 * the clipboard records received and sent here use the message channel.
 */
#include "configurator/link/configurator_link.h"

#include "configurator/configurator_messages.h"
#include "configurator/configurator_server.h"
#include "configurator/configurator_server_state.h"
#include "network/com_channel_access.h"
#include "network/com_channel_manager.h"
#include "transport/network_manager.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/uuid.h"

namespace Mirn {

namespace {

// Borrows the manager, so it must not outlive it; the senders made here live on the stack for a
// single call.
class NetworkManagerSender final : public configurator::LinkDatagramSender {
public:
    explicit NetworkManagerSender(Transport::NetworkManager& links) : links_(links) {}
    void sendPlayerDatagram(const std::vector<uint8_t>& payload) override {
        links_.sendPacket(payload.data(), payload.size(), Transport::NetworkPacketType::Configurator);
    }

private:
    Transport::NetworkManager& links_;
};

class LinkClient final : public ConfiguratorClient {
public:
    explicit LinkClient(configurator::ClientOptions options) : core_(std::move(options)) {}

    void connect(const std::string& bindAddress, const std::string& serverAddress, int32_t width, int32_t height,
                 float bandwidthMbps) override {
        core_.connect(bindAddress, serverAddress, width, height, bandwidthMbps);
    }
    bool isConnected() const override { return core_.isConnected(); }
    void disconnect() override { core_.disconnect(); }
    void discoveredServers(std::vector<ConfiguratorServerInfo>* out) override { core_.discoveredServers(out); }
    void pollLinkClipboard(const Uuid& link, ComChannelManager& channels) override {
        // No value means there is nothing to hand over; otherwise all records received go to the
        // core in one call.
        std::optional<std::vector<std::vector<uint8_t>>> records =
            mirn_rs_shared_types::com_channel_receive_messages(&channels, link, configurator::kClipboardMessageId);
        if (records) core_.receiveClipboardRecords(*records);
    }
    bool takeClipboard(char* buffer, int32_t size) override { return core_.takeClipboard(buffer, size); }
    void sendClipboardText(const std::string& text, Transport::NetworkManager* link) override {
        withLink(link, [&](configurator::LinkDatagramSender* sender) { core_.sendClipboard(text, sender); });
    }
    void sendMouseState(const RemoteMouseState& state, Transport::NetworkManager* link) override {
        withLink(link, [&](configurator::LinkDatagramSender* sender) { core_.sendMouse(state, sender); });
    }
    void sendGuiEvents(const WindowEvent* events, int32_t count, Transport::NetworkManager* link) override {
        withLink(link, [&](configurator::LinkDatagramSender* sender) { core_.sendGuiEvents(events, count, sender); });
    }
    void setFrameCallback(ConfiguratorFrameCallback callback, void* user) override { core_.addFrameCallback(callback, user); }
    void clearFrameCallback(void* user) override { core_.removeFrameCallback(user); }
    void startOverLink(int32_t width, int32_t height, float bandwidthMbps, Transport::NetworkManager* link) override {
        // The sender needs a reference, so a null link is a caller's error here, unlike in
        // withLink(), which passes null on.
        MIRN_ASSERT(link != nullptr);
        NetworkManagerSender sender(*link);
        core_.requestVideoOverLink(width, height, bandwidthMbps, sender);
    }
    void stopOverLink(Transport::NetworkManager* link) override {
        MIRN_ASSERT(link != nullptr);
        NetworkManagerSender sender(*link);
        core_.stopVideoOverLink(sender);
    }

private:
    // Calls send with a sender for the link, or with nullptr when there is no link, leaving that
    // case to the core. The sender is destroyed on return, so the core may use the pointer only
    // during the call.
    template <typename Send>
    void withLink(Transport::NetworkManager* link, Send send) {
        if (link == nullptr) return send(nullptr);
        NetworkManagerSender sender(*link);
        send(&sender);
    }

    // mutable so that the const isConnected() can call into the core as a non-const object.
    mutable configurator::ClientCore core_;
};

// One drain's view of the links: encrypted type-6 datagrams in, the clipboard record out.
class LinkPort final : public configurator::ConfiguratorLinkPort {
public:
    LinkPort(Transport::NetworkManager& links, ComChannelManager& channels, std::set<Transport::SocketAddress>& warned)
        : links_(links), channels_(channels), warned_(warned) {}

    bool nextPlayerDatagram(std::vector<uint8_t>* payload) override {
        // Plain datagrams are taken off the queue and dropped, and the search goes on. With plain,
        // plain, encrypted queued, one call discards two and returns the third; false therefore
        // means the queue ran empty, not that a datagram was refused.
        while (std::optional<Transport::QueuedDatagram> datagram = links_.tryReceivePacket(Transport::NetworkPacketType::Configurator)) {
            if (!datagram->encrypted) {
                // insert().second is true only for a sender not yet in the set, so repeated plain
                // datagrams from one address log a single warning.
                if (warned_.insert(datagram->sender).second) {
                    MIRN_LOG_WARN("Dropped configurator input from %s: it came over a plain link, and only encrypted links "
                                  "may drive the interface",
                                  datagram->sender.toString().c_str());
                }
                continue;
            }
            payload->assign(datagram->payload.begin(), datagram->payload.end());
            return true;
        }
        return false;
    }
    void sendClipboardRecord(const std::vector<uint8_t>& body) override {
        mirn_rs_shared_types::com_channel_send_message(&channels_, std::nullopt, configurator::kClipboardMessageId, body);
    }

private:
    Transport::NetworkManager& links_;
    ComChannelManager& channels_;
    std::set<Transport::SocketAddress>& warned_;
};

}  // namespace

std::unique_ptr<ConfiguratorClient> create_configurator_client() { return create_configurator_client(configurator::ClientOptions{}); }

std::unique_ptr<ConfiguratorClient> create_configurator_client(configurator::ClientOptions options) {
    return std::make_unique<LinkClient>(std::move(options));
}

// Both references are kept for the life of the drain, so the manager and the channels must outlive
// its use.
ConfiguratorLinkDrain::ConfiguratorLinkDrain(Transport::NetworkManager& links, ComChannelManager& channels)
    : links_(links), channels_(channels) {}

void ConfiguratorLinkDrain::drain(ConfiguratorServer& server) {
    // The port is rebuilt for each call, but the set of warned senders belongs to the drain, so a
    // sender stays warned about from one call to the next.
    LinkPort port(links_, channels_, warned_);
    server.receiveUdpMessages(port);
}

void ConfiguratorLinkDrains::drain(const std::vector<std::shared_ptr<Transport::NetworkManager>>& managers,
                                   ConfiguratorServer& server) {
    // A manager gone since the last call takes its drain with it (its address may come again).
    std::erase_if(drains_, [](const auto& entry) { return entry.second.manager.expired(); });
    for (const std::shared_ptr<Transport::NetworkManager>& manager : managers) {
        if (!manager) continue;
        // Indexing creates an empty entry for a manager seen for the first time, and the null
        // drain below marks it as new. The raw address is only the key: the expiry check relies on
        // kept.manager, which does not keep the manager alive. A live manager absent from this
        // list keeps its entry, and with it its warned senders.
        Kept& kept = drains_[manager.get()];
        if (!kept.drain) {
            kept.manager = manager;
            kept.drain = std::make_unique<ConfiguratorLinkDrain>(*manager, channels_);
        }
        kept.drain->drain(server);
    }
}

}  // namespace Mirn
