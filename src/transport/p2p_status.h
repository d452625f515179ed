#pragma once
// What a link and its peer-to-peer set-up threads share: the converted settings, the status
// (with the texts the operator side shows) in a cell that a reader never waits on, and the
// context each set-up thread gets, whose copy of the link's private key is zeroed when the copy
// is released. The set-up threads themselves and their channels belong to the set-up.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "transport/socket_address.h"

namespace Mirn::Transport {

struct P2pStatus {
    enum class Kind : uint32_t { Inactive = 0, Querying = 1, Negotiating = 2, HolePunching = 3, Verifying = 4,
                                 Established = 5, Unavailable = 6 };
    Kind kind = Kind::Inactive;
    std::string stunServer;                             // Querying
    std::optional<std::pair<SocketAddress, SocketAddress>> addresses;  // HolePunching, Verifying, Established

    // "Inactive", "Querying X for WAN IP/port", ...; empty for Unavailable.
    std::string text() const;
};

// The shared status cell: written by the link and its set-up thread, read without waiting.
class P2pStatusCell {
public:
    void write(P2pStatus status);
    // A copy of the status, or Unavailable while a writer holds the cell (never an old value).
    P2pStatus tryRead() const;

private:
    mutable std::shared_mutex mutex_;  // P2pStatusCell::mutex_ guards status_
    P2pStatus status_;
};

// Key material of a link: a 32-byte X25519 private key followed by its 32-byte public key.
class KeyMaterial {
public:
    KeyMaterial() = default;
    explicit KeyMaterial(const std::array<uint8_t, 64>& bytes) : bytes_(bytes) {}
    KeyMaterial(const KeyMaterial&) = default;
    KeyMaterial& operator=(const KeyMaterial&) = default;
    ~KeyMaterial();  // overwrites the private half with zeros
    const std::array<uint8_t, 64>& bytes() const { return bytes_; }
    // For the tests: whether the private half of this object's storage is all zeros.
    bool privateHalfZero() const;
    void wipe();

private:
    std::array<uint8_t, 64> bytes_{};
};

struct P2pContext {
    std::optional<std::string> bindDevice;
    std::shared_ptr<P2pStatusCell> status = std::make_shared<P2pStatusCell>();
    KeyMaterial keys;
    SocketAddress bindIp;
};

}  // namespace Mirn::Transport
