#pragma once
// Mirn::ConfiguratorServer: the streamer's side of the streamer configurator, through which a
// remote configurator player (an operator station) sees and drives this program's interface.
// Once started it accepts the players' TLS connections on the configurator port (one TLS event
// loop on a thread of its own) and announces the service by mDNS (configurator_discovery.h);
// the host drains the players' link datagrams into it (receiveUdpMessages, with what its peer
// links received) and sends the coded interface frames (sendVideoFrame).
//
// The window, the GUI manager and the file dialog read it every frame: while isActive() the
// player's mouse, events, view size and clipboard replace the local window's. isActive() changes
// only at updateActive(), which the engine calls once per frame, so one frame sees one answer.
//
// Any thread, except that creating, moving and destroying the holder must not overlap with calls
// through it. A method on an empty holder is a programming error. Every operation takes the
// server's lock for itself and never waits for a player.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Mirn {

struct WindowEvent;
namespace configurator {
class ConfiguratorLinkPort;
class ServerState;
}

// The player's latest mouse state.
struct RemoteMouseState {
    int32_t x = 0;  // pixels from the top-left corner of the interface
    int32_t y = 0;
    uint8_t left = 0;
    uint8_t right = 0;
    uint8_t middle = 0;
    uint8_t reserved = 0;
};
static_assert(sizeof(RemoteMouseState) == 12);

// The player's view: the size at which it wants the interface, and its bitrate wish.
struct RemotePlayerConfig {
    int32_t width = 0;
    int32_t height = 0;
    float bitrate_mbps = 0.0f;  // 0: the streamer chooses; nothing here reads it
};
static_assert(sizeof(RemotePlayerConfig) == 12);

class ConfiguratorServer {
public:
    struct Options {
        std::function<uint64_t()> clock;  // monotonic nanoseconds; empty: time_now_ns
        std::string trust_folder;         // empty: configurator_trust_folder()
        bool announce = true;             // announce the service by mDNS once started
    };
    struct New {
        static ConfiguratorServer create();
        static ConfiguratorServer create(Options options);
    };
    ConfiguratorServer();
    ~ConfiguratorServer();  // stops a started server first
    ConfiguratorServer(ConfiguratorServer&&) noexcept;
    ConfiguratorServer& operator=(ConfiguratorServer&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // Starts the TLS listener on 0.0.0.0:port and the announcement; a server already started is
    // stopped first (its listener closed before the new one binds). A failure to read the trust
    // files or to bind is logged and leaves everything else working.
    void start(uint16_t port);
    // One coded interface frame (1 to 8,388,608 bytes, codec 0 H.264 or 1 H.265; anything else
    // is ignored) for the current session while the player's view is open; dropped when 16
    // messages already wait for it.
    void sendVideoFrame(const uint8_t* data, int32_t length, int32_t codec);
    // Drains the player datagrams waiting at the port, and sends the clipboard text waiting for
    // the player on its com channel.
    void receiveUdpMessages(configurator::ConfiguratorLinkPort& port);
    // A null pointer given to these ends the process ("assertion failed: !config.is_null()" and
    // the like, by the parameter's name), as a broken contract at the boundary does.
    void getConfig(RemotePlayerConfig* config);
    bool isActive();  // a remote player controls the interface (as of the last updateActive)
    bool isReceivingUdp();
    void updateActive();
    void getMouse(RemoteMouseState* mouse);
    // Copies min(*events_count, queued) of the player's events, oldest first, removes them and
    // writes the number copied back into *events_count (0 for a negative capacity).
    void getEvents(WindowEvent* events, int32_t* events_count);
    // Clipboard text the player sent since the last call: at most capacity - 1 bytes and a zero;
    // false when there was none. A capacity below 1 with a text waiting is fatal.
    bool getClipboardText(char* buffer, int32_t capacity);
    // The program's clipboard for the player (only while its view is open).
    void setClipboardText(const char* buffer);

    // One TLS frame body from a player (the sessions' path; tests and tools too): false, with
    // nothing changed, when it does not decode.
    bool applyPlayerFrame(const uint8_t* body, size_t size);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
