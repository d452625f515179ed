#pragma once
// Mirn::ConfiguratorClient: the operator station's side of the streamer configurator, through
// which a streamer's own GUI is operated from here. The streamer renders its GUI into a video;
// the client receives it (coded frames, handed to a callback on the client's receive thread) and
// sends the operator's pointer, GUI input events and clipboard back. The GUI is reached directly
// (a configurator server found by service discovery or a typed address, over TLS) or over the
// peer link of a remote streamer, given as that link's network manager.
//
// Over a peer link the GUI video arrives as the remote streamer's primary video, not through the
// client. create_configurator_client (configurator/link/configurator_link_client.h) makes the
// client of this build.
//
// Threads: every operation on the render thread; the frame callback runs on the client's
// receive thread and must only queue what it is given.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "configurator/configurator_discovery.h"
#include "configurator/configurator_server.h"

namespace Mirn {

class ComChannelManager;
struct Uuid;
struct WindowEvent;
namespace Transport {
class NetworkManager;
}

// (bytes, length, codec value, user data): one coded video frame of the streamer's GUI.
using ConfiguratorFrameCallback = void (*)(const uint8_t* bytes, int32_t length, int32_t codec, void* user);

class ConfiguratorClient {
public:
    virtual ~ConfiguratorClient() = default;

    // Connects to the server (TLS), or keeps the connection and passes the size and bandwidth
    // (Mbit/s, 0: the streamer's own rate) on; called every frame while the window is open.
    virtual void connect(const std::string& bindAddress, const std::string& serverAddress, int32_t width,
                         int32_t height, float bandwidthMbps) = 0;
    virtual bool isConnected() const = 0;
    virtual void disconnect() = 0;  // harmless when closed
    // Appends one record per server found (*out is not cleared first).
    virtual void discoveredServers(std::vector<ConfiguratorServerInfo>* out) = 0;

    // The link's clipboard messages become the pending clipboard text.
    virtual void pollLinkClipboard(const Uuid& link, ComChannelManager& channels) = 0;
    // Moves pending clipboard text from the streamer into the buffer (zero-terminated, at most
    // size - 1 bytes); false when there was none.
    virtual bool takeClipboard(char* buffer, int32_t size) = 0;
    // Input to the streamer: over the link when one is given, else over the connection.
    virtual void sendClipboardText(const std::string& text, Transport::NetworkManager* link) = 0;
    virtual void sendMouseState(const RemoteMouseState& state, Transport::NetworkManager* link) = 0;
    virtual void sendGuiEvents(const WindowEvent* events, int32_t count, Transport::NetworkManager* link) = 0;

    virtual void setFrameCallback(ConfiguratorFrameCallback callback, void* user) = 0;
    // After it returns the callback is not running for that user and will not run again.
    virtual void clearFrameCallback(void* user) = 0;

    // The same request over a peer link, and its end.
    virtual void startOverLink(int32_t width, int32_t height, float bandwidthMbps, Transport::NetworkManager* link) = 0;
    virtual void stopOverLink(Transport::NetworkManager* link) = 0;
};

}  // namespace Mirn
