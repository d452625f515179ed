/*
 * Maps a datagram's type byte to its queue and offers the datagram there once, so that a receive
 * thread never blocks on a slow consumer.
 */
#include "transport/receive_queues.h"

#include "utils/log.h"

namespace Mirn::Transport {

DatagramQueue* ReceiveQueues::of(uint8_t type) const {
    switch (type) {
        case 0: return lltp.get();
        case 1: return audio.get();
        case 2: return comChannel.get();
        case 3: return feedback.get();
        case 4: return streamerStats.get();
        case 6: return configurator.get();
        default: return nullptr;
    }
}

bool ReceiveQueues::offer(uint8_t type, QueuedDatagram datagram) const {
    DatagramQueue* queue = of(type);
    // Types 5, 7 and above return here with no log line; only a refused send is logged.
    if (!queue) return false;
    const SendResult result = queue->trySend(std::move(datagram));
    if (result == SendResult::Sent) return true;
    MIRN_LOG_TRACE("Failed to send to %s receive channel: %s", packet_type_name(type), send_error_text(result));
    return false;
}

}  // namespace Mirn::Transport
