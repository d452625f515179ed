/*
 * Keeps the table of links and runs three threads around it. Callers convert settings and post
 * messages; the link worker applies them and fills the table, while a send thread and a relay
 * thread pass queued datagrams on to the links. The read-outs take the table's mutex shared and
 * look a link up by its id. A link that cannot be made yet stays pending and is tried again about
 * once a second. Failures go into two error tables, one for settings that do not convert and one
 * for creation, and linkError consults both.
 */
#include "transport/network_manager.h"

#include <algorithm>
#include <climits>
#include <system_error>

#include "utils/background_lookups.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/own_stall.h"
#include "utils/thread.h"

namespace Mirn::Transport {

// One order to the link worker. The default kind is Stop, so the destructor's Message{} ends the
// worker.
struct NetworkManager::Message {
    enum class Kind { Add, Update, Remove, Stop, Wake };
    Kind kind = Kind::Stop;
    LinkSettings settings;  // Add, Update
    Uuid uuid;              // Remove
    bool soft = false;      // Update
};

namespace {

// The retries ask about once a second: each may take the answer of the lookup before.
constexpr std::chrono::seconds kDestinationAnswerAge{1};

}  // namespace

// The link worker's state; the error table is also read by the getters.
//
// The worker never waits for the name service: a destination's host name is looked up on a
// thread of its own (BackgroundLookups), and a link whose name has no answer yet waits among the
// pending ones, so one name that the resolver holds delays no other link's change, and the stop
// waits for no lookup.
struct NetworkManager::Worker {
    // A destination text's answer from the system resolver.
    struct DestinationAnswer {
        bool resolved = false;
        SocketAddress address;  // when resolved
        LinkError error;        // otherwise
    };
    // Runs on a lookup thread for host names and directly on the worker for texts that need no
    // lookup.
    static DestinationAnswer lookUpDestination(const std::string& text) {
        DestinationAnswer answer;
        answer.resolved = resolve_destination(text, &answer.address, &answer.error);
        return answer;
    }

    // Shared with the lookup threads, which wake the worker with their answer.
    std::shared_ptr<BoundedChannel<Message>> modify = std::make_shared<BoundedChannel<Message>>(1024);
    mutable std::shared_mutex errorsMutex;  // NetworkManager::Worker::errorsMutex guards errors
    // A default LinkError means that the link is still being created; an id without an entry has
    // no creation error.
    std::map<Uuid, LinkError> errors;
    // Links that could not be created yet. Each round of the loop tries them again until they
    // succeed or their id is removed.
    std::vector<LinkSettings> pending;         // the worker thread only
    std::map<Uuid, LinkSettings> pendingSoft;  // soft updates waiting for their name; the worker only
    std::shared_ptr<LltpLinkTable> links;
    std::shared_ptr<LinkIndexPool> pool;
    std::shared_ptr<const LinkRouting> routing;
    TunnelFactory tunnels;
    // The initialiser reads `modify`, which therefore has to be declared before it. The callback
    // holds the channel weakly, so a late answer does not keep it alive, and uses trySend, so a
    // lookup thread does not wait on a full channel. A wake that gets lost costs little, because
    // the loop retries after at most a second of waiting.
    BackgroundLookups<DestinationAnswer> names{lookUpDestination, {kDestinationAnswerAge}, "Link lookup",
                                               [wake = std::weak_ptr<BoundedChannel<Message>>(modify)] {
                                                   Message message;
                                                   message.kind = Message::Kind::Wake;
                                                   if (auto channel = wake.lock()) channel->trySend(std::move(message));
                                               }};

    // Without a value the entry is erased, which reports the link as free of errors.
    void setError(const Uuid& uuid, std::optional<LinkError> error) {
        std::unique_lock lock(errorsMutex);
        if (error) errors[uuid] = std::move(*error);
        else errors.erase(uuid);
    }

