#pragma once
// A configurator player in the test's own hands: its messages reach a ConfiguratorServer as the
// frame bodies a TLS session hands over, and what the server sends back over a link is taken
// from a link port of the test's.

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/window_event.h"
#include "configurator/configurator_messages.h"
#include "configurator/configurator_server.h"
#include "configurator/configurator_server_state.h"

namespace Mirn::TestUtil {

inline void player_sends(ConfiguratorServer& server, const configurator::PlayerToStreamerMessage& message) {
    const std::vector<uint8_t> body = configurator::encode_message(message);
    ASSERT_TRUE(server.applyPlayerFrame(body.data(), body.size()));
}

// The player opens its view at width x height and the frame after sees it in control.
inline void player_takes_control(ConfiguratorServer& server, int32_t width = 1280, int32_t height = 720) {
    player_sends(server, configurator::player::ViewConfig{width, height, 0.0f});
    server.updateActive();
}

inline void player_mouse(ConfiguratorServer& server, const RemoteMouseState& state) {
    player_sends(server, configurator::player::Mouse{state.x, state.y, state.left != 0, state.right != 0, state.middle != 0});
}

// Input events (kinds 0..3) as one GuiEvents message.
inline void player_events(ConfiguratorServer& server, const WindowEvent* events, int32_t count) {
    configurator::player::GuiEvents message;
    for (int32_t i = 0; i < count; ++i) {
        configurator::GuiEvent event;
        ASSERT_TRUE(configurator::from_window_event(events[i], &event)) << "only input events travel";
        message.events.push_back(event);
    }
    player_sends(server, message);
}

inline void player_clipboard(ConfiguratorServer& server, const std::string& text) {
    player_sends(server, configurator::player::Clipboard{text});
}

// A link port that has the given player datagrams waiting and keeps the clipboard records sent.
class TestLinkPort final : public configurator::ConfiguratorLinkPort {
public:
    bool nextPlayerDatagram(std::vector<uint8_t>* payload) override {
        if (waiting.empty()) return false;
        *payload = std::move(waiting.front());
        waiting.pop_front();
        return true;
    }
    void sendClipboardRecord(const std::vector<uint8_t>& body) override { sent.push_back(body); }

    std::deque<std::vector<uint8_t>> waiting;
    std::vector<std::vector<uint8_t>> sent;
};

// The clipboard text the server sends the player at its next drain; nothing when none.
inline std::optional<std::string> clipboard_for_player(ConfiguratorServer& server) {
    TestLinkPort port;
    server.receiveUdpMessages(port);
    if (port.sent.empty()) return std::nullopt;
    configurator::StreamerToPlayerUdpMessage record;
    configurator::DecodeError error;
    EXPECT_EQ(port.sent.size(), 1u);
    EXPECT_TRUE(configurator::decode_message(port.sent.back(), &record, &error)) << error.text;
    return record.text;
}

}  // namespace Mirn::TestUtil
