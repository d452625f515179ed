#pragma once
// Link settings records for the network manager tests (links on 127.0.0.1 without peer-to-peer
// set-up, made encrypted with key-pair files in a folder of their own) and a bounded wait for
// what their threads do.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "generated_settings/network_manager_settings.h"
#include "tunnel/key_pair_file.h"
#include "utils/uuid.h"

namespace Mirn::Transport::TestSupport {

inline Config::LinkSettings responder(uint16_t port) {
    Config::LinkSettings s;
    s.mode = Config::LinkMode::receiver;
    s.receive_port = port;
    s.bind_ip = "127.0.0.1";
    s.p2p_settings.enable = false;
    return s;
}

inline Config::LinkSettings initiator(uint16_t destinationPort) {
    Config::LinkSettings s;
    s.mode = Config::LinkMode::sender;
    s.destination_ip = "127.0.0.1";
    s.destination_port = destinationPort;
    s.bind_ip = "127.0.0.1";
    s.p2p_settings.enable = false;
    return s;
}

// A project folder with key-pair files, removed at the end.
class KeyFolder {
public:
    KeyFolder() : path_(std::filesystem::temp_directory_path() / ("mirn_tunnel_keys_" + Uuid::generate().toString())) {
        std::filesystem::create_directories(path_);
    }
    ~KeyFolder() { std::filesystem::remove_all(path_); }
    // Writes a new key pair as `name` in the folder; gives the public key's text.
    std::string add(const std::string& name) {
        const Tunnel::KeyPair pair = Tunnel::KeyPair::generate();
        Tunnel::WgError error;
        EXPECT_TRUE(Tunnel::write_key_pair_file((path_ / name).string(), pair, error)) << error.text();
        return Tunnel::key_text(pair.publicKey);
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// The record with its encryption on: own key pair file, the one allowed peer key, inner addresses.
inline Config::LinkSettings encrypted(Config::LinkSettings s, const std::string& keyPath, const std::string& allowedKey,
                                      const std::string& inner, const std::string& peerInner) {
    s.encryption_settings.enable = true;
    s.encryption_settings.private_key_path = keyPath;
    s.encryption_settings.allowed_public_keys = {allowedKey};
    s.encryption_settings.internal_source_ip = inner;
    s.encryption_settings.internal_destination_ip = peerInner;
    return s;
}

// Polls every 5 ms until the condition holds or the time is up; the condition's last answer.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace Mirn::Transport::TestSupport
