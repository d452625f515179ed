/*
 * Runs the station's end of a configurator session on one locked set of fields that the owner's
 * thread and the connection's worker share. The owner calls connect() again and again; each call
 * looks up addresses, then closes, opens or keeps the connection, and passes the view size on if
 * one is left. Input goes out as messages, either numbered datagrams on a given link or entries in
 * the connection's queue. Incoming messages reach onMessage on the worker, which stores clipboard
 * text for takeClipboard and hands frames to the callbacks. Since the owner closes the connection
 * with the lock held, the worker must never block on that lock.
 */
#include "configurator/configurator_client_core.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "common/window_event.h"
#include "configurator/configurator_connection.h"
#include "configurator/configurator_frames.h"
#include "configurator/configurator_messages.h"
#include "configurator/configurator_resolver.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/mutex.h"
#include "utils/str.h"

namespace Mirn::configurator {

namespace client_core_detail {
struct OpenConnection {
    Connection connection;
    // Cleared before the owner closes the connection (holding the lock): the worker then stops
    // trying to deliver.
    std::shared_ptr<std::atomic<bool>> delivering;
};
// All the state the lock guards; the helpers below take it by reference and expect their caller to
// hold the lock.
struct ClientFields {
    std::optional<OpenConnection> connection;
    std::string serverAddress;
    // A single slot, filled by the worker or from link records: a newer text replaces one not yet
    // taken. An empty text still counts as waiting, since only the optional's state is tested.
    std::optional<std::string> receivedClipboard;
    // Time of the last attempt, of an address that turned out unusable, or of a close for silence;
    // the retry gap runs from it.
    uint64_t lastAttempt = 0;
    uint64_t lastFrame = 0;
    std::map<void*, FrameCallback> callbacks;
    uint16_t nextSequence = kFirstSequenceNo;
};
}  // namespace client_core_detail
using client_core_detail::OpenConnection;
using client_core_detail::ClientFields;
namespace {

// The order matters: a worker in onMessage may be retrying for the lock held here, and only the
// cleared flag makes it give up a clipboard text, so close() could otherwise wait for it forever.
void close_connection(ClientFields& f) {
    if (!f.connection) return;
    f.connection->delivering->store(false);
    f.connection->connection.close();
    f.connection.reset();
}

// The counter lives in the fields, so the numbering runs on from message to message, whichever
// link is given.
void send_over_link(ClientFields& f, const PlayerToStreamerMessage& message, LinkDatagramSender& link) {
    for (const std::vector<uint8_t>& datagram : player_datagrams(message, &f.nextSequence)) link.sendPlayerDatagram(datagram);
}

// Over the link when there is one, else into the connection's queue (dropped when full, ended
// or absent).
void send_message(ClientFields& f, PlayerToStreamerMessage message, LinkDatagramSender* link) {
    if (link != nullptr) {
        send_over_link(f, message, *link);
    } else if (f.connection) {
        f.connection->connection.send(std::move(message));
    }
}

}  // namespace

struct ClientCore::Impl {
    MonotonicClock clock;
    AddressResolver resolver;  // under the fields' lock: every operation holds it
    std::string trustFolder;
    std::unique_ptr<ServiceBrowser> browser;  // set once at creation; it locks itself
    Mutex<ClientFields> fields{"configurator::ClientCore::Impl::fields"};

