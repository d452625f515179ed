#pragma once
// The streamer's configurator server state: everything the player (a station operating this
// program's interface) has sent, the way back to it, and the rules by which player messages
// change it. One record behind one lock, shared by the holder (ConfiguratorServer), the server
// thread and every session of it (configurator_sessions.h).
//
// Player messages come over a TLS session (applyPlayerFrame) or as datagrams of a peer link,
// which the host drains (receiveUdpMessages). Link datagrams are numbered: one is fresh when its
// number is 1 to 32768 ahead of the last accepted one (modulo 65536); a stale or repeated one is
// dropped, except that after 26 drops in a row the 27th is taken, so a player that restarted
// with a new numbering gets through. A player heard over the link and silent for more than 5 s
// no longer counts as viewing.
//
// A view size is the player's word: one of 0 or less or beyond kMaxViewSide is refused on both ways
// in, since the host hands it to the interface as its display size.
//
// The trap: `view_present` (the player's view is open) changes with every message and session
// end; the host reads `remote_active`, the copy that only updateActive refreshes, so that one
// frame sees one answer throughout.
//
// Any thread: every operation takes the state lock for itself and never waits for the network
// or another thread under it (sends to a session reserve a place without waiting).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/window_event.h"
#include "configurator/configurator_clock.h"
#include "configurator/configurator_messages.h"
#include "configurator/configurator_server.h"
#include "utils/mutex.h"

namespace Mirn::configurator {

inline constexpr size_t kSessionQueueSlots = 16;
inline constexpr size_t kKeptGuiEvents = 128;
inline constexpr int32_t kMaxInterfaceFrameBytes = 8 * 1024 * 1024;
inline constexpr uint64_t kUdpSilenceNs = 5'000'000'000ull;
inline constexpr int32_t kStaleDropsBeforeAccept = 25;  // the 27th stale message in a row is taken
inline constexpr float kDefaultBitrateMbps = 2.0f;
// The largest side of a view a player may ask for: the texture size every OpenGL 4.5 context
// offers. The interface is drawn at the view's size, so a side of 0 or less, or beyond this, is
// refused (the message dropped, with one warning while the same size keeps coming).
inline constexpr int32_t kMaxViewSide = 16384;

// The outgoing queue of one session: encoded StreamerToPlayerMessage bodies, oldest first. Many
// producers that never wait; one writer (the session's) that drains it. Either end can go: the
// sending end (the state's `client_sender` slot lets go of it) lets the writer send what waits
// and then end; the receiving end (the writer ended) makes every later offer fail.
class SessionQueue {
public:
    // `wake` tells the writer that something changed; called with the queue's lock held and only
    // while the receiving end exists, so it may post to the writer's loop but never wait.
    explicit SessionQueue(std::function<void()> wake);
    // False, with nothing queued, when 16 wait or either end has gone.
    bool offer(std::vector<uint8_t>&& body);
    // Writer side: the oldest entry; nothing when empty.
    std::optional<std::vector<uint8_t>> take();
    // Writer side: the sending end is gone and nothing waits any more.
    bool finished();
    void releaseSender();    // the state's slot lets go of it
    void releaseReceiver();  // the writer ended
    size_t size();

private:
    std::mutex mutex_;  // SessionQueue::mutex_ guards entries_, senderGone_ and receiverGone_
    std::deque<std::vector<uint8_t>> entries_;
    bool senderGone_ = false;
    bool receiverGone_ = false;
    std::function<void()> wake_;
};

// Where the host's peer links meet the UDP drain: the player's datagrams (packet type 6) and the
// com channel that carries the streamer's clipboard back.
class ConfiguratorLinkPort {
public:
    virtual ~ConfiguratorLinkPort() = default;
    // The payload of the next waiting player datagram (its type byte removed); false when none
    // waits. Never waits.
    virtual bool nextPlayerDatagram(std::vector<uint8_t>* payload) = 0;
    // A StreamerToPlayerUdpMessage for the com channel "CLIPBOARD_MESSAGE_ID" of every link.
    virtual void sendClipboardRecord(const std::vector<uint8_t>& body) = 0;
};

struct ServerFields {
    std::deque<WindowEvent> gui_events;  // oldest first, kinds 0..3
    std::optional<std::string> clipboard_out;  // for the com channel at the next drain
    std::optional<std::string> clipboard_in;   // from the player, for the host
    uint64_t last_udp_time = 0;
    int32_t udp_rejected = 0;
    uint16_t udp_last_sequence = 0;
    bool udp_recent = false;
    std::shared_ptr<SessionQueue> client_sender;  // the current session's queue
    RemoteMouseState mouse;
    RemotePlayerConfig view_config{0, 0, kDefaultBitrateMbps};
    std::optional<std::pair<int32_t, int32_t>> refused_view;  // the size last warned about
    bool view_present = false;
    bool remote_active = false;
};

class ServerState {
public:
    explicit ServerState(MonotonicClock clock);

    // Decodes one frame body and applies it; false with *error (the state untouched) when it
    // does not decode.
    bool applyPlayerFrame(std::span<const uint8_t> body, DecodeError* error);
    static void applyPlayerMessage(ServerFields& fields, PlayerToStreamerMessage&& message);

    void receiveUdpMessages(ConfiguratorLinkPort& port);
    // 1 to 8,388,608 bytes, codec 0 (H.264) or 1 (H.265); the caller has checked both.
    void sendVideoFrame(const uint8_t* data, int32_t length, int32_t codec);
    void setClipboard(const char* text);
    // True when a text was waiting: at most capacity - 1 of its bytes and a zero. A capacity
    // below 1 with a text waiting is a programming error.
    bool takeClipboard(char* buffer, int32_t capacity);
    void takeEvents(WindowEvent* events, int32_t* count);
    RemoteMouseState mouse();
    RemotePlayerConfig viewConfig();
    bool isActive();
    bool isReceivingUdp();
    void updateActive();

    // ---- Sessions
    // The new session's queue becomes the current one; the one before lets go of its sender.
    void registerSession(const std::shared_ptr<SessionQueue>& queue);
    // A session's end: releases its own queue's sender and, while it is still the current
    // session, clears the slot and `view_present`; logs "Configurator Client Disconnected: ".
    void endSession(const std::shared_ptr<SessionQueue>& queue, const std::string& peer);

    Mutex<ServerFields>& fields() { return fields_; }

private:
    MonotonicClock clock_;
    Mutex<ServerFields> fields_{"configurator::ServerState::fields_"};
};

}  // namespace Mirn::configurator
