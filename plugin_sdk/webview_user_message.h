#pragma once
// Messages between plug-ins and the web view: a name and optional JSON data.
//
// Out: plug-ins send on the named channel "user_message_mirn_to_webview" (WebviewOutbox); the web
// view plug-in receives there. In: a plug-in instance subscribes to a set of message names
// (WebviewSubscription) and gets a queue of 16 of its own, registered under its instance UUID text
// in a registry that all plug-ins share as the named data "webview_userdata_channel"; the web view
// side hands each message addressed to an instance to deliver_webview_user_message, which queues
// it when the name is in that instance's set. The subscriber takes them without waiting, oldest
// first; releasing the subscription removes its registry entry.
//
// On the channels a message travels as WebviewMessageRecord, two texts (the JSON written out), so
// that no JSON value built by one image's code is destroyed by another's.
//
// Threads: create on the render thread inside a callback; send, receive and deliver from any thread.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "plugin_sdk/named_mpmc_channel.h"
#include "plugin_sdk/named_shared_data.h"

namespace Mirn::Sdk {

struct WebviewUserMessage {
    std::string name;
    std::optional<nlohmann::json> data;
};

// The channel form: `json` is the data written out, empty when there is none.
struct WebviewMessageRecord {
    std::string name;
    std::string json;
};

WebviewMessageRecord to_record(const WebviewUserMessage& message);
// Data that does not read back as JSON is dropped (reported); the name stays.
WebviewUserMessage from_record(WebviewMessageRecord record);

inline constexpr std::string_view kWebviewOutChannel = "user_message_mirn_to_webview";
inline constexpr size_t kWebviewOutCapacity = 128;
inline constexpr std::string_view kWebviewRegistryName = "webview_userdata_channel";
inline constexpr size_t kWebviewSubscriptionCapacity = 16;

// The sending end towards the web view.
class WebviewOutbox {
public:
    struct New {
        static WebviewOutbox create(const HostNamedData& host);  // empty on failure, reason reported
    };
    explicit operator bool() const { return static_cast<bool>(sender_); }
    // False when the channel is full or the web view side has no receiver.
    bool send(const WebviewUserMessage& message);
    // The same with the reason of a refusal.
    std::optional<SendError> trySend(const WebviewUserMessage& message);

private:
    ChannelSender<WebviewMessageRecord> sender_;
};

// One subscriber of the registry.
struct WebviewSubscriber {
    std::set<std::string> names;
    ChannelSender<WebviewMessageRecord> queue;
};
using WebviewRegistry = std::map<std::string, WebviewSubscriber>;  // by instance UUID text

class WebviewSubscription {
public:
    struct New {
        // Replaces an earlier subscription of the same instance. Empty on failure, reason reported.
        static WebviewSubscription create(const HostNamedData& host, std::string_view instanceUuid,
                                          std::set<std::string> names);
    };
    WebviewSubscription() = default;
    WebviewSubscription(WebviewSubscription&&) noexcept = default;
    WebviewSubscription& operator=(WebviewSubscription&& other) noexcept;
    ~WebviewSubscription();
    explicit operator bool() const { return static_cast<bool>(queue_); }

    // The oldest message queued for this instance, or nothing.
    std::optional<WebviewUserMessage> receive();

private:
    void unregister();
    NamedSharedData<WebviewRegistry> registry_;
    std::string instanceUuid_;
    ChannelReceiver<WebviewMessageRecord> queue_;
};

// The web view side: queues the message for the instance when it subscribed to the name. False
// when it did not, has no queue left or its queue is full.
bool deliver_webview_user_message(const HostNamedData& host, std::string_view instanceUuid,
                                  const WebviewUserMessage& message);
// The same for every instance that subscribed to the message's name (a page's message has no
// addressee); the number of queues that took it.
size_t deliver_webview_user_message_to_subscribers(const HostNamedData& host, const WebviewUserMessage& message);

// The web view side's receiving end of kWebviewOutChannel.
class WebviewInbox {
public:
    struct New {
        static WebviewInbox create(const HostNamedData& host);  // empty on failure, reason reported
    };
    explicit operator bool() const { return static_cast<bool>(receiver_); }
    // The oldest message as it travelled, its data as the sender wrote it out (not read back:
    // the web view hands it on as text), or nothing.
    std::optional<WebviewMessageRecord> receive();

private:
    ChannelReceiver<WebviewMessageRecord> receiver_;
};

}  // namespace Mirn::Sdk
