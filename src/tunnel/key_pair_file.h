#pragma once
// The key-pair file of a station and the conversion of a link's encryption settings into tunnel
// settings. The file is compact JSON, {"private_key":"<Base64>","public_key":"<Base64>"}; only the
// private key is read from it, the public key is derived. Free functions; file access blocks the
// caller; any thread.
//
// The traps: key-pair files are written with mode 0600 through a temporary file and a rename, so
// no reader ever sees half a key and no other user can read it; reading one that others may read
// logs a warning. A relative key-pair path resolves against the project folder only, never the
// working folder. Private keys never reach a log line.

#include <optional>
#include <string>

#include "tunnel/tunnel_keys.h"
#include "tunnel/wg_error.h"

namespace Mirn::Config {
struct LinkEncryptionSettings;
}

namespace Mirn::Tunnel {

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

// A link's encryption settings as tunnel settings, checked in this order: key-pair path
// (resolved with resolve_key_pair_path), the key-pair file, each allowed key (PublicKey), at least
// one allowed key, the internal source and destination addresses (trimmed dotted quads).
std::optional<TunnelSettings> convert_encryption_settings(const Config::LinkEncryptionSettings& settings,
                                                          const std::string& projectFolder, WgError& error);

}  // namespace Mirn::Tunnel
