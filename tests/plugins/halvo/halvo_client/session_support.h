#pragma once
// A test client joined to a fake Halvo service: created on the test's clock and resolver,
// authenticated, driven frame by frame; the service's frames written by the test, the client's
// frames read back from the service's log as libcbor trees.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/halvo/libcbor_tree.h"
#include "plugins/halvo/peer_codec.h"
#include "plugins/halvo/support/client_connection.h"
#include "plugins/halvo/support/client_harness.h"
#include "plugins/halvo/support/halvo_peer.h"

namespace Mirn::halvo_test {

inline std::string hex_of(const std::vector<uint8_t>& bytes) { return hex_text(bytes); }

inline std::string hex_of(const halvo_shared::ServerMessage& message) {
    std::vector<uint8_t> body;
    encode_server_message(message, body);
    return hex_of(body);
}

// The peer writes `message` as one frame on its newest connection.
inline void send_message(FakeHalvoPeer& peer, const halvo_shared::ServerMessage& message) { peer.command("send " + hex_of(message)); }

// libcbor's tree of every client frame the peer logged (frames above 64 KiB as "<big n>").
inline std::vector<std::string> client_trees(const FakeHalvoPeer& peer, int connection = 0) {
    std::vector<std::string> trees;
    for (const PeerFrame& f : peer.frames()) {
        if (connection != 0 && f.connection != connection) continue;
        trees.push_back(f.body.empty() && f.length > 0 ? "<big " + std::to_string(f.length) + ">" : libcbor_tree(f.body));
    }
    return trees;
}

inline size_t count_containing(const std::vector<std::string>& trees, const std::string& part) {
    size_t n = 0;
    for (const std::string& t : trees) n += t.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// The connection id that the fake peer gives connection `n`, as libcbor shows it.
inline std::string peer_connection_id(int n) {
    std::string out = "h'";
    for (int i = 0; i < 16; ++i) out += hex_of({static_cast<uint8_t>(0x30 + n + i)});
    return out + "'";
}

// The service stops reading on its newest connection and the client is given a 12 MB upload:
// it fills the socket buffers and holds the client's writer until the service reads again.
// False when the upload could not be queued.
inline bool hold_the_writer(FakeHalvoPeer& peer, halvo_client::HalvoClient& client) {
    peer.command("pause-read");
    halvo_shared::VehicleId vehicle;
    vehicle.bytes.fill(0xEE);
    halvo_shared::Bytes data;
    data.data.resize(12u << 20, 0xAB);
    return !client.sendProjectRequest(halvo_shared::ProjectRequest(halvo_shared::UploadProject{vehicle, std::move(data)}));
}

// hold_the_writer, then until the writer is held for good (the socket takes nothing more and the
// client's thread has marked its last write); the failure names the socket's queues and threads.
inline ::testing::AssertionResult writer_held(FakeHalvoPeer& peer, halvo_client::HalvoClient& client) {
    if (!hold_the_writer(peer, client)) return ::testing::AssertionFailure() << "the upload was not queued";
    std::string evidence;
    if (!wait_for_held_writer(peer.port(), std::chrono::seconds(60), &evidence))
        return ::testing::AssertionFailure() << "the writer was not held within 60 s:\n" << evidence << log_text();
    return ::testing::AssertionSuccess();
}

struct TestSession {
    TestSystem system;
    std::shared_ptr<halvo_client::ClientShared> shared = std::make_shared<halvo_client::ClientShared>();
    halvo_client::HalvoClient client;

    // Created for `address`; the clock a millisecond on, so that the first frame authenticates.
    bool create(const std::string& address, bool vehicle = false, const std::function<void(halvo_client::ClientConfig&)>& adjust = {}) {
        halvo_client::ClientConfig config = test_config(vehicle);
        config.system = system.services();
        if (adjust) adjust(config);
        client = halvo_client::HalvoClient::New::create(address, config, shared, vehicle);
        system.advance(std::chrono::milliseconds(1));
        return static_cast<bool>(client);
    }
    // Created for `address` and authenticated.
    bool start(const std::string& address, bool vehicle = false) { return create(address, vehicle) && authenticate(); }

    // Frames until the session stands; when an attempt is not answered within 10 s the test's
    // clock moves on to the next one (the clock stands still otherwise). The callers make the
    // first attempt due, so a second one is needed only on a machine slower than that.
    bool authenticate(std::chrono::milliseconds limit = std::chrono::seconds(40)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (int round = 0;; ++round) {
            if (round > 0) system.advance(std::chrono::milliseconds(2001));
            if (wait_until(
                    [&] {
                        frame();
                        return client.isAuthenticated();
                    },
                    std::chrono::seconds(10)))
                return true;
            if (std::chrono::steady_clock::now() > until) return false;
        }
    }
    void frame(bool keepLinks = false) {
        with_update([&](const Sdk::UpdateParams& update) { client.checkConnection(update, shared, keepLinks); });
    }
    void tick(std::chrono::nanoseconds step, bool keepLinks = false) {
        system.advance(step);
        frame(keepLinks);
    }
    // The next event, waiting up to `limit`.
    std::optional<halvo_client::ClientEvent> next(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::optional<halvo_client::ClientEvent> event;
        wait_until(
            [&] {
                halvo_client::EventPoll poll = client.tryRecvEvent();
                if (poll.event) event = std::move(poll.event);
                return event.has_value();
            },
            limit);
        return event;
    }
};

}  // namespace Mirn::halvo_test
