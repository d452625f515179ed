#include "configurator/configurator_client.h"

namespace Mirn {

namespace {

// No configurator network side in this build: the GUI is reached only over a remote streamer's
// link, whose video the remote streamer entity receives itself.
class OfflineConfiguratorClient final : public ConfiguratorClient {
public:
    void connect(const std::string&, const std::string&, int32_t, int32_t, float) override {}
    bool isConnected() const override { return false; }
    void disconnect() override {}
    void discoveredServers(std::vector<ConfiguratorServerInfo>* out) override {
        if (out != nullptr) out->clear();
    }
    void pollLinkClipboard(const Uuid&, ComChannelManager&) override {}
    bool takeClipboard(char* buffer, int32_t size) override {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        return false;
    }
    void sendClipboardText(const std::string&, Transport::NetworkManager*) override {}
    void sendMouseState(const RemoteMouseState&, Transport::NetworkManager*) override {}
    void sendGuiEvents(const WindowEvent*, int32_t, Transport::NetworkManager*) override {}
    void setFrameCallback(ConfiguratorFrameCallback, void*) override {}
    void clearFrameCallback(void*) override {}
    void startOverLink(int32_t, int32_t, float, Transport::NetworkManager*) override {}
    void stopOverLink(Transport::NetworkManager*) override {}
};

}  // namespace

std::unique_ptr<ConfiguratorClient> create_configurator_client() { return std::make_unique<OfflineConfiguratorClient>(); }

}  // namespace Mirn
