#pragma once
// Mirn::ConfiguratorClient: the operator station's side of the streamer configurator, through
// which a streamer's own GUI is operated from here. The streamer renders its GUI into a video;
// the client receives it (coded frames, handed to a callback on the client's receive thread) and
// sends the operator's pointer, GUI input events and clipboard back. The GUI is reached directly
// (a configurator server found by service discovery or a typed address, over TLS) or over the
// peer link of a remote streamer, given as that link's network manager.
//
// This build has no configurator network side: create_configurator_client gives a client that
// is never connected, finds no server and sends nothing. Over a peer link the GUI video still
// arrives, as the remote streamer's primary video.
//
// Threads: every operation on the render thread; the frame callback runs on the client's
// receive thread and must only queue what it is given.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "configurator/configurator_server.h"

namespace Mirn {

class ComChannelManager;
struct Uuid;
struct WindowEvent;
namespace Transport {
class NetworkManager;
}

// A configurator server found by service discovery.
struct ConfiguratorServerInfo {
    std::string name;   // at most 63 characters
    uint16_t port = 0;
    uint32_t ipv4 = 0;  // as utils/ipv4.h holds it: 1.2.3.4 is the bytes 1, 2, 3, 4 in memory order
};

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

// The client of this build (see above): never connected, no servers, sends nothing.
std::unique_ptr<ConfiguratorClient> create_configurator_client();

}  // namespace Mirn
