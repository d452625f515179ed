#include "transport/network_managers.h"

#include <map>

#include "utils/log.h"

namespace Mirn::Transport {

struct NetworkManagers::Impl {
    Options options;
    std::map<Uuid, std::shared_ptr<NetworkManager>> managers;
};

NetworkManagers NetworkManagers::New::create(Options options) {
    NetworkManagers registry;
    registry.impl_ = std::make_unique<Impl>();
    registry.impl_->options = std::move(options);
    return registry;
}

NetworkManagers::NetworkManagers() = default;
NetworkManagers::NetworkManagers(NetworkManagers&&) noexcept = default;
NetworkManagers& NetworkManagers::operator=(NetworkManagers&&) noexcept = default;
NetworkManagers::~NetworkManagers() = default;

std::shared_ptr<NetworkManager> NetworkManagers::acquire(const Uuid& owner, const Config::NetworkManagerSettings& settings) {
    if (!impl_) {
        MIRN_LOG_ERROR("No network managers in this engine: %s gets no peer links", owner.toString().c_str());
        return nullptr;
    }
    if (auto found = find(owner)) return found;
    NetworkManager::Options options;
    options.withLltpSender = impl_->options.withLltpSender;
    options.tunnels = impl_->options.tunnels;
    if (impl_->options.projectFolder) options.projectFolder = impl_->options.projectFolder();
    std::shared_ptr<NetworkManager> manager = NetworkManager::New::create(std::move(options));
    if (!manager) {
        MIRN_LOG_ERROR("No network manager for %s", owner.toString().c_str());
        return nullptr;
    }
    // A link whose settings cannot be used keeps its error under its id; the others go on.
    for (const Config::LinkSettings& link : settings.links) manager->addLink(link);
    impl_->managers[owner] = manager;
    return manager;
}

std::shared_ptr<NetworkManager> NetworkManagers::find(const Uuid& owner) const {
    if (!impl_) return nullptr;
    auto it = impl_->managers.find(owner);
    return it == impl_->managers.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<NetworkManager>> NetworkManagers::all() const {
    std::vector<std::shared_ptr<NetworkManager>> managers;
    if (!impl_) return managers;
    for (const auto& [owner, manager] : impl_->managers) managers.push_back(manager);
    return managers;
}

void NetworkManagers::release(const Uuid& owner) {
    if (impl_) impl_->managers.erase(owner);
}

size_t NetworkManagers::count() const { return impl_ ? impl_->managers.size() : 0; }

}  // namespace Mirn::Transport
