#pragma once
// The engine's network managers, one per owner (the entity whose streamer it talks to). An
// owner's manager is made, with the links of the owner's network settings, the first time the
// owner asks for it; users share it, and it ends (its links closed, threads joined) when the
// registry has let go of it and its last user has too. Link changes after that go through the
// manager itself.
//
// Render thread (the engine's services); the managers themselves take calls from any thread.

#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "generated_settings/network_manager_settings.h"
#include "transport/network_manager.h"

namespace Mirn::Transport {

class NetworkManagers {
public:
    struct Options {
        bool withLltpSender = false;                // a streamer sends LLTP frames
        std::function<std::string()> projectFolder;  // relative key paths are taken against it
        TunnelFactory tunnels = wireguard_tunnels();
    };
    struct New {
        static NetworkManagers create(Options options);
    };
    NetworkManagers();
    NetworkManagers(NetworkManagers&&) noexcept;
    NetworkManagers& operator=(NetworkManagers&&) noexcept;
    ~NetworkManagers();
    explicit operator bool() const { return impl_ != nullptr; }

    // The owner's manager; made with every link of `settings` when the owner has none. Empty
    // when the manager cannot be made (logged).
    std::shared_ptr<NetworkManager> acquire(const Uuid& owner, const Config::NetworkManagerSettings& settings);
    std::shared_ptr<NetworkManager> find(const Uuid& owner) const;
    // Every manager the registry holds, in the order of their owners' ids.
    std::vector<std::shared_ptr<NetworkManager>> all() const;
    // Lets go of the registry's share; the manager ends with its last user.
    void release(const Uuid& owner);
    size_t count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn::Transport