    // The connection's worker.
    void onMessage(StreamerToPlayerMessage&& message, const std::atomic<bool>& delivering) {
        if (auto* clipboard = std::get_if<streamer::Clipboard>(&message)) {
            // Unlike a frame, a text has no time limit: the worker retries every 200 µs until it
            // gets the lock or delivery is switched off.
            while (delivering.load()) {
                if (auto f = fields.tryLock()) {
                    (*f)->receivedClipboard = std::move(clipboard->text);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            return;
        }
        // Whatever is not a clipboard is taken as a video frame; std::get would throw on a further
        // kind of message, so a new kind needs its own branch before this.
        const auto& video = std::get<streamer::VideoFrame>(message);
        // Wall time, whatever clock the state runs on: the worker must not wait for long.
        const auto arrival = std::chrono::steady_clock::now();
        for (;;) {
            if (auto f = fields.tryLock()) {
                (*f)->lastFrame = clock();
                // The bytes belong to the message, so a callback must copy what it needs later. It
                // must not call operations that take the lock, which this thread already holds.
                for (const auto& [user, callback] : (*f)->callbacks) {
                    callback(video.frame.data(), static_cast<int32_t>(video.frame.size()), static_cast<int32_t>(video.codec), user);
                }
                return;
            }
            // Checked after the lock was tried, so even a late frame gets one attempt. A dropped
            // frame leaves lastFrame as it was.
            if (!delivering.load() || std::chrono::steady_clock::now() - arrival > std::chrono::nanoseconds(kFrameLockWaitNs)) {
                return;  // the owner is busy: this frame is dropped
            }
            std::this_thread::yield();
        }
    }
};

ClientCore::ClientCore(ClientOptions options) : impl_(std::make_unique<Impl>()) {
    // Must come before the block below, which reads the clock.
    impl_->clock = clock_or_default(std::move(options.clock));
    impl_->trustFolder = std::move(options.trust_folder);
    {
        auto f = impl_->fields.lock();
        f->lastAttempt = impl_->clock();
        f->lastFrame = impl_->clock();
    }
    if (options.discovery) {
        std::string error;
        impl_->browser = ServiceBrowser::New::create(&error);
        if (!impl_->browser) {
            std::printf("Failed to create Mdns client for Streamer Configurator: %s\n", error.c_str());
            std::fflush(stdout);
            MIRN_LOG_WARN("Configurator servers are not discovered (%s); a typed address still connects", error.c_str());
        }
    }
}

ClientCore::~ClientCore() {
    // The guard is a temporary that lives to the end of the statement, so the lock covers the
    // whole close; the send functions below rely on the same. The worker holds a plain pointer to
    // Impl and must have ended before impl_ goes.
    close_connection(*impl_->fields.lock());
    impl_->browser.reset();
}

void ClientCore::connect(const std::string& bindAddress, const std::string& serverAddress, int32_t width, int32_t height,
                         float bitrateMbps) {
    const uint64_t now = impl_->clock();
    auto f = impl_->fields.lock();
    // A changed address counts from the next attempt on; a live connection is not compared with it
    // and stays open.
    f->serverAddress = repair_utf8(serverAddress);

    // Names are looked up in the background: until the first answer is there, this call does
    // nothing more (an open connection keeps its last view size).
    const std::optional<ResolvedAddress> bindAnswer = impl_->resolver.resolve(bindAddress);
    if (!bindAnswer) return;
    const SocketAddress bind = bindAnswer->address;
    std::string error = bindAnswer->error;
    // Only NoAddress gets its text here, other failures keep the resolver's. Without a usable bind
    // address the call ends, for an open connection too.
    if (bindAnswer->result != Resolved::Address) {
        if (bindAnswer->result == Resolved::NoAddress) error = "Invalid bind address";
        MIRN_LOG_ERROR("Unable to parse %s as an IP address: %s", bindAddress.c_str(), error.c_str());
        return;
    }

    if (f->connection && f->connection->connection.isAlive()) {
        // 5 s exactly is not yet silence.
        if (now - f->lastFrame > kVideoSilenceNs) {
            MIRN_LOG_INFO("Configurator connection to %s closed: no picture for 5 s", f->serverAddress.c_str());
            close_connection(*f);
            f->lastAttempt = now;  // the reopen comes a second after the close
            // Reached with no connection or an ended one. Exactly 1'000'000'000 ns after the last
            // attempt still waits; one nanosecond more tries.
            return;
        }
    } else if (now - f->lastAttempt > kConnectRetryGapNs) {
        // While a name's first lookup runs, no attempt is made and none is counted.
        if (const std::optional<ResolvedAddress> serverAnswer = impl_->resolver.resolve(f->serverAddress)) {
            error = serverAnswer->error;
            if (serverAnswer->result != Resolved::Address) {
                if (serverAnswer->result == Resolved::NoAddress) error = "No IP found in string";
                MIRN_LOG_ERROR("Unable to parse %s as an ip address: %s", f->serverAddress.c_str(), error.c_str());
            } else {
                // An ended connection that is replaced keeps the frame time: it ran out on its own.
                if (!f->connection) f->lastFrame = impl_->clock();
                close_connection(*f);
                // A new flag for each connection: clearing the old one's must not silence its
                // successor. The handler shares ownership, so the flag outlives the OpenConnection
                // if need be.
                auto delivering = std::make_shared<std::atomic<bool>>(true);
                ConnectionConfig config;
                config.bind = bind;
                config.server = serverAnswer->address;
                config.trust_folder = impl_->trustFolder;
                Impl* impl = impl_.get();
                config.on_message = [impl, delivering](StreamerToPlayerMessage&& message) {
                    impl->onMessage(std::move(message), *delivering);
                };
                f->connection = OpenConnection{Connection::New::create(std::move(config)), delivering};
            }
            // An unusable address counts as an attempt too, which holds its error to one per gap
            // instead of one per call.
            f->lastAttempt = now;
        }
    }
    // Also reached right after opening, so the view size is the first message this class queues on
    // a new connection.
    if (f->connection) f->connection->connection.send(player::ViewConfig{width, height, bitrateMbps});
}

bool ClientCore::isConnected() {
    auto f = impl_->fields.lock();
    // An ended connection stays in the field until it is replaced or closed, so its presence alone
    // proves nothing.
    return f->connection && f->connection->connection.isAlive();
}

void ClientCore::disconnect() {
    auto f = impl_->fields.lock();
    if (!f->connection) return;
    f->connection->connection.send(player::ViewClosed{});
    close_connection(*f);
}

void ClientCore::discoveredServers(std::vector<ConfiguratorServerInfo>* out) {
    MIRN_ASSERT(out != nullptr);
    if (!impl_->browser) return;
    list_discovered_servers(impl_->browser->snapshot(), out);
}

void ClientCore::receiveClipboardRecords(const std::vector<std::vector<uint8_t>>& records) {
    auto f = impl_->fields.lock();
    for (const std::vector<uint8_t>& record : records) {
        StreamerToPlayerUdpMessage message;
        DecodeError error;
        if (decode_message(record, &message, &error)) f->receivedClipboard = std::move(message.text);
    }
}

bool ClientCore::takeClipboard(char* buffer, int32_t size) {
    MIRN_ASSERT(buffer != nullptr);
    auto f = impl_->fields.lock();
    if (!f->receivedClipboard) return false;
    // The whole text is discarded after the copy, so whatever did not fit the buffer cannot be
    // fetched by a second call.
    copy_clipboard_text(*f->receivedClipboard, buffer, size);
    f->receivedClipboard.reset();
    return true;
}

void ClientCore::sendClipboard(const std::string& text, LinkDatagramSender* link) {
    player::Clipboard message{repair_utf8(text)};
    send_message(*impl_->fields.lock(), std::move(message), link);
}

void ClientCore::sendMouse(const RemoteMouseState& state, LinkDatagramSender* link) {
    player::Mouse mouse{state.x, state.y, state.left != 0, state.right != 0, state.middle != 0};
    send_message(*impl_->fields.lock(), mouse, link);
}

void ClientCore::sendGuiEvents(const WindowEvent* events, int32_t count, LinkDatagramSender* link) {
    if (events == nullptr || count == 0) return;
    MIRN_ASSERT(count > 0);
    player::GuiEvents message;
    message.events.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        GuiEvent event;
        // Events without a GuiEvent form are left out: of three events with one convertible, a
        // message with one goes out, and with none convertible nothing is sent.
        if (from_window_event(events[i], &event)) message.events.push_back(event);
    }
    if (message.events.empty()) return;
    send_message(*impl_->fields.lock(), std::move(message), link);
}

// Leaves the direct connection and its times alone; of the fields, only the datagram counter is
// used.
void ClientCore::requestVideoOverLink(int32_t width, int32_t height, float bitrateMbps, LinkDatagramSender& link) {
    send_over_link(*impl_->fields.lock(), player::ViewConfig{width, height, bitrateMbps}, link);
}

void ClientCore::stopVideoOverLink(LinkDatagramSender& link) {
    send_over_link(*impl_->fields.lock(), player::ViewClosed{}, link);
}

// The callback must not be null: onMessage calls each entry unchecked.
void ClientCore::addFrameCallback(FrameCallback callback, void* user) { impl_->fields.lock()->callbacks[user] = callback; }

void ClientCore::removeFrameCallback(void* user) { impl_->fields.lock()->callbacks.erase(user); }

}  // namespace Mirn::configurator
