#include "transport/p2p_status.h"

#include <mutex>

namespace Mirn::Transport {

std::string P2pStatus::text() const {
    auto pair = [&] {
        return addresses ? addresses->first.toString() + " <-> " + addresses->second.toString() : std::string();
    };
    switch (kind) {
        case Kind::Inactive: return "Inactive";
        case Kind::Querying: return "Querying " + stunServer + " for WAN IP/port";
        case Kind::Negotiating: return "Negotiating addresses with remote link";
        case Kind::HolePunching: return "Hole punching:\n" + pair();
        case Kind::Verifying: return "Verifying connection:\n" + pair();
        case Kind::Established: return "Established connection:\n" + pair();
        case Kind::Unavailable: return {};
    }
    return {};
}

void P2pStatusCell::write(P2pStatus status) {
    std::unique_lock lock(mutex_);
    status_ = std::move(status);
}

P2pStatus P2pStatusCell::tryRead() const {
    std::shared_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return P2pStatus{P2pStatus::Kind::Unavailable, {}, std::nullopt};
    return status_;
}

void KeyMaterial::wipe() {
    volatile uint8_t* p = bytes_.data();
    for (size_t i = 0; i < 32; ++i) p[i] = 0;
}

KeyMaterial::~KeyMaterial() { wipe(); }

bool KeyMaterial::privateHalfZero() const {
    for (size_t i = 0; i < 32; ++i) {
        if (bytes_[i] != 0) return false;
    }
    return true;
}

}  // namespace Mirn::Transport
