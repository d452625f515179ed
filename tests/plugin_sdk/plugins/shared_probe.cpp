// A plug-in image that uses the SDK's shared data, channels and web view messages, driven by
// text commands from the tests (sdk_probe_command). The tests build it twice, as two images with
// their own copy of everything, and load both into one process.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "plugin_sdk/named_mpmc_channel.h"
#include "plugin_sdk/named_shared_data.h"
#include "probe_values.h"
#include "plugin_sdk/webview_user_message.h"

using namespace Mirn::Sdk;
using Mirn::Sdk::test::long_text;

namespace {

using Map = Mirn::Sdk::test::ProbeMap;

// What the image holds of the shared objects. A single heap object lets drop_all release
// everything at a chosen moment, while the image's code is still loaded.
struct ProbeState {
    NamedSharedData<Map> map;
    ChannelSender<std::string> sender;
    ChannelReceiver<std::string> receiver;
    WebviewSubscription subscription;
    WebviewOutbox outbox;
    ChannelReceiver<WebviewMessageRecord> webviewSide;
};

ProbeState* g_state = nullptr;
// Kept outside ProbeState, so that a report made while the state is destroyed can still be read
// after drop_all.
std::string g_lastReport;

void remember_report(const char* text) { g_lastReport = text; }

// Skips leading blanks and takes the rest of the line, inner blanks included. With nothing left
// the result is empty.
std::string rest_of(std::istringstream& in) {
    std::string rest;
    std::getline(in >> std::ws, rest);
    return rest;
}

// Empty text gives a message without data, which differs from the JSON value null. Text that is
// not JSON makes parse throw, and the command then answers with "exception: ".
WebviewUserMessage message_of(const std::string& name, const std::string& json) {
    WebviewUserMessage message{name, std::nullopt};
    if (!json.empty()) message.data = nlohmann::json::parse(json);
    return message;
}

// Takes the first word as the verb and lets the branch read its own arguments from the rest. The
// state is made on the first command, and again on the first one after drop_all.
std::string run(const MirnPluginUpdateParams& params, const std::string& command) {
    if (g_state == nullptr) {
        g_state = new ProbeState();
        set_shared_data_reporter(&remember_report);
    }
    ProbeState& s = *g_state;
    // Built from the record of this command, so a test can leave out the host's functions for a
    // single command.
    const HostNamedData host = HostNamedData::of(params);
    std::istringstream in(command);
    std::string verb;
    in >> verb;
    if (verb == "map_open") {
        s.map = NamedSharedData<Map>::New::create(host, "probe_map");
        return s.map ? s.map.key() : "failed";
    }
    // The key is one word, the value the rest of the line: "map_put a b c" stores "b c" under "a".
    if (verb == "map_put") {
        std::string key;
        in >> key;
        (*s.map.lock())[key] = rest_of(in);
        return "ok";
    }
    if (verb == "map_get") {
        std::string key;
        in >> key;
        // The value is copied into the result before locked is destroyed, so the text is read
        // under the lock.
        auto locked = s.map.lock();
        auto it = locked->find(key);
        return it == locked->end() ? "<none>" : it->second;
    }
    // The temporary lock lasts to the end of the statement, long enough for size().
    if (verb == "map_size") return std::to_string(s.map.lock()->size());
    if (verb == "map_throw") {
        // A holder that fails half way through a change, inside its callback's guard.
        try {
            auto locked = s.map.lock();
            (*locked)["half"] = "changed";
            // Unwinding destroys locked before the handler runs, so the lock is let go during an
            // exception. The entry "half" stays in the map for others to find.
            throw std::runtime_error("failed while holding the lock");
        } catch (const std::exception&) {
            return "thrown";
        }
    }
    if (verb == "map_poisoned") {
        auto locked = s.map.lock();
        // Read before the optional clear, so the answer tells the state as this command found it.
        const bool poisoned = locked.poisoned();
        if (rest_of(in) == "clear") locked.clearPoison();
        return poisoned ? "poisoned" : "clean";
    }
    if (verb == "map_close") {
        s.map = {};
        return "ok";
    }
    if (verb == "chan_open") {
        size_t capacity = 0;
        in >> capacity;
        auto ends = NamedMpmcChannel<std::string>::New::create(host, "probe_channel", capacity);
        if (!ends) return "failed";
        // Both ends are kept, so an image that opens the channel counts as sender and receiver
        // until it drops one of them.
        s.sender = std::move(ends.sender);
        s.receiver = std::move(ends.receiver);
        return shared_channel_key("probe_channel", type_identity<std::string>());
    }
    if (verb == "send") {
        auto refused = s.sender.send(rest_of(in));
        if (!refused) return "sent";
        // A refused send gives the message back: "send hello" on a full channel answers
        // "full:hello".
        return (refused->reason == SendError::Full ? "full:" : "disconnected:") + refused->message;
    }
    if (verb == "recv") {
        ReceiveError why = ReceiveError::Empty;
        std::optional<std::string> message = s.receiver.receive(&why);
        if (message) return *message;
        return why == ReceiveError::Empty ? "empty" : "disconnected";
    }
    if (verb == "drop_sender") {
        // Assigning an empty sender lets go of this image's end; other senders of the channel are
        // not touched.
        s.sender = {};
        return "ok";
    }
    if (verb == "drop_receiver") {
        s.receiver = {};
        return "ok";
    }
    if (verb == "subscribe") {
        std::string uuid, name;
        in >> uuid;
        // The words after the uuid form a set, so a name given twice counts once.
        std::set<std::string> names;
        while (in >> name) names.insert(name);
        s.subscription = WebviewSubscription::New::create(host, uuid, names);
        return s.subscription ? "ok" : "failed";
    }
    if (verb == "unsubscribe") {
        s.subscription = {};
        return "ok";
    }
    if (verb == "webview_recv") {
        std::optional<WebviewUserMessage> message = s.subscription.receive();
        if (!message) return "empty";
        // "none" marks a message without data; one that carries JSON null shows as "null".
        return message->name + " " + (message->data ? message->data->dump() : "none");
    }
    if (verb == "deliver") {
        std::string uuid, name;
        in >> uuid >> name;
        // The uuid and the name must be read first, because rest_of takes whatever is left as the
        // JSON text.
        return deliver_webview_user_message(host, uuid, message_of(name, rest_of(in))) ? "queued" : "refused";
    }
    if (verb == "outbox_send") {
        // Opened on first use and kept, so later sends go through the same outbox.
        if (!s.outbox) s.outbox = WebviewOutbox::New::create(host);
        std::string name;
        in >> name;
        return s.outbox.send(message_of(name, rest_of(in))) ? "sent" : "refused";
    }
    if (verb == "webview_side_open") {
        // What the web view plug-in holds: the receiving end of the outgoing channel.
        s.webviewSide = NamedMpmcChannel<WebviewMessageRecord>::New::create(host, kWebviewOutChannel,
                                                                            kWebviewOutCapacity).receiver;
        return s.webviewSide ? "ok" : "failed";
    }
    if (verb == "webview_side_recv") {
        std::optional<WebviewMessageRecord> record = s.webviewSide.receive();
        if (!record) return "empty";
        // The record is moved into the conversion and not used again afterwards.
        WebviewUserMessage message = from_record(std::move(*record));
        return message.name + " " + (message.data ? message.data->dump() : "none");
    }
    if (verb == "drop_all") {
        // s refers to the object deleted here, so nothing may touch it before the return.
        delete g_state;
        g_state = nullptr;
        return "ok";
    }
    if (verb == "last_report") return g_lastReport;
    return "unknown command " + verb;
}

}  // namespace

// The entry the tests find with dlsym. It turns a std::exception into answer text, so that a
// failing command can be compared like any other and does not unwind through the C function.
extern "C" __attribute__((visibility("default"))) int sdk_probe_command(const MirnPluginUpdateParams* params,
                                                                       const char* command, char* out,
                                                                       int outSize) noexcept {
    std::string answer;
    try {
        answer = run(*params, command);
    } catch (const std::exception& e) {
        answer = std::string("exception: ") + e.what();
    }
    // The text is cut to fit, the returned length is not: an answer of 5000 characters in a buffer
    // of 4096 gives 4095 and a zero, and returns 5000.
    std::snprintf(out, static_cast<size_t>(outSize), "%s", answer.c_str());
    return static_cast<int>(answer.size());
}
