/*
 * Moves messages between the program's threads and the registered links. Outgoing ones gather in
 * the shared frame queues or in a thread's own pending queues; submitFrame or flushMessages hands
 * them as a batch to one send thread, which serves all links. Incoming ones are copied by a
 * receive thread per link into the queue of each registered reader. The render thread is such a
 * reader: update moves its arrivals into the frame queues, where the getters find them until
 * submitFrame empties the frame. Changing the links stops the threads, resets the statistics and
 * starts them again.
 */
#include "network/com_channel_manager.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "generated_settings/project_settings.h"
#include "network/com_channel_receiver.h"
#include "network/com_channel_sender.h"
#include "network/com_channel_wire.h"
#include "utils/chrono.h"
#include "utils/plain/crc32.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/str.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

using ConsumerQueue = moodycamel::BlockingConcurrentQueue<ReceivedMessage>;
using ConsumerList = std::vector<std::shared_ptr<ConsumerQueue>>;

}  // namespace
namespace com_channel_manager_detail {
// One hand-over to the send thread. It owns its queues, so the producer shares no message with
// that thread after the enqueue.
struct SendBatch {
    int32_t kind = 0;  // 0 send the queues, 1 stop the send thread
    MessageQueues queues;
};
}  // namespace com_channel_manager_detail
using com_channel_manager_detail::SendBatch;
namespace {
using SendQueue = moodycamel::BlockingConcurrentQueue<SendBatch>;

// Only the initial room of a reader's queue, which can grow; the limit that drops messages is
// maxThreadQueueSize.
constexpr int32_t kConsumerCapacity = 1024;
// Bounds how long an idle receive thread takes to notice that running was cleared.
constexpr int32_t kReceiveTimeoutMs = 53;

// The per-thread state of one manager: the thread's receive queue, its send-rate timer (started
// with the state) and its pending queues. Keyed by the manager's serial number, so two managers
// in one process (and a manager made at a freed one's address) never share a thread's state.
struct ThreadState {
    // Shared with the manager's consumer list. A count of 2 means registered; 1 means that the
    // list has let go of the queue and the thread must register a new one.
    std::shared_ptr<ConsumerQueue> consumer;
    // Long past at first, so a thread's first flush is never taken for one that came too soon.
    Timer sendRateTimer = Timer::fromSeconds(-1e9);
    // Reached by its own thread alone, hence without a lock.
    MessageQueues pending;
};

// A thread's entries die with it, which releases its share of the consumer queue;
// deliverToConsumers sees that from the use count.
thread_local std::unordered_map<uint64_t, ThreadState> t_states;
std::atomic<uint64_t> g_nextSerial{1};

ThreadState& thread_state(uint64_t serial) { return t_states[serial]; }

// The queue of the id in `queues`, appended when missing; null on a CRC-32 collision.
MessageQueue* queue_by_id(MessageQueues& queues, const char* id) {
    const size_t length = std::strlen(id);
    const uint32_t crc = crc32(id, length);
    MessageQueue* queue = nullptr;
    for (auto& q : queues) {
        if (q->idCrc == crc) {
            queue = q.get();
            break;
        }
    }
    // Readers append too: asking for an id without messages leaves an empty queue in the frame.
    if (!queue) {
        queues.push_back(std::make_unique<MessageQueue>());
        queue = queues.back().get();
        queue->idCrc = crc;
    }
    // A queue made for an arrived message knows just its CRC. The first caller that uses the id by
    // name names the queue, and later names are compared with that one.
    if (queue->name.empty()) {
        queue->name.assign(id, length);
        MIRN_ASSERT(crc32(queue->name) == queue->idCrc);
    }
    // Queues are matched by CRC alone, so a second name with the same CRC would mix its messages
    // with the first one's. The name that came first keeps the queue.
    if (queue->name != std::string_view(id, length)) {
        MIRN_LOG_ERROR("Message ID hash collision: %s / %s has same hash (rename one to resolve this issue)", id,
                       queue->name.c_str());
        return nullptr;
    }
    return queue;
}

// Arrived messages carry no name, so a collision cannot be noticed here.
MessageQueue& queue_by_crc(MessageQueues& queues, uint32_t crc) {
    for (auto& q : queues) {
        if (q->idCrc == crc) return *q;
    }
    queues.push_back(std::make_unique<MessageQueue>());
    queues.back()->idCrc = crc;
    return *queues.back();
}

// True means that the caller must drop the message; a size of exactly kMaxMessageSize still
// passes.
bool refuse_oversized(int32_t size) {
    if (size <= ComChannelWire::kMaxMessageSize) return false;
    MIRN_LOG_ERROR("Com channel message of %d bytes refused: the largest message is %d bytes", size,
                   ComChannelWire::kMaxMessageSize);
    return true;
}

// Copies the bytes, so the caller may reuse its buffer at once. A null or empty slice still makes
// a message, with an empty body.
ComChannelMessage outgoing(const Uuid& link, uint32_t crc, Slice<const uint8_t> data) {
    ComChannelMessage m;
    m.link = link;
    m.idHash = crc;
    m.sentAt = time_now_s();
    if (data.data && data.len > 0) m.body.assign(data.data, data.data + data.len);
    return m;
}

}  // namespace

