/*
 * Mirrors the fake host's own link table into a real network manager. The constructor hooks sync
 * into the host's update phase and routes receive ages to the manager; sync then compares each
 * link with the settings last applied and passes on only the differences. applied_ is the memory
 * of that comparison, so it has to change together with the manager.
 */
#include "plugin_sdk/support/fake_host_network.h"

#include <climits>
#include <cstring>

#include "generated_settings/network_manager_settings.h"
#include "transport/network_manager.h"

namespace Mirn::Test {
namespace {

Config::LinkSettings settings_of(const FakeLink& link) {
    Config::LinkSettings s;
    std::memcpy(s.uuid.bytes.data(), link.id.data(), 16);
    s.mode = link.mode == 0 ? Config::LinkMode::receiver : Config::LinkMode::sender;
    s.bind_ip = link.bindIp;
    s.destination_ip = link.destinationIp;
    s.destination_port = link.destinationPort;
    s.p2p_settings.enable = link.p2pEnabled;
    s.p2p_settings.stun_server.clear();  // as the host's add_link: no public STUN server
    s.p2p_settings.excluded_subnets = link.excludedSubnets;
    s.encryption_settings.enable = link.encryption;
    s.encryption_settings.private_key_path = link.keyPath;
    s.encryption_settings.allowed_public_keys = link.allowedKeys;
    s.encryption_settings.internal_source_ip = link.internalSourceIp;
    s.encryption_settings.internal_destination_ip = link.internalDestinationIp;
    s.send_to_relay = link.sendToRelay;
    s.is_relay_link = link.toRelay;
    s.drop_outgoing_packets = link.dropOutgoing;
    return s;
}

// Only the destination or the allowed keys differ: the manager keeps an established path.
bool soft_change(const Config::LinkSettings& a, const Config::LinkSettings& b) {
    // Copies the three tolerated fields from b into a copy of a; anything still different makes
    // the change hard. A port going from 5000 to 5001 is soft, but the same change along with a
    // new mode is not.
    Config::LinkSettings x = a;
    x.destination_ip = b.destination_ip;
    x.destination_port = b.destination_port;
    x.encryption_settings.allowed_public_keys = b.encryption_settings.allowed_public_keys;
    return x == b;
}

}  // namespace

FakeHostNetwork::FakeHostNetwork(FakeHost& host) : host_(host) {
    manager_ = Transport::NetworkManager::New::create({});
    host_.afterUpdate = [this](FakeHost& h) { sync(h); };
    host_.receiveAge = [this](const FakeLink& link) -> std::optional<int64_t> {
        Uuid uuid;
        std::memcpy(uuid.bytes.data(), link.id.data(), 16);
        return manager_->nanosecondsSinceLastReceive(uuid);
    };
    // Links already in the table are handed over at once, without waiting for the first update
    // phase.
    sync(host_);
}

FakeHostNetwork::~FakeHostNetwork() {
    // Both hooks capture this, so they are cleared before the manager goes. The host must
    // therefore outlive this object.
    host_.afterUpdate = nullptr;
    host_.receiveAge = nullptr;
    manager_.reset();
}

const Config::LinkSettings* FakeHostNetwork::applied(const std::array<uint8_t, 16>& id) const {
    auto it = applied_.find(id);
    // The pointer stays valid across updates, which assign in place, until sync removes the link.
    return it != applied_.end() ? it->second.get() : nullptr;
}

void FakeHostNetwork::sync(FakeHost& host) {
    std::map<std::array<uint8_t, 16>, bool> present;
    for (const FakeLink& link : host.links) {
        present[link.id] = true;
        Config::LinkSettings wanted = settings_of(link);
        auto it = applied_.find(link.id);
        if (it == applied_.end()) {
            manager_->addLink(wanted);
            applied_.emplace(link.id, std::make_unique<Config::LinkSettings>(wanted));
        } else if (!(*it->second == wanted)) {
            // soft_change needs the old settings, so the stored copy is overwritten only after
            // this call.
            manager_->updateLink(wanted, soft_change(*it->second, wanted));
            *it->second = wanted;
        }
    }
    for (auto it = applied_.begin(); it != applied_.end();) {
        if (present.count(it->first) != 0) {
            ++it;
            continue;
        }
        // The id is read from the entry, so the manager is told before the entry is erased.
        manager_->removeLink(it->second->uuid);
        it = applied_.erase(it);
    }
}

}  // namespace Mirn::Test
