#include "configurator/configurator_server.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "common/window_event.h"
#include "utils/mirn_assert.h"

namespace Mirn {

struct ConfiguratorServer::Impl {
    std::mutex mutex;
    bool active = false;
    RemoteMouseState mouse;
    std::deque<WindowEvent> events;
    RemotePlayerConfig config;
    std::optional<std::string> fromPlayer;
    std::optional<std::string> toPlayer;
};

namespace {

void copy_out(const std::string& text, char* buffer, int32_t length) {
    MIRN_ASSERT(length > 0);
    const size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

ConfiguratorServer ConfiguratorServer::New::create() {
    ConfiguratorServer server;
    server.impl_ = std::make_unique<Impl>();
    return server;
}

ConfiguratorServer::ConfiguratorServer() = default;
ConfiguratorServer::~ConfiguratorServer() = default;
ConfiguratorServer::ConfiguratorServer(ConfiguratorServer&&) noexcept = default;
ConfiguratorServer& ConfiguratorServer::operator=(ConfiguratorServer&&) noexcept = default;

bool ConfiguratorServer::query() {
    MIRN_ASSERT(impl_);
    std::lock_guard lock(impl_->mutex);
    return impl_->active;
}

void ConfiguratorServer::getMouse(RemoteMouseState* out) {
    MIRN_ASSERT(impl_);
    std::lock_guard lock(impl_->mutex);
    *out = impl_->mouse;
}

void ConfiguratorServer::getEvents(WindowEvent* buffer, int32_t* count) {
    MIRN_ASSERT(impl_);
    std::lock_guard lock(impl_->mutex);
    const int32_t n = std::min(*count, static_cast<int32_t>(impl_->events.size()));
    for (int32_t i = 0; i < n; ++i) {
        buffer[i] = impl_->events.front();
        impl_->events.pop_front();
    }
    *count = std::max(n, 0);
}

void ConfiguratorServer::setConfig(RemotePlayerConfig* out) {
    MIRN_ASSERT(impl_);
    std::lock_guard lock(impl_->mutex);
    *out = impl_->config;
}

bool ConfiguratorServer::getClipboard(char* buffer, int32_t length) {
    MIRN_ASSERT(impl_);
    MIRN_ASSERT(length > 0);
    std::lock_guard lock(impl_->mutex);
    if (!impl_->fromPlayer) return false;
    copy_out(*impl_->fromPlayer, buffer, length);
    impl_->fromPlayer.reset();
    return true;
}

void ConfiguratorServer::setClipboard(const char* text) {
    MIRN_ASSERT(impl_);
    std::lock_guard lock(impl_->mutex);
    impl_->toPlayer = text ? text : "";
}

void ConfiguratorServer::playerControl(bool active) {
    std::lock_guard lock(impl_->mutex);
    impl_->active = active;
}

void ConfiguratorServer::playerMouse(const RemoteMouseState& mouse) {
    std::lock_guard lock(impl_->mutex);
    impl_->mouse = mouse;
}

void ConfiguratorServer::playerEvents(const WindowEvent* events, int32_t count) {
    std::lock_guard lock(impl_->mutex);
    impl_->events.insert(impl_->events.end(), events, events + std::max(count, 0));
}

void ConfiguratorServer::playerConfig(const RemotePlayerConfig& config) {
    std::lock_guard lock(impl_->mutex);
    impl_->config = config;
}

void ConfiguratorServer::playerClipboard(const char* text) {
    std::lock_guard lock(impl_->mutex);
    impl_->fromPlayer = text ? text : "";
}

bool ConfiguratorServer::takeClipboardForPlayer(char* buffer, int32_t length) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->toPlayer) return false;
    copy_out(*impl_->toPlayer, buffer, length);
    impl_->toPlayer.reset();
    return true;
}

}  // namespace Mirn
