#pragma once
// Static X25519 keys of encrypted links: the 32-byte key and its texts (64 hexadecimal digits or
// 44 characters of standard Base64; written as Base64), key pairs, the key-pair file and the
// tunnel settings a link's encryption settings become. Free functions without shared state; any
// thread. Reading and writing files blocks the caller.
//
// The traps: a private key is a secret. Every copy lives in a SecretKey, which wipes itself when
// released, and no function here logs or returns a private key as text except the file writer's
// own content. Key-pair files are written with mode 0600 through a temporary file and a rename;
// reading one that others may read logs a warning. A relative key-pair path resolves against the
// project folder only, never the working folder.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tunnel/wg_error.h"

namespace Mirn::Config {
struct LinkEncryptionSettings;
}

namespace Mirn::Tunnel {

using Key = std::array<uint8_t, 32>;

// A private key; its bytes are overwritten with zeros whenever this copy is released.
struct SecretKey {
    Key bytes{};

    SecretKey() = default;
    explicit SecretKey(const Key& key) : bytes(key) {}
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey();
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

// The key-pair file's text: {"private_key":"<44>","public_key":"<44>"} without blanks (122 bytes).
std::string key_pair_file_text(const KeyPair& pair);
// Reads a key-pair file: an object with the string members "private_key" and "public_key" (once
// each, other members ignored) or an array of the two strings, private key first. The public key
// is derived from the private key. Errors: ReadKeyPair, DeserializeKeyPair, PrivateKey.
std::optional<KeyPair> read_key_pair(const std::string& path, WgError& error);
// Writes a new key-pair file with mode 0600, replacing any file at the path atomically.
// Error: WriteKeyPair.
bool write_key_pair_file(const std::string& path, const KeyPair& pair, WgError& error);

// The canonical absolute path of a key-pair path: an absolute path as it is, a relative one
// under the project folder (never the working folder). Errors: EmptyKeyPairPath, KeyPairPath (no
// project folder for a relative path, or the file does not exist).
std::optional<std::string> resolve_key_pair_path(const std::string& path, const std::string& projectFolder,
                                                 WgError& error);

// What a tunnel is made from. Internal addresses are in network byte order.
struct TunnelSettings {
    std::vector<Key> allowedPublicKeys;  // at least one; an initiator's peer is the first
    KeyPair keyPair;
    uint32_t internalSourceIp = 0;
    uint32_t internalDestinationIp = 0;
};

// A link's encryption settings as tunnel settings, checked in this order: key-pair path
// (resolved with resolve_key_pair_path), the key-pair file, each allowed key (PublicKey), at least
// one allowed key, the internal source and destination addresses (trimmed dotted quads).
std::optional<TunnelSettings> convert_encryption_settings(const Config::LinkEncryptionSettings& settings,
                                                          const std::string& projectFolder, WgError& error);

}  // namespace Mirn::Tunnel
