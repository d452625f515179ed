#pragma once
// The fake Halvo service (tests/plugins/halvo/fake_halvo_peer) as a child process of a test: its
// script lines go to its standard input, its log file is read back as lines and client frames.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin_sdk/support/child_process.h"
#include "plugins/halvo/support/test_pki.h"

namespace Mirn::halvo_test {

struct PeerFrame {
    int connection = 0;
    uint64_t length = 0;
    std::vector<uint8_t> body;  // empty for frames above 64 KiB
};

class FakeHalvoPeer {
public:
    // `certificate`: one of the TestPki server names ("server", "wrong_name", "other_ca").
    explicit FakeHalvoPeer(const std::string& certificate = "server", std::vector<std::string> options = {});
    ~FakeHalvoPeer();
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Returns once the peer has taken the line (its script changed, its frames queued).
    void command(const std::string& line);
    std::vector<std::string> lines() const;
    std::vector<PeerFrame> frames() const;
    size_t count(const std::string& prefix) const;
    // Polls the log until `condition` holds; false after `limit`.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    std::string log_;
    std::unique_ptr<Mirn::Test::ChildProcess> process_;
    int port_ = 0;
    int marks_ = 0;
};

// Polls `condition` every 5 ms; false after `limit`.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace Mirn::halvo_test
