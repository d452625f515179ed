#include "network/com_channel_manager.h"

#include <cstring>
#include <mutex>

#include "mirn_rs_utils/time.h"
#include "utils/crc32.h"

namespace Mirn {

struct ComChannelManager::Impl {
    std::vector<ComChannelMessage> pendingOut;  // this frame's sends (render thread)
    std::mutex exchangeMutex;                   // guards readyOut and arrived
    std::vector<ComChannelMessage> readyOut;    // handed to the send side at endFrame
    std::vector<ComChannelMessage> arrived;     // delivered by the link side since endFrame
    std::vector<ComChannelMessage> received;    // what this frame's readers see
};

ComChannelManager::ComChannelManager() = default;
ComChannelManager::ComChannelManager(ComChannelManager&&) noexcept = default;
ComChannelManager& ComChannelManager::operator=(ComChannelManager&&) noexcept = default;
ComChannelManager::~ComChannelManager() = default;

ComChannelManager ComChannelManager::New::create() {
    ComChannelManager manager;
    manager.impl_ = std::make_unique<Impl>();
    return manager;
}

void ComChannelManager::sendMessage(const Uuid& link, const char* id, Slice<const uint8_t> body) {
    if (!id || !id[0]) return;
    ComChannelMessage m;
    m.link = link;
    m.idHash = crc32(id, std::strlen(id));
    m.sentAt = mirn_rs_utils::time::now_seconds();
    m.body.assign(body.begin(), body.end());
    impl_->pendingOut.push_back(std::move(m));
}

namespace {
bool matches(const ComChannelMessage& m, const Uuid& link, uint32_t hash) {
    return m.idHash == hash && (link.isNil() || m.link == link);
}
}  // namespace

int32_t ComChannelManager::getMessageCount(const Uuid& link, const char* id) const {
    if (!id || !id[0]) return 0;
    const uint32_t hash = crc32(id, std::strlen(id));
    int32_t count = 0;
    for (const ComChannelMessage& m : impl_->received) count += matches(m, link, hash) ? 1 : 0;
    return count;
}

Slice<const uint8_t> ComChannelManager::getMessage(int32_t index, const Uuid& link, const char* id) const {
    if (!id || !id[0] || index < 0) return {};
    const uint32_t hash = crc32(id, std::strlen(id));
    for (const ComChannelMessage& m : impl_->received) {
        if (!matches(m, link, hash)) continue;
        if (index-- == 0) return {m.body.data(), MIRN_CAST(int32_t, m.body.size())};
    }
    return {};
}

void ComChannelManager::endFrame() {
    std::lock_guard lock(impl_->exchangeMutex);
    for (ComChannelMessage& m : impl_->pendingOut) impl_->readyOut.push_back(std::move(m));
    impl_->pendingOut.clear();
    impl_->received = std::move(impl_->arrived);
    impl_->arrived.clear();
}

void ComChannelManager::reset() {
    std::lock_guard lock(impl_->exchangeMutex);
    impl_->pendingOut.clear();
    impl_->readyOut.clear();
    impl_->arrived.clear();
    impl_->received.clear();
}

void ComChannelManager::deliver(ComChannelMessage message) {
    std::lock_guard lock(impl_->exchangeMutex);
    impl_->arrived.push_back(std::move(message));
}

std::vector<ComChannelMessage> ComChannelManager::takeOutgoing() {
    std::lock_guard lock(impl_->exchangeMutex);
    return std::exchange(impl_->readyOut, {});
}

}  // namespace Mirn
