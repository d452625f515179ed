#pragma once
// The station's configurator client without the link types: the direct TLS connection and its
// upkeep, discovery, the streamer's clipboard, the frame callbacks and the numbering of link
// datagrams. ConfiguratorClient (configurator/link) puts a remote streamer's network manager and
// the com channels in front of it.
//
// The direct connection is kept by connect(), called every frame while the window is open: the
// first attempt is made once more than 1 s has passed since creation, a failed or ended one is
// made again more than 1 s after the one before, and a connection over which no video frame
// arrived for more than 5 s is closed (and reopened more than 1 s after the close). Host names
// in the address texts are looked up in the background (configurator_resolver.h): connect()
// never waits for the name service, and makes no attempt before a name's first answer is there.
//
// Threads: every operation on the owner's thread; the connection's worker delivers the
// streamer's messages. One lock guards the state. Frame delivery takes it only if it gets it
// within 1 ms (else the frame is dropped) and calls the callbacks under it, so after
// removeFrameCallback returns that callback never runs again. The worker gives up a clipboard
// text once its connection is being closed, since the owner holds the lock while it waits for
// the worker to end.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configurator/configurator_clock.h"
#include "configurator/configurator_discovery.h"
#include "configurator/configurator_server.h"

namespace Mirn {
struct WindowEvent;
}

namespace Mirn::configurator {

inline constexpr uint64_t kConnectRetryGapNs = 1'000'000'000ull;
inline constexpr uint64_t kVideoSilenceNs = 5'000'000'000ull;
inline constexpr uint64_t kFrameLockWaitNs = 1'000'000ull;

// The peer link of a remote streamer, as the client sends on it.
class LinkDatagramSender {
public:
    virtual ~LinkDatagramSender() = default;
    // One PlayerToStreamerUdpMessage as a datagram of packet type 6; never waits long.
    virtual void sendPlayerDatagram(const std::vector<uint8_t>& payload) = 0;
};

// (bytes, length, codec value, user data), as ConfiguratorFrameCallback.
using FrameCallback = void (*)(const uint8_t* bytes, int32_t length, int32_t codec, void* user);

struct ClientOptions {
    MonotonicClock clock;             // empty: time_now_ns
    std::string trust_folder;         // empty: configurator_trust_folder()
    bool discovery = true;            // browse for servers (the Avahi daemon of this machine)
};

class ClientCore {
public:
    explicit ClientCore(ClientOptions options);
    // Closes the connection first, waiting for its worker.
    ~ClientCore();
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    void connect(const std::string& bindAddress, const std::string& serverAddress, int32_t width, int32_t height,
                 float bitrateMbps);
    bool isConnected();
    // Queues ViewClosed and closes without waiting for it to be written.
    void disconnect();
    void discoveredServers(std::vector<ConfiguratorServerInfo>* out);

    // StreamerToPlayerUdpMessage records from the link's com channel: the last that decodes
    // becomes the pending clipboard text; the others are skipped.
    void receiveClipboardRecords(const std::vector<std::vector<uint8_t>>& records);
    // See ConfiguratorClient::takeClipboard; a size below 1 with a text waiting is fatal.
    bool takeClipboard(char* buffer, int32_t size);

    // With a link: numbered datagrams on it (GUI events 16 to a datagram); else the connection,
    // or nowhere when there is none.
    void sendClipboard(const std::string& text, LinkDatagramSender* link);
    void sendMouse(const RemoteMouseState& state, LinkDatagramSender* link);
    void sendGuiEvents(const WindowEvent* events, int32_t count, LinkDatagramSender* link);
    void requestVideoOverLink(int32_t width, int32_t height, float bitrateMbps, LinkDatagramSender& link);
    void stopVideoOverLink(LinkDatagramSender& link);

    // One callback per user pointer: a second with the same pointer replaces the first.
    void addFrameCallback(FrameCallback callback, void* user);
    void removeFrameCallback(void* user);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn::configurator
