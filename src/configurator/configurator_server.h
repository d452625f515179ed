#pragma once
// Mirn::ConfiguratorServer: the operator station's side of the streamer configurator, through
// which a remote configurator player drives this program's GUI. This is the part the window
// reads: whether remote control is active and the player's input, viewport and clipboard, as
// the latest messages from the player left them. The network side (discovery, TLS sessions,
// message decoding) fills this state through the player-side operations below.
// Any thread; every operation takes the server's lock for itself.

#include <cstdint>
#include <memory>

namespace Mirn {

struct WindowEvent;

// The player's latest mouse state.
struct RemoteMouseState {
    int32_t x = 0;
    int32_t y = 0;
    uint8_t left = 0;
    uint8_t right = 0;
    uint8_t middle = 0;
    uint8_t reserved = 0;
};
static_assert(sizeof(RemoteMouseState) == 12);

// The player's configuration; width and height are its viewport size.
struct RemotePlayerConfig {
    int32_t width = 0;
    int32_t height = 0;
    int32_t reserved = 0;
};
static_assert(sizeof(RemotePlayerConfig) == 12);

class ConfiguratorServer {
public:
    struct New {
        static ConfiguratorServer create();
    };
    ConfiguratorServer();
    ~ConfiguratorServer();
    ConfiguratorServer(ConfiguratorServer&&) noexcept;
    ConfiguratorServer& operator=(ConfiguratorServer&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // -- What the program reads (an empty server is a programming error) --
    bool query();  // a remote player controls the GUI
    void getMouse(RemoteMouseState* out);
    // Copies min(*count, queued) of the player's events, oldest first, removes them and writes
    // the number copied back into *count.
    void getEvents(WindowEvent* buffer, int32_t* count);
    void setConfig(RemotePlayerConfig* out);
    // Clipboard text the player sent since the last call: at most length - 1 bytes and a zero;
    // false when there was none. A length of 0 or below is fatal.
    bool getClipboard(char* buffer, int32_t length);
    // Sends the text to the player as its clipboard.
    void setClipboard(const char* text);

    // -- What the network side delivers from the player --
    void playerControl(bool active);
    void playerMouse(const RemoteMouseState& mouse);
    void playerEvents(const WindowEvent* events, int32_t count);
    void playerConfig(const RemotePlayerConfig& config);
    void playerClipboard(const char* text);
    // The clipboard text queued for the player by setClipboard, taken once; empty when none.
    bool takeClipboardForPlayer(char* buffer, int32_t length);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
