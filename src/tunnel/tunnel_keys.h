#pragma once
// Static X25519 keys of encrypted links: the 32-byte key and its texts (64 hexadecimal digits or
// 44 characters of standard Base64; written as Base64), key pairs, and the settings a tunnel is
// made from. Free functions without shared state; any thread.
//
// The trap: a private key is a secret. Every copy lives in a SecretKey, in memory that no dump
// copies and that is wiped when released; nothing here logs a private key or turns it into text
// (key_pair_file.h writes it to its file, and only there).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret_buffer.h"

namespace Mirn::Tunnel {

using Key = std::array<uint8_t, 32>;

// A private key, held in secret memory (platform/secret_buffer.h): never in a crash dump or core
// file, overwritten with zeros whenever this copy is released. A copy gets memory of its own.
class SecretKey {
public:
    SecretKey();  // 32 zero bytes
    explicit SecretKey(const Key& key);
    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other) = default;
    ~SecretKey() = default;

    Key& bytes();
    const Key& bytes() const;

private:
    Platform::SecretBuffer buffer_;
};

struct KeyPair {
    SecretKey privateKey;
    Key publicKey{};

    // 32 bytes from the system's random source and the public key derived from them.
    static KeyPair generate();
    // The pair of a private key: its public key is derived.
    static KeyPair fromPrivate(const Key& privateKey);
};

// The texts "Illegal key size" and "Illegal character in key" of a key text that does not parse.
std::optional<Key> parse_key(std::string_view text, std::string* error = nullptr);
// Standard Base64 with padding: 44 characters.
std::string key_text(const Key& key);

// What a tunnel is made from. Internal addresses are in network byte order.
struct TunnelSettings {
    std::vector<Key> allowedPublicKeys;  // at least one; an initiator's peer is the first
    KeyPair keyPair;
    uint32_t internalSourceIp = 0;
    uint32_t internalDestinationIp = 0;
};

}  // namespace Mirn::Tunnel