    enum class Destination { Ready, Waiting, Failed };
    // The settings' destination as resolved (empty for a responder); Waiting while a name's first
    // lookup runs.
    Destination destinationOf(const LinkSettings& settings, std::optional<SocketAddress>* out, LinkError* error) {
        // `out` stays empty here, which is how Link creation learns that there is no address to
        // talk to.
        if (!settings.destination) return Destination::Ready;
        DestinationAnswer answer;
        // A text that needs no lookup is answered on the spot and does not go through the lookup
        // threads.
        if (!destination_needs_lookup(*settings.destination)) {
            answer = lookUpDestination(*settings.destination);
        } else if (auto found = names.find(*settings.destination)) {
            answer = std::move(*found);
        } else {
            return Destination::Waiting;
        }
        if (!answer.resolved) {
            *error = std::move(answer.error);
            return Destination::Failed;
        }
        *out = answer.address;
        return Destination::Ready;
    }

    // False while the link waits for its name or could not be made (its error recorded then).
    bool create(const LinkSettings& settings) {
        LinkError error;
        std::optional<SocketAddress> destination;
        const Destination state = destinationOf(settings, &destination, &error);
        if (state == Destination::Waiting) {
            setError(settings.uuid(), LinkError{});  // "Creating link..." until the name's answer
            return false;
        }
        std::shared_ptr<Link> link;
        // The link is built before the table lock is taken, so senders and read-outs do not wait
        // for it.
        if (state == Destination::Ready) link = Link::New::create(settings, destination, routing, pool, tunnels, &error);
        if (!link) {
            MIRN_LOG_DEBUG("Link %s not created: %s", settings.uuid().toString().c_str(), error.report().c_str());
            setError(settings.uuid(), std::move(error));
            return false;
        }
        {
            std::unique_lock lock(links->mutex);
            links->links.push_back(std::move(link));
        }
        // Also ends the "being created" state that updateLink recorded.
        setError(settings.uuid(), std::nullopt);
        return true;
    }

    // Drops every link and pending entry of the id; the links end outside the table lock.
    void removeAll(const Uuid& uuid) {
        std::vector<std::shared_ptr<LltpLink>> removed;
        {
            std::unique_lock lock(links->mutex);
            // The partition is stable, so the links that stay keep their order in the table.
            auto it = std::stable_partition(links->links.begin(), links->links.end(),
                                            [&](const auto& link) { return link->settings().uuid != uuid; });
            removed.assign(std::make_move_iterator(it), std::make_move_iterator(links->links.end()));
            links->links.erase(it, links->links.end());
        }
        // Drops the worker's references here, after the lock's scope, so that ending a link does
        // not hold up the other users of the table.
        removed.clear();
        setError(uuid, std::nullopt);
        // Without this and the next line a later retry would bring the removed link back.
        std::erase_if(pending, [&](const LinkSettings& s) { return s.uuid() == uuid; });
        pendingSoft.erase(uuid);
    }

    void add(const LinkSettings& settings) {
        // A second add of an id replaces the link rather than making two with one id.
        removeAll(settings.uuid());
        if (!create(settings)) pending.push_back(settings);
    }

    enum class Soft { Done, Waiting, Refused };
    // Gives an existing link a new destination without making it anew. Refused tells update to
    // replace the link instead; Waiting means the settings are kept in pendingSoft for the next
    // round.
    Soft softUpdate(const LinkSettings& settings) {
        // The newer settings replace any that still wait for their name.
        pendingSoft.erase(settings.uuid());
        std::optional<SocketAddress> destination;
        LinkError error;
        switch (destinationOf(settings, &destination, &error)) {
            case Destination::Ready: break;
            // The existing link stays in the table unchanged until the name has an answer.
            case Destination::Waiting: pendingSoft[settings.uuid()] = settings; return Soft::Waiting;
            case Destination::Failed:
                MIRN_LOG_ERROR("Error on soft link update: %s", error.report().c_str());
                return Soft::Refused;
        }
        // Exclusive, because updateDestination changes a link that other threads may be using
        // through the table.
        std::unique_lock lock(links->mutex);
        for (auto& entry : links->links) {
            // The cast relies on create, which puts Link objects into the table.
            auto* link = static_cast<Link*>(entry.get());
            if (link->settings().uuid != settings.uuid()) continue;
            // A link whose connection is not established is made anew rather than redirected.
            if (link->p2pStatus().kind != P2pStatus::Kind::Established) return Soft::Refused;
            if (link->updateDestination(settings, destination, &error)) {
                // Released before setError takes the error table's mutex, so the worker does not
                // hold both at once.
                lock.unlock();
                setError(settings.uuid(), std::nullopt);  // the update's "being created" ends here
                return Soft::Done;
            }
            MIRN_LOG_ERROR("Error on soft link update: %s", error.report().c_str());
            return Soft::Refused;
        }
        // No link has this id, for example because it is still pending; update then goes on to add
        // it.
        return Soft::Refused;
    }