// Everything the threads point to lives here on the heap, so moving a ComChannelManager moves just
// the pointer and the running threads keep a valid address.
struct ComChannelManager::Impl final : ComChannelManagerThreadedApi {
    // Hands what the receive threads accepted to every registered reader's queue.
    struct Delivery final : ComChannelDelivery {
        Impl* owner = nullptr;
        void deliver(uint32_t idCrc, const uint8_t* data, int32_t size, const Uuid& link) override {
            owner->deliverToConsumers(idCrc, data, size, link);
        }
    };

    // Held by unique_ptr because its thread works on its address, which must not change when the
    // vector grows.
    struct ReceiveThread {
        Impl* owner = nullptr;
        ComChannelLinkEntry entry;
        NamedThread thread;
    };

    const uint64_t serial = g_nextSerial.fetch_add(1);
    // The frame queues: the render thread's, and reached by the boundary modules' threads too.
    struct FrameState {
        MessageQueues queues;
        // Stays false in a frame that merely received, so submitFrame drops such a frame without
        // waking the send thread.
        bool hasOutgoing = false;
    };
    Mirn::Mutex<FrameState> frame{"ComChannelManager::frameQueues"};
    LinkSharedData shared;
    NamedThread sendThread;
    SendQueue sendQueue{static_cast<size_t>(kMaxSendBacklog)};
    std::vector<std::unique_ptr<ReceiveThread>> receiveThreads;
    Mirn::Mutex<ConsumerList> consumers{"ComChannelManager::sharedLinkData"};
    std::vector<std::pair<Uuid, ComChannelLinkEntry>> links;  // registration order
    // Read by the send thread without a lock, so it changes only while that thread is stopped.
    std::vector<ComChannelLinkEntry> threadLinks;             // the send thread's copy
    std::atomic<bool> limitSendRate{true};
    // Least time between two batches of one thread, in seconds.
    std::atomic<double> asyncSendPeriod{5000.0};
    Delivery delivery;
    // Messages handed in through deliver, waiting for the next update.
    Mirn::Mutex<std::vector<ComChannelMessage>> injected{"ComChannelManager::injected"};
    bool backlogWarned = false;

    Impl() { delivery.owner = this; }

    // The threads use the members, so they must end before anything is torn down. Only the calling
    // thread's state can be erased from here, as the map is per thread.
    ~Impl() override {
        stopThreads();
        t_states.erase(serial);
        consumers.lock()->clear();
    }

    // ---- threads

    static void sendThreadBody(void* user) {
        Impl& m = *static_cast<Impl*>(user);
        ComChannelSender sender(m.shared);
        MessageQueues current;
        while (m.shared.running.load()) {
            const double now = time_now_s();
            // Sleeps until half a second after the last statistics: last at 10.0 and now 10.2
            // gives about 300 ms. The floor of 1 matters when that moment has passed, since this
            // queue takes a negative timeout as waiting without end.
            const int64_t waitMs = std::max<int64_t>(1, static_cast<int64_t>((sender.lastStatsTime() + 0.5 - now) * 1000.0));
            SendBatch batch;
            if (m.sendQueue.wait_dequeue_timed(batch, std::chrono::milliseconds(waitMs))) {
                // The stop travels through the queue itself, so it wakes a waiting thread at once.
                if (batch.kind == 1) break;
                current = std::move(batch.queues);
            } else {
                // A timeout still leads to a send cycle, with no queues, so the sender gets its
                // turn for periodic work on a quiet channel.
                current.clear();
            }
            sender.sendCycle(current, m.threadLinks, time_now_s());
            // Frees the bodies now instead of holding them through the next wait.
            for (auto& q : current) q->messages.clear();
        }
    }

