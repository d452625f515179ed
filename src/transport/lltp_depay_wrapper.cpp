/*
 * Connects a queue of received datagrams to the depayloader and its statistics to two callbacks.
 * One helper thread moves datagrams from the queue to the depayloader's input, the other turns
 * statistics messages into calls. Both share one running flag with the depayloader, so a stop
 * reaches all three threads, and the destructor wakes and joins them in a fixed order.
 */
#include "transport/lltp_depay_wrapper.h"

#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::Transport {

std::unique_ptr<LltpDepayWrapper> LltpDepayWrapper::New::create(Config config) {
    if (!config.lltpQueue || !config.onStats || !config.onReset) {
        MIRN_LOG_ERROR("LLTP depayloader needs the LLTP queue and the statistics and reset callbacks");
        return nullptr;
    }
    std::unique_ptr<LltpDepayWrapper> w(new LltpDepayWrapper());
    w->running_ = std::make_shared<std::atomic<bool>>(true);
    w->stats_ = std::make_shared<StatsChannel>(1024);
    // The thread captures its own copies of the flag, the channel and the callbacks, so it does
    // not touch the wrapper object.
    w->statsThread_ = std::thread([running = w->running_, stats = w->stats_, onStats = config.onStats,
                                   onReset = config.onReset] {
        Mirn::set_thread_name("LLTP Stats Receiver");
        while (running->load()) {
            std::optional<StatsMessage> message = stats->receive();
            if (!message || message->kind == StatsMessage::Kind::Stop) break;
            if (message->kind == StatsMessage::Kind::Reset) {
                // Resets travel in the same channel as the records, so the caller sees them in the
                // order they were sent.
                onReset();
                continue;
            }
            const FrameStats& r = message->record;
            const LltpStatsRecord record{r.finishTime, r.missingCount, r.frameNumber,  r.usage,
                                         r.firstArrival, r.lastArrival, r.expectedBytes, r.wireBytes};
            // The call points at the local record above, so a callback must copy what it wants to
            // keep.
            StatsCall call{&record, r.linkIndices, r.interfaceFlags, !message->sender.has_value(), 0, 0, 0};
            if (message->sender) {
                call.ipv4 = message->sender->ipv4NetworkOrder();
                call.port = message->sender->port();
                call.linkIndex = message->linkIndex;
            }
            onStats(call);
        }
    });
    LltpDepay::Config depayConfig;
    depayConfig.settings = config.settings;
    depayConfig.stats = w->stats_;
    depayConfig.onFrame = std::move(config.onFrame);
    // One of the two filters is chosen here in every case, so start gets the filter it requires
    // and depay_ can be used below.
    depayConfig.acceptSender = config.acceptSender ? std::move(config.acceptSender)
                                                   : [allowed = std::move(config.allowedSenders)](const SocketAddress& sender) {
                                                         return allowed.allows(sender);
                                                     };
    w->depay_ = LltpDepay::New::start(w->running_, std::move(depayConfig));
    w->receiverThread_ = std::thread([running = w->running_, queue = config.lltpQueue, input = w->depay_->input()] {
        Mirn::set_thread_name("LLTP Receiver");
        while (running->load()) {
            // The time-out lets the loop look at the flag on an idle queue, so stopping takes
            // about 113 ms at most.
            std::optional<QueuedDatagram> datagram = queue->receiveFor(std::chrono::milliseconds(113));
            if (!datagram || datagram->payload.empty()) continue;  // time-out, or a discard marker
            // Dropping when the input is full keeps this thread draining the links' queue.
            const SendResult result = input->trySend(DepayInput{std::move(*datagram), false});
            if (result != SendResult::Sent) {
                MIRN_LOG_TRACE("Error sending to lltp depay channel: %s", send_error_text(result));
            }
        }
    });
    return w;
}

LltpDepayWrapper::~LltpDepayWrapper() {
    running_->store(false);
    // An idle depayloader waits in receive and would not notice the flag; the marker wakes it. The
    // Stop message below does the same for the statistics thread.
    depay_->input()->send(DepayInput{{}, true});
    StatsMessage stop;
    stop.kind = StatsMessage::Kind::Stop;
    stats_->send(std::move(stop));
    if (statsThread_.joinable()) statsThread_.join();
    if (receiverThread_.joinable()) receiverThread_.join();
    // Nobody reads statistics any more: a closed channel lets the depayloader's final Stop
    // return instead of waiting for room.
    stats_->close();
    depay_.reset();
}

uint32_t LltpDepayWrapper::sourceIps(std::array<uint32_t, 16>& out) const {
    uint32_t n = 0;
    for (const SocketAddress& source : depay_->sources()) {
        // Skipped before the limit is checked, so other addresses use up no slot. Entries of out
        // beyond the returned count are left unchanged.
        if (!source.isIpv4()) continue;
        if (n == out.size()) break;
        out[n++] = source.ipv4NetworkOrder();
    }
    return n;
}

}  // namespace Mirn::Transport