    // A refused soft update re-creates the link.
    void update(const LinkSettings& settings, bool soft) {
        if (soft && softUpdate(settings) != Soft::Refused) return;
        add(settings);
    }

    // The soft updates come first. One that is refused goes through add and may land in `pending`,
    // where the loop below tries it once more in the same round.
    void retryPending() {
        std::map<Uuid, LinkSettings> soft;
        // Taken out before the loop, because update erases from and inserts into pendingSoft while
        // it runs.
        soft.swap(pendingSoft);
        for (auto& [uuid, settings] : soft) update(settings, true);
        std::vector<LinkSettings> still;
        // create does not touch `pending`, so the vector can be walked here; the failures are
        // collected and become the new list.
        for (LinkSettings& settings : pending) {
            if (!create(settings)) still.push_back(std::move(settings));
        }
        pending = std::move(still);
    }

    // False for Stop.
    bool apply(Message& message) {
        switch (message.kind) {
            case Message::Kind::Add: add(message.settings); return true;
            case Message::Kind::Update: update(message.settings, message.soft); return true;
            case Message::Kind::Remove: removeAll(message.uuid); return true;
            // Nothing to do: the message has served its purpose by ending the wait in loop, which
            // then retries the pending links.
            case Message::Kind::Wake: return true;
            case Message::Kind::Stop: return false;
        }
        return false;
    }

    // Each link's word on its silence (link_silence.h).
    void watchSilences() {
        std::shared_lock lock(links->mutex);
        for (const auto& link : links->links) static_cast<Link*>(link.get())->watchSilence();
    }