    static void receiveThreadBody(void* user) {
        ReceiveThread& t = *static_cast<ReceiveThread*>(user);
        ComChannelReceiver receiver(t.owner->shared, t.owner->delivery, t.entry.link);
        while (t.owner->shared.running.load()) {
            auto item = t.entry.port.received->receiveFor(std::chrono::milliseconds(kReceiveTimeoutMs));
            if (!item) continue;
            // Clamping to one byte above the limit lets an oversized datagram still show as too
            // large, while the cast to int32_t cannot overflow.
            const size_t size = std::min<size_t>(item->payload.size, ComChannelWire::kMaxDatagramSize + 1);
            receiver.handleDatagram(item->payload.data, static_cast<int32_t>(size));
        }
    }

    void startThreads() {
        // Drops the registration of every reader; each one registers a fresh queue at its next
        // receiveMessage, and what was left unread in the old queue is gone.
        consumers.lock()->clear();
        // Without links no thread runs, and submitted batches stay in sendQueue until a link comes
        // or takeOutgoing fetches them.
        if (links.empty()) return;
        // Must be set before the threads start, as their loops test it first and would end at
        // once.
        shared.running = true;
        threadLinks.clear();
        for (auto& [key, entry] : links) threadLinks.push_back(entry);
        sendThread.start(&sendThreadBody, this, "ComChannel Send Thread");
        for (auto& [key, entry] : links) {
            auto t = std::make_unique<ReceiveThread>();
            t->owner = this;
            t->entry = entry;
            t->thread.start(&receiveThreadBody, t.get(), "Com Channel Manager Receive");
            receiveThreads.push_back(std::move(t));
        }
    }

    void stopThreads() {
        if (sendThread.running()) {
            // running is still true here on purpose of order: were it cleared first, the send
            // thread could leave its loop without taking this batch, and the leftover stop would
            // end the next send thread.
            sendQueue.enqueue(SendBatch{1, {}});
            sendThread.join();
        }
        shared.running = false;
        // Each thread uses its ReceiveThread record until it ends, so all are joined before the
        // records are freed.
        for (auto& t : receiveThreads) t->thread.join();
        receiveThreads.clear();
        threadLinks.clear();
    }

    // ---- delivery (receive threads)

