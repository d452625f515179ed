/*
 * Turns messages into two-text records and moves them through queues: one named channel towards
 * the web view and one unnamed queue for each subscription. The shared registry holds an
 * instance's name set with the sending end of its queue, while the subscription keeps the
 * receiving end. Delivery finds that sender and sends under the registry's lock; the JSON is
 * parsed only when the subscriber takes the message.
 */
#include "plugin_sdk/webview_user_message.h"

#include <utility>

namespace Mirn::Sdk {

WebviewMessageRecord to_record(const WebviewUserMessage& message) {
    WebviewMessageRecord record{message.name, {}};
    // Text that is not UTF-8 is written with replacement characters rather than refused.
    if (message.data) record.json = message.data->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return record;
}

WebviewUserMessage from_record(WebviewMessageRecord record) {
    WebviewUserMessage message{std::move(record.name), std::nullopt};
    // Empty text means no data. A JSON null is written as "null", so it comes back as a value, not
    // as nothing.
    if (record.json.empty()) return message;
    // The last argument turns exceptions off, so bad text gives a discarded value to test for.
    nlohmann::json data = nlohmann::json::parse(record.json, nullptr, false);
    if (data.is_discarded()) {
        report_shared_data_fault("Web view message \"" + message.name + "\" carries data that is not JSON");
        return message;
    }
    message.data = std::move(data);
    return message;
}

WebviewOutbox WebviewOutbox::New::create(const HostNamedData& host) {
    WebviewOutbox outbox;
    outbox.sender_ = NamedMpmcChannel<WebviewMessageRecord>::New::create(host, kWebviewOutChannel, kWebviewOutCapacity)
                         .sender;
    return outbox;
}

// trySend answers a reason only on refusal, so an empty answer means the message was queued.
bool WebviewOutbox::send(const WebviewUserMessage& message) { return !trySend(message); }

std::optional<SendError> WebviewOutbox::trySend(const WebviewUserMessage& message) {
    if (auto refused = sender_.send(to_record(message))) return refused->reason;
    return std::nullopt;
}

WebviewSubscription WebviewSubscription::New::create(const HostNamedData& host, std::string_view instanceUuid,
                                                     std::set<std::string> names) {
    WebviewSubscription subscription;
    auto registry = NamedSharedData<WebviewRegistry>::New::create(host, kWebviewRegistryName);
    // queue_ is still empty here, so the caller's bool test fails and the destructor has nothing
    // to unregister.
    if (!registry) return subscription;
    auto queue = NamedMpmcChannel<WebviewMessageRecord>::New::createUnnamed(kWebviewSubscriptionCapacity);
    {
        auto locked = registry.lock();
        (*locked)[std::string(instanceUuid)] = WebviewSubscriber{std::move(names), std::move(queue.sender)};
    }
    subscription.registry_ = std::move(registry);
    subscription.instanceUuid_ = std::string(instanceUuid);
    subscription.queue_ = std::move(queue.receiver);
    return subscription;
}

// The old entry must go first, because unregister finds it through the members overwritten below.
// When both subscriptions are for the same instance, the newer one has already replaced the entry;
// its channel id differs, so unregister leaves it in place.
WebviewSubscription& WebviewSubscription::operator=(WebviewSubscription&& other) noexcept {
    if (this != &other) {
        unregister();
        registry_ = std::move(other.registry_);
        instanceUuid_ = std::move(other.instanceUuid_);
        queue_ = std::move(other.queue_);
    }
    return *this;
}

WebviewSubscription::~WebviewSubscription() { unregister(); }

void WebviewSubscription::unregister() {
    if (!registry_ || !queue_) return;
    // A later subscription of the same instance may have replaced this one's entry; that entry
    // stays. The entry is released after the registry's lock, like every end, never under it.
    WebviewSubscriber removed;
    {
        auto locked = registry_.lock();
        auto it = locked->find(instanceUuid_);
        if (it != locked->end() && it->second.queue.channelId() == queue_.channelId()) {
            removed = std::move(it->second);
            locked->erase(it);
        }
    }
    // Emptied handles make a second call return at the top.
    queue_ = {};
    registry_ = {};
}

std::optional<WebviewUserMessage> WebviewSubscription::receive() {
    if (!queue_) return std::nullopt;
    std::optional<WebviewMessageRecord> record = queue_.receive();
    if (!record) return std::nullopt;
    return from_record(std::move(*record));
}

bool deliver_webview_user_message(const HostNamedData& host, std::string_view instanceUuid,
                                  const WebviewUserMessage& message) {
    auto registry = NamedSharedData<WebviewRegistry>::New::create(host, kWebviewRegistryName);
    if (!registry) return false;
    // Held through the send, so the entry cannot be erased while its sender is in use.
    auto locked = registry.lock();
    auto it = locked->find(std::string(instanceUuid));
    if (it == locked->end() || it->second.names.count(message.name) == 0) return false;
    return !it->second.queue.send(to_record(message));
}

size_t deliver_webview_user_message_to_subscribers(const HostNamedData& host, const WebviewUserMessage& message) {
    auto registry = NamedSharedData<WebviewRegistry>::New::create(host, kWebviewRegistryName);
    if (!registry) return 0;
    // Written out once and before locking, so the JSON work neither repeats per subscriber nor
    // holds up other users of the registry.
    const WebviewMessageRecord record = to_record(message);
    size_t taken = 0;
    auto locked = registry.lock();
    for (auto& [instance, subscriber] : *locked) {
        // send answers nothing on success: with three subscribers to the name and one queue full,
        // taken ends at 2.
        if (subscriber.names.count(message.name) != 0 && !subscriber.queue.send(record)) ++taken;
    }
    return taken;
}

WebviewInbox WebviewInbox::New::create(const HostNamedData& host) {
    WebviewInbox inbox;
    inbox.receiver_ =
        NamedMpmcChannel<WebviewMessageRecord>::New::create(host, kWebviewOutChannel, kWebviewOutCapacity).receiver;
    return inbox;
}

std::optional<WebviewMessageRecord> WebviewInbox::receive() {
    if (!receiver_) return std::nullopt;
    return receiver_.receive();
}

}  // namespace Mirn::Sdk