    // Each round retries, checks the silences, empties the queue and then waits up to a second for
    // the next message. A burst of messages is thus applied in one go instead of with a retry
    // round between each two.
    void loop() {
        while (true) {
            retryPending();
            watchSilences();
            while (auto message = modify->tryReceive()) {
                if (!apply(*message)) return;
            }
            auto message = modify->receiveFor(std::chrono::seconds(1));
            if (message && !apply(*message)) return;
        }
    }
};

// Returns null when a thread cannot be started. Everything the threads read is set up before they
// start, since they take these pointers without a lock.
std::unique_ptr<NetworkManager> NetworkManager::New::create(Options options) {
    std::unique_ptr<NetworkManager> manager(new NetworkManager());
    manager->options_ = std::move(options);
    // Set before the relay thread starts, which receives from this channel at once.
    manager->routing_->relay = std::make_shared<BoundedChannel<SharedBytes>>(1024);
    auto worker = std::make_shared<Worker>();
    worker->links = manager->links_;
    worker->pool = manager->pool_;
    worker->routing = manager->routing_;
    worker->tunnels = manager->options_.tunnels;
    manager->worker_ = worker;
    own_stall_watch_start();  // the links' silences are told from the station's own (link_silence.h)
    try {
        // The lambda shares ownership of the worker's state; the two threads below hold a plain
        // pointer to the manager and depend on the destructor joining them.
        manager->linkThread_ = std::thread([worker] {
            Mirn::set_thread_name("Create links thread");
            worker->loop();
        });
        manager->relayThread_ = std::thread([raw = manager.get()] {
            Mirn::set_thread_name("Link relay forwarder");
            raw->relayLoop();
        });
        manager->sendThread_ = std::thread([raw = manager.get()] {
            Mirn::set_thread_name("Send Worker");
            raw->sendLoop();
        });
    } catch (const std::system_error& e) {
        MIRN_LOG_ERROR("Failed to spawn link creation thread: %s", e.what());
        return nullptr;  // the destructor stops what did start
    }
    // Without this option sendLltpFrame returns false and the sender's read-outs give 0.
    if (manager->options_.withLltpSender) manager->lltpSender_ = LltpSender::New::create();
    return manager;
}

// Empties the table first, then ends the send, relay and link threads one after the other, each by
// a message of its own. The joinable checks matter when create failed halfway and some threads do
// not exist.
NetworkManager::~NetworkManager() {
    std::vector<std::shared_ptr<LltpLink>> links;
    {
        std::unique_lock lock(links_->mutex);
        // Swapped out under the lock and released after it, so the links do not end while the
        // table is locked.
        links.swap(links_->links);
    }
    links.clear();
    // An empty job is the stop sign for sendLoop.
    sendJobs_->send(std::nullopt);
    if (sendThread_.joinable()) sendThread_.join();
    if (relayThread_.joinable()) {
        // A null datagram ends relayLoop; it is sent just when there is a thread to receive it.
        routing_->relay->send(nullptr);
        relayThread_.join();
    }
    if (linkThread_.joinable()) {
        // Stop queues up behind earlier messages, so those are still applied before the worker
        // ends.
        worker_->modify->send(Message{});
        linkThread_.join();
    }
    // Links created by a message that was still queued go with the table here.
    std::unique_lock lock(links_->mutex);
    links_->links.clear();
}

bool NetworkManager::post(Message message) {
    const SendResult result = worker_->modify->send(std::move(message));
    if (result == SendResult::Sent) return true;
    MIRN_LOG_ERROR("Failed to send to link modify channel: %s", send_error_text(result));
    return false;
}

// A full update: the worker replaces a link that already has this id.
bool NetworkManager::addLink(const Config::LinkSettings& settings) { return updateLink(settings, false); }

// True means that the settings could be converted, not that the link exists. Creation happens
// later on the worker, and its outcome is read through linkError.
bool NetworkManager::updateLink(const Config::LinkSettings& settings, bool soft) {
    Message message;
    LinkError error;
    if (!convert_link_settings(settings, options_.projectFolder, &message.settings, &error)) {
        MIRN_LOG_DEBUG("Failed to parse link settings: %s", error.report().c_str());
        std::unique_lock lock(conversionErrorsMutex_);
        // Nothing is posted in this case, so a link that already runs under the id keeps its
        // former settings.
        conversionErrors_[settings.uuid] = std::move(error);
        return false;
    }
    {
        std::unique_lock lock(conversionErrorsMutex_);
        conversionErrors_.erase(settings.uuid);
    }
    message.kind = soft ? Message::Kind::Update : Message::Kind::Add;
    message.soft = soft;
    // Shown until the worker has created the link (or replaced this with the reason it could not).
    worker_->setError(settings.uuid, LinkError{});
    // Posted after the entry above is written. In the other order the worker could finish first,
    // and its result would be overwritten by "being created".
    post(std::move(message));
    return true;
}

// Returns before the link is gone: it stays in the table until the worker handles the message,
// which also clears its creation error.
void NetworkManager::removeLink(const Uuid& uuid) {
    {
        std::unique_lock lock(conversionErrorsMutex_);
        conversionErrors_.erase(uuid);
    }
    Message message;
    message.kind = Message::Kind::Remove;
    message.uuid = uuid;
    post(std::move(message));
}

// Reports 1 while the link is being created and 2 for a failure. A conversion error comes first,
// as it belongs to the latest settings given.
NetworkManager::LinkErrorReport NetworkManager::linkError(const Uuid& uuid) const {
    std::shared_lock conversion(conversionErrorsMutex_);
    if (auto it = conversionErrors_.find(uuid); it != conversionErrors_.end()) return {2, it->second.report()};
    // Taken after conversionErrorsMutex_, in the same order as in linkErrorCount.
    std::shared_lock creation(worker_->errorsMutex);
    auto it = worker_->errors.find(uuid);
    if (it == worker_->errors.end()) return {};
    return {it->second.kind == LinkError::Kind::CreatingLink ? 1 : 2, it->second.report()};
}

// Links still being created count as well, since they have an entry in the worker's table.
int32_t NetworkManager::linkErrorCount() const {
    std::shared_lock conversion(conversionErrorsMutex_);
    std::shared_lock creation(worker_->errorsMutex);
    return static_cast<int32_t>(conversionErrors_.size() + worker_->errors.size());
}

// Queues the packet for the send thread, which sends it on each link then in the table.
void NetworkManager::sendPacket(const uint8_t* data, size_t size, NetworkPacketType type) {
    sendJobs_->send(build_packet(data, size, type));
}

void NetworkManager::sendLoop() {
    while (true) {
        auto job = sendJobs_->receive();
        // Ends on the empty job from the destructor or when receive yields nothing.
        if (!job || !*job) return;
        std::shared_lock lock(links_->mutex);
        for (const auto& link : links_->links) link->sendDatagram(**job);
    }
}

void NetworkManager::relayLoop() {
    while (true) {
        auto datagram = routing_->relay->receive();
        if (!datagram || !*datagram) return;
        std::shared_lock lock(links_->mutex);
        for (const auto& link : links_->links) {
            // Relayed datagrams go out on links marked as relay links and pass the others by.
            if (link->settings().is_relay_link) static_cast<Link*>(link.get())->relayDatagram(*datagram);
        }
    }
}

// No value means a timeout, a type without a queue, or the marker from discardPacket.
std::optional<QueuedDatagram> NetworkManager::receivePacket(NetworkPacketType type, std::chrono::milliseconds timeout) {
    DatagramQueue* queue = routing_->queues->of(static_cast<uint8_t>(type));
    if (!queue) {
        MIRN_LOG_ERROR("Keep alive packets should be handled at receive time!");
        return std::nullopt;
    }
    auto item = queue->receiveFor(timeout);
    if (!item || item->sender.length == 0) return std::nullopt;  // the discard marker has no sender
    return item;
}

// Does not wait. A discard marker is taken out and reported as no packet, so an empty result does
// not prove that the queue is empty.
std::optional<QueuedDatagram> NetworkManager::tryReceivePacket(NetworkPacketType type) {
    DatagramQueue* queue = routing_->queues->of(static_cast<uint8_t>(type));
    if (!queue) {
        MIRN_LOG_ERROR("Keepalive packets should be handled at receive time!");
        return std::nullopt;
    }
    auto item = queue->tryReceive();
    if (!item || item->sender.length == 0) return std::nullopt;
    return item;
}

// Puts a datagram without a sender into the queue, which lets a waiting receivePacket return early
// with no value.
void NetworkManager::discardPacket(NetworkPacketType type) {
    DatagramQueue* queue = routing_->queues->of(static_cast<uint8_t>(type));
    if (!queue) {
        MIRN_LOG_ERROR("Keepalive packets should be handled at receive time!");
        return;
    }
    queue->trySend(QueuedDatagram{});
}

bool NetworkManager::sendLltpFrame(const LltpSender::Frame& frame, const Config::StreamerBandwidthControlSettings& settings) {
    if (!lltpSender_) return false;
    return lltpSender_->sendFrame(*links_, frame, settings);
}

// Appends to what `out` already holds; the sender keeps 32 records at most.
void NetworkManager::lltpSenderStatistics(PodVec<SentFrameRecord>& out) const {
    if (!lltpSender_) return;
    const std::vector<SentFrameRecord> records = lltpSender_->statistics();
    // The vector counts in i32: a length beyond it is the caller's fault, not the peer's.
    const int64_t newSize = static_cast<int64_t>(out.len) + static_cast<int64_t>(records.size());
    // Checked before the size is narrowed to 32 bits in the call below.
    MIRN_ASSERT(newSize >= 0 && newSize <= INT32_MAX);
    out.append(records.data(), static_cast<int32_t>(records.size()));
}

// 0 without a sender, but -1 with one that has not sent a frame yet; the bitrate below behaves
// alike.
float NetworkManager::lltpSenderFrameRate() const { return lltpSender_ ? lltpSender_->frameRateHz() : 0.0f; }

float NetworkManager::lltpSenderBitrate() const { return lltpSender_ ? lltpSender_->bitrateMbps() : 0.0f; }

// The caller must hold the table's mutex and keep it for as long as it uses the pointer, because
// the worker may remove the link once it is released.
const Link* NetworkManager::findLocked(const Uuid& uuid) const {
    for (const auto& link : links_->links) {
        if (link->settings().uuid == uuid) return static_cast<const Link*>(link.get());
    }
    return nullptr;
}

std::optional<uint32_t> NetworkManager::linkIndex(const Uuid& uuid) const {
    std::shared_lock lock(links_->mutex);
    const Link* link = findLocked(uuid);
    return link ? std::optional<uint32_t>(link->linkIndex()) : std::nullopt;
}

P2pStatus NetworkManager::p2pStatus(const Uuid& uuid) const {
    std::shared_lock lock(links_->mutex);
    const Link* link = findLocked(uuid);
    // An unknown id reads the same as a link whose state is Unavailable.
    if (!link) return P2pStatus{P2pStatus::Kind::Unavailable, {}, {}};
    return link->p2pStatus();
}

std::optional<std::pair<uint64_t, uint64_t>> NetworkManager::byteTotals(const Uuid& uuid) const {
    std::shared_lock lock(links_->mutex);
    const Link* link = findLocked(uuid);
    if (!link) return std::nullopt;
    // Received bytes come first, sent bytes second.
    return std::make_pair(link->stats().bytesReceived(), link->stats().bytesSent());
}

std::optional<std::array<uint64_t, LinkStats::kSlots>> NetworkManager::counterColumn(const Uuid& uuid, uint32_t column) const {
    // Gives up at once when the table is being changed, so polling does not stall. No value can
    // therefore mean "busy" as well as an unknown id.
    std::shared_lock lock(links_->mutex, std::try_to_lock);
    // BytesSent is the highest column accepted; the check has to come before the cast to the enum
    // below.
    if (!lock.owns_lock() || column > LinkStats::BytesSent) return std::nullopt;
    const Link* link = findLocked(uuid);
    if (!link) return std::nullopt;
    return link->stats().column(static_cast<LinkStats::Column>(column));
}

bool NetworkManager::setExtendedStatistics(const Uuid& uuid, bool on) {
    std::shared_lock lock(links_->mutex, std::try_to_lock);
    // False also stands for a busy table, so the setting may not have been applied although the
    // link exists.
    if (!lock.owns_lock()) return false;
    const Link* link = findLocked(uuid);
    if (!link) return false;
    link->stats().setExtended(on);
    return true;
}

std::optional<std::vector<ExtendedLinkStat>> NetworkManager::takeExtendedRecords(const Uuid& uuid) {
    std::shared_lock lock(links_->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    const Link* link = findLocked(uuid);
    if (!link) return std::nullopt;
    return link->stats().takeExtended();
}

std::optional<int64_t> NetworkManager::nanosecondsSinceLastReceive(const Uuid& uuid) const {
    std::shared_lock lock(links_->mutex);
    const Link* link = findLocked(uuid);
    if (!link) return std::nullopt;
    return link->nanosecondsSinceLastReceive();
}

std::optional<int64_t> NetworkManager::timeSinceLastHandshake(const Uuid& uuid) const {
    std::shared_lock lock(links_->mutex);
    const Link* link = findLocked(uuid);
    if (!link) return std::nullopt;
    return link->timeSinceLastHandshakeNs();
}

std::optional<SocketAddress> NetworkManager::linkLocalAddress(const Uuid& uuid) const {
    std::shared_lock lock(links_->mutex);
    const Link* link = findLocked(uuid);
    if (!link) return std::nullopt;
    return link->localAddress();
}

bool NetworkManager::isPeer(const SocketAddress& sender) const {
    std::shared_lock lock(links_->mutex);
    // True as soon as one link in the table talks to this address; pending links are not asked.
    return std::any_of(links_->links.begin(), links_->links.end(),
                       [&](const auto& link) { return static_cast<const Link*>(link.get())->talksTo(sender); });
}

// Counts links that exist; those still pending are not in the table.
size_t NetworkManager::linkCount() const {
    std::shared_lock lock(links_->mutex);
    return links_->links.size();
}

}  // namespace Mirn::Transport