    void deliverToConsumers(uint32_t idCrc, const uint8_t* data, int32_t size, const Uuid& link) {
        const int32_t limit = shared.limits.maxThreadQueueSize.load();
        auto list = consumers.lock();
        for (size_t i = 0; i < list->size();) {
            std::shared_ptr<ConsumerQueue>& q = (*list)[i];
            // Two shares are the list's and the reader's. After an erase the next element sits at
            // the same index, so i does not advance.
            if (q.use_count() != 2) {  // its thread has gone
                list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
            // A full reader misses this message while the others still get it, so a slow thread
            // cannot hold up the rest or grow without bound.
            if (static_cast<int64_t>(q->size_approx()) >= limit) continue;
            ReceivedMessage m;
            m.idCrc = idCrc;
            m.data.assign(data, data + size);
            m.link = link;
            q->enqueue(std::move(m));
        }
    }

    // ---- threaded interface

    bool sendMessage(const Uuid& link, const char* id, Slice<const uint8_t> data) override {
        if (!id || !id[0] || refuse_oversized(data.len)) return false;
        ThreadState& st = thread_state(serial);
        MessageQueue* queue = queue_by_id(st.pending, id);
        if (!queue) return false;
        // The limit counts messages per id, not per thread. Nothing leaves the thread before
        // flushMessages.
        if (static_cast<int64_t>(queue->messages.size()) >= shared.limits.maxThreadQueueSize.load()) return false;
        queue->messages.push_back(outgoing(link, queue->idCrc, data));
        return true;
    }

    void flushMessages() override {
        ThreadState& st = thread_state(serial);
        // A flush that comes too soon discards the messages instead of keeping them. At a period
        // of 0.02 s, a flush 0.005 s after the last batch loses its messages but leaves the timer
        // alone, so one at 0.02 s passes.
        if (limitSendRate.load() && asyncSendPeriod.load() > st.sendRateTimer.elapsed()) {
            st.pending.clear();
            return;
        }
        if (!st.pending.empty()) {
            // With too many batches waiting, the messages are dropped as well, and the timer keeps
            // running because nothing was sent.
            if (static_cast<int64_t>(sendQueue.size_approx()) < shared.limits.maxThreadQueueSize.load()) {
                sendQueue.enqueue(SendBatch{0, std::move(st.pending)});
                st.sendRateTimer.reset();
            }
        }
        st.pending.clear();
    }

    bool isMessageId(uint32_t idCrc, const char* name) override { return name && crc32(name, std::strlen(name)) == idCrc; }

    // The first call of a thread registers its queue and returns false, so messages delivered
    // before it are not seen. The same happens after the links restart. With a null out the call
    // serves only to register.
    bool receiveMessage(ReceivedMessage* out, int32_t timeoutMs) override {
        ThreadState& st = thread_state(serial);
        if (st.consumer && st.consumer.use_count() != 1) {
            if (!out) return false;
            if (timeoutMs > 0) {
                // The queue takes microseconds. Widening comes before the multiplication, since
                // 3000000 ms times 1000 would overflow 32 bits.
                return st.consumer->wait_dequeue_timed(*out, static_cast<std::int64_t>(timeoutMs) * 1000);
            }
            return st.consumer->try_dequeue(*out);
        }
        st.consumer = std::make_shared<ConsumerQueue>(static_cast<size_t>(kConsumerCapacity));
        consumers.lock()->push_back(st.consumer);
        return false;
    }

    // ---- render thread

    void deliverFrame() {
        ThreadState& st = thread_state(serial);
        std::vector<ComChannelMessage> arrived;
        if (!st.consumer || st.consumer.use_count() == 1) {
            receiveMessage(nullptr, 0);
        } else {
            // The size is an estimate, so one more poll than n is allowed: 3 gives up to 4, ending
            // early at an empty queue. The bound keeps a steady stream of arrivals from holding
            // the frame here.
            const int64_t n = std::max<int64_t>(0, static_cast<int64_t>(st.consumer->size_approx()));
            for (int64_t i = 0; i <= n; ++i) {
                ReceivedMessage r;
                if (!receiveMessage(&r, 0)) break;
                ComChannelMessage m;
                m.link = r.link;
                m.idHash = r.idCrc;
                m.body = std::move(r.data);
                m.received = true;
                arrived.push_back(std::move(m));
            }
        }
        for (ComChannelMessage& m : std::exchange(*injected.lock(), {})) arrived.push_back(std::move(m));
        if (arrived.empty()) return;
        // Taken once and only when something arrived, so the boundary threads are not blocked
        // while the queues are drained.
        auto f = frame.lock();
        for (ComChannelMessage& m : arrived) {
            // Injected messages are marked too, whatever their sender set, so that they count as
            // received.
            m.received = true;
            queue_by_crc(f->queues, m.idHash).messages.push_back(std::move(m));
        }
    }
};

ComChannelManager::ComChannelManager() = default;
ComChannelManager::ComChannelManager(ComChannelManager&&) noexcept = default;
ComChannelManager& ComChannelManager::operator=(ComChannelManager&&) noexcept = default;
ComChannelManager::~ComChannelManager() = default;

// A default-constructed manager has no Impl, and the methods use it unchecked; this is where a
// usable one is made.
ComChannelManager ComChannelManager::New::create() {
    ComChannelManager manager;
    manager.impl_ = std::make_unique<Impl>();
    return manager;
}

void ComChannelManager::update(const Config::ComChannelManagerSettings& settings) {
    Impl& m = *impl_;
    LinkSharedData::Limits& limits = m.shared.limits;
    if (limits.maxThreadQueueSize.load() != settings.max_thread_queue_size) {
        limits.maxThreadQueueSize = settings.max_thread_queue_size;
    }
    if (limits.maxPacketSize.load() != settings.max_packet_size) limits.maxPacketSize = settings.max_packet_size;
    // 50 Hz gives 0.02 s. A rate of 0 gives an infinite period, with which no limited flush gets
    // through.
    m.asyncSendPeriod = 1.0 / static_cast<double>(settings.max_async_send_rate_hz);
    m.limitSendRate = settings.limit_send_rate;
    limits.maxInvalidPacketsInARow = settings.max_invalid_packets_in_a_row;
    if (m.shared.running.load()) m.shared.updateStatistics();
    m.deliverFrame();
}

// Ends the frame: received messages vanish here as well, and views from getMessage lose their
// bytes. The swap keeps the lock short, as freeing and enqueuing happen outside it.
void ComChannelManager::submitFrame() {
    Impl& m = *impl_;
    Impl::FrameState ended;
    {
        auto f = m.frame.lock();
        std::swap(ended, *f);
    }
    if (ended.hasOutgoing) {
        // Without a link nobody drains the queue, so batches pile up to this bound; beyond it the
        // newest frame is dropped and the older ones stay.
        if (static_cast<int64_t>(m.sendQueue.size_approx()) >= kMaxSendBacklog) {
            if (!m.backlogWarned) {
                MIRN_LOG_WARN("Com channel send backlog full (%d frames waiting for a link): messages dropped",
                              kMaxSendBacklog);
            }
            m.backlogWarned = true;
        } else {
            // Re-arms the warning, so each spell of full backlog logs once and not every frame.
            m.backlogWarned = false;
            m.sendQueue.enqueue(SendBatch{0, std::move(ended.queues)});
        }
    }
}

bool ComChannelManager::sendMessage(const Uuid& link, const char* id, Slice<const uint8_t> body) {
    Impl& m = *impl_;
    if (!id || !id[0] || refuse_oversized(body.len)) return false;
    auto f = m.frame.lock();
    MessageQueue* queue = queue_by_id(f->queues, id);
    if (!queue) return false;
    // The message can be read back within the same frame by getMessageCount, getMessage and
    // copyMessages, which do not look at the received flag.
    queue->messages.push_back(outgoing(link, queue->idCrc, body));
    f->hasOutgoing = true;
    return true;
}

int32_t ComChannelManager::getMessageCount(const Uuid& link, const char* id) {
    if (!id || !id[0]) return 0;
    auto f = impl_->frame.lock();
    MessageQueue* queue = queue_by_id(f->queues, id);
    if (!queue) return 0;
    // A nil link counts everything. A message queued for all links carries a nil link itself, so
    // it is not counted under a specific one.
    if (link.isNil()) return static_cast<int32_t>(queue->messages.size());
    int32_t count = 0;
    for (const ComChannelMessage& message : queue->messages) count += message.link == link ? 1 : 0;
    return count;
}

Slice<const uint8_t> ComChannelManager::getMessage(int32_t index, const Uuid& link, const char* id) {
    if (!id || !id[0] || index < 0) return {};
    auto f = impl_->frame.lock();
    MessageQueue* queue = queue_by_id(f->queues, id);
    if (!queue) return {};
    for (const ComChannelMessage& message : queue->messages) {
        if (!link.isNil() && message.link != link) continue;
        // The index runs over the matches only: with messages from A, B, A, index 1 for A is the
        // third. The view outlives the lock; later appends move the records but not their heap
        // buffers, so it holds until the frame is dropped.
        if (index-- == 0) return {message.body.data(), static_cast<int32_t>(message.body.size())};
    }
    return {};
}

std::vector<std::vector<uint8_t>> ComChannelManager::copyMessages(const Uuid& link, const char* id) {
    std::vector<std::vector<uint8_t>> copies;
    if (!id || !id[0]) return copies;
    auto f = impl_->frame.lock();
    MessageQueue* queue = queue_by_id(f->queues, id);
    if (!queue) return copies;
    for (const ComChannelMessage& message : queue->messages) {
        if (link.isNil() || message.link == link) copies.push_back(message.body);
    }
    return copies;
}

// Gives one entry per message, so a link repeats. The order is that of receivedMessages for the
// same frame.
std::vector<Uuid> ComChannelManager::receivedLinks(const char* id) {
    std::vector<Uuid> links;
    if (!id || !id[0]) return links;
    auto f = impl_->frame.lock();
    MessageQueue* queue = queue_by_id(f->queues, id);
    if (!queue) return links;
    for (const ComChannelMessage& message : queue->messages) {
        if (message.received) links.push_back(message.link);
    }
    return links;
}

std::vector<ReceivedMessage> ComChannelManager::receivedMessages(const char* id) {
    std::vector<ReceivedMessage> out;
    if (!id || !id[0]) return out;
    auto f = impl_->frame.lock();
    MessageQueue* queue = queue_by_id(f->queues, id);
    if (!queue) return out;
    for (const ComChannelMessage& message : queue->messages) {
        if (message.received) out.push_back(ReceivedMessage{queue->idCrc, message.body, message.link});
    }
    return out;
}

bool ComChannelManager::hasLink(const Uuid& link) const {
    // Nil stands for every link, so it is not the name of one.
    if (link.isNil()) return false;
    return std::any_of(impl_->links.begin(), impl_->links.end(), [&](const auto& e) { return e.second.link == link; });
}

void ComChannelManager::registerLink(const Uuid& key, ComChannelLinkPort port, const Uuid& link) {
    Impl& m = *impl_;
    MIRN_ASSERT(port.send && port.received);
    // The threads work on copies and records made from links, so they stop before the list
    // changes.
    m.stopThreads();
    ComChannelLinkEntry entry{std::move(port), link};
    bool replaced = false;
    for (auto& [k, e] : m.links) {
        if (k == key) {
            // The same key replaces its port and uuid in place and keeps its position.
            e = entry;
            replaced = true;
        }
    }
    if (!replaced) m.links.emplace_back(key, std::move(entry));
    m.shared.resetStatistics();
    m.startThreads();
}

// The key must be registered, since erasing the end iterator is undefined.
void ComChannelManager::unregisterLink(const Uuid& key) {
    Impl& m = *impl_;
    m.stopThreads();
    auto found = std::find_if(m.links.begin(), m.links.end(), [&](const auto& e) { return e.first == key; });
    MIRN_ASSERT(found != m.links.end());
    m.links.erase(found);
    m.shared.resetStatistics();
    m.startThreads();
}

// The links stay registered and their threads start anew. Pending queues of other threads are out
// of reach and stay as they are.
void ComChannelManager::reset() {
    Impl& m = *impl_;
    m.stopThreads();
    thread_state(m.serial).pending.clear();
    *m.frame.lock() = Impl::FrameState();
    m.injected.lock()->clear();
    m.shared.resetStatistics();
    m.startThreads();
}

int32_t ComChannelManager::maxMessageSize() { return ComChannelWire::kMaxMessageSize; }

bool ComChannelManager::parseChannelAddress(const char* text, Uuid* link, std::string* id) {
    if (!text) return false;
    const std::string_view all(text);
    const size_t colon = all.find(':');
    // Exactly one colon is required, as in uuid:id. The id may be empty, and the outputs stay
    // untouched on failure.
    if (colon == std::string_view::npos || all.find(':', colon + 1) != std::string_view::npos) return false;
    Uuid parsed;
    if (!Uuid::parse(all.substr(0, colon), &parsed)) return false;
    if (link) *link = parsed;
    if (id) *id = std::string(all.substr(colon + 1));
    return true;
}

// The interface is the Impl itself: the pointer survives a move of the manager but not its
// destruction.
ComChannelManagerThreadedApi* ComChannelManager::threadedApi() { return impl_.get(); }
LinkSharedData& ComChannelManager::linkData() { return impl_->shared; }
// Lasts until the next update, which overwrites this and the async rate from the settings.
void ComChannelManager::setLimitSendRate(bool limit) { impl_->limitSendRate = limit; }
void ComChannelManager::setAsyncSendRate(int32_t hz) { impl_->asyncSendPeriod = 1.0 / static_cast<double>(hz); }

void ComChannelManager::deliver(ComChannelMessage message) { impl_->injected.lock()->push_back(std::move(message)); }

std::vector<ComChannelMessage> ComChannelManager::takeOutgoing() {
    Impl& m = *impl_;
    std::vector<ComChannelMessage> out;
    // A running send thread owns the draining of the queue, so this yields messages only while no
    // link is registered.
    if (m.sendThread.running()) return out;
    SendBatch batch;
    while (m.sendQueue.try_dequeue(batch)) {
        for (auto& queue : batch.queues) {
            for (ComChannelMessage& message : queue->messages) {
                // Batches carry the whole frame, including what had arrived, which must not go out
                // again.
                if (!message.received) out.push_back(std::move(message));
            }
        }
        batch.queues.clear();
    }
    return out;
}

}  // namespace Mirn
