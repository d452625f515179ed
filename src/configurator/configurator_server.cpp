#include "configurator/configurator_server.h"

#include "configurator/configurator_discovery.h"
#include "configurator/configurator_server_state.h"
#include "configurator/configurator_sessions.h"
#include "mirn_rs_utils/check.h"
#include "utils/mirn_assert.h"

namespace Mirn {

using namespace configurator;

struct ConfiguratorServer::Impl {
    std::shared_ptr<ServerState> state;
    std::string trustFolder;
    bool announce = true;
    // While started: the TLS thread and the announcement. The listener goes first, so that a
    // restart binds the port after it is free.
    std::unique_ptr<ServerThread> server;
    std::unique_ptr<ServiceAnnouncer> announcer;

    void stop() {
        server.reset();
        announcer.reset();
    }
    ~Impl() { stop(); }
};

ConfiguratorServer ConfiguratorServer::New::create() { return create(Options{}); }

ConfiguratorServer ConfiguratorServer::New::create(Options options) {
    ConfiguratorServer server;
    server.impl_ = std::make_unique<Impl>();
    server.impl_->state = std::make_shared<ServerState>(clock_or_default(std::move(options.clock)));
    server.impl_->trustFolder = std::move(options.trust_folder);
    server.impl_->announce = options.announce;
    return server;
}

ConfiguratorServer::ConfiguratorServer() = default;
ConfiguratorServer::~ConfiguratorServer() = default;
ConfiguratorServer::ConfiguratorServer(ConfiguratorServer&&) noexcept = default;
ConfiguratorServer& ConfiguratorServer::operator=(ConfiguratorServer&&) noexcept = default;

void ConfiguratorServer::start(uint16_t port) {
    MIRN_ASSERT(impl_);
    impl_->stop();
    impl_->server = ServerThread::New::start(port, impl_->state, impl_->trustFolder);
    if (impl_->announce) impl_->announcer = ServiceAnnouncer::New::start(port);
}

void ConfiguratorServer::sendVideoFrame(const uint8_t* data, int32_t length, int32_t codec) {
    MIRN_ASSERT(impl_);
    if (length <= 0 || length > kMaxInterfaceFrameBytes || (codec != 0 && codec != 1)) return;
    MIRN_RS_NOT_NULL(data);
    impl_->state->sendVideoFrame(data, length, codec);
}

void ConfiguratorServer::receiveUdpMessages(ConfiguratorLinkPort& port) {
    MIRN_ASSERT(impl_);
    impl_->state->receiveUdpMessages(port);
}

void ConfiguratorServer::getConfig(RemotePlayerConfig* config) {
    MIRN_ASSERT(impl_);
    MIRN_RS_NOT_NULL(config);
    *config = impl_->state->viewConfig();
}

bool ConfiguratorServer::isActive() {
    MIRN_ASSERT(impl_);
    return impl_->state->isActive();
}

bool ConfiguratorServer::isReceivingUdp() {
    MIRN_ASSERT(impl_);
    return impl_->state->isReceivingUdp();
}

void ConfiguratorServer::updateActive() {
    MIRN_ASSERT(impl_);
    impl_->state->updateActive();
}

void ConfiguratorServer::getMouse(RemoteMouseState* mouse) {
    MIRN_ASSERT(impl_);
    MIRN_RS_NOT_NULL(mouse);
    *mouse = impl_->state->mouse();
}

void ConfiguratorServer::getEvents(WindowEvent* events, int32_t* events_count) {
    MIRN_ASSERT(impl_);
    MIRN_RS_NOT_NULL(events);
    MIRN_RS_NOT_NULL(events_count);
    impl_->state->takeEvents(events, events_count);
}

bool ConfiguratorServer::getClipboardText(char* buffer, int32_t capacity) {
    MIRN_ASSERT(impl_);
    MIRN_RS_NOT_NULL(buffer);
    return impl_->state->takeClipboard(buffer, capacity);
}

void ConfiguratorServer::setClipboardText(const char* buffer) {
    MIRN_ASSERT(impl_);
    MIRN_RS_NOT_NULL(buffer);
    impl_->state->setClipboard(buffer);
}

bool ConfiguratorServer::applyPlayerFrame(const uint8_t* body, size_t size) {
    MIRN_ASSERT(impl_);
    DecodeError error;
    return impl_->state->applyPlayerFrame(std::span<const uint8_t>(body, size), &error);
}

}  // namespace Mirn
